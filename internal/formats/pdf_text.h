// Plain text of a PDF document, page after page in reading order.
// Thread-safety: documents are independent; any number may be read at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace corvalith::formats {

// Opens the document held in `bytes` without a password and returns the text of all its
// pages, each page's text followed by a line feed, cut to at most `limit` bytes (the cut
// may fall inside a character). A document that cannot be opened, or that needs a
// password, fails.
core::Result<std::string> pdfText(std::string_view bytes, size_t limit);

}  // namespace corvalith::formats
