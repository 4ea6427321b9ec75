/*
 * Decodes legacy Office text bytes into UTF-8: little-endian UTF-16 code units with surrogate
 * pairing, Latin-1 bytes, and windows-1252 bytes through a 32-entry table for the range where it
 * differs from Latin-1.
 */
#include "internal/formats/legacy_bytes.h"

#include "internal/core/utf8.h"

namespace corvalith::formats::legacy_detail {

void appendUtf16Le(std::string& out, std::string_view units) {
  // Works on whole two-byte units only, so an odd trailing byte is dropped.
  for (size_t i = 0; i + 1 < units.size(); i += 2) {
    char32_t unit = char32_t(static_cast<unsigned char>(units[i])) | char32_t(static_cast<unsigned char>(units[i + 1]))
                                                                         << 8;
    // A high surrogate joins the next unit only when that one is a low surrogate: D83D then DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; anything else falls through to the
    // replacement below.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < units.size()) {
      char32_t next =
          char32_t(static_cast<unsigned char>(units[i + 2])) | char32_t(static_cast<unsigned char>(units[i + 3])) << 8;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        core::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = core::kReplacementCharacter;
    core::appendUtf8(out, unit);
  }
}

void appendLatin1(std::string& out, std::string_view bytes) {
  for (char c : bytes) core::appendUtf8(out, static_cast<unsigned char>(c));
}

void appendCp1252(std::string& out, std::string_view bytes) {
  // 0x80–0x9F differ from Latin-1; the five unassigned bytes keep their Latin-1 meaning.
  static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    // Bytes outside 0x80–0x9F pass through as the code point of the same number.
    core::appendUtf8(out, b >= 0x80 && b <= 0x9F ? char32_t(kHigh[b - 0x80]) : char32_t(b));
  }
}

}  // namespace corvalith::formats::legacy_detail
