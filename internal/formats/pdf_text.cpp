/*
 * Reads a PDF's text page by page through poppler's C++ interface, within the work bounds in
 * PdfLimits. Before asking poppler for a page, it asks PdfContentMeasure, which reads the same
 * file on its own, for the page's inflated content size. A page over the bound is reported with
 * empty text. The running total, the clock, or the receiver's false ends the loop, and the call
 * still succeeds.
 */
#include "internal/formats/pdf_text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <mutex>

#include "internal/formats/pdf_content.h"

namespace corvalith::formats {

namespace {

// The library reports every oddity of a damaged document on stderr; a search meets many
// such documents and says nothing about them.
void quietLibrary() {
  static std::once_flag once;
  // call_once installs the silent handler a single time, even when several threads open documents
  // at once.
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

core::Status pdfTextPages(const std::filesystem::path& path, const PdfPageReceiver& receive, const PdfLimits& limits) {
  quietLibrary();
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path.string()));
  if (!document) return core::fail("pdf: cannot open document");
  // A locked document needs a password; it fails instead of yielding empty pages.
  if (document->is_locked()) return core::fail("pdf: document is encrypted");
  PdfContentMeasure measure(path);
  const int pages = document->pages();
  uint64_t content = 0;
  for (int index = 0; index < pages; ++index) {
    // The clock is checked only between pages, so a page already started runs to completion.
    if (std::chrono::steady_clock::now() - started > limits.time) break;
    // If the measure failed, or counts fewer pages than poppler, that page is read with no byte
    // bounds.
    if (measure.ok() && static_cast<size_t>(index) < measure.pages()) {
      uint64_t bytes = measure.pageContent(static_cast<size_t>(index), limits.pageContentBytes);
      // A page too large to read still adds its measured bytes to the document total before the
      // file bound is tested.
      content += bytes;
      if (content > limits.fileContentBytes) break;
      if (bytes > limits.pageContentBytes) {
        // An oversized page is still reported, with empty text, so page numbers reach the receiver
        // without gaps.
        if (!receive(index + 1, "")) break;
        continue;
      }
    }
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) return core::fail("pdf: cannot read page " + std::to_string(index + 1));
    // The default rectangle asks for the whole page's text.
    poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    if (!receive(index + 1, std::string_view(utf8.data(), utf8.size()))) break;
  }
  return {};
}

// Linked directly: nothing to load.
void preparePdfReader() {}

}  // namespace corvalith::formats
