// UTF-8 text helpers. Invalid byte sequences count as U+FFFD, one byte at a time,
// wherever text is decoded. Thread-safety: reentrant.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvalith::core {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Decodes the character at `pos` and advances `pos` past it; an invalid sequence
// yields U+FFFD and advances by one byte.
char32_t decodeNext(std::string_view text, size_t& pos);
// The byte length of the valid character at `pos`, or 0 when the bytes there are not one.
size_t validCharLength(std::string_view text, size_t pos);
void appendUtf8(std::string& out, char32_t codePoint);

bool validUtf8(std::string_view text);

// The largest n' <= n such that text[0, n') ends on a complete valid character
// (or is empty). On binary data this may drop more than three bytes.
size_t snapTailBytes(std::string_view text, size_t n);
// The prefix of `text` of at most n bytes, cut back to a whole character.
std::string_view snapTail(std::string_view text, size_t n);

// Simple Unicode case mapping, character by character; invalid bytes become U+FFFD.
std::string lowerText(std::string_view text);
std::string upperText(std::string_view text);
char32_t lowerChar(char32_t c);
char32_t upperChar(char32_t c);
char32_t titleChar(char32_t c);

std::string asciiLower(std::string_view text);
std::string trimSpace(std::string_view text);  // Unicode white space at both ends

}  // namespace corvalith::core
