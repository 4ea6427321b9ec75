// Conversion between UTF-8 and the legacy and Unicode character sets Corvalith reads and
// writes (GB18030, GBK, ISO-8859-1, UTF-16LE/BE, UTF-8), by charset name.
// Names are the converter library's names and aliases ("GB18030", "GBK", "ISO-8859-1",
// "UTF-16LE", "UTF-16BE", "UTF-8"), matched without regard to letter case. A UTF-16
// converter named with its byte order neither writes nor consumes a byte-order mark: a
// leading mark decodes to the character U+FEFF.
// Thread-safety: every call opens its own converter; call from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace corvalith::formats {

// What a conversion does with input it cannot convert: an invalid byte sequence when
// decoding, a character outside the target's repertoire when encoding.
enum class OnInvalid {
  Fail,     // the call fails (see the messages below)
  Replace,  // decoding writes U+FFFD per bad sequence; encoding writes the charset's substitute byte(s)
};

// Message of an encode that met a character the target cannot represent.
inline constexpr const char* kUnmappableMessage = "encoding: rune not supported by encoding.";

// True when the converter library knows the name.
bool charsetKnown(std::string_view charset);

// Bytes in `charset` to UTF-8. With OnInvalid::Fail an invalid sequence fails with
// "invalid <charset> byte sequence at offset N"; an unknown name fails with
// "unknown charset <name>".
core::Result<std::string> decodeCharset(std::string_view charset, std::string_view bytes,
                                        OnInvalid onInvalid = OnInvalid::Replace);

// UTF-8 text to bytes in `charset`. Invalid UTF-8 in the input counts as U+FFFD. With
// OnInvalid::Fail a character the target cannot represent fails with kUnmappableMessage.
core::Result<std::string> encodeCharset(std::string_view charset, std::string_view utf8,
                                        OnInvalid onInvalid = OnInvalid::Fail);

// Converts bytes in one charset into bytes in another a piece at a time, so a file of any
// size is converted in bounded memory: a character cut by the end of one piece is finished
// by the next. Nothing is replaced: a sequence that is not valid in the source fails as a
// decode error, a character the target cannot represent as an encode error, so what is
// written always says exactly what was read.
class StreamConverter {
 public:
  enum class Stage { Decode, Encode };
  struct Failure {
    Stage stage;
    core::Error error;  // "invalid <charset> byte sequence at offset N" or kUnmappableMessage
  };

  // Fails with "unknown charset <name>".
  static core::Result<StreamConverter> open(std::string_view from, std::string_view to);
  StreamConverter(StreamConverter&&) noexcept;
  StreamConverter& operator=(StreamConverter&&) noexcept;
  ~StreamConverter();

  // Appends the conversion of `piece` to `out`; `last` on the final piece, which also
  // fails a character left unfinished at the end. Offsets count from the first piece.
  std::expected<void, Failure> convert(std::string_view piece, bool last, std::string& out);

 private:
  struct State;
  explicit StreamConverter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corvalith::formats
