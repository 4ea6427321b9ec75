/*
 * Gives widths, vertical metrics and WinAnsi encoding for the three standard PDF fonts.
 * encodeWinAnsi turns UTF-8 into single bytes through winAnsiCode, and textWidth adds up
 * glyphWidth over those bytes. Stamp layout uses the result together with fontAscender and
 * fontDescender. Each width table has 224 entries, one for each code from 32 to 255, so code c is
 * found at index c - 32.
 */
#include "internal/formats/pdf_fonts.h"

#include <array>
#include <cstdio>

#include "internal/core/utf8.h"

namespace corvalith::formats {

namespace {

// Advance widths of WinAnsiEncoding codes 32..255 (0 where the code is undefined), as the
// standard font metrics give them; scripts/make-pdf-font-metrics prints these tables.
constexpr std::array<uint16_t, 224> kHelveticaWidths = {
    278,  278, 355, 556,  556, 889, 667, 191, 333, 333, 389, 584,  278, 333, 278,  278, 556,  556,  556, 556,  556,
    556,  556, 556, 556,  556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722,  722, 667,  611,  778, 722,  278,
    500,  667, 556, 833,  722, 778, 667, 778, 722, 667, 611, 722,  667, 944, 667,  667, 611,  278,  278, 278,  469,
    556,  333, 556, 556,  500, 556, 556, 278, 556, 556, 222, 222,  500, 222, 833,  556, 556,  556,  556, 333,  500,
    278,  556, 500, 722,  500, 500, 500, 334, 260, 334, 584, 0,    556, 0,   222,  556, 333,  1000, 556, 556,  333,
    1000, 667, 333, 1000, 0,   611, 0,   0,   222, 222, 333, 333,  350, 556, 1000, 333, 1000, 500,  333, 944,  0,
    500,  667, 278, 333,  556, 556, 556, 556, 260, 556, 333, 737,  370, 556, 584,  333, 737,  333,  400, 584,  333,
    333,  333, 556, 537,  278, 333, 333, 365, 556, 834, 834, 834,  611, 667, 667,  667, 667,  667,  667, 1000, 722,
    667,  667, 667, 667,  278, 278, 278, 278, 722, 722, 778, 778,  778, 778, 778,  584, 778,  722,  722, 722,  722,
    667,  667, 611, 556,  556, 556, 556, 556, 556, 889, 500, 556,  556, 556, 556,  278, 278,  278,  278, 556,  556,
    556,  556, 556, 556,  556, 584, 611, 556, 556, 556, 556, 500,  556, 500,
};
// Indexed the same way as the Helvetica table: code minus 32.
constexpr std::array<uint16_t, 224> kTimesRomanWidths = {
    250,  333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250,  278, 500, 500,  500, 500, 500,
    500,  500, 500, 500, 500, 278, 278, 564, 564, 564, 444, 921, 722, 667, 667,  722, 611, 556,  722, 722, 333,
    389,  722, 611, 889, 722, 722, 556, 722, 667, 556, 611, 722, 722, 944, 722,  722, 611, 333,  278, 333, 469,
    500,  333, 444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500, 278, 778,  500, 500, 500,  500, 333, 389,
    278,  500, 500, 722, 500, 500, 444, 480, 200, 480, 541, 0,   500, 0,   333,  500, 444, 1000, 500, 500, 333,
    1000, 556, 333, 889, 0,   611, 0,   0,   333, 333, 444, 444, 350, 500, 1000, 333, 980, 389,  333, 722, 0,
    444,  722, 250, 333, 500, 500, 500, 500, 200, 500, 333, 760, 276, 500, 564,  333, 760, 333,  400, 564, 300,
    300,  333, 500, 453, 250, 333, 300, 310, 500, 750, 750, 750, 444, 722, 722,  722, 722, 722,  722, 889, 667,
    611,  611, 611, 611, 333, 333, 333, 333, 722, 722, 722, 722, 722, 722, 722,  564, 722, 722,  722, 722, 722,
    722,  556, 500, 444, 444, 444, 444, 444, 444, 667, 444, 444, 444, 444, 444,  278, 278, 278,  278, 500, 500,
    500,  500, 500, 500, 500, 564, 500, 500, 500, 500, 500, 500, 500, 500,
};
// Courier is monospaced, so one width serves every defined code.
constexpr int kCourierWidth = 600;  // every glyph of Courier

// Characters of WinAnsiEncoding codes 0x80..0x9F; 0 marks the five undefined codes.
constexpr std::array<char32_t, 32> kWinAnsiHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The text as valid UTF-8 (bad bytes as U+FFFD), so that it can be quoted in a message.
std::string printable(std::string_view text) {
  std::string out;
  // decodeNext moves pos forward by each sequence it reads, so the loop ends at the end of the
  // text.
  for (size_t pos = 0; pos < text.size();) core::appendUtf8(out, core::decodeNext(text, pos));
  return out;
}

}  // namespace

// Helvetica is also the fallback for any value outside the three cases.
std::string_view standardFontName(StandardFont font) {
  switch (font) {
    case StandardFont::TimesRoman: return "Times-Roman";
    case StandardFont::Courier: return "Courier";
    case StandardFont::Helvetica: break;
  }
  return "Helvetica";
}

std::optional<uint8_t> winAnsiCode(char32_t character) {
  // In these two ranges the WinAnsi code equals the code point.
  if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) {
    return static_cast<uint8_t>(character);
  }
  // Linear search of the 0x80..0x9F slots: a character at index i maps to 0x80 + i, so index 2
  // gives 0x82. Zero entries are skipped, so no character can match an undefined slot.
  for (size_t i = 0; i < kWinAnsiHigh.size(); ++i) {
    if (kWinAnsiHigh[i] != 0 && kWinAnsiHigh[i] == character) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

core::Result<std::string> encodeWinAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t character = core::decodeNext(utf8, pos);
    // Tab, line feed and carriage return are turned into spaces before lookup, so they never fail
    // the call.
    if (character == U'\t' || character == U'\n' || character == U'\r') character = U' ';
    if (auto code = winAnsiCode(character)) {
      out += static_cast<char>(*code);
      continue;
    }
    char number[16];
    // The code point is written in at least four upper-case hex digits, for example U+0416.
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(character));
    std::string glyph;
    // The character itself is quoted only when it is not a control character. Otherwise the
    // message carries only its U+ number.
    if (character >= 0x20 && character != 0x7F) {
      core::appendUtf8(glyph, character);
      glyph = "\"" + glyph + "\" ";
    }
    return core::fail("cannot draw \"" + printable(utf8) + "\" with the standard PDF fonts: they have no " + glyph +
                      "(" + number + ")");
  }
  return out;
}

int glyphWidth(StandardFont font, uint8_t code) {
  // Codes below 32 have no table entry and count as zero width.
  if (code < 32) return 0;
  switch (font) {
    case StandardFont::Helvetica: return kHelveticaWidths[code - 32];
    case StandardFont::TimesRoman: return kTimesRomanWidths[code - 32];
    case StandardFont::Courier: break;
  }
  // Courier gives 600 to every code the Helvetica table defines and 0 to its undefined codes.
  return kHelveticaWidths[code - 32] == 0 ? 0 : kCourierWidth;
}

// Widths are in thousandths of the font size. For example, "abc" in Courier at 10 pt gives 1800 ×
// 10 / 1000 = 18 pt.
double textWidth(StandardFont font, std::string_view winAnsi, double size) {
  long total = 0;
  for (char byte : winAnsi) total += glyphWidth(font, static_cast<uint8_t>(byte));
  return static_cast<double>(total) * size / 1000.0;
}

// Top of the glyph box above the baseline, in thousandths of the size; fontDescender gives the
// matching depth below it.
int fontAscender(StandardFont font) {
  switch (font) {
    case StandardFont::TimesRoman: return 683;
    case StandardFont::Courier: return 629;
    case StandardFont::Helvetica: break;
  }
  return 718;
}

int fontDescender(StandardFont font) {
  switch (font) {
    case StandardFont::TimesRoman: return -217;
    case StandardFont::Courier: return -157;
    case StandardFont::Helvetica: break;
  }
  return -207;
}

}  // namespace corvalith::formats
