#include "internal/formats/pdf_text.h"

// Only the standard smart pointers in the PDF library's interface.
#define POINTERHOLDER_TRANSITION 4

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvalith::formats {

namespace {

// The library reports every oddity of a damaged document on stderr; a search meets many
// such documents and says nothing about them.
void quietLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Counts the bytes a content stream inflates to, and gives up past a bound, so a stream
// built to inflate without end costs no more than the bound.
class CountingSink : public Pipeline {
 public:
  struct TooLarge {};
  CountingSink(uint64_t limit) : Pipeline("count", nullptr), limit_(limit) {}
  void write(unsigned char const*, size_t length) override {
    count_ += length;
    if (count_ > limit_) throw TooLarge{};
  }
  void finish() override {}
  uint64_t count() const { return count_; }

 private:
  uint64_t limit_;
  uint64_t count_ = 0;
};

// The inflated size of each page's content and its form objects, each up to `limit` (a
// page beyond it counts as limit + 1); nullopt when the structure cannot be read this way.
class ContentMeasure {
 public:
  explicit ContentMeasure(const std::filesystem::path& path) {
    try {
      document_.setSuppressWarnings(true);
      document_.processFile(path.c_str());
      pages_ = QPDFPageDocumentHelper(document_).getAllPages();
      ok_ = true;
    } catch (...) {
      ok_ = false;
    }
  }
  bool ok() const { return ok_; }
  size_t pages() const { return pages_.size(); }

  uint64_t pageContent(size_t index, uint64_t limit) {
    CountingSink sink(limit);
    try {
      // Each stream piped on its own: the library's whole-page piping gathers the page first.
      QPDFObjectHandle contents = pages_[index].getObjectHandle().getKey("/Contents");
      std::vector<QPDFObjectHandle> streams;
      if (contents.isArray()) {
        streams = contents.getArrayAsVector();
      } else {
        streams.push_back(contents);
      }
      for (auto& stream : streams)
        if (stream.isStream()) stream.pipeStreamData(&sink, 0, qpdf_dl_generalized, true, false);
      pages_[index].forEachFormXObject(true, [&sink](QPDFObjectHandle& object, QPDFObjectHandle&, std::string const&) {
        object.pipeStreamData(&sink, 0, qpdf_dl_generalized, true, false);
      });
    } catch (CountingSink::TooLarge&) {
      return limit + 1;
    } catch (...) {
      // A damaged stream: the text library reads what it can of it.
    }
    return sink.count();
  }

 private:
  QPDF document_;
  std::vector<QPDFPageObjectHelper> pages_;
  bool ok_ = false;
};

}  // namespace

core::Status pdfTextPages(const std::filesystem::path& path, const PdfPageReceiver& receive, const PdfLimits& limits) {
  quietLibrary();
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path.string()));
  if (!document) return core::fail("pdf: cannot open document");
  if (document->is_locked()) return core::fail("pdf: document is encrypted");
  ContentMeasure measure(path);
  const int pages = document->pages();
  uint64_t content = 0;
  for (int index = 0; index < pages; ++index) {
    if (std::chrono::steady_clock::now() - started > limits.time) break;
    if (measure.ok() && static_cast<size_t>(index) < measure.pages()) {
      uint64_t bytes = measure.pageContent(static_cast<size_t>(index), limits.pageContentBytes);
      content += bytes;
      if (content > limits.fileContentBytes) break;
      if (bytes > limits.pageContentBytes) {
        if (!receive(index + 1, "")) break;
        continue;
      }
    }
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) return core::fail("pdf: cannot read page " + std::to_string(index + 1));
    poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    if (!receive(index + 1, std::string_view(utf8.data(), utf8.size()))) break;
  }
  return {};
}

}  // namespace corvalith::formats
