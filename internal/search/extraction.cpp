#include "internal/search/extraction.h"

#include <array>

#include "internal/core/utf8.h"
#include "internal/formats/pdf_text.h"
#include "internal/formats/xlsx.h"
#include "internal/formats/xml_text.h"
#include "internal/formats/zip.h"
#include "internal/search/text_cleaning.h"
#include "internal/search/text_decoding.h"
#include "internal/search/walk.h"

namespace corvalith::search {

namespace {

enum class Extractor { None, Docx, Xlsx, Pptx, Pdf, Legacy };

// A part of a package that inflates past this is passed over: no real document of at most
// 4 MiB holds one, and a package built to inflate without end must not exhaust memory.
constexpr uint64_t kMaxPartBytes = 256ull << 20;

Extractor extractorFor(std::string_view extension) {
  if (extension == ".docx") return Extractor::Docx;
  if (extension == ".xlsx") return Extractor::Xlsx;
  if (extension == ".pptx") return Extractor::Pptx;
  if (extension == ".pdf") return Extractor::Pdf;
  if (extension == ".doc" || extension == ".xls" || extension == ".ppt") return Extractor::Legacy;
  return Extractor::None;
}

core::Result<formats::ZipReader> openPackage(std::string_view bytes) {
  return formats::ZipReader::fromBytes(std::string(bytes));
}

// The text of the wanted parts, in list order; every entry of exactly that name is read
// (twice when listed twice). Parts that cannot be read are passed over, parts that are not
// well-formed XML give no text at all.
std::string partsText(formats::ZipReader& package, const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& wanted : parts) {
    for (const auto& entry : package.entries()) {
      if (entry.name != wanted) continue;
      auto content = package.readPrefix(entry, kMaxPartBytes + 1);
      if (!content || content->size() > kMaxPartBytes) continue;
      formats::XmlText part = formats::readXMLText(*content);
      if (part.error) continue;
      text += part.text;
      text += '\n';
    }
  }
  return text;
}

// The extension of a path: from the last "." after the last separator (either kind).
std::string pathExtension(const std::filesystem::path& path) {
  std::string text = path.string();
  size_t separator = text.find_last_of("/\\");
  std::string_view name = separator == std::string::npos ? std::string_view(text)
                                                         : std::string_view(text).substr(separator + 1);
  return extensionOf(name);
}

}  // namespace

bool hasExtractor(std::string_view extension) { return extractorFor(extension) != Extractor::None; }

core::Result<std::string> extractBodyFromZip(std::string_view bytes, const std::vector<std::string>& parts) {
  auto package = openPackage(bytes);
  if (!package) return std::unexpected(package.error());
  return partsText(*package, parts);
}

core::Result<std::string> extractDocx(std::string_view bytes) {
  return extractBodyFromZip(bytes, {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml"});
}

core::Result<std::string> extractPptx(std::string_view bytes) {
  auto package = openPackage(bytes);
  if (!package) return std::unexpected(package.error());
  std::vector<std::string> slides;
  for (const auto& entry : package->entries()) {
    const std::string& name = entry.name;
    if (name.starts_with("ppt/slides/slide") && name.ends_with(".xml")) slides.push_back(name);
  }
  return partsText(*package, slides);
}

core::Result<std::string> extractXlsx(std::string_view bytes) {
  auto workbook = formats::Workbook::fromBytes(std::string(bytes), kMaxPartBytes);
  if (!workbook) return extractBodyFromZip(bytes, {"xl/sharedStrings.xml"});
  std::string text;
  for (size_t sheet = 0; sheet < workbook->sheets().size(); ++sheet) {
    size_t before = text.size();
    auto status = workbook->forEachRow(sheet, [&text](long, const std::vector<std::string>& cells) {
      for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) text += ' ';
        text += cells[i];
      }
      text += '\n';
    });
    if (!status) text.resize(before);  // a sheet whose rows cannot be read gives nothing
  }
  return text;
}

core::Result<std::string> extractPDFBytes(std::string_view bytes) { return formats::pdfText(bytes, kTextLimit); }

core::Result<std::string> extractLegacy(std::string_view bytes) {
  if (bytes.size() >= 2) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return decodeUtf16(bytes);
    if (looksLikeUtf16(bytes)) return decodeUtf16(bytes);
  }
  return core::fail("binary legacy format");
}

core::Status readExtractionBytes(const std::filesystem::path& path, std::string& bytes) {
  if (auto status = readFilePrefix(path, kTextLimit + 1, bytes); !status) return status;
  if (bytes.size() > kTextLimit) bytes.resize(core::snapTailBytes(bytes, kTextLimit));
  return {};
}

std::optional<std::string_view> rawText(std::string_view extension, std::string_view bytes, std::string& storage) {
  core::Result<std::string> text;
  switch (extractorFor(extension)) {
    case Extractor::Docx: text = extractDocx(bytes); break;
    case Extractor::Xlsx: text = extractXlsx(bytes); break;
    case Extractor::Pptx: text = extractPptx(bytes); break;
    case Extractor::Pdf: text = extractPDFBytes(bytes); break;
    case Extractor::Legacy: text = extractLegacy(bytes); break;
    case Extractor::None: {
      // Decoded as text: a full 4 MiB read ends on a character boundary.
      if (bytes.size() == kTextLimit) bytes = bytes.substr(0, core::snapTailBytes(bytes, bytes.size()));
      std::string_view decoded = decodeTextInto(bytes, storage);
      if (decoded.empty()) return std::nullopt;
      return decoded;
    }
  }
  if (!text) return std::nullopt;
  storage = std::move(*text);
  return std::string_view(storage);
}

Extracted extractFile(const std::filesystem::path& path) {
  std::string bytes, storage;
  if (!readExtractionBytes(path, bytes)) return {{}, true};
  auto text = rawText(pathExtension(path), bytes, storage);
  if (!text) return {{}, true};
  return {cleanText(*text), false};
}

Extracted extractFileLines(const std::filesystem::path& path) {
  std::string bytes, storage;
  if (!readExtractionBytes(path, bytes)) return {{}, true};
  auto text = rawText(pathExtension(path), bytes, storage);
  if (!text) return {{}, true};
  return {cleanLines(*text, kTextLimit), false};
}

}  // namespace corvalith::search
