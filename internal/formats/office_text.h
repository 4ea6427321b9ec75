// The text of one Office Open XML part as a person reads it: only the text elements' content
// (runs of a paragraph joined as they are), with one line feed where a paragraph, a table
// cell, a tab or a line break separates words. Read in pieces, as the part is inflated.
// Thread-safety: one parser serves one part on one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "internal/core/error.h"

namespace corvalith::formats {

enum class OfficePartKind {
  Text,           // document, headers, footers, notes, comments, slides, shared strings: text in t elements
  Properties,     // core properties: title, subject, keywords, description
  SlideComments,  // legacy slide comments: text in text elements
};

// Receives the text in pieces; false stops the reading (see stopped()).
using OfficeTextEmitter = std::function<bool(std::string_view piece)>;

class OfficeTextParser {
 public:
  // `memoryLimit` bounds the tokenizer's allocations (see XmlTextParser).
  OfficeTextParser(OfficePartKind kind, OfficeTextEmitter emit, size_t memoryLimit);
  ~OfficeTextParser();
  OfficeTextParser(const OfficeTextParser&) = delete;
  OfficeTextParser& operator=(const OfficeTextParser&) = delete;

  // Errors: the part is not well-formed, or the emitter asked to stop. Text given before an
  // error stands; finish() ends it with a separator in any case.
  core::Status feed(std::string_view piece);
  core::Status finish();
  // True when the emitter asked to stop: the error of feed() is then no fault of the part.
  bool stopped() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvalith::formats
