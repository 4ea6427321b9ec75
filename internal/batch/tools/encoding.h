// The encoding conversion tool, and the decoder and encoder choice by name that the text
// replace tool shares: UTF-8 with or without byte-order mark, UTF-16 in either order,
// GBK, GB18030 and Latin-1, with the source normally detected from the bytes.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/report.h"

namespace corvalith::batch {

struct ToolContext;

struct EncodingParams {
  std::vector<std::string> paths;
  std::string from;  // empty or unknown: detected
  std::string to;
  bool in_place = false;
  std::string out_suffix;
  bool recursive = false;
};

constexpr auto fieldsOf(std::type_identity<EncodingParams>) {
  using R = EncodingParams;
  return core::describe<R>("EncodingParams", core::field("paths", &R::paths), core::field("from", &R::from),
                           core::field("to", &R::to), core::field("in_place", &R::in_place),
                           core::field("out_suffix", &R::out_suffix), core::field("recursive", &R::recursive));
}

// Bytes to UTF-8 text. Malformed input becomes U+FFFD; nothing is dropped silently.
class Decoder {
 public:
  enum class Mark {
    Keep,       // a leading byte-order mark decodes to U+FEFF
    DropUtf8,   // EF BB BF at the start is dropped
    DropUtf16,  // the two bytes of a UTF-16 mark are dropped
  };
  Decoder(std::string charset, Mark mark) : charset_(std::move(charset)), mark_(mark) {}
  core::Result<std::string> decode(std::string_view bytes) const;
  // The byte-order mark at the start of `bytes` that decode() drops (empty when none).
  std::string_view markIn(std::string_view bytes) const;
  const std::string& charset() const { return charset_; }

 private:
  std::string charset_;  // the converter's name
  Mark mark_;
};

// UTF-8 text to bytes, with the target's byte-order mark first where it has one. GBK and
// Latin-1 fail on a character outside their repertoire with
// "encoding: rune not supported by encoding.".
class Encoder {
 public:
  Encoder(std::string charset, std::string mark) : charset_(std::move(charset)), mark_(std::move(mark)) {}
  core::Result<std::string> encode(std::string_view text) const;
  const std::string& charset() const { return charset_; }
  // The byte-order mark written first (empty when none).
  const std::string& mark() const { return mark_; }

 private:
  std::string charset_;
  std::string mark_;
};

struct DecoderChoice {
  Decoder decoder;
  std::string displayName;
};

struct EncoderChoice {
  Encoder encoder;
  std::string displayName;
};

// The source by name (trimmed, lower-cased); any name outside the table, including empty,
// "utf-8" and "utf8", detects the encoding from `bytes`:
//   EF BB BF → UTF-8 without its mark; FF FE / FE FF → UTF-16 in that order, mark consumed;
//   else the first min(size, 1 MiB) bytes: valid UTF-8 (a character cut by the 1 MiB end
//   counts as valid) → "UTF-8 (assumed)"; otherwise the legacy charset detected from them
//   (formats::detectLegacyCharset) → "<charset> (detected)", e.g. "GB18030 (detected)" or
//   "windows-1252 (detected)"; bytes that are not text at all → "UTF-8 (assumed)".
DecoderChoice decoderFor(std::string_view name, std::string_view bytes);
// The target by name (trimmed, lower-cased); unknown names give UTF-8 without mark.
EncoderChoice encoderFor(std::string_view name);

// "notes.txt" with suffix ".UTF-8" → "notes.UTF-8.txt": the suffix goes before the last
// "." of the file name, or at the end when it has none.
std::string insertBeforeExtension(const std::string& path, std::string_view suffix);

// Converts every file a piece at a time, so memory stays bounded whatever the file's size;
// the source is chosen from the file's first MiB. A byte sequence that is not valid in the
// source fails the file ("decode: …") and a character the target lacks fails it too
// ("encode: …"): nothing is replaced, and a failed file is left as it was. In place each file's old bytes are kept in
// the journal first and one undo entry "encoding" with "restore" steps is recorded. Fails with "choose a target
// encoding" when `to` is empty.
core::Result<core::Report> convertEncoding(const ToolContext& context, const EncodingParams& params);

}  // namespace corvalith::batch
