// Text stamps on PDF pages: header and footer lines on top of the page content, and a
// translucent, turned watermark beneath it, drawn in the standard fonts (never embedded).
//
// Layout: a stamp's text box is as wide as the text and as high as the font's ascender
// plus descender. At an anchor the box sits flush with the top or bottom edge (centred at
// the middle anchors) and keeps kStampSideMargin off the left or right edge (centred
// horizontally at the centre anchors); the offset then moves it, x to the right and y
// upward. A turned stamp is turned about the centre of its box. Everything is laid out on
// the page as the reader shows it: within the crop box (inside the media box) and upright
// whatever the page's /Rotate.
//
// The result is returned as bytes; the caller writes it, so an input is only replaced by
// a complete result. Errors carry the PDF library's text without the file's path; a file
// that needs a password to open, or whose permissions forbid changes, fails with a text
// speaking of the password.
// Thread-safety: every call works on its own document; call from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/formats/pdf_fonts.h"

namespace corvalith::formats {

inline constexpr double kStampSideMargin = 8;

enum class StampAnchor {
  TopLeft,
  TopCenter,
  TopRight,
  MiddleLeft,
  Center,
  MiddleRight,
  BottomLeft,
  BottomCenter,
  BottomRight,
};

enum class StampLayer { OnTop, Beneath };

struct StampRotation {
  enum class Kind { None, Angle, Diagonal };
  Kind kind = Kind::None;
  double degrees = 0;  // Angle only: counter-clockwise on the shown page
  // Diagonal: along the line from the shown page's lower-left to its upper-right corner.
};

struct Rgb {
  double red = 0, green = 0, blue = 0;  // fractions 0..1
};

struct TextStamp {
  std::string text;  // UTF-8; characters outside WinAnsiEncoding are refused
  StandardFont font = StandardFont::Helvetica;
  double size = 10;  // points, drawn at its natural size
  Rgb colour;        // fill and stroke alike
  double opacity = 1;
  StampAnchor anchor = StampAnchor::Center;
  double offsetX = 0;
  double offsetY = 0;
  StampRotation rotation;
  StampLayer layer = StampLayer::OnTop;
};

core::Result<int> pdfPageCount(const std::filesystem::path& path);

// The document with pages[i] stamped on page i + 1; the list must have one entry per page.
core::Result<std::string> stampPdfPages(const std::filesystem::path& input,
                                        const std::vector<std::vector<TextStamp>>& pages);

// The document with the same stamp on every page.
core::Result<std::string> stampPdfEveryPage(const std::filesystem::path& input, const TextStamp& stamp);

}  // namespace corvalith::formats
