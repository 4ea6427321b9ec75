// JSON text where it enters and leaves the program: the bridge, the command line, the
// hand-off between launches, the journal and the online services' answers.
//
// A Linux file name is any bytes, but JSON text is UTF-8. Each byte that is not part of a
// valid character travels as one private-use character, U+F780 + (byte - 0x80), and a
// genuine character of that range travels as its own three bytes escaped the same way, so
// every string comes back exactly as it went out. The page passes such names back as they
// are and only decodes them for display.
//
// Nesting is measured before parsing: deep input gets an error instead of exhausting the
// stack in the recursive copies and conversions that follow.
// Thread-safety: reentrant.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/error.h"
#include "internal/core/json.h"

namespace corvalith::core {

inline constexpr int kMaxJsonDepth = 256;
inline constexpr const char* kJsonTooDeep = "JSON nested deeper than 256 levels";

// Bytes to valid UTF-8 by the rule above; valid UTF-8 without the escape range is unchanged.
std::string escapeBytes(std::string_view bytes);
// The inverse: every character of the escape range becomes its byte.
std::string unescapeBytes(std::string_view text);

// Parses `text`; strings and keys come back as bytes. Nesting deeper than kMaxJsonDepth
// fails with kJsonTooDeep, text that is not JSON with the parser's own message.
Result<Json> parseJson(std::string_view text);
// Writes `value` with its strings and keys escaped; never throws on invalid UTF-8.
std::string dumpJson(const Json& value, int indent = -1);

}  // namespace corvalith::core
