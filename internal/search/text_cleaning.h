// Cleaning extracted text for matching and snippets, and the case folding the matcher
// compares: Unicode simple lower-case mapping, character by character.
// Thread-safety: no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalith::search {

// Tab, line break (CR LF, CR or LF alike) and no-break space become one space, so lines
// never run together; every other character below U+0020 is removed; invalid bytes
// become U+FFFD. A result longer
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
  bool invalid = false;  // a byte sequence that is not valid UTF-8 was met
};

// Bytes that can begin a character folding into the keyword's rarest printable ASCII
// character: where none of them occurs, the keyword cannot. Returns how many were written
// to `bytes`; 0 when the keyword has no such character (every byte is then a candidate).
inline constexpr size_t kMaxCandidates = 6;
size_t keywordCandidates(std::string_view loweredKeyword, unsigned char (&bytes)[kMaxCandidates]);
// core::validUtf8, sixteen ASCII bytes at a time.
bool validUtf8Text(std::string_view text);
// The first position in [pos, end) holding one of `count` bytes, or npos; sixteen at a time.
size_t findAnyOf(std::string_view text, size_t pos, size_t end, const unsigned char* bytes, size_t count);

// Folds (cleans and lower-cases, without a limit; invalid bytes as U+FFFD) text[state.i,
// end) into `out` from state.n on, looking for the keyword from state.searchFrom as it
// goes; stops at the first find (state.found). `text` may hold bytes past `end`, which
// finish a character begun before it; the byte before state.i, when there is one, is the
// one before it in the text (a line feed after a carriage return is dropped).
void foldStep(std::string_view text, size_t end, std::string& out, std::string_view loweredKeyword, FoldState& state);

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
  unsigned char candidates_[kMaxCandidates] = {};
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
