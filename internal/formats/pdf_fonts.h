// The three standard PDF fonts that stamps are drawn in, with their real advance widths so
// that centred and right-aligned texts sit exactly, and the WinAnsiEncoding their simple
// font dictionaries use. These fonts are never embedded: every PDF reader carries them.
// Thread-safety: constant tables and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace corvalith::formats {

enum class StandardFont { Helvetica, TimesRoman, Courier };

// The font's PDF base name: "Helvetica", "Times-Roman" or "Courier".
std::string_view standardFontName(StandardFont font);

// The WinAnsiEncoding code of a character, or nullopt when the encoding has none.
std::optional<uint8_t> winAnsiCode(char32_t character);

// UTF-8 text to WinAnsiEncoding bytes. Tabs and line breaks become spaces. A character
// the encoding cannot show fails the call with a message naming the text and that
// character: such text is refused rather than drawn with holes.
core::Result<std::string> encodeWinAnsi(std::string_view utf8);

// Advance width of one WinAnsi code in thousandths of the font size (0 for codes the
// encoding leaves undefined).
int glyphWidth(StandardFont font, uint8_t code);
// Width of WinAnsi-encoded text at `size` points.
double textWidth(StandardFont font, std::string_view winAnsi, double size);
// Ascender (positive) and descender (negative) in thousandths of the font size.
int fontAscender(StandardFont font);
int fontDescender(StandardFont font);

}  // namespace corvalith::formats
