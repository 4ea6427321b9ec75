// Kept apart from the text reader and free of the project's other headers: the PDF library's
// headers do not compile under clang in C++20 and later, so the clang build compiles this
// file alone as C++17.
#include "internal/formats/pdf_content.h"

// Only the standard smart pointers in the PDF library's interface.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <string>
#include <vector>

namespace corvalith::formats {

namespace {

// Counts the bytes a stream inflates to and gives up past a bound.
class CountingSink : public Pipeline {
 public:
  struct TooLarge {};
  explicit CountingSink(uint64_t limit) : Pipeline("count", nullptr), limit_(limit) {}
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

}  // namespace

struct PdfContentMeasure::Document {
  QPDF pdf;
  std::vector<QPDFPageObjectHelper> pages;
  bool ok = false;
};

PdfContentMeasure::PdfContentMeasure(const std::filesystem::path& path) : document_(std::make_unique<Document>()) {
  try {
    document_->pdf.setSuppressWarnings(true);
    document_->pdf.processFile(path.c_str());
    document_->pages = QPDFPageDocumentHelper(document_->pdf).getAllPages();
    document_->ok = true;
  } catch (...) {
    document_->ok = false;
  }
}

PdfContentMeasure::~PdfContentMeasure() = default;

bool PdfContentMeasure::ok() const { return document_->ok; }
size_t PdfContentMeasure::pages() const { return document_->pages.size(); }

uint64_t PdfContentMeasure::pageContent(size_t index, uint64_t limit) {
  CountingSink sink(limit);
  try {
    // Each stream piped on its own: the library's whole-page piping gathers the page first.
    QPDFObjectHandle contents = document_->pages[index].getObjectHandle().getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isArray()) {
      streams = contents.getArrayAsVector();
    } else {
      streams.push_back(contents);
    }
    for (auto& stream : streams)
      if (stream.isStream()) stream.pipeStreamData(&sink, 0, qpdf_dl_generalized, true, false);
    document_->pages[index].forEachFormXObject(
        true, [&sink](QPDFObjectHandle& object, QPDFObjectHandle&, std::string const&) {
          object.pipeStreamData(&sink, 0, qpdf_dl_generalized, true, false);
        });
  } catch (CountingSink::TooLarge&) {
    return limit + 1;
  } catch (...) {
    // A damaged stream: the text library reads what it can of it.
  }
  return sink.count();
}

}  // namespace corvalith::formats
