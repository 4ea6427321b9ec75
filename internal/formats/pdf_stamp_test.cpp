/*
 * Tests the stamping calls and the standard-font helpers they rely on. Each test builds a small
 * PDF in a fresh TempDir, stamps it, then reads the result back in one of three ways: word boxes
 * from text extraction, rendered pixels, or qpdf's structural check. save() turns the returned
 * bytes into a file and checks it, so it runs before any reader opens the output. Expected
 * positions and angles come from the header's layout rules: anchor, side margin, ascender plus
 * descender, and the page's width and height as shown after cropping and /Rotate.
 */
#include "internal/formats/pdf_stamp.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "tests/support/pdf_documents.h"
#include "tests/support/temp_dir.h"

namespace corvalith::formats {
namespace {

using testing::PdfBox;
using testing::PdfPageSpec;
using testing::TempDir;

// Writes the stamped bytes beside the input and checks them with qpdf.
std::filesystem::path save(const TempDir& dir, const core::Result<std::string>& bytes, const char* name = "out.pdf") {
  // A failed result still writes an empty file, so the test goes on and qpdf's check fails as
  // well.
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().message);
  auto path = dir.write(name, bytes ? *bytes : std::string());
  auto check = testing::qpdfCheck(path);
  EXPECT_EQ(check.status, 0) << check.output;
  return path;
}

// Sets only text, anchor, font and size. Colour, opacity, offsets, rotation and layer keep the
// TextStamp defaults: black, opaque, unmoved, unturned, on top.
TextStamp stampAt(std::string text, StampAnchor anchor, StandardFont font = StandardFont::Helvetica, double size = 12) {
  TextStamp stamp;
  stamp.text = std::move(text);
  stamp.anchor = anchor;
  stamp.font = font;
  stamp.size = size;
  return stamp;
}

TEST(PdfFonts, WidthsAreTheStandardMetrics) {
  struct Case {
    StandardFont font;
    const char* text;
    // Each glyph width is given in thousandths of the size, and the widths are summed. For
    // example, "Hello" in Helvetica is 722+556+222+222+556 = 2278, times 10/1000 = 22.78.
    double width;  // at 10 points
  } cases[] = {
      {StandardFont::Helvetica, "Hello", 22.78},                 // 722 556 222 222 556
      {StandardFont::Helvetica, "Wi m", 22.77},                  // 944 222 278 833
      {StandardFont::TimesRoman, "Hello", 22.22},                // 722 444 278 278 500
      {StandardFont::Courier, "Hello, World", 72.0},             // 12 × 600
      {StandardFont::Helvetica, "\xE2\x82\xAC\xC3\xA9", 11.12},  // € é: 556 556
  };
  for (const auto& c : cases) {
    // Widths are measured on the encoded single-byte text, so the last case's two multi-byte
    // characters count as one glyph each: 556+556 = 1112, giving 11.12.
    auto encoded = encodeWinAnsi(c.text);
    ASSERT_TRUE(encoded) << c.text;
    // The 1e-9 tolerance means the width must be the exact sum, not an approximation.
    EXPECT_NEAR(textWidth(c.font, *encoded, 10), c.width, 1e-9) << c.text;
  }
}

TEST(PdfFonts, TextOutsideTheEncodingIsRefusedByName) {
  auto chinese = encodeWinAnsi("Report \xE4\xB8\xAD\xE6\x96\x87");
  ASSERT_FALSE(chinese);
  EXPECT_EQ(chinese.error().message,
            "cannot draw \"Report \xE4\xB8\xAD\xE6\x96\x87\" with the standard PDF fonts: they have no "
            "\"\xE4\xB8\xAD\" (U+4E2D)");
  // Tabs and newlines become spaces rather than being refused. Typographic quotes map to single
  // WinAnsi bytes, while other control characters, such as the bell on the next check, are
  // refused.
  EXPECT_EQ(*encodeWinAnsi("a\tb\nc"), "a b c");
  EXPECT_EQ(*encodeWinAnsi("\xE2\x80\x9Cq\xE2\x80\x9D"), "\x93q\x94");
  EXPECT_FALSE(encodeWinAnsi("bell\x07"));
}

// Every anchor on a plain page, a cropped and shifted page and the four page rotations:
// the text's box as pdftotext sees it on the shown page sits where the layout puts it.
TEST(PdfStamp, AnchorsOnShownPage) {
  // Shown width and height are the crop box's size, swapped for a quarter turn. "rotate -90
  // cropped" has a 400×700 crop and shows 700 wide by 400 high.
  struct Frame {
    const char* name;
    PdfPageSpec spec;
    double width, height;  // as shown
  };
  auto spec = [](PdfBox media, std::optional<PdfBox> crop, int rotate) {
    PdfPageSpec page = testing::letterPage();
    page.media = media;
    page.crop = crop;
    page.rotate = rotate;
    return page;
  };
  Frame frames[] = {
      {"letter", spec({0, 0, 612, 792}, std::nullopt, 0), 612, 792},
      {"cropped", spec({-50, -60, 650, 900}, PdfBox{20, 30, 520, 730}, 0), 500, 700},
      {"rotate 90", spec({0, 0, 612, 792}, std::nullopt, 90), 792, 612},
      {"rotate 180", spec({0, 0, 612, 792}, std::nullopt, 180), 612, 792},
      {"rotate 270", spec({0, 0, 612, 792}, std::nullopt, 270), 792, 612},
      {"rotate -90 cropped", spec({0, 0, 612, 792}, PdfBox{100, 50, 500, 750}, -90), 700, 400},
  };
  struct Anchor {
    StampAnchor anchor;
    const char* text;
    int column;  // 0 left, 1 centre, 2 right
    int row;     // 0 top, 1 middle, 2 bottom
  } anchors[] = {
      {StampAnchor::TopLeft, "TopLeft", 0, 0},         {StampAnchor::TopCenter, "TopCenter", 1, 0},
      {StampAnchor::TopRight, "TopRight", 2, 0},       {StampAnchor::MiddleLeft, "MiddleLeft", 0, 1},
      {StampAnchor::Center, "Centre", 1, 1},           {StampAnchor::MiddleRight, "MiddleRight", 2, 1},
      {StampAnchor::BottomLeft, "BottomLeft", 0, 2},   {StampAnchor::BottomCenter, "BottomCenter", 1, 2},
      {StampAnchor::BottomRight, "BottomRight", 2, 2},
  };
  const double size = 12;
  // The stamp box is as high as the font's ascender plus descender: (718+207)×12/1000 = 11.1
  // points.
  const double boxHeight = (718 + 207) * size / 1000;
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame.name);
    TempDir dir;
    auto input = dir / "in.pdf";
    testing::writePdf(input, {frame.spec});
    std::vector<TextStamp> stamps;
    // All nine stamps go on the one page in a single call, and each text names its anchor, so
    // finding a word locates exactly one anchor's box.
    for (const auto& anchor : anchors) stamps.push_back(stampAt(anchor.text, anchor.anchor));
    // The outer braces make a list with one entry, matching the single page.
    auto output = save(dir, stampPdfPages(input, {stamps}));
    auto pages = testing::readPdfWords(output);
    ASSERT_EQ(pages.size(), 1u);
    for (const auto& anchor : anchors) {
      SCOPED_TRACE(anchor.text);
      auto word = testing::findPhrase(pages[0], anchor.text);
      ASSERT_TRUE(word);
      double width = textWidth(StandardFont::Helvetica, anchor.text, size);
      // Left edge by column. For TopRight on a letter page it is 612 − 8 − width.
      double left = anchor.column == 0   ? kStampSideMargin
                    : anchor.column == 1 ? (frame.width - width) / 2
                                         : frame.width - kStampSideMargin - width;
      // Word boxes measure y downward from the shown top. A middle stamp on a letter page starts
      // at (792 − 11.1)/2 = 390.45.
      double top = anchor.row == 0 ? 0 : anchor.row == 1 ? (frame.height - boxHeight) / 2 : frame.height - boxHeight;
      EXPECT_NEAR(word->xMin, left, 0.05);
      EXPECT_NEAR(word->xMax, left + width, 0.05);
      EXPECT_NEAR(word->yMin, top, 0.05);
      EXPECT_NEAR(word->yMax, top + boxHeight, 0.05);
    }
    // The stamps must be added alongside the page's existing content, not replace it.
    EXPECT_TRUE(testing::findPhrase(pages[0], "Body")) << "the page's own text survives";
  }
}

// The orientation, counter-clockwise in degrees, of the pixels that are clearly red: the
// principal axis of their spread.
std::optional<double> redAxis(const testing::Raster& raster) {
  // Running sums from which the mean and covariance of the red pixels' coordinates are derived.
  double count = 0, sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      auto [r, g, b] = raster.at(x, y);
      // Only strongly red pixels count, which excludes white, black and pale anti-aliased edges.
      if (r > 200 && g < 100 && b < 100) {
        count += 1, sumX += x, sumY += y, sumXX += double(x) * x, sumYY += double(y) * y, sumXY += double(x) * y;
      }
    }
  }
  // Fewer than 50 matching pixels is treated as no stamp found, since the spread would say little.
  if (count < 50) return std::nullopt;
  double mx = sumX / count, my = sumY / count;
  // The principal axis lies at ½·atan2(2·cxy, cxx − cyy). A horizontal bar has cxy ≈ 0 and cxx >
  // cyy, which gives 0°.
  double cxx = sumXX / count - mx * mx, cyy = sumYY / count - my * my, cxy = sumXY / count - mx * my;
  // Image rows run downward, so the page's angle is the negated image angle.
  return -0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / std::numbers::pi;
}

// On an upright letter page the diagonal is atan2(792, 612) ≈ 52.3°. Turned by 90 the page shows
// 792×612, so the diagonal becomes atan2(612, 792) ≈ 37.7°.
TEST(PdfStamp, WatermarkTurnsAsAsked) {
  struct Case {
    const char* name;
    StampRotation rotation;
    int pageRotate;
    double degrees;
  } cases[] = {
      {"none", {}, 0, 0},
      {"30", {StampRotation::Kind::Angle, 30}, 0, 30},
      {"-45", {StampRotation::Kind::Angle, -45}, 0, -45},
      {"diagonal", {StampRotation::Kind::Diagonal, 0}, 0, std::atan2(792.0, 612.0) * 180 / std::numbers::pi},
      {"diagonal, shown landscape",
       {StampRotation::Kind::Diagonal, 0},
       90,
       std::atan2(612.0, 792.0) * 180 / std::numbers::pi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto input = dir / "in.pdf";
    auto page = testing::letterPage();
    page.rotate = c.pageRotate;
    testing::writePdf(input, {page});
    // A line of em dashes is a thin bar whose axis is the baseline.
    TextStamp stamp = stampAt("\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94",
                              StampAnchor::Center, StandardFont::Helvetica, 60);
    stamp.colour = {1, 0, 0};
    stamp.rotation = c.rotation;
    stamp.layer = StampLayer::Beneath;
    auto output = save(dir, stampPdfEveryPage(input, stamp));
    auto axis = redAxis(testing::renderPage(output, 1, dir.path()));
    ASSERT_TRUE(axis);
    // The measured axis must match the requested angle within half a degree.
    EXPECT_NEAR(*axis, c.degrees, 0.5);
  }
}

// A black block over the left half of the page: a watermark beneath the content is hidden
// there and shows on the right half, translucent as asked.
TEST(PdfStamp, WatermarkLiesBeneathTheContentAtItsOpacity) {
  struct Case {
    double opacity;
    // For example, at opacity 0.7 the green channel is 255 × 0.3 = 76.5, so 77 is expected; at 0.5
    // it is 127.5, so 128.
    int green;  // of the solid red glyph parts over white: 255 × (1 − opacity)
  } cases[] = {{1, 0}, {0.7, 77}, {0.5, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opacity);
    TempDir dir;
    auto input = dir / "in.pdf";
    // A black rectangle covering x from 0 to 306 over the full height: exactly the left half of a
    // letter page.
    testing::writePdf(input, {testing::letterPage("0 0 0 rg 0 0 306 792 re f")});
    TextStamp stamp = stampAt("HHHHHHHHHH", StampAnchor::Center, StandardFont::Helvetica, 80);
    stamp.colour = {1, 0, 0};
    stamp.opacity = c.opacity;
    stamp.layer = StampLayer::Beneath;
    auto output = save(dir, stampPdfEveryPage(input, stamp));
    auto raster = testing::renderPage(output, 1, dir.path());
    // At 612 pixels wide, one pixel is one point across, so x < 306 falls exactly on the black
    // half.
    ASSERT_EQ(raster.width, 612);
    int leftRed = 0, rightRed = 0, minGreen = 255;
    for (int y = 0; y < raster.height; ++y) {
      for (int x = 0; x < raster.width; ++x) {
        auto [r, g, b] = raster.at(x, y);
        // Keeps only white tinted toward red (full red, green equal to blue). Black fails the red
        // test, and pure white is skipped next.
        if (r < 250 || g != b) continue;  // not a red tint of white
        if (g == 255) continue;
        (x < 306 ? leftRed : rightRed) += 1;
        minGreen = std::min(minGreen, g);
      }
    }
    EXPECT_EQ(leftRed, 0) << "the watermark shows through the content";
    EXPECT_GT(rightRed, 500);
    // The lowest green belongs to the glyphs' solid interior, where only the opacity mixes with
    // the white; the 2-unit tolerance covers rounding.
    EXPECT_NEAR(minGreen, c.green, 2);
  }
}

TEST(PdfStamp, PagesKeepTheirOwnResourcesAndInheritedAttributes) {
  TempDir dir;
  auto input = dir / "in.pdf";
  // The content draws "Body" in a font whose resource name is the one a stamp would take
  // first; the page tree's root holds the resources, media box and rotation.
  std::string content = "BT /CvFont1 12 Tf 150 400 Td (Body) Tj ET";
  // Three identical pages, all turned 90. inheritedAttributes puts resources, media box and
  // rotation on the page tree's root rather than on each page.
  std::vector<PdfPageSpec> pages(3, testing::letterPage(content));
  for (auto& page : pages) page.rotate = 90;
  testing::writePdf(input, pages, testing::inheritedAttributes());
  {
    QPDF pdf;
    pdf.processFile(input.c_str());
    auto resources = pdf.getRoot().getKey("/Pages").getKey("/Resources");
    // The inherited /CvFont1 is swapped for Courier, so Body's measured size shows which font
    // still draws it after stamping.
    resources.getKey("/Font").replaceKey(
        "/CvFont1",
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"));
    // The writer keeps the name's pointer until write(): the path must outlive it.
    const std::filesystem::path written = dir / "in2.pdf";
    QPDFWriter writer(pdf, written.c_str());
    writer.write();
  }
  std::vector<std::vector<TextStamp>> stamps;
  // Each page gets its own list holding one stamp with a distinct text, so a stamp found on page i
  // shows the lists were matched to pages in order.
  for (int i = 1; i <= 3; ++i) stamps.push_back({stampAt("Stamp" + std::to_string(i), StampAnchor::TopCenter)});
  auto output = save(dir, stampPdfPages(dir / "in2.pdf", stamps));
  auto words = testing::readPdfWords(output);
  ASSERT_EQ(words.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto stamp = testing::findPhrase(words[i], "Stamp" + std::to_string(i + 1));
    ASSERT_TRUE(stamp);
    EXPECT_NEAR(stamp->yMin, 0, 0.05) << "top of the page as shown (turned)";
    // A page turned 90 shows 792 wide, so a TopCenter stamp's centre is at 792/2 = 396, with its
    // top at 0.
    EXPECT_NEAR((stamp->xMin + stamp->xMax) / 2, 396, 0.05);
    auto body = testing::findPhrase(words[i], "Body");
    ASSERT_TRUE(body);
    // Four Courier glyphs of 600 at 12 points measure 28.8. The page is turned, so this width
    // appears as the word box's height.
    EXPECT_NEAR(body->yMax - body->yMin, 28.8, 0.05) << "still Courier: 4 × 600 at 12 points, turned";
  }
  // Two lists for a three-page document must fail.
  EXPECT_FALSE(stampPdfPages(dir / "in2.pdf", {{}, {}}));  // one list per page
}

TEST(PdfStamp, PageWithoutContentGetsItsStamp) {
  TempDir dir;
  auto input = dir / "in.pdf";
  // The page has an empty content stream, and stamping must still work.
  testing::writePdf(input, {testing::letterPage("")});
  auto output = save(dir, stampPdfPages(input, {{stampAt("Lonely", StampAnchor::BottomRight)}}));
  auto words = testing::readPdfWords(output);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_TRUE(testing::findPhrase(words[0], "Lonely"));
}

// A user password blocks opening. An owner password alone blocks only when changes are forbidden;
// when changes are allowed, the stamp succeeds.
TEST(PdfStamp, ProtectedAndDamagedDocumentsFail) {
  TempDir dir;
  struct Case {
    const char* name;
    testing::PdfOptions options;
    bool stamps;
    const char* error;  // part of the message
  } cases[] = {
      {"user password", testing::encryptedWith("secret"), false, "password"},
      {"owner password, no changes", testing::encryptedWith("", false), false, "password"},
      {"owner password, changes allowed", testing::encryptedWith(""), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = dir / (std::string(c.name) + ".pdf");
    testing::writePdf(input, {testing::letterPage()}, c.options);
    auto bytes = stampPdfEveryPage(input, stampAt("Mark", StampAnchor::Center));
    // Success must match the case exactly: no stamping of a protected file, and no failure of an
    // allowed one.
    ASSERT_EQ(bytes.has_value(), c.stamps) << (bytes ? "" : bytes.error().message);
    if (!bytes) {
      EXPECT_NE(bytes.error().message.find(c.error), std::string::npos) << bytes.error().message;
      continue;
    }
    auto output = save(dir, bytes, "allowed-out.pdf");
    // The output must still carry encryption that qpdf reports as revision 6.
    EXPECT_NE(testing::runCommand("qpdf --show-encryption " + output.string()).output.find("R = 6"), std::string::npos)
        << "the result stays encrypted as the input was";
    EXPECT_TRUE(testing::findPhrase(testing::readPdfWords(output)[0], "Mark"));
  }
  // Bytes that are not a PDF, and a file that does not exist, must both fail. The stamping failure
  // must also carry a message.
  auto junk = dir.write("junk.pdf", "this is not a PDF at all");
  auto result = stampPdfEveryPage(junk, stampAt("Mark", StampAnchor::Center));
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().message.empty());
  EXPECT_FALSE(pdfPageCount(dir / "missing.pdf"));
}

}  // namespace
}  // namespace corvalith::formats
