#include "internal/search/text_cleaning.h"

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
    if (Clean && b < 0x20) mapped = (b == '\t' || b == '\r') ? ' ' : kDrop;
    if (Lower && b >= 'A' && b <= 'Z') mapped = static_cast<unsigned char>(b + 32);
    table.to[b] = mapped;
  }
  return table;
}();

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

// One pass over `text`: with Clean, cleanText's mapping and its limit (counted in cleaned
// bytes); with Lower, the lower-case mapping of each resulting character; with
// StopAtInvalid, invalid as soon as a byte sequence is not valid UTF-8 (the rest of the
// text is checked also when the limit or a find ends the pass early). Sixteen or eight
// ASCII bytes at a time where possible.
template <bool Clean, bool Lower, bool StopAtInvalid = false>
Outcome transform(std::string_view text, size_t limit, std::string& out, std::string_view needle = {}) {
  const auto& table = asciiTable<Clean, Lower>;
  const char* in = text.data();
  const size_t size = text.size();
  const bool searching = !needle.empty();
  growUninitialized(out, size + 32);
  char* o = out.data();
  size_t i = 0, n = 0, cleaned = 0;
  size_t searchFrom = 0;  // output position the next look starts at
  bool stopped = false, invalid = false;
  Outcome outcome;

  while (i < size && !stopped) {
    const size_t stepEnd = searching ? std::min(size, i + kSearchStep) : size;
    while (i < stepEnd) {
#if defined(__SSE2__)
      if (i + 16 <= size && cleaned + 16 <= limit) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(block) == 0) {
          // All ASCII, so signed comparisons order the bytes as they are.
          __m128i mapped = block;
          if (Lower) {
            __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('A' - 1)),
                                          _mm_cmplt_epi8(block, _mm_set1_epi8('Z' + 1)));
            mapped = _mm_add_epi8(block, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
          }
          unsigned control = Clean ? static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, _mm_set1_epi8(0x20))))
                                   : 0u;
          if (control == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n), mapped);
            n += 16;
            cleaned += 16;
            i += 16;
            continue;
          }
          __m128i spaced = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')),
                                        _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')));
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
          continue;
        }
      }
#endif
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
            continue;
          }
          for (size_t end = i + 8; i < end; ++i) {
            unsigned char mapped = table.to[static_cast<unsigned char>(in[i])];
            o[n] = static_cast<char>(mapped);
            bool kept = !Clean || mapped != kDrop;
            n += kept;
            cleaned += kept;
          }
          continue;
        }
      }
      auto b = static_cast<unsigned char>(in[i]);
      if (b < 0x80) {
        unsigned char mapped = table.to[b];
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
      out.resize(n);
      return {false, false};
    }
    if (searching) {
      if (findText(std::string_view(o + searchFrom, n - searchFrom), needle) != std::string_view::npos) {
        outcome.found = true;
        break;
      }
      searchFrom = n >= needle.size() ? n - (needle.size() - 1) : 0;
    }
  }
  if (StopAtInvalid && i < size && !core::validUtf8(text.substr(i))) outcome.valid = false;
  out.resize(n);
  return outcome;
}

}  // namespace

std::string cleanText(std::string_view text, size_t limit) {
  std::string out;
  transform<true, false>(text, limit, out);
  return out;
}

std::string cleanText(std::string_view text) { return cleanText(text, kTextLimit); }

void cleanAndLower(std::string_view text, size_t limit, std::string& out) { transform<true, true>(text, limit, out); }

FoldedFind foldedFind(std::string_view text, size_t limit, std::string_view loweredKeyword, bool requireUtf8,
                      std::string& scratch) {
  Outcome outcome = requireUtf8 ? transform<true, true, true>(text, limit, scratch, loweredKeyword)
                                : transform<true, true, false>(text, limit, scratch, loweredKeyword);
  if (!outcome.valid) return FoldedFind::InvalidUtf8;
  return outcome.found || loweredKeyword.empty() ? FoldedFind::Found : FoldedFind::NotFound;
}

void lowerInto(std::string_view text, std::string& out) { transform<false, true>(text, SIZE_MAX, out); }

namespace {

// How common a byte is in text, roughly: letters by their frequency in English prose, then
// digits and punctuation; the rarest bytes of a needle make the fewest false candidates.
int commonness(unsigned char b) {
  static constexpr std::string_view kByFrequency = " etaoinsrhldcumfpgwybvkxjqz,.\n0123456789-_/:";
  size_t at = kByFrequency.find(static_cast<char>(b));
  if (at != std::string_view::npos) return 255 - static_cast<int>(at);
  return b >= 0x80 ? 100 : 60;
}

}  // namespace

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
  const void* found = ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
  return found ? static_cast<size_t>(static_cast<const char*>(found) - haystack.data()) : std::string_view::npos;
}

bool containsText(std::string_view haystack, std::string_view needle) {
  return findText(haystack, needle) != std::string_view::npos;
}

}  // namespace corvalith::search
