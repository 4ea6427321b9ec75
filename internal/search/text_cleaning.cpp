#include "internal/search/text_cleaning.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/core/utf8.h"
#include "internal/search/text_decoding.h"

namespace corvalith::search {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;
constexpr unsigned char kDrop = 0;  // marks a byte that cleaning removes

// What cleaning (and, with Lower, case folding) makes of each ASCII byte.
template <bool Clean, bool Lower>
constexpr auto asciiTable = [] {
  struct Table {
    unsigned char to[128];
  } table{};
  for (int b = 0; b < 128; ++b) {
    unsigned char mapped = static_cast<unsigned char>(b);
    if (Clean && b < 0x20) mapped = (b == '\t' || b == '\r' || b == '\n') ? ' ' : kDrop;
    if (Lower && b >= 'A' && b <= 'Z') mapped = static_cast<unsigned char>(b + 32);
    table.to[b] = mapped;
  }
  return table;
}();

// How common a byte is in text, roughly: letters by their frequency in English prose, then
// digits and punctuation; the rarest bytes of a needle make the fewest false candidates.
int commonness(unsigned char b) {
  static constexpr std::string_view kByFrequency = " etaoinsrhldcumfpgwybvkxjqz,.\n0123456789-_/:";
  size_t at = kByFrequency.find(static_cast<char>(b));
  if (at != std::string_view::npos) return 255 - static_cast<int>(at);
  return b >= 0x80 ? 100 : 60;
}

// Scripts without letter case (CJK, kana, Hangul and their neighbours): the lower-case
// mapping leaves them as they are, so the lookup can be skipped.
inline bool caseless(char32_t c) { return (c >= 0x2E80 && c < 0xA640) || (c >= 0xAC00 && c < 0xD800); }

// Grows `text` to `size` bytes without clearing them: the caller overwrites what it uses.
void growUninitialized(std::string& text, size_t size) {
  text.resize_and_overwrite(size, [](char*, size_t n) { return n; });
}

struct Outcome {
  bool valid = true;   // no invalid UTF-8 met (only tracked with StopAtInvalid)
  bool found = false;  // the needle occurs in the output (only tracked with a needle)
};

// The needle is looked for every this many input bytes, in the output written since, while
// it is still in the cache; the first find ends the folding.
constexpr size_t kSearchStep = 64 * 1024;

// Where one transform run stands. Kept in locals of the hot loop; slow steps take it by
// reference.
struct Cursor {
  size_t i = 0;        // input position
  size_t n = 0;        // bytes written
  size_t cleaned = 0;  // bytes the cleaned (not lowered) text would hold
};

// One character at or above 0x80. Returns false when the limit stops the text here, or (with
// StopAtInvalid) at an invalid byte sequence, which sets `invalid`.
template <bool Clean, bool Lower, bool StopAtInvalid>
bool slowCharacter(std::string_view text, size_t limit, std::string& out, Cursor& at, bool& invalid) {
  size_t length = core::validCharLength(text, at.i);
  char32_t c;
  if (length == 0) {
    if (StopAtInvalid) {
      invalid = true;
      return false;
    }
    c = core::kReplacementCharacter;
    length = 1;
  } else {
    size_t next = at.i;
    c = core::decodeNext(text, next);
  }
  size_t cleanedLength = length == 1 ? 3 : length;  // U+FFFD takes three bytes
  if (Clean && c == 0xA0) {
    c = ' ';
    cleanedLength = 1;
  }
  if (at.cleaned + cleanedLength > limit) return false;
  // Room for the rest of the input plus this character, so the fast paths need no check.
  size_t need = at.n + (text.size() - at.i) + 4 + 32;
  if (out.size() < need) {
    out.resize(at.n);
    growUninitialized(out, need + need / 4);
  }
  char* o = out.data();
  const char* source = text.data() + at.i;
  at.i += length;
  at.cleaned += cleanedLength;
  if (c == ' ') {
    o[at.n++] = ' ';
  } else if (c != core::kReplacementCharacter && (!Lower || caseless(c))) {
    std::memcpy(o + at.n, source, length);
    at.n += length;
  } else {
    char32_t mapped = Lower ? core::lowerChar(c) : c;
    if (mapped < 0x80) {
      o[at.n++] = static_cast<char>(mapped);
    } else {
      std::string encoded;
      core::appendUtf8(encoded, mapped);
      std::memcpy(o + at.n, encoded.data(), encoded.size());
      at.n += encoded.size();
    }
  }
  return true;
}

#if defined(__SSE2__)
// Sixteen bytes at once when all are ASCII: lower-cased, and with Clean, line breaks and tabs
// spaced and other control bytes dropped. False, with nothing consumed, when the block holds
// another byte or the text or the limit is too near.
template <bool Clean, bool Lower>
[[gnu::always_inline]] inline bool foldBlock(const char* in, size_t size, size_t limit, char* o, size_t& i, size_t& n,
                                             size_t& cleaned) {
  if (i + 16 <= size && cleaned + 16 <= limit) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(block) == 0) {
      // All ASCII, so signed comparisons order the bytes as they are.
      __m128i mapped = block;
      if (Lower) {
        __m128i upper =
            _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(block, _mm_set1_epi8('Z' + 1)));
        mapped = _mm_add_epi8(block, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
      }
      unsigned control =
          Clean ? static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, _mm_set1_epi8(0x20)))) : 0u;
      if (control == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n), mapped);
        n += 16;
        cleaned += 16;
        i += 16;
        return true;
      }
      // Tab, carriage return and line feed become a space, except the line feed of a
      // CR LF pair, which goes: one line break is one space.
      __m128i feeds = _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'));
      __m128i before = i > 0 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - 1)) : _mm_slli_si128(block, 1);
      __m128i pairedFeeds = _mm_and_si128(feeds, _mm_cmpeq_epi8(before, _mm_set1_epi8('\r')));
      __m128i spaced =
          _mm_andnot_si128(pairedFeeds, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')),
                                                                  _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))),
                                                     feeds));
      mapped = _mm_or_si128(_mm_andnot_si128(spaced, mapped), _mm_and_si128(spaced, _mm_set1_epi8(' ')));
      unsigned drop = control & ~static_cast<unsigned>(_mm_movemask_epi8(spaced));
      // Copy the runs between dropped bytes (usually one line feed in a block). Each
      // run is written as a whole 16-byte store; the next one overwrites the surplus,
      // and the output always has 32 bytes to spare.
      alignas(16) char kept[32];
      _mm_store_si128(reinterpret_cast<__m128i*>(kept), mapped);
      _mm_store_si128(reinterpret_cast<__m128i*>(kept + 16), _mm_setzero_si128());
      unsigned start = 0;
      size_t written = n;
      while (drop) {
        unsigned at = static_cast<unsigned>(__builtin_ctz(drop));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + written),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept + start)));
        written += at - start;
        start = at + 1;
        drop &= drop - 1;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + written),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept + start)));
      written += 16 - start;
      cleaned += written - n;
      n = written;
      i += 16;
      return true;
    }
  }
  return false;
}
#endif

// Eight bytes at once when all are ASCII, byte by byte when one is a control byte. False,
// with nothing consumed, when one is not ASCII or the text or the limit is too near.
template <bool Clean, bool Lower>
[[gnu::always_inline]] inline bool foldWord(const char* in, size_t size, size_t limit, char* o, size_t& i, size_t& n,
                                            size_t& cleaned) {
  const auto& table = asciiTable<Clean, Lower>;
  if (i + 8 <= size && cleaned + 8 <= limit) {
    uint64_t word;
    std::memcpy(&word, in + i, 8);
    if ((word & kHigh) == 0) {
      bool control = Clean && (((word - 0x20 * kOnes) & ~word & kHigh) != 0);
      if (!control) {
        if (Lower) {
          uint64_t atLeastA = word + (0x80 - 'A') * kOnes;
          uint64_t aboveZ = word + (0x7F - 'Z') * kOnes;
          word |= ((atLeastA & ~aboveZ & kHigh) >> 2);
        }
        std::memcpy(o + n, &word, 8);
        n += 8;
        cleaned += 8;
        i += 8;
        return true;
      }
      for (size_t stop = i + 8; i < stop; ++i) {
        unsigned char mapped = table.to[static_cast<unsigned char>(in[i])];
        if (Clean && in[i] == '\n' && i > 0 && in[i - 1] == '\r') mapped = kDrop;
        o[n] = static_cast<char>(mapped);
        bool kept = !Clean || mapped != kDrop;
        n += kept;
        cleaned += kept;
      }
      return true;
    }
  }
  return false;
}

// Folds text[state.i, end) and goes on from there at the next call: with Clean, cleanText's
// mapping and its limit (counted in cleaned bytes); with Lower, the lower-case mapping of
// each resulting character; with StopAtInvalid, it stops at a byte sequence that is not
// valid UTF-8. `text` holds every byte seen so far and `end` leaves at least three of them
// unread unless it is the text's end, so no character is cut. With a needle, the output is
// searched every step and folding ends at the first find. Sixteen or eight ASCII bytes at a
// time where possible.
template <bool Clean, bool Lower, bool StopAtInvalid>
void foldRun(std::string_view text, size_t end, size_t limit, std::string& out, std::string_view needle,
             FoldState& state) {
  const auto& table = asciiTable<Clean, Lower>;
  const char* in = text.data();
  const size_t size = text.size();
  const bool searching = !needle.empty();
  size_t i = state.i, n = state.n, cleaned = state.cleaned;
  if (out.size() < n + (end > i ? end - i : 0) + 32) {
    out.resize(n);
    growUninitialized(out, n + (end > i ? end - i : 0) + 32);
  }
  char* o = out.data();
  if (state.limitReached || state.found || state.invalid) return;
  bool stopped = false, invalid = false;

  while (i < end && !stopped) {
    const size_t stepEnd = searching ? std::min(end, i + kSearchStep) : end;
    while (i < stepEnd) {
#if defined(__SSE2__)
      if (foldBlock<Clean, Lower>(in, size, limit, o, i, n, cleaned)) continue;
#endif
      if (foldWord<Clean, Lower>(in, size, limit, o, i, n, cleaned)) continue;
      auto b = static_cast<unsigned char>(in[i]);
      if (b < 0x80) {
        unsigned char mapped = table.to[b];
        if (Clean && b == '\n' && i > 0 && in[i - 1] == '\r') mapped = kDrop;
        if (Clean && mapped == kDrop) {
          ++i;
          continue;
        }
        if (cleaned + 1 > limit) {
          stopped = true;
          break;
        }
        o[n++] = static_cast<char>(mapped);
        ++cleaned;
        ++i;
        continue;
      }
      Cursor cursor{i, n, cleaned};
      bool went = slowCharacter<Clean, Lower, StopAtInvalid>(text, limit, out, cursor, invalid);
      o = out.data();
      i = cursor.i;
      n = cursor.n;
      cleaned = cursor.cleaned;
      if (!went) {
        stopped = true;
        break;
      }
    }
    if (invalid) {
      state.invalid = true;
      break;
    }
    if (searching) {
      if (findText(std::string_view(o + state.searchFrom, n - state.searchFrom), needle) != std::string_view::npos) {
        state.found = true;
        break;
      }
      state.searchFrom = n >= needle.size() ? n - (needle.size() - 1) : 0;
    }
  }
  if (stopped && !invalid) state.limitReached = true;  // only the limit stops a run otherwise
  state.i = i;
  state.n = n;
  state.cleaned = cleaned;
}

// One whole pass (see foldRun); with StopAtInvalid, also the text past the limit or past a
// find must be valid UTF-8.
template <bool Clean, bool Lower, bool StopAtInvalid = false>
Outcome transform(std::string_view text, size_t limit, std::string& out, std::string_view needle = {}) {
  FoldState state;
  out.clear();
  foldRun<Clean, Lower, StopAtInvalid>(text, text.size(), limit, out, needle, state);
  Outcome outcome{!state.invalid, state.found};
  if (StopAtInvalid && outcome.valid && state.i < text.size() && !core::validUtf8(text.substr(state.i))) {
    outcome.valid = false;
  }
  out.resize(state.n);
  return outcome;
}

}  // namespace

std::string cleanText(std::string_view text, size_t limit) {
  std::string out;
  transform<true, false>(text, limit, out);
  return out;
}

std::string cleanText(std::string_view text) { return cleanText(text, kTextLimit); }

std::string cleanLines(std::string_view text, size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit));
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = core::decodeNext(text, pos);
    if (c == U'\r') {
      if (pos < text.size() && text[pos] == '\n') ++pos;
      c = U'\n';
    } else if (c == U'\t' || c == 0xA0) {
      c = U' ';
    } else if (c < 0x20 && c != U'\n') {
      continue;
    }
    size_t before = out.size();
    core::appendUtf8(out, c);
    if (out.size() > limit) {
      out.resize(before);
      break;
    }
  }
  return out;
}

void cleanAndLower(std::string_view text, size_t limit, std::string& out) { transform<true, true>(text, limit, out); }

FoldedFind foldedFind(std::string_view text, size_t limit, std::string_view loweredKeyword, bool requireUtf8,
                      std::string& scratch) {
  Outcome outcome = requireUtf8 ? transform<true, true, true>(text, limit, scratch, loweredKeyword)
                                : transform<true, true, false>(text, limit, scratch, loweredKeyword);
  if (!outcome.valid) return FoldedFind::InvalidUtf8;
  return outcome.found || loweredKeyword.empty() ? FoldedFind::Found : FoldedFind::NotFound;
}

namespace {

// The position just past the valid UTF-8 that starts at `pos` and reaches `end`, or just
// beyond it to finish a character begun before it (never past that: the scan for
// candidate bytes resumes there); npos at the first invalid sequence.
size_t validUtf8Until(std::string_view text, size_t pos, size_t end) {
  const char* data = text.data();
  while (pos < end) {
#if defined(__SSE2__)
    // Plain ASCII, nearly all text, costs one test per 64 bytes.
    while (pos + 64 <= end) {
      const auto* block = reinterpret_cast<const __m128i*>(data + pos);
      __m128i high = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                                  _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
      if (_mm_movemask_epi8(high) != 0) break;
      pos += 64;
    }
    if (pos + 16 <= end && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos))) == 0) {
      pos += 16;
      continue;
    }
#endif
    if (static_cast<unsigned char>(data[pos]) < 0x80) {
      ++pos;
      continue;
    }
    size_t length = core::validCharLength(text, pos);
    if (length == 0) return std::string_view::npos;
    pos += length;
  }
  return pos;
}

// The first position in [pos, end) holding one of `count` bytes, or npos.
size_t findAnyByte(std::string_view text, size_t pos, size_t end, const unsigned char* bytes, size_t count) {
  const char* data = text.data();
#if defined(__SSE2__)
  __m128i wanted[kMaxCandidates];
  for (size_t k = 0; k < count; ++k) wanted[k] = _mm_set1_epi8(static_cast<char>(bytes[k]));
  // 64 bytes with one test while none is there; the block holding one is searched below.
  for (; pos + 64 <= end; pos += 64) {
    const auto* block = reinterpret_cast<const __m128i*>(data + pos);
    __m128i a = _mm_loadu_si128(block), b = _mm_loadu_si128(block + 1);
    __m128i c = _mm_loadu_si128(block + 2), d = _mm_loadu_si128(block + 3);
    __m128i any = _mm_setzero_si128();
    for (size_t k = 0; k < count; ++k) {
      any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, wanted[k]), _mm_cmpeq_epi8(b, wanted[k])),
                                           _mm_or_si128(_mm_cmpeq_epi8(c, wanted[k]), _mm_cmpeq_epi8(d, wanted[k]))));
    }
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; pos + 16 <= end; pos += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    __m128i any = _mm_cmpeq_epi8(block, wanted[0]);
    for (size_t k = 1; k < count; ++k) any = _mm_or_si128(any, _mm_cmpeq_epi8(block, wanted[k]));
    if (int mask = _mm_movemask_epi8(any)) return pos + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; pos < end; ++pos)
    for (size_t k = 0; k < count; ++k)
      if (static_cast<unsigned char>(data[pos]) == bytes[k]) return pos;
  return std::string_view::npos;
}

}  // namespace

size_t keywordCandidates(std::string_view loweredKeyword, unsigned char (&bytes)[kMaxCandidates]) {
  // The rarest printable ASCII character of the keyword, and every byte that can begin a
  // character lower-casing or cleaning into it: its capital, U+0130 for "i", U+212A for
  // "k", line feed, tab, carriage return and no-break space for " ". No other character
  // lower-cases into ASCII.
  int best = -1;
  for (char c : loweredKeyword) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) continue;
    if (best < 0 || commonness(b) < commonness(static_cast<unsigned char>(best))) best = b;
  }
  if (best < 0) return 0;
  size_t count = 0;
  bytes[count++] = static_cast<unsigned char>(best);
  if (best >= 'a' && best <= 'z') bytes[count++] = static_cast<unsigned char>(best - 32);
  if (best == 'i') bytes[count++] = 0xC4;
  if (best == 'k') bytes[count++] = 0xE2;
  if (best == ' ') {
    bytes[count++] = '\n';
    bytes[count++] = '\t';
    bytes[count++] = '\r';
    bytes[count++] = 0xC2;
  }
  return count;
}

bool validUtf8Text(std::string_view text) { return validUtf8Until(text, 0, text.size()) != std::string_view::npos; }

size_t findAnyOf(std::string_view text, size_t pos, size_t end, const unsigned char* bytes, size_t count) {
  return findAnyByte(text, pos, end, bytes, count);
}

void foldStep(std::string_view text, size_t end, std::string& out, std::string_view loweredKeyword, FoldState& state) {
  foldRun<true, true, false>(text, end, SIZE_MAX, out, loweredKeyword, state);
}

TextFolder::TextFolder(size_t limit, std::string_view loweredKeyword, std::string& scratch)
    : limit_(limit), keyword_(loweredKeyword), scratch_(scratch) {
  scratch_.clear();
  candidateCount_ = keywordCandidates(keyword_, candidates_);
  waiting_ = candidateCount_ > 0;
}

void TextFolder::feed(std::string_view text, bool final) {
  if (state_.invalid) return;
  // Keep back three bytes unless this is the end, so no character is cut.
  size_t end = final ? text.size() : (text.size() > 3 ? text.size() - 3 : 0);
  if (waiting_) {
    if (end > scanned_ && findAnyByte(text, scanned_, end, candidates_, candidateCount_) != std::string_view::npos) {
      waiting_ = false;  // the keyword may be there: fold from the start
    } else {
      if (end > scanned_) {
        size_t checked = validUtf8Until(text, scanned_, end);
        if (checked == std::string_view::npos) {
          state_.invalid = true;
          return;
        }
        scanned_ = checked;
      }
      return;
    }
  }
  if (!settled() && end > state_.i) foldRun<true, true, true>(text, end, limit_, scratch_, keyword_, state_);
  // Past the limit or a find the rest is only checked; on the final feed, all of it.
  if (final && !state_.invalid && !checkedRest_ && state_.i < text.size()) {
    checkedRest_ = true;
    if (!core::validUtf8(text.substr(state_.i))) state_.invalid = true;
  }
}

FoldedFind TextFolder::outcome() const {
  if (state_.invalid) return FoldedFind::InvalidUtf8;
  return state_.found || keyword_.empty() ? FoldedFind::Found : FoldedFind::NotFound;
}

void lowerInto(std::string_view text, std::string& out) { transform<false, true>(text, SIZE_MAX, out); }

size_t findText(std::string_view haystack, std::string_view needle) {
  const size_t k = needle.size();
  if (k == 0) return 0;
  if (k > haystack.size()) return std::string_view::npos;
#if defined(__SSE2__)
  if (k >= 2) {
    // Candidates are the positions where the needle's two rarest bytes both sit at their
    // offsets, sixteen positions at a time; each candidate is then compared in full.
    size_t first = 0, second = 1;
    if (commonness(static_cast<unsigned char>(needle[1])) < commonness(static_cast<unsigned char>(needle[0]))) {
      std::swap(first, second);
    }
    for (size_t j = 2; j < k; ++j) {
      int c = commonness(static_cast<unsigned char>(needle[j]));
      if (c < commonness(static_cast<unsigned char>(needle[first]))) {
        second = first;
        first = j;
      } else if (c < commonness(static_cast<unsigned char>(needle[second])) && needle[j] != needle[first]) {
        second = j;
      }
    }
    const __m128i wantFirst = _mm_set1_epi8(needle[first]);
    const __m128i wantSecond = _mm_set1_epi8(needle[second]);
    const char* h = haystack.data();
    const size_t last = haystack.size() - k;  // the last position a match can start at
    size_t p = 0;
    for (; p + 16 <= last + 1; p += 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + p + first));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + p + second));
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, wantFirst), _mm_cmpeq_epi8(b, wantSecond))));
      while (mask) {
        size_t at = p + static_cast<size_t>(__builtin_ctz(mask));
        if (std::memcmp(h + at, needle.data(), k) == 0) return at;
        mask &= mask - 1;
      }
    }
    for (; p <= last; ++p)
      if (h[p + first] == needle[first] && std::memcmp(h + p, needle.data(), k) == 0) return p;
    return std::string_view::npos;
  }
#endif
  return haystack.find(needle);
}

bool containsText(std::string_view haystack, std::string_view needle) {
  return findText(haystack, needle) != std::string_view::npos;
}

}  // namespace corvalith::search
