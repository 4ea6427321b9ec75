#include "internal/search/text_cleaning.h"

#include <cstdint>
#include <cstring>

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

// One pass over `text`: with Clean, cleanText's mapping and its limit (counted in cleaned
// bytes); with Lower, the lower-case mapping of each resulting character. Eight ASCII bytes
// at a time where possible.
template <bool Clean, bool Lower>
void transform(std::string_view text, size_t limit, std::string& out) {
  const auto& table = asciiTable<Clean, Lower>;
  const char* in = text.data();
  const size_t size = text.size();
  out.resize(size + 16);
  char* o = out.data();
  size_t n = 0;        // bytes written
  size_t cleaned = 0;  // bytes the cleaned (not lowered) text would hold
  size_t i = 0;
  auto reserve = [&](size_t extra) {
    // Keeps room for the rest of the input plus one slow character, so the fast path
    // never needs a check.
    size_t need = n + (size - i) + extra + 16;
    if (out.size() < need) {
      out.resize(need + need / 4);
      o = out.data();
    }
  };
  while (i < size) {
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
      if (cleaned + 1 > limit) break;
      o[n++] = static_cast<char>(mapped);
      ++cleaned;
      ++i;
      continue;
    }
    size_t length = core::validCharLength(text, i);
    char32_t c;
    if (length == 0) {
      c = core::kReplacementCharacter;
      length = 1;
    } else {
      size_t at = i;
      c = core::decodeNext(text, at);
    }
    size_t cleanedLength = length == 1 ? 3 : length;  // U+FFFD takes three bytes
    if (Clean && c == 0xA0) {
      c = ' ';
      cleanedLength = 1;
    }
    if (cleaned + cleanedLength > limit) break;
    i += length;
    cleaned += cleanedLength;
    reserve(4);
    if (c == ' ') {
      o[n++] = ' ';
    } else if (c != core::kReplacementCharacter && (!Lower || caseless(c))) {
      std::memcpy(o + n, in + i - length, length);
      n += length;
    } else {
      char32_t mapped = Lower ? core::lowerChar(c) : c;
      char buffer[4];
      size_t written;
      if (mapped < 0x80) {
        buffer[0] = static_cast<char>(mapped);
        written = 1;
      } else {
        std::string encoded;
        core::appendUtf8(encoded, mapped);
        written = encoded.size();
        std::memcpy(buffer, encoded.data(), written);
      }
      std::memcpy(o + n, buffer, written);
      n += written;
    }
  }
  out.resize(n);
}

}  // namespace

std::string cleanText(std::string_view text, size_t limit) {
  std::string out;
  transform<true, false>(text, limit, out);
  return out;
}

std::string cleanText(std::string_view text) { return cleanText(text, kTextLimit); }

void cleanAndLower(std::string_view text, size_t limit, std::string& out) { transform<true, true>(text, limit, out); }

void lowerInto(std::string_view text, std::string& out) { transform<false, true>(text, SIZE_MAX, out); }

size_t findText(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return 0;
  const void* found = ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
  return found ? static_cast<size_t>(static_cast<const char*>(found) - haystack.data()) : std::string_view::npos;
}

bool containsText(std::string_view haystack, std::string_view needle) {
  return findText(haystack, needle) != std::string_view::npos;
}

}  // namespace corvalith::search
