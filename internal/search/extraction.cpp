#include "internal/search/extraction.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "internal/core/utf8.h"
#include "internal/formats/legacy_office.h"
#include "internal/formats/office_text.h"
#include "internal/formats/pdf_text.h"
#include "internal/formats/xlsx.h"
#include "internal/formats/zip_stream.h"
#include "internal/search/text_cleaning.h"
#include "internal/search/text_decoding.h"
#include "internal/search/walk.h"

namespace corvalith::search {

namespace fs = std::filesystem;

namespace {

enum class Extractor { None, Docx, Xlsx, Pptx, Pdf, Legacy };

// The most the XML tokenizer may allocate for one package part. Text reaches the sink in
// pieces whatever its length; only a single tag, comment or instruction of megabytes would
// need more, and such a part is read as not well-formed.
constexpr size_t kPartMarkupMemory = 8u << 20;

Extractor extractorFor(std::string_view extension) {
  if (extension == ".docx") return Extractor::Docx;
  if (extension == ".xlsx") return Extractor::Xlsx;
  if (extension == ".pptx") return Extractor::Pptx;
  if (extension == ".pdf") return Extractor::Pdf;
  if (extension == ".doc" || extension == ".xls" || extension == ".ppt") return Extractor::Legacy;
  return Extractor::None;
}

// The extension of a path: from the last "." after the last separator (either kind).
std::string pathExtension(const fs::path& path) {
  std::string text = path.string();
  size_t separator = text.find_last_of("/\\");
  std::string_view name =
      separator == std::string::npos ? std::string_view(text) : std::string_view(text).substr(separator + 1);
  return extensionOf(name);
}

struct PartRequest {
  std::string name;
  formats::OfficePartKind kind = formats::OfficePartKind::Text;
};

// Entries named prefix + number + ".xml", in the order of their numbers (slide 10 after
// slide 9, as people read them).
std::vector<std::string> numberedParts(const formats::ZipStreamReader& package, std::string_view prefix) {
  std::vector<std::pair<uint64_t, std::string>> found;
  for (const auto& entry : package.entries()) {
    std::string_view name = entry.name;
    if (!name.starts_with(prefix) || !name.ends_with(".xml")) continue;
    std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    found.emplace_back(std::stoull(std::string(digits)), entry.name);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (auto& [number, name] : found) names.push_back(std::move(name));
  return names;
}

std::vector<PartRequest> docxParts(const formats::ZipStreamReader& package) {
  std::vector<PartRequest> parts{{"word/document.xml"}};
  for (auto& name : numberedParts(package, "word/header")) parts.push_back({std::move(name)});
  for (auto& name : numberedParts(package, "word/footer")) parts.push_back({std::move(name)});
  for (const char* name : {"word/footnotes.xml", "word/endnotes.xml", "word/comments.xml"}) parts.push_back({name});
  parts.push_back({"docProps/core.xml", formats::OfficePartKind::Properties});
  return parts;
}

std::vector<PartRequest> pptxParts(const formats::ZipStreamReader& package) {
  std::vector<PartRequest> parts;
  for (auto& name : numberedParts(package, "ppt/slides/slide")) parts.push_back({std::move(name)});
  for (auto& name : numberedParts(package, "ppt/notesSlides/notesSlide")) parts.push_back({std::move(name)});
  // Comments as the older format keeps them (text elements) and as the newer one does.
  for (auto& name : numberedParts(package, "ppt/comments/comment"))
    parts.push_back({std::move(name), formats::OfficePartKind::SlideComments});
  for (const auto& entry : package.entries()) {
    if (entry.name.starts_with("ppt/comments/modernComment") && entry.name.ends_with(".xml"))
      parts.push_back({entry.name});
  }
  parts.push_back({"docProps/core.xml", formats::OfficePartKind::Properties});
  return parts;
}

// Reads package parts within the limits. A part that is damaged or not well-formed stops
// with the text it gave so far; the others are still read.
class PackageText {
 public:
  PackageText(formats::ZipStreamReader& package, const TextSink& sink, const ExtractionLimits& limits)
      : package_(package), sink_(sink), limits_(limits), started_(std::chrono::steady_clock::now()) {}

  // False once reading has to stop (the sink asked, a bound was met, or cancelled).
  bool read(const PartRequest& part) {
    for (const auto& entry : package_.entries()) {
      if (stop_) return false;
      if (entry.name != part.name) continue;
      formats::OfficeTextParser parser(
          part.kind, [this](std::string_view piece) { return sink_.text(piece); }, kPartMarkupMemory);
      uint64_t partBytes = 0;
      auto status = package_.read(entry, [&](std::string_view piece) -> core::Status {
        partBytes += piece.size();
        fileBytes_ += piece.size();
        if (partBytes > limits_.partBytes) return core::fail("part too large");
        if (fileBytes_ > limits_.fileBytes || overTime() || cancelled()) {
          stop_ = true;
          return core::fail("stopped");
        }
        return parser.feed(piece);
      });
      if (parser.stopped()) stop_ = true;
      // Ends the part's text with a separator also when the part broke off.
      if (!stop_) (void)parser.finish();
      if (parser.stopped()) stop_ = true;
      (void)status;
    }
    return !stop_;
  }

 private:
  bool overTime() const { return std::chrono::steady_clock::now() - started_ > limits_.time; }
  bool cancelled() const { return limits_.cancelled && *limits_.cancelled && (*limits_.cancelled)(); }

  formats::ZipStreamReader& package_;
  const TextSink& sink_;
  const ExtractionLimits& limits_;
  std::chrono::steady_clock::time_point started_;
  uint64_t fileBytes_ = 0;
  bool stop_ = false;
};

core::Status packageText(formats::ZipStreamReader& package, const std::vector<PartRequest>& parts, const TextSink& sink,
                         const ExtractionLimits& limits) {
  PackageText reader(package, sink, limits);
  for (const auto& part : parts)
    if (!reader.read(part)) break;
  return {};
}

// Stops a reader's text once a bound of the limits is met; the text until then stands.
TextEmitter boundedEmitter(const TextSink& sink, const ExtractionLimits& limits) {
  auto started = std::chrono::steady_clock::now();
  struct Count {
    uint64_t bytes = 0;
    uint64_t checked = 0;  // bytes at the last check
    uint32_t pieces = 0;
  };
  auto count = std::make_shared<Count>();
  return [&sink, &limits, started, count](std::string_view piece) {
    count->bytes += piece.size();
    if (count->bytes > limits.fileBytes) return false;
    // Pieces are as small as a cell or as large as a row of thousands: the clock and the
    // cancellation are asked every 1024 pieces or every MiB of text.
    if (++count->pieces % 1024 == 0 || count->bytes - count->checked > (1u << 20)) {
      count->checked = count->bytes;
      if (std::chrono::steady_clock::now() - started > limits.time) return false;
      if (limits.cancelled && *limits.cancelled && (*limits.cancelled)()) return false;
    }
    return sink.text(piece);
  };
}

// Sheet names and the display texts of cells, sheet by sheet, read as a stream; a workbook
// the reader cannot set up gives at least the texts of its shared strings.
core::Status xlsxText(formats::ZipStreamReader& package, const std::function<core::Status(const TextEmitter&)>& sheets,
                      const TextSink& sink, const ExtractionLimits& limits) {
  if (sheets(boundedEmitter(sink, limits))) return {};
  return packageText(package, {{"xl/sharedStrings.xml"}}, sink, limits);
}

core::Status pdfText(const fs::path& path, const TextSink& sink, const ExtractionLimits& limits) {
  formats::PdfLimits pdfLimits;
  pdfLimits.fileContentBytes = limits.fileBytes;
  pdfLimits.time = limits.time;
  return formats::pdfTextPages(
      path,
      [&](int page, std::string_view text) {
        if (limits.cancelled && *limits.cancelled && (*limits.cancelled)()) return false;
        if (sink.page) sink.page(page);
        return sink.text(text) && sink.text("\n");
      },
      pdfLimits);
}

// The UTF-16 text some tools save under a legacy name.
core::Result<std::string> legacyUtf16Text(std::string_view bytes) {
  if (bytes.size() >= 2) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return decodeUtf16(bytes);
    if (looksLikeUtf16(bytes)) return decodeUtf16(bytes);
  }
  return core::fail("binary legacy format");
}

// The container reader needs the whole file, so only a file that begins as a container (and
// is no larger than a part may be) is read whole; anything else is guessed at from its first
// bytes.
core::Status legacyText(const fs::path& path, const TextSink& sink, const ExtractionLimits& limits) {
  std::string bytes;
  if (auto status = readFilePrefix(path, kTextLimit + 1, bytes); !status) return status;
  bool container = bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  if (container && bytes.size() > kTextLimit) {
    if (auto status = readFilePrefix(path, limits.partBytes + 1, bytes); !status) return status;
  }
  if (container && bytes.size() <= limits.partBytes) {
    bool gave = false;
    TextEmitter bounded = boundedEmitter(sink, limits);
    auto status = formats::legacyOfficeText(bytes, [&](std::string_view piece) {
      gave = gave || !piece.empty();
      return bounded(piece);
    });
    if (status || gave) return {};
  }
  if (bytes.size() > kTextLimit) bytes.resize(core::snapTailBytes(bytes, kTextLimit));
  auto text = legacyUtf16Text(bytes);
  if (!text) return std::unexpected(text.error());
  sink.text(*text);
  return {};
}

// Collects all of a document's text from its bytes, for the in-memory extractors.
template <class Read>
core::Result<std::string> collect(Read read) {
  std::string text;
  TextSink sink{[&text](std::string_view piece) {
    text.append(piece);
    return true;
  }};
  if (auto status = read(sink); !status) return std::unexpected(status.error());
  return text;
}

// The first 4 MiB of the text's cleaning: collected raw until it surely holds that much.
Extracted firstText(const fs::path& path, bool lines) {
  std::string extension = pathExtension(path);
  std::string raw;
  if (hasExtractor(extension)) {
    // Cleaning never more than triples a byte (an invalid one becomes U+FFFD) and drops only
    // controls, so twice the limit of raw text covers the limit of cleaned text but for
    // documents made of controls.
    const size_t enough = 2 * kTextLimit;
    TextSink sink{[&raw, enough](std::string_view piece) {
      raw.append(piece.substr(0, std::min(piece.size(), enough - std::min(enough, raw.size()))));
      return raw.size() < enough;
    }};
    if (!streamDocumentText(path, extension, sink)) return {{}, true};
  } else {
    std::string bytes, storage;
    if (!readExtractionBytes(path, bytes)) return {{}, true};
    std::string_view decoded = decodeTextInto(bytes, storage);
    if (decoded.empty()) return {{}, true};
    raw.assign(decoded);
  }
  return {lines ? cleanLines(raw, kTextLimit) : cleanText(raw, kTextLimit), false};
}

}  // namespace

bool hasExtractor(std::string_view extension) { return extractorFor(extension) != Extractor::None; }

void prepareExtraction(const fs::path& path) {
  switch (extractorFor(pathExtension(path))) {
    case Extractor::Pdf: formats::preparePdfReader(); break;
    case Extractor::Legacy: formats::prepareLegacyReader(); break;
    default: break;
  }
}

core::Status streamDocumentText(const fs::path& path, std::string_view extension, const TextSink& sink,
                                const ExtractionLimits& limits) {
  switch (extractorFor(extension)) {
    case Extractor::Docx:
    case Extractor::Pptx:
    case Extractor::Xlsx: {
      auto package = formats::ZipStreamReader::openFile(path);
      if (!package) return std::unexpected(package.error());
      if (extractorFor(extension) == Extractor::Docx) return packageText(*package, docxParts(*package), sink, limits);
      if (extractorFor(extension) == Extractor::Pptx) return packageText(*package, pptxParts(*package), sink, limits);
      auto sheets = [&path, &limits](const TextEmitter& emit) {
        return formats::workbookFileText(path, emit, limits.partBytes);
      };
      return xlsxText(*package, sheets, sink, limits);
    }
    case Extractor::Pdf: return pdfText(path, sink, limits);
    case Extractor::Legacy: return legacyText(path, sink, limits);
    case Extractor::None: break;
  }
  return core::fail("no extractor for " + std::string(extension));
}

core::Result<std::string> extractDocx(std::string_view bytes) {
  return collect([bytes](const TextSink& sink) -> core::Status {
    auto package = formats::ZipStreamReader::open(bytes);
    if (!package) return std::unexpected(package.error());
    return packageText(*package, docxParts(*package), sink, {});
  });
}

core::Result<std::string> extractPptx(std::string_view bytes) {
  return collect([bytes](const TextSink& sink) -> core::Status {
    auto package = formats::ZipStreamReader::open(bytes);
    if (!package) return std::unexpected(package.error());
    return packageText(*package, pptxParts(*package), sink, {});
  });
}

core::Result<std::string> extractXlsx(std::string_view bytes) {
  return collect([bytes](const TextSink& sink) -> core::Status {
    auto package = formats::ZipStreamReader::open(bytes);
    if (!package) return std::unexpected(package.error());
    auto sheets = [bytes](const TextEmitter& emit) {
      return formats::workbookText(bytes, emit, ExtractionLimits{}.partBytes);
    };
    return xlsxText(*package, sheets, sink, {});
  });
}

core::Result<std::string> extractLegacy(std::string_view bytes) {
  std::string text;
  auto read = formats::legacyOfficeText(bytes, [&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  if (read || !text.empty()) return text;
  return legacyUtf16Text(bytes);
}

core::Status readExtractionBytes(const fs::path& path, std::string& bytes) {
  if (auto status = readFilePrefix(path, kTextLimit + 1, bytes); !status) return status;
  if (bytes.size() > kTextLimit) bytes.resize(core::snapTailBytes(bytes, kTextLimit));
  return {};
}

Extracted extractFile(const fs::path& path) { return firstText(path, false); }

Extracted extractFileLines(const fs::path& path) { return firstText(path, true); }

}  // namespace corvalith::search
