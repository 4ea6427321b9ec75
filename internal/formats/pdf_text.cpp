#include "internal/formats/pdf_text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>

namespace corvalith::formats {

namespace {

// The library reports every oddity of a damaged document on stderr; a search meets many
// such documents and says nothing about them.
void quietLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

core::Result<std::string> pdfText(std::string_view bytes, size_t limit) {
  quietLibrary();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return core::fail("pdf: document too large");
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) return core::fail("pdf: cannot open document");
  if (document->is_locked()) return core::fail("pdf: document is encrypted");

  std::string text;
  const int pages = document->pages();
  for (int index = 0; index < pages && text.size() < limit; ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) return core::fail("pdf: cannot read page " + std::to_string(index + 1));
    poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    text.append(utf8.data(), utf8.size());
    text += '\n';
  }
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace corvalith::formats
