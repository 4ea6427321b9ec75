/*
 * UTF-8 primitives. validCharLength judges the one character at a position by the strict rules (no
 * overlong forms, no surrogates, nothing past U+10FFFF), and decodeNext, validUtf8, snapTailBytes
 * and trimSpace build on it. decodeNext turns each invalid byte into the replacement character and
 * moves on by one byte; appendUtf8 encodes; mapText pairs the two to apply ICU case mappings one
 * character at a time. A walk never stalls on bad input, and in mapped text bad bytes come out as
 * replacement characters.
 */
#include "internal/core/utf8.h"

#include <unicode/uchar.h>

namespace corvalith::core {

size_t validCharLength(std::string_view s, size_t pos) {
  size_t n = s.size() - pos;
  // At the end of the text it returns 0, the same as for an invalid byte.
  if (n == 0) return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return 1;
  auto cont = [&](size_t i) { return (b(i) & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 are excluded because they could only encode ASCII in an overlong form.
  if (c0 >= 0xC2 && c0 <= 0xDF) return n >= 2 && cont(1) ? 2 : 0;
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (n < 3 || !cont(1) || !cont(2)) return 0;
    if (c0 == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c0 == 0xED && b(1) >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c0 == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c0 == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  // Continuation bytes used as a lead byte, and leads from 0xF5 up, are invalid.
  return 0;
}

char32_t decodeNext(std::string_view s, size_t& pos) {
  size_t len = validCharLength(s, pos);
  if (len == 0) {
    // Only one byte is consumed, so the byte after it is judged on its own.
    ++pos;
    return kReplacementCharacter;
  }
  auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + i])); };
  char32_t c;
  switch (len) {
    case 1: c = b(0); break;
    // Bytes 0xC3 0xA9 give (3 << 6) | 0x29 = 0xE9.
    case 2: c = (b(0) & 0x1F) << 6 | (b(1) & 0x3F); break;
    case 3: c = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F); break;
    default: c = (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F); break;
  }
  pos += len;
  return c;
}

void appendUtf8(std::string& out, char32_t c) {
  // Values that UTF-8 cannot carry are written as the replacement character, so the output is
  // always well formed.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool validUtf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    // ASCII fast path, eight bytes at a time.
    while (pos + 8 <= s.size()) {
      unsigned long long word;
      __builtin_memcpy(&word, s.data() + pos, 8);
      // Any byte with its high bit set ends the fast path, and the bytes are then checked one
      // character at a time.
      if (word & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos >= s.size()) break;
    size_t len = validCharLength(s, pos);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

size_t snapTailBytes(std::string_view s, size_t n) {
  if (n > s.size()) n = s.size();
  while (n > 0) {
    // Find the start of the last character candidate: at most 3 continuation bytes back.
    size_t start = n - 1;
    size_t back = 0;
    while (start > 0 && back < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
      ++back;
    }
    // Judging within s.substr(0, n) makes a character cut by n count as incomplete. For "a"
    // followed by a three-byte character with n = 3, n drops to 2, then to 1, and 1 is returned.
    if (validCharLength(s.substr(0, n), start) == n - start) return n;
    --n;
  }
  return 0;
}

std::string_view snapTail(std::string_view s, size_t n) { return s.substr(0, snapTailBytes(s, n)); }

// ICU simple mappings, one code point to one code point.
char32_t lowerChar(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }
char32_t upperChar(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
char32_t titleChar(char32_t c) { return static_cast<char32_t>(u_totitle(static_cast<UChar32>(c))); }

namespace {

template <class Map>
std::string mapText(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[pos]);
    // An ASCII byte is mapped directly, with no decode or encode.
    if (b < 0x80) {
      out += static_cast<char>(map(static_cast<char32_t>(b)));
      ++pos;
      continue;
    }
    appendUtf8(out, map(decodeNext(s, pos)));
  }
  return out;
}

}  // namespace

std::string lowerText(std::string_view s) {
  return mapText(s, [](char32_t c) -> char32_t {
    // ASCII is handled inline; only other code points go to ICU.
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return lowerChar(c);
  });
}

std::string upperText(std::string_view s) {
  return mapText(s, [](char32_t c) -> char32_t {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
    return upperChar(c);
  });
}

// Bytes from 0x80 up are left untouched, so multibyte characters pass through unchanged.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string trimSpace(std::string_view s) {
  size_t begin = 0, end = s.size();
  // Walk forward over leading white space.
  while (begin < end) {
    size_t next = begin;
    char32_t c = decodeNext(s, next);
    // An invalid byte ends the walk, so it is kept in the result.
    if (!u_isUWhiteSpace(static_cast<UChar32>(c)) || c == kReplacementCharacter) break;
    begin = next;
  }
  // Walk backward: find the start of the last character each time.
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    size_t probe = start;
    char32_t c = decodeNext(s, probe);
    // If decoding from `start` does not end exactly at `end`, the bytes are not one valid
    // character and trimming stops.
    if (probe != end || !u_isUWhiteSpace(static_cast<UChar32>(c)) || c == kReplacementCharacter) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

}  // namespace corvalith::core
