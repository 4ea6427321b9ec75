// Cleaning extracted text for matching and snippets, and the case folding the matcher
// compares: Unicode simple lower-case mapping, character by character.
// Thread-safety: no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalith::search {

// Tab, carriage return and no-break space become a space; every other character below
// U+0020 (line feed included) is removed; invalid bytes become U+FFFD. A result longer
// than `limit` bytes is cut back to a character boundary.
std::string cleanText(std::string_view text, size_t limit);
std::string cleanText(std::string_view text);  // limit kTextLimit

// cleanText for showing text line by line (comparisons): line breaks stay, as one line
// feed each (CR LF, CR and LF alike); the rest is cleaned as cleanText does.
std::string cleanLines(std::string_view text, size_t limit);

// lowerText(cleanText(text, limit)) in one pass, into `out` (its capacity is reused).
void cleanAndLower(std::string_view text, size_t limit, std::string& out);

enum class FoldedFind { Found, NotFound, InvalidUtf8 };
// Whether lowerText(cleanText(text, limit)) contains `loweredKeyword` (not empty), folding
// in steps and stopping at the first occurrence; `scratch` holds the folded text so far.
// With requireUtf8, InvalidUtf8 when `text` (all of it, also past the limit and past a find)
// holds a byte sequence that is not valid UTF-8.
FoldedFind foldedFind(std::string_view text, size_t limit, std::string_view loweredKeyword, bool requireUtf8,
                      std::string& scratch);

// Where a folding of text that arrives in pieces stands (see TextFolder).
struct FoldState {
  size_t i = 0;           // input bytes folded
  size_t n = 0;           // output bytes written
  size_t cleaned = 0;     // bytes the cleaned (not lowered) text would hold
  size_t searchFrom = 0;  // output position the next look for the keyword starts at
  bool limitReached = false;
  bool found = false;
  bool invalid = false;   // a byte sequence that is not valid UTF-8 was met
};

// foldedFind for UTF-8 text read in pieces, so each piece is folded while it is still in
// the cache: feed() the bytes read so far (the same buffer, only growing) with `final` set
// for the last call, whose bytes are the whole text.
class TextFolder {
 public:
  TextFolder(size_t limit, std::string_view loweredKeyword, std::string& scratch);
  void feed(std::string_view text, bool final);
  // Valid so far (after the final feed: all of the text), the keyword found, or neither.
  FoldedFind outcome() const;
  // True once nothing more can change the answer but the validity of the rest.
  bool settled() const { return state_.found || state_.limitReached || state_.invalid; }

 private:
  size_t limit_;
  std::string_view keyword_;
  std::string& scratch_;
  FoldState state_;
  bool checkedRest_ = false;
  // Before folding, the text is only scanned for bytes that can turn into the keyword's
  // rarest character: without one of them the keyword cannot occur, and folding is skipped.
  unsigned char candidates_[4] = {};
  size_t candidateCount_ = 0;
  bool waiting_ = false;
  size_t scanned_ = 0;  // bytes scanned (and checked to be UTF-8) while waiting
};

// lowerText(text) into `out`: invalid bytes become U+FFFD.
void lowerInto(std::string_view text, std::string& out);

// True when `haystack` contains `needle` (an empty needle is always contained).
bool containsText(std::string_view haystack, std::string_view needle);
// Byte position of the first occurrence, or npos.
size_t findText(std::string_view haystack, std::string_view needle);

}  // namespace corvalith::search
