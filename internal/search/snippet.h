// The snippet a hit shows: the text around the first match of the keyword.
// Thread-safety: no shared state.
#pragma once

#include <string>
#include <string_view>

namespace corvalith::search {

inline constexpr size_t kSnippetContext = 160;  // bytes before and after the match
inline constexpr size_t kSnippetLength = 320;   // bytes of a snippet without a match
inline constexpr std::string_view kEllipsis = "\u2026";

// `text` is cleaned text (valid UTF-8). Up to 160 bytes either side of the first
// case-insensitive occurrence of `keyword`, each cut at a character boundary, with "…"
// where text was left out; without keyword or match, trimSnippet of the text.
std::string snippetAround(std::string_view text, std::string_view keyword);

// snippetAround for a window of a longer text: `textBefore` tells that text precedes the
// window (the snippet then begins with "…"); `matchAt` receives the byte position in
// `text` of the first match (0 without one).
std::string snippetInWindow(std::string_view text, std::string_view keyword, bool textBefore, size_t* matchAt);

// Surrounding white space trimmed; longer than 320 bytes: cut to 320 at a character
// boundary with "…" appended.
std::string trimSnippet(std::string_view text);

}  // namespace corvalith::search
