// Cleaning extracted text for matching and snippets, and the case folding the matcher
// compares: Unicode simple lower-case mapping, character by character.
// Thread-safety: no shared state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvalith::search {

// Tab, carriage return and no-break space become a space; every other character below
// U+0020 (line feed included) is removed; invalid bytes become U+FFFD. A result longer
// than `limit` bytes is cut back to a character boundary.
std::string cleanText(std::string_view text, size_t limit);
std::string cleanText(std::string_view text);  // limit kTextLimit

// lowerText(cleanText(text, limit)) in one pass, into `out` (its capacity is reused).
void cleanAndLower(std::string_view text, size_t limit, std::string& out);

enum class FoldedFind { Found, NotFound, InvalidUtf8 };
// Whether lowerText(cleanText(text, limit)) contains `loweredKeyword` (not empty), folding
// in steps and stopping at the first occurrence; `scratch` holds the folded text so far.
// With requireUtf8, InvalidUtf8 when `text` (all of it, also past the limit and past a find)
// holds a byte sequence that is not valid UTF-8.
FoldedFind foldedFind(std::string_view text, size_t limit, std::string_view loweredKeyword, bool requireUtf8,
                      std::string& scratch);

// lowerText(text) into `out`: invalid bytes become U+FFFD.
void lowerInto(std::string_view text, std::string& out);

// True when `haystack` contains `needle` (an empty needle is always contained).
bool containsText(std::string_view haystack, std::string_view needle);
// Byte position of the first occurrence, or npos.
size_t findText(std::string_view haystack, std::string_view needle);

}  // namespace corvalith::search
