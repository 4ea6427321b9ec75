// Plain text of a PDF document, page after page in reading order.
// Thread-safety: documents are independent; any number may be read at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace corvalith::formats {

// How much work one document may cost. A page whose content (its streams and the form
// objects it draws, inflated) exceeds the page bound gives no text; reading stops once the
// document's content read so far exceeds the file bound or the time is up. What was read
// until then stands.
struct PdfLimits {
  uint64_t pageContentBytes = 32ull << 20;
  uint64_t fileContentBytes = 1ull << 30;
  std::chrono::milliseconds time{60000};
};

// Receives each page's text (1-based page number); false stops the reading.
using PdfPageReceiver = std::function<bool(int page, std::string_view text)>;

// Reads the document from its file page by page, so only one page's text is held at a
// time. A document that cannot be opened, or that needs a password, fails.
core::Status pdfTextPages(const std::filesystem::path& path, const PdfPageReceiver& receive,
                          const PdfLimits& limits = {});

// Where the reader is loaded when first needed (the program), starts loading it on another
// thread, so a search that will read PDFs does other work meanwhile; elsewhere nothing.
void preparePdfReader();

}  // namespace corvalith::formats
