#include "internal/batch/tools/stamp_pdf.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "internal/batch/test_controller.h"

#include "tests/support/pdf_documents.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

using formats::StampAnchor;
using formats::StandardFont;
using testing::TempDir;

TEST(StampPdfValues, FontsAnchorsAndColours) {
  struct FontCase {
    const char* name;
    StandardFont font;
  } fonts[] = {{"Times", StandardFont::TimesRoman},     {" times new roman ", StandardFont::TimesRoman},
               {"Courier New", StandardFont::Courier},  {"CONSOLAS", StandardFont::Courier},
               {"courier", StandardFont::Courier},      {"Calibri", StandardFont::Helvetica},
               {"Arial", StandardFont::Helvetica},      {"", StandardFont::Helvetica},
               {"Times-Roman", StandardFont::Helvetica}};
  // Padding and case are ignored, but the name must match exactly: "Times-Roman" is not an
  // accepted spelling and falls back to Helvetica.
  for (const auto& c : fonts) EXPECT_EQ(pdfFont(c.name), c.font) << c.name;

  struct AnchorCase {
    const char* align;
    StampAnchor top, bottom;
  } anchors[] = {{"left", StampAnchor::TopLeft, StampAnchor::BottomLeft},
                 {" RIGHT ", StampAnchor::TopRight, StampAnchor::BottomRight},
                 {"center", StampAnchor::TopCenter, StampAnchor::BottomCenter},
                 {"both", StampAnchor::TopCenter, StampAnchor::BottomCenter},
                 {"justify", StampAnchor::TopCenter, StampAnchor::BottomCenter},
                 {"", StampAnchor::TopCenter, StampAnchor::BottomCenter}};
  // Every alignment other than left and right, including "both" and "justify", centres on both
  // edges.
  for (const auto& c : anchors) {
    EXPECT_EQ(pdfAnchor(c.align, PageEdge::Top), c.top) << c.align;
    EXPECT_EQ(pdfAnchor(c.align, PageEdge::Bottom), c.bottom) << c.align;
  }

  struct ColourCase {
    const char* text;
    double red, green, blue;
  } colours[] = {{"#00FF00", 0, 1, 0},
                 {"BFC7CE", 191 / 255.0, 199 / 255.0, 206 / 255.0},
                 {"green", 0, 0, 0},
                 {"", 0, 0, 0},
                 {"#80", 0, 0, 0}};
  // Texts that do not normalise to hex digits (a colour name, an empty string, the short "#80")
  // come out as zero channels; "BFC7CE" checks the byte split.
  for (const auto& c : colours) {
    auto rgb = pdfColor(c.text);
    EXPECT_DOUBLE_EQ(rgb.red, c.red) << c.text;
    EXPECT_DOUBLE_EQ(rgb.green, c.green) << c.text;
    EXPECT_DOUBLE_EQ(rgb.blue, c.blue) << c.text;
  }
}

TEST(StampPdfValues, PageNumbersAndErrors) {
  struct Case {
    const char* format;
    int start;
    int count;
    std::vector<std::string> texts;
  } cases[] = {
      {"x_of_y", 0, 4, {"1 of 4", "2 of 4", "3 of 4", "4 of 4"}},
      {"x_of_y", 10, 4, {"10 of 4", "11 of 4", "12 of 4", "13 of 4"}},
      {"", 5, 3, {"Page 5 of 3", "Page 6 of 3", "Page 7 of 3"}},
      {"x", 1, 2, {"1", "2"}},
      {"x_y", -3, 2, {"1/2", "2/2"}},
  };
  // Starts of 0 and -3 count from 1, start 10 offsets every page, and the total in "of 4" is never
  // offset; the empty format gives a "Page x of y" text.
  for (const auto& c : cases) {
    HeaderFooterParams params;
    params.page_number_format = c.format;
    params.page_number_start = c.start;
    for (int page = 1; page <= c.count; ++page) {
      EXPECT_EQ(renderPageNumber(page, c.count, params), c.texts[page - 1]) << c.format << " start " << c.start;
    }
  }
  // The "custom" format reads page_number_template, and every occurrence of each placeholder is
  // filled.
  HeaderFooterParams custom;
  custom.page_number_format = "custom";
  custom.page_number_template = "{page}-{page} ({pages})";
  EXPECT_EQ(renderPageNumber(2, 9, custom), "2-2 (9)");

  struct ErrorCase {
    const char* in;
    const char* out;
  } errors[] = {{"invalid password", "PDF is password-protected: invalid password"},
                {"file is Encrypted", "PDF is password-protected: file is Encrypted"},
                {"unable to find trailer", "unable to find trailer"}};
  // Only messages mentioning encryption or a password, in any case, get the prefix, and the
  // original message follows it.
  for (const auto& c : errors) EXPECT_EQ(friendlyPDFErr(core::Error{c.in}).message, c.out);
}

TEST(StampPdfValues, WatermarkStamp) {
  struct Case {
    const char* name;
    int fontSize, opacity, rotation;
    const char* layout;
    double size, alpha;
    formats::StampRotation::Kind kind;
    double degrees;
  } cases[] = {
      {"defaults", 0, 70, kAutomaticRotation, "diagonal", 48, 0.7, formats::StampRotation::Kind::Diagonal, 0},
      {"opaque at 0, horizontal", 20, 0, -1000, "Horizontal", 20, 1, formats::StampRotation::Kind::None, 0},
      {"opaque above 100", 20, 150, kAutomaticRotation, "", 20, 1, formats::StampRotation::Kind::Diagonal, 0},
      {"30 degrees whatever the layout", -4, 100, 30, "horizontal", 48, 1, formats::StampRotation::Kind::Angle, -30},
      {"-998 is a given angle", 12, 1, -998, "diagonal", 12, 0.01, formats::StampRotation::Kind::Angle, 998},
  };
  // Sizes of 0 or below use 48. Opacity 1 gives 0.01, while 0 and 150 become opaque. A rotation
  // above kAutomaticRotation, here 30 or -998, becomes its negation as an angle whatever the
  // layout. -1000 and the automatic value defer to the layout: "Horizontal" leaves no rotation,
  // and "diagonal" or empty gives Diagonal.
  for (const auto& c : cases) {
    WatermarkParams watermark;
    watermark.text = "CONFIDENTIAL";
    watermark.color = "BFC7CE";
    watermark.font_family = "Times New Roman";
    watermark.font_size = c.fontSize;
    watermark.opacity = c.opacity;
    watermark.rotation = c.rotation;
    watermark.layout = c.layout;
    auto stamp = watermarkStamp(watermark);
    EXPECT_EQ(stamp.size, c.size) << c.name;
    EXPECT_DOUBLE_EQ(stamp.opacity, c.alpha) << c.name;
    EXPECT_EQ(stamp.rotation.kind, c.kind) << c.name;
    EXPECT_EQ(stamp.rotation.degrees, c.degrees) << c.name;
    EXPECT_EQ(stamp.font, StandardFont::TimesRoman);
    EXPECT_EQ(stamp.anchor, StampAnchor::Center);
    EXPECT_EQ(stamp.layer, formats::StampLayer::Beneath);
  }
}

// Pairs a page spec with the width and height a reader sees after rotation and cropping; every
// position check measures against these.
struct ShownPage {
  testing::PdfPageSpec spec;
  double width, height;
};

std::vector<ShownPage> mixedPages() {
  auto page = [](int rotate, std::optional<testing::PdfBox> crop) {
    auto spec = testing::letterPage();
    spec.rotate = rotate;
    spec.crop = crop;
    return spec;
  };
  // Each spec starts as a 612 × 792 letter page: rotated by 90 its sides swap, and the crop box
  // from 100,100 to 500,600 shows 400 × 500.
  return {{page(0, std::nullopt), 612, 792},
          {page(90, std::nullopt), 792, 612},
          {page(0, testing::PdfBox{100, 100, 500, 600}), 400, 500}};
}

// Writes the three mixed pages and returns the path, so a test can build its input in one
// expression.
std::filesystem::path writeMixed(const std::filesystem::path& path) {
  std::vector<testing::PdfPageSpec> specs;
  for (const auto& page : mixedPages()) specs.push_back(page.spec);
  testing::writePdf(path, specs);
  return path;
}

// Every page shows the header 8 points inside its top edge, and the footer and the page
// number 8 points above its bottom edge, at the asked alignment, whatever the page's box
// and rotation.
TEST(ApplyHeaderFooterPdf, LinesOnEveryPageAtTheirAnchors) {
  TempDir dir;
  auto input = writeMixed(dir / "in.pdf");
  HeaderFooterParams params;
  params.header = "Quarterly Report";
  params.header_align = "left";
  params.header_color = "#00FF00";
  params.footer = "Acme & Co";
  params.footer_align = "right";
  params.footer_size = 14;
  params.footer_font = "Courier New";
  params.page_numbers = true;
  params.page_number_position = "justify";
  params.out_dir = (dir / "out").string();
  core::Report report;
  // With out_dir set, the output keeps the input's name inside that folder, and the single done
  // entry names it.
  ASSERT_TRUE(applyHeaderFooterPDF(scratchWriter(), input.string(), report, params));
  ASSERT_EQ(report.done.size(), 1u);
  auto output = dir / "out" / "in.pdf";
  EXPECT_EQ(report.done[0].to, output.string());
  // A zero exit status from qpdfCheck means the written file passed the structural check.
  auto check = testing::qpdfCheck(output);
  EXPECT_EQ(check.status, 0) << check.output;

  auto pages = testing::readPdfWords(output);
  auto shown = mixedPages();
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    double width = shown[i].width, height = shown[i].height;
    auto header = testing::findPhrase(pages[i], "Quarterly Report");
    ASSERT_TRUE(header);
    EXPECT_NEAR(header->xMin, 8, 0.05);
    EXPECT_NEAR(header->yMin, 8, 0.05);
    // A 10-point line is 0.925 × 10 = 9.25 points tall, confirming the default size.
    EXPECT_NEAR(header->yMax - header->yMin, 9.25, 0.05) << "10 points by default";
    auto footer = testing::findPhrase(pages[i], "Acme & Co");
    ASSERT_TRUE(footer);
    EXPECT_NEAR(footer->xMax, width - 8, 0.05);
    // Nine Courier characters at 14 points span 9 × 0.6 × 14 = 75.6 points, showing both the font
    // mapping and the size were applied.
    EXPECT_NEAR(footer->xMax - footer->xMin, 9 * 0.6 * 14, 0.05) << "Courier at 14 points";
    EXPECT_NEAR(footer->yMax, height - 8, 0.05);
    std::string number = "Page " + std::to_string(i + 1) + " of 3";
    auto pageNumber = testing::findPhrase(pages[i], number);
    ASSERT_TRUE(pageNumber) << number;
    // "justify" centres the page number, so its midpoint sits at half the shown width.
    EXPECT_NEAR((pageNumber->xMin + pageNumber->xMax) / 2, width / 2, 0.05);
    EXPECT_NEAR(pageNumber->yMax, height - 8, 0.05);
    // The page's own "Body" text survives the stamping.
    EXPECT_TRUE(testing::findPhrase(pages[i], "Body"));
  }

  // The header is pure green on the rendered page (its edges blend with the white).
  auto raster = testing::renderPage(output, 1, dir.path());
  auto header = *testing::findPhrase(pages[0], "Quarterly Report");
  int green = 0;
  for (int y = int(header.yMin); y < int(header.yMax); ++y) {
    for (int x = int(header.xMin); x < int(header.xMax); ++x) {
      auto [r, g, b] = raster.at(x, y);
      green += g == 255 && r == b && r < 128;  // pure green, thinned only by white
    }
  }
  // More than 20 such pixels inside the header's box shows it was drawn in the asked colour rather
  // than the default.
  EXPECT_GT(green, 20);
}

// The form's defaults put the footer and the page number both at the bottom centre: they
// are stacked one line apart, the page number next to the edge, and never overlap.
TEST(ApplyHeaderFooterPdf, LinesSharingAnAnchorAreStacked) {
  TempDir dir;
  auto input = writeMixed(dir / "in.pdf");
  struct Case {
    const char* name;
    int footerSize, numberSize;
  } cases[] = {{"equal sizes", 10, 10}, {"a large footer", 18, 9}, {"a large number", 8, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderFooterParams params;
    params.footer = "Acme Footer";
    params.footer_align = "center";
    params.footer_size = c.footerSize;
    params.page_numbers = true;
    params.page_number_position = "center";
    params.page_number_size = c.numberSize;
    params.out_dir = (dir / c.name).string();
    core::Report report;
    ASSERT_TRUE(applyHeaderFooterPDF(scratchWriter(), input.string(), report, params));
    auto pages = testing::readPdfWords(dir / c.name / "in.pdf");
    auto shown = mixedPages();
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i) {
      auto footer = testing::findPhrase(pages[i], "Acme Footer");
      auto number = testing::findPhrase(pages[i], "Page " + std::to_string(i + 1) + " of 3");
      ASSERT_TRUE(footer && number);
      EXPECT_NEAR(number->yMax, shown[i].height - 8, 0.05) << "the page number keeps its place at the edge";
      EXPECT_LT(footer->yMax, number->yMin) << "the footer sits wholly above the page number";
      // The gap between the two bottoms is the number's size × 1.25. For "a large footer" that is
      // 9 × 1.25 = 11.25, more than the number's 0.925 × 9 ≈ 8.3-point height, which is why the
      // footer clears it.
      EXPECT_NEAR(number->yMax - footer->yMax, c.numberSize * kPdfLineSpacing, 0.05);
      EXPECT_NEAR((footer->xMin + footer->xMax) / 2, shown[i].width / 2, 0.05);
    }
  }

  // Lines at different anchors stay where they were.
  auto stamps = headerFooterStamps(1, [] {
    HeaderFooterParams params;
    params.header = "H";
    params.footer = "F";
    params.footer_align = "left";
    params.page_numbers = true;
    params.page_number_position = "right";
    return params;
  }());
  ASSERT_EQ(stamps[0].size(), 3u);
  // Header, left footer and right page number sit on three different anchors, so each keeps an
  // offset of exactly kPdfEdgeOffset in size, negative for the header.
  for (const auto& stamp : stamps[0]) EXPECT_DOUBLE_EQ(std::abs(stamp.offsetY), kPdfEdgeOffset) << stamp.text;
}

TEST(ApplyHeaderFooterPdf, SizesAlignmentsAndStartNumbers) {
  struct Case {
    const char* name;
    std::function<void(HeaderFooterParams&)> set;
    std::vector<std::string> numbers;  // page-number texts, one per page
  } cases[] = {
      {"x_of_y from 0", [](auto& p) { p.page_number_format = "x_of_y"; }, {"1 of 4", "2 of 4", "3 of 4", "4 of 4"}},
      {"x_of_y from 10",
       [](auto& p) { p.page_number_format = "x_of_y", p.page_number_start = 10; },
       {"10 of 4", "11 of 4", "12 of 4", "13 of 4"}},
  };
  TempDir dir;
  auto input = dir / "four.pdf";
  // Four identical letter pages make 4 the total in every "of" text.
  testing::writePdf(input, std::vector<testing::PdfPageSpec>(4, testing::letterPage()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderFooterParams params;
    params.page_numbers = true;
    params.out_dir = (dir / c.name).string();
    // The case's setter runs after the shared settings, so it only needs to change format and
    // start.
    c.set(params);
    core::Report report;
    ASSERT_TRUE(applyHeaderFooterPDF(scratchWriter(), input.string(), report, params));
    auto pages = testing::readPdfWords(dir / c.name / "four.pdf");
    ASSERT_EQ(pages.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(testing::findPhrase(pages[i], c.numbers[i])) << c.numbers[i];
  }

  // A header of 200 points is drawn at 200 points; "both" centres it; a footer and page
  // numbers with the same alignment share their edge, the footer a line above.
  HeaderFooterParams params;
  params.header = "Big";
  params.header_size = 200;
  params.header_align = "both";
  params.footer = "Same";
  params.footer_align = "LEFT";
  params.page_numbers = true;
  params.page_number_format = "x";
  params.page_number_position = "left";
  params.out_dir = (dir / "sizes").string();
  core::Report report;
  ASSERT_TRUE(applyHeaderFooterPDF(scratchWriter(), input.string(), report, params));
  auto page = testing::readPdfWords(dir / "sizes" / "four.pdf")[0];
  auto big = testing::findPhrase(page, "Big");
  ASSERT_TRUE(big);
  // A 200-point line is 0.925 × 200 = 185 points tall, so a large size is drawn as asked.
  EXPECT_NEAR(big->yMax - big->yMin, 0.925 * 200, 0.05);
  // "both" centres the header: 306 is half the 612-point letter width.
  EXPECT_NEAR((big->xMin + big->xMax) / 2, 306, 0.05);
  auto same = testing::findPhrase(page, "Same"), number = testing::findPhrase(page, "1");
  ASSERT_TRUE(same && number);
  // "LEFT" in capitals still anchors left, so footer and number share xMin, and the footer sits
  // wholly above.
  EXPECT_NEAR(same->xMin, number->xMin, 0.05);
  EXPECT_LT(same->yMax, number->yMin);
}

TEST(ApplyHeaderFooterPdf, FilesThatCannotBeStampedStayAsTheyWere) {
  TempDir dir;
  auto chinese = dir / "chinese.pdf";
  testing::writePdf(chinese, {testing::letterPage()});
  auto locked = dir / "locked.pdf";
  testing::writePdf(locked, {testing::letterPage()}, testing::encryptedWith("secret"));
  auto empty = dir / "empty.pdf";
  testing::writePdf(empty, {});
  auto junk = dir.write("encrypted/junk.pdf", "%PDF-1.4 nothing else");
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string header;
    std::string error;  // the message, or its start
  } cases[] = {
      {"text the standard fonts lack", chinese, "\xE6\x8A\xA5\xE5\x91\x8A password",
       "cannot draw \"\xE6\x8A\xA5\xE5\x91\x8A password\" with the standard PDF fonts: they have no "
       "\"\xE6\x8A\xA5\" (U+62A5)"},
      {"password", locked, "H", "PDF is password-protected: "},
      {"no pages", empty, "H", "PDF has no pages"},
      {"damaged, in a folder whose name speaks of encryption", junk, "H",
       "unable to find trailer dictionary while recovering damaged file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each file is read before the run and compared after: a failure must leave it byte for byte
    // as it was, add no done entry and leave no ".cv-tmp" file, even with in_place set.
    std::string before = testing::readFile(c.path);
    HeaderFooterParams params;
    params.header = c.header;
    params.in_place = true;
    core::Report report;
    auto status = applyHeaderFooterPDF(scratchWriter(), c.path.string(), report, params);
    ASSERT_FALSE(status);
    // Messages are compared by prefix, since the password case fixes only the start. The first
    // header also contains "password", yet its message must start with the encoding error, because
    // that check runs before the library. The junk file sits under "encrypted/" but keeps the
    // library's message, because only the message is inspected.
    EXPECT_TRUE(status.error().message.starts_with(c.error)) << status.error().message;
    EXPECT_FALSE(status.error().message.empty());
    EXPECT_TRUE(report.done.empty());
    EXPECT_EQ(testing::readFile(c.path), before);
    EXPECT_FALSE(std::filesystem::exists(c.path.string() + ".cv-tmp"));
  }
}

TEST(ApplyWatermarkPdf, CentredBeneathOnEveryPage) {
  TempDir dir;
  auto input = writeMixed(dir / "in.pdf");
  WatermarkParams watermark;
  watermark.text = "CONFIDENTIAL";
  watermark.color = "BFC7CE";
  watermark.layout = "horizontal";
  watermark.opacity = 70;
  watermark.rotation = kAutomaticRotation;
  HeaderFooterParams placement;
  placement.in_place = true;
  core::Report report;
  // With in_place set, the output path is the input itself, as the done entry confirms.
  ASSERT_TRUE(applyWatermarkPDF(scratchWriter(), input.string(), watermark, report, placement));
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_EQ(report.done[0].to, input.string());
  auto check = testing::qpdfCheck(input);
  EXPECT_EQ(check.status, 0) << check.output;
  auto pages = testing::readPdfWords(input);
  auto shown = mixedPages();
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    auto mark = testing::findPhrase(pages[i], "CONFIDENTIAL");
    ASSERT_TRUE(mark) << i;
    EXPECT_NEAR((mark->xMin + mark->xMax) / 2, shown[i].width / 2, 0.05);
    EXPECT_NEAR((mark->yMin + mark->yMax) / 2, shown[i].height / 2, 0.05);
    // Automatic rotation with a horizontal layout leaves the mark unrotated. Its box is 0.925 × 48
    // = 44.4 points tall and centred on each shown page.
    EXPECT_NEAR(mark->yMax - mark->yMin, 0.925 * 48, 0.05) << "48 points when automatic";
  }
  // BFC7CE at 0.7 over white: 255 − 0.7 × (255 − channel).
  auto raster = testing::renderPage(input, 1, dir.path());
  auto mark = *testing::findPhrase(pages[0], "CONFIDENTIAL");
  bool found = false;
  for (int y = int(mark.yMin); y < int(mark.yMax) && !found; ++y) {
    for (int x = int(mark.xMin); x < int(mark.xMax) && !found; ++x) {
      auto [r, g, b] = raster.at(x, y);
      // For BFC7CE at 70%, red is 255 − 0.7 × 64 = 210.2, green is 255 − 0.7 × 56 = 215.8 and blue
      // is 255 − 0.7 × 49 = 220.7. These give 210, 216 and 221 within one step, so one matching
      // pixel proves both colour and opacity.
      found = std::abs(r - 210) <= 1 && std::abs(g - 216) <= 1 && std::abs(b - 221) <= 1;
    }
  }
  EXPECT_TRUE(found);
}

// A document LibreOffice wrote, two A4 pages upright and one in landscape.
TEST(ApplyHeaderFooterPdf, LibreOfficeDocument) {
  TempDir dir;
  auto input = testing::fixturesFolder() / "stamp" / "letter.pdf";
  HeaderFooterParams params;
  params.header = "Stamped header";
  params.header_align = "right";
  params.footer = "Stamped footer";
  params.footer_font = "Times New Roman";
  params.page_numbers = true;
  params.page_number_format = "x_y";
  params.page_number_position = "left";
  params.out_dir = dir.path().string();
  core::Report report;
  ASSERT_TRUE(applyHeaderFooterPDF(scratchWriter(), input.string(), report, params));
  auto output = dir / "letter.pdf";
  auto check = testing::qpdfCheck(output);
  EXPECT_EQ(check.status, 0) << check.output;
  auto pages = testing::readPdfWords(output);
  ASSERT_EQ(pages.size(), 3u);
  // A4 is 595.304 × 841.89 points; the third page is landscape, so its sides swap.
  const double widths[] = {595.304, 595.304, 841.89}, heights[] = {841.89, 841.89, 595.304};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto header = testing::findPhrase(pages[i], "Stamped header");
    auto footer = testing::findPhrase(pages[i], "Stamped footer");
    // "x_y" renders as page slash total, for example "2/3".
    auto number = testing::findPhrase(pages[i], std::to_string(i + 1) + "/3");
    ASSERT_TRUE(header && footer && number);
    // The right-aligned header ends 8 points inside the right edge; the footer has no alignment
    // set and is centred.
    EXPECT_NEAR(header->xMax, widths[i] - 8, 0.05);
    EXPECT_NEAR(header->yMin, 8, 0.05);
    EXPECT_NEAR((footer->xMin + footer->xMax) / 2, widths[i] / 2, 0.05);
    EXPECT_NEAR(footer->yMax, heights[i] - 8, 0.05);
    EXPECT_NEAR(number->xMin, 8, 0.05);
    EXPECT_NEAR(number->yMax, heights[i] - 8, 0.05);
    EXPECT_TRUE(testing::findPhrase(pages[i], "Old")) << "the document's own text stays";
  }
}

}  // namespace
}  // namespace corvalith::batch
