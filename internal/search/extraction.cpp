#include "internal/search/extraction.h"

#include <algorithm>
#include <array>

#include "internal/core/utf8.h"
#include "internal/formats/legacy_office.h"
#include "internal/formats/pdf_text.h"
#include "internal/formats/xlsx.h"
#include "internal/formats/xml_text.h"
#include "internal/formats/zip_stream.h"
#include "internal/search/text_cleaning.h"
#include "internal/search/text_decoding.h"
#include "internal/search/walk.h"

namespace corvalith::search {

namespace {

enum class Extractor { None, Docx, Xlsx, Pptx, Pdf, Legacy };

// A workbook part that inflates past this is passed over: no real workbook of at most 4 MiB
// holds one, and a package built to inflate without end must not exhaust memory.
constexpr uint64_t kMaxPartBytes = 256ull << 20;

// The most the XML tokenizer may allocate for one package part. Text reaches the collector
// in pieces whatever its length; only a single tag, comment or instruction of megabytes
// would need more, and such a part is read as not well-formed.
constexpr size_t kPartMarkupMemory = 8u << 20;

Extractor extractorFor(std::string_view extension) {
  if (extension == ".docx") return Extractor::Docx;
  if (extension == ".xlsx") return Extractor::Xlsx;
  if (extension == ".pptx") return Extractor::Pptx;
  if (extension == ".pdf") return Extractor::Pdf;
  if (extension == ".doc" || extension == ".xls" || extension == ".ppt") return Extractor::Legacy;
  return Extractor::None;
}

// The text of package parts, collected as their XML is read in pieces. Only text that can
// still change the first kTextLimit bytes of the cleaned text (cleanText or cleanLines) is
// kept, so a part inflating to gigabytes costs no more than a small one; what is kept is
// byte for byte what collecting everything would give, up to the point where neither
// cleaning looks any further.
class PartsCollector {
 public:
  explicit PartsCollector(size_t limit) : limit_(limit) {}

  // Once the text kept so far fills the cleaned text, no further part can change it.
  bool full() const { return kept_.cleaned >= limit_; }

  void beginPart() {
    mark_ = text_.size();
    atMark_ = kept_;
  }
  void add(std::string_view piece) {
    // Past the limit nothing counts, but the part is still read to its end: an XML error
    // further on drops the part's text, which would change the result.
    if (full()) return;
    if (kept_.lines < limit_) {
      text_.append(piece);
      count(piece);
      return;
    }
    // Only cleanText, which drops them, still looks further: keep everything but line feeds.
    for (size_t start = 0; start < piece.size();) {
      size_t feed = piece.find('\n', start);
      std::string_view run = piece.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
      text_.append(run);
      count(run);
      if (feed == std::string_view::npos) break;
      start = feed + 1;
    }
  }
  void endPart(bool wellFormed) {
    if (!wellFormed) {
      text_.resize(mark_);
      kept_ = atMark_;
      return;
    }
    add("\n");
  }
  std::string take() { return std::move(text_); }

 private:
  // Bytes the cleaned text would hold, counted exactly for the UTF-8 the tokenizer gives:
  // characters below U+0020 go except tab and carriage return (one byte each), a no-break
  // space shrinks to one byte. For cleanLines each line feed is a byte as well, except the
  // one of a CR LF pair.
  struct Counts {
    size_t cleaned = 0;
    size_t lines = 0;
    unsigned char last = 0;
  };
  void count(std::string_view piece) {
    for (char c : piece) {
      auto b = static_cast<unsigned char>(c);
      if (b >= 0x20) {
        if (!(b == 0xA0 && kept_.last == 0xC2)) {
          ++kept_.cleaned;
          ++kept_.lines;
        }
      } else if (b == '\t' || b == '\r') {
        ++kept_.cleaned;
        ++kept_.lines;
      } else if (b == '\n' && kept_.last != '\r') {
        ++kept_.lines;
      }
      kept_.last = b;
    }
  }

  size_t limit_;
  std::string text_;
  Counts kept_;
  size_t mark_ = 0;
  Counts atMark_;
};

// The text of the wanted parts, in list order; every entry of exactly that name is read
// (twice when listed twice). Parts that cannot be read are passed over, parts that are not
// well-formed XML give no text at all. Each part is inflated in pieces straight into the
// tokenizer.
std::string partsText(formats::ZipStreamReader& package, const std::vector<std::string>& parts) {
  PartsCollector collector(kTextLimit);
  for (const auto& wanted : parts) {
    for (const auto& entry : package.entries()) {
      if (collector.full()) return collector.take();
      if (entry.name != wanted) continue;
      collector.beginPart();
      formats::XmlTextParser xml([&collector](std::string_view piece) { collector.add(piece); }, kPartMarkupMemory);
      auto read = package.read(entry, [&xml](std::string_view piece) { return xml.feed(piece); });
      collector.endPart(read && xml.finish());
    }
  }
  return collector.take();
}

// Adds an extractor's piece to at most kTextLimit bytes of text; false once full. A space
// goes before each of its line feeds (between cells, paragraphs, sheets): cleaning for the
// search drops line feeds and would run the words on either side together, while the
// comparison keeps them as line ends.
bool collectWords(std::string& text, std::string_view piece) {
  for (size_t start = 0; start < piece.size();) {
    size_t feed = piece.find('\n', start);
    if (feed == std::string_view::npos) {
      text.append(piece.substr(start));
      break;
    }
    text.append(piece.substr(start, feed - start));
    text.append(" \n");
    start = feed + 1;
  }
  if (text.size() < kTextLimit) return true;
  text.resize(core::snapTailBytes(text, kTextLimit));
  return false;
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
  auto package = formats::ZipStreamReader::open(bytes);
  if (!package) return std::unexpected(package.error());
  return partsText(*package, parts);
}

core::Result<std::string> extractDocx(std::string_view bytes) {
  return extractBodyFromZip(bytes, {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml"});
}

core::Result<std::string> extractPptx(std::string_view bytes) {
  auto package = formats::ZipStreamReader::open(bytes);
  if (!package) return std::unexpected(package.error());
  std::vector<std::string> slides;
  for (const auto& entry : package->entries()) {
    const std::string& name = entry.name;
    if (name.starts_with("ppt/slides/slide") && name.ends_with(".xml")) slides.push_back(name);
  }
  return partsText(*package, slides);
}

core::Result<std::string> extractXlsx(std::string_view bytes) {
  std::string text;
  auto status = formats::workbookText(
      bytes,
      [&text](std::string_view piece) { return collectWords(text, piece); },
      kMaxPartBytes);
  if (!status) return extractBodyFromZip(bytes, {"xl/sharedStrings.xml"});
  return text;
}

core::Result<std::string> extractPDFBytes(std::string_view bytes) { return formats::pdfText(bytes, kTextLimit); }

core::Result<std::string> extractLegacy(std::string_view bytes) {
  std::string text;
  auto read = formats::legacyOfficeText(bytes, [&text](std::string_view piece) { return collectWords(text, piece); });
  if (read) return text;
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
