// The character data of an XML document, read with a strict tokenizer: only the five
// predefined entities and numeric character references are resolved, any other entity
// reference is an error. Every character-data token (text between tags, white space
// between elements, a CDATA section) is delivered followed by one space; tags,
// attributes, comments and processing instructions deliver nothing.
// Thread-safety: no shared state.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace corvalith::formats {

// Receives the text in pieces, in document order; a token may come in several pieces and
// its closing space as a piece of its own.
using TextReceiver = std::function<void(std::string_view piece)>;

// Delivers the text to `receive`; on an XML error the text delivered so far stands and
// the error is returned.
core::Status readXMLText(std::string_view xml, const TextReceiver& receive);

struct XmlText {
  std::string text;                   // the text up to the end or up to the error
  std::optional<core::Error> error;   // set when the document is not well-formed
};
XmlText readXMLText(std::string_view xml);

}  // namespace corvalith::formats
