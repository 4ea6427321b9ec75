// Escaping and unescaping of XML character data for the tools that edit Office parts as
// text. Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace corvalith::formats {

// & < > and " escaped, in one pass (already escaped text is escaped again); ' passes.
std::string xmlEscape(std::string_view text);
// & < > escaped; both quote characters pass.
std::string xmlTextEscape(std::string_view text);
// One level of references decoded, left to right: the five named references, and "&#N;"
// or "&#xH;" for 1..0x10FFFF (surrogates give U+FFFD). Anything else, including "&#X41;",
// "&#0;" and numbers that overflow, stays exactly as written.
std::string xmlUnescape(std::string_view text);

}  // namespace corvalith::formats
