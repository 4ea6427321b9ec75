// Decoding a text file read in pieces with the encoding chosen from its first bytes, so a
// file of any size is decoded in constant memory: what a piece ends with that belongs to
// the next (half a UTF-16 unit, a lone high surrogate, the lead bytes of a code page
// character) is carried over.
// Thread-safety: one decoder per file.
#pragma once

#include <string>
#include <string_view>

#include "internal/search/text_decoding.h"

namespace corvalith::search {

class StreamDecoder {
 public:
  explicit StreamDecoder(TextEncoding encoding);
  // Decodes the next bytes of the file into `out` (replacing its content); `final` for the
  // last piece. A byte-order mark at the start is skipped, as decodeText skips it.
  void decode(std::string_view bytes, bool final, std::string& out);

 private:
  TextEncoding encoding_;
  std::string carry_;
  bool started_ = false;
};

}  // namespace corvalith::search
