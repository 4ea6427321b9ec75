// The character data of an XML document, read with a strict tokenizer: only the five
// predefined entities and numeric character references are resolved, any other entity
// reference is an error. Every character-data token (text between tags, white space
// between elements, a CDATA section) is delivered followed by one space; tags,
// attributes, comments and processing instructions deliver nothing.
// Thread-safety: no shared state.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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

// Told of each element as the tokenizer meets it (qualified name as written), in order
// with the text: what a reader needs that keeps only some elements' text and marks where
// paragraphs end.
struct ElementHooks {
  std::function<void(std::string_view name)> start;
  std::function<void(std::string_view name)> end;
};

// The same reading for a document handed over in pieces (content inflated as it is read),
// so it never has to be held whole. Pieces may split a character or a token anywhere.
class XmlTextParser {
 public:
  // With a `memoryLimit`, the tokenizer allocates at most that many bytes: markup too large
  // for it (one tag, comment or instruction of megabytes) ends the document with an error,
  // as any other error does. 0 means no limit.
  explicit XmlTextParser(TextReceiver receive, size_t memoryLimit = 0);
  // With hooks, character data comes without the space after each token: the hooks place
  // separators where the document's structure has them.
  XmlTextParser(TextReceiver receive, ElementHooks hooks, size_t memoryLimit = 0);
  ~XmlTextParser();
  XmlTextParser(const XmlTextParser&) = delete;
  XmlTextParser& operator=(const XmlTextParser&) = delete;

  // Reads the next piece. After an error, the same error comes back and nothing more is read.
  core::Status feed(std::string_view piece);
  // Ends the document (closing the last text token) and tells whether it was well-formed.
  core::Status finish();
  // The most the tokenizer held allocated at once.
  size_t peakMemory() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct XmlText {
  std::string text;                  // the text up to the end or up to the error
  std::optional<core::Error> error;  // set when the document is not well-formed
};
XmlText readXMLText(std::string_view xml);

}  // namespace corvalith::formats
