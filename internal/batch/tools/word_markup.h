// WordprocessingML for the stamping tools: the header part (a text line, or a watermark
// drawn as a VML text or picture shape), the footer part (a text line and a line of
// PAGE / NUMPAGES fields), and the value readers that Word and PDF stamping share:
// colours, alignments, watermark positions, page-number templates and image sizes.
// Everything is pure text building except the image readers, which read the file.
// Thread-safety: pure functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "internal/batch/tools/stamp.h"

namespace corvalith::batch {

// Six upper-case hexadecimal digits without "#", or empty when `text` is not a colour.
std::string normColor(std::string_view text);
// "left", "center", "right" or "both" ("justify" reads as "both"); empty for anything else.
std::string jcVal(std::string_view text);

struct WatermarkPosition {
  std::string horizontal;  // "left", "center", "right"
  std::string vertical;    // "top", "center", "bottom"
};
WatermarkPosition wmPosition(std::string_view text);

// The template of the page-number line, with "{page}" and "{pages}".
std::string pageNumberTemplate(const HeaderFooterParams& params);

// <w:rPr> for a header or footer text run, or empty when nothing is given.
std::string runProps(std::string_view font, int size, std::string_view color);
std::string literalRun(std::string_view props, std::string_view text);
std::string pageNumberRuns(const HeaderFooterParams& params);

struct HeaderPart {
  std::string markup;
  // An image watermark's media file name ("corvalith-watermark.png"), its bytes and the
  // header's relationships text; all empty unless the image was read.
  std::string mediaName;
  std::string mediaBytes;
  std::string relationships;
  // Why the header could not be built (an unreadable watermark image); nothing is to be
  // written then.
  std::string error;
};

// With a watermark the header carries only the watermark shape, no header text.
HeaderPart buildHeader(const WatermarkParams* watermark, const HeaderFooterParams& params);
std::string buildFooter(const HeaderFooterParams& params);

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};
struct PointSize {
  double width = 0;
  double height = 0;
};

// Pixel size of a PNG, GIF or JPEG file; 0 × 0 when unreadable or of another kind.
PixelSize imagePixels(const std::filesystem::path& path);
PixelSize imagePixelsOf(std::string_view bytes);
PixelSize jpegSize(std::string_view bytes);
// A watermark `scalePercent` of an A4 page's width wide, in the image's proportions.
PointSize imageDimsPT(const std::filesystem::path& path, int scalePercent);
PointSize imageDimsOf(PixelSize pixels, int scalePercent);

// The lower-case extension of a file name with its dot, ".png" when it has none.
std::string mediaExt(std::string_view name);

}  // namespace corvalith::batch
