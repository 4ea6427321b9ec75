/*
 * Tests the WordprocessingML builders and value readers of word_markup.h by comparing built markup
 * with expected strings, either whole or by substrings that must or must not appear. Small helpers
 * build the inputs by hand: a text watermark with fixed defaults, PNG and JPEG byte streams of a
 * chosen size, and the runs that a PAGE or NUMPAGES field should expand to. Image tests write
 * their bytes to a TempDir and pass the path, so the file-reading readers are exercised too. One
 * test needs an external image converter and fails when that command does not exit with status
 * zero.
 */
#include "internal/batch/tools/word_markup.h"

#include <gtest/gtest.h>

#include "tests/support/pdf_documents.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

using testing::TempDir;

// Every header and footer root element must carry these four namespace declarations, in this order
// and with single spaces, because several expected strings below are compared whole.
const std::string kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"";

// Colours are trimmed, lose one leading "#" and must then be six hex digits, so "##123456",
// "#12345" and names such as "red" read as empty. Alignments are trimmed and case-folded, and
// "Justify" becomes "both". Positions ignore case and an optional dash, and any axis not named
// defaults to center: "top" gives center/top and "somewhere" gives center/center.
TEST(WordMarkup, ValueReaders) {
  struct ColourCase {
    const char* in;
    const char* out;
  } colours[] = {{"#bfc7ce", "BFC7CE"}, {" ff0000 ", "FF0000"}, {"red", ""},          {"#12345", ""},
                 {"##123456", ""},      {"12345G", ""},         {"0a0B0c", "0A0B0C"}, {"", ""}};
  for (const auto& c : colours) EXPECT_EQ(normColor(c.in), c.out) << c.in;

  struct AlignCase {
    const char* in;
    const char* out;
  } aligns[] = {{" Left ", "left"},
                {"RIGHT", "right"},
                {"center", "center"},
                {"both", "both"},
                {"Justify", "both"},
                {"middle", ""},
                {"", ""}};
  for (const auto& c : aligns) EXPECT_EQ(jcVal(c.in), c.out) << c.in;

  struct PositionCase {
    const char* in;
    const char* horizontal;
    const char* vertical;
  } positions[] = {{"top", "center", "top"},
                   {"Bottom-Center", "center", "bottom"},
                   {" middle-left ", "left", "center"},
                   {"right", "right", "center"},
                   {"TopLeft", "left", "top"},
                   {"top-right", "right", "top"},
                   {"bottomleft", "left", "bottom"},
                   {"bottom-right", "right", "bottom"},
                   {"center", "center", "center"},
                   {"somewhere", "center", "center"}};
  for (const auto& c : positions) {
    auto position = wmPosition(c.in);
    EXPECT_EQ(position.horizontal, c.horizontal) << c.in;
    EXPECT_EQ(position.vertical, c.vertical) << c.in;
  }
}

// Formats are trimmed and case-folded. An empty or unknown format falls back to "Page {page} of
// {pages}". Under "custom", an empty template gives "{page}/{pages}", a template with neither
// placeholder falls back to the default, and one holding only "{pages}" is kept as given.
TEST(WordMarkup, PageNumberTemplates) {
  struct Case {
    const char* format;
    const char* custom;
    const char* pattern;
  } cases[] = {
      {"x", "", "{page}"},
      {"x_y", "", "{page}/{pages}"},
      {" X_OF_Y ", "", "{page} of {pages}"},
      {"page_x_of_y", "", "Page {page} of {pages}"},
      {"", "", "Page {page} of {pages}"},
      {"roman", "", "Page {page} of {pages}"},
      {"custom", "", "{page}/{pages}"},
      {"custom", "Seite {page} von {pages}", "Seite {page} von {pages}"},
      {"custom", "- {pages} -", "- {pages} -"},
      {"custom", "plain", "Page {page} of {pages}"},
  };
  for (const auto& c : cases) {
    HeaderFooterParams params;
    params.page_number_format = c.format;
    params.page_number_template = c.custom;
    EXPECT_EQ(pageNumberTemplate(params), c.pattern) << c.format << " / " << c.custom;
  }
}

// Sizes are points written as half-points within a range: 100 becomes 144, and both 3 and -5
// become 12. Size 0 adds no size, and a blank font or an invalid colour adds nothing, so the first
// two cases produce no <w:rPr> at all. The font name is trimmed and XML-escaped in all three font
// attributes.
TEST(WordMarkup, RunProperties) {
  struct Case {
    const char* font;
    int size;
    const char* colour;
    const char* props;
  } cases[] = {
      {"", 0, "", ""},
      {"  ", 0, "blue", ""},
      {"Arial", 100, "#ff0000",
       "<w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/><w:color w:val=\"FF0000\"/>"
       "<w:sz w:val=\"144\"/><w:szCs w:val=\"144\"/></w:rPr>"},
      {"", 3, "", "<w:rPr><w:sz w:val=\"12\"/><w:szCs w:val=\"12\"/></w:rPr>"},
      {"", -5, "ff00", "<w:rPr><w:sz w:val=\"12\"/><w:szCs w:val=\"12\"/></w:rPr>"},
      {" A&\"B ", 11, "",
       "<w:rPr><w:rFonts w:ascii=\"A&amp;&quot;B\" w:hAnsi=\"A&amp;&quot;B\" w:cs=\"A&amp;&quot;B\"/>"
       "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/></w:rPr>"},
  };
  for (const auto& c : cases) EXPECT_EQ(runProps(c.font, c.size, c.colour), c.props) << c.font << c.size;
}

// Header text is escaped for XML and kept with xml:space="preserve"; an unknown alignment falls
// back to center instead of being left out.
TEST(WordMarkup, TextHeader) {
  HeaderFooterParams params;
  params.header = "Q&A <1>";
  params.header_align = "justify";
  auto header = buildHeader(nullptr, params);
  EXPECT_EQ(header.markup, "<w:hdr " + kNamespaces +
                               "><w:p><w:pPr><w:pStyle w:val=\"Header\"/><w:jc w:val=\"both\"/></w:pPr><w:r>"
                               "<w:t xml:space=\"preserve\">Q&amp;A &lt;1&gt;</w:t></w:r></w:p></w:hdr>");
  // A text header brings no media and no relationships, so nothing beyond the header part has to
  // be added to the package.
  EXPECT_TRUE(header.mediaName.empty() && header.mediaBytes.empty() && header.relationships.empty());

  params.header_align = "nowhere";
  params.header_color = "#00ff00";
  EXPECT_NE(buildHeader(nullptr, params)
                .markup.find("<w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:color w:val=\"00FF00\"/></w:rPr><w:t"),
            std::string::npos);
}

// Searching again one character after each match counts every occurrence; the watermark header
// must declare its shape type exactly once.
size_t countOfShapeTypes(const std::string& markup) {
  size_t count = 0;
  for (size_t at = markup.find("<v:shapetype"); at != std::string::npos; at = markup.find("<v:shapetype", at + 1)) {
    ++count;
  }
  return count;
}

// Base text watermark that the cases below copy and change one or two fields of. Rotation stays
// automatic, so the layout decides the angle.
WatermarkParams textWatermark(std::string text, int fontSize) {
  WatermarkParams watermark;
  watermark.type = "text";
  watermark.text = std::move(text);
  watermark.color = "BFC7CE";
  watermark.font_size = fontSize;
  watermark.font_family = "Calibri";
  watermark.layout = "diagonal";
  watermark.position = "center";
  watermark.opacity = 70;
  watermark.rotation = kAutomaticRotation;
  return watermark;
}

// The box follows the font size: height is 1.45 × size and width 0.62 × size per character, so
// "CONFIDENTIAL" at 48 gives 12 × 0.62 × 48 = 357.1pt by 69.6pt, while a single "X" at 10 still
// gets 60pt of width.
TEST(WordMarkup, TextWatermarkShape) {
  auto confidential = textWatermark("CONFIDENTIAL", 48);
  auto header = buildHeader(&confidential, {});
  const std::string start = "<w:hdr " + kNamespaces +
                            "><w:p><w:pPr><w:pStyle w:val=\"Header\"/></w:pPr><w:r><w:pict>"
                            "<v:shapetype id=\"_x0000_t136\" coordsize=\"21600,21600\" o:spt=\"136\"";
  // Opacity 70 is written as the fraction 0.70, the diagonal layout with automatic rotation gives
  // -45, and the fill is "#" before the normalised colour.
  const std::string end =
      "</v:shapetype><v:shape id=\"CorvalithWaterMark\" type=\"#_x0000_t136\" style=\"position:absolute;"
      "margin-left:0;margin-top:0;width:357.1pt;height:69.6pt;z-index:-251654144;mso-position-horizontal:center;"
      "mso-position-vertical:center;mso-position-horizontal-relative:margin;mso-position-vertical-relative:margin;"
      "rotation:-45\" opacity=\"0.70\" fillcolor=\"#BFC7CE\" stroked=\"f\">"
      "<v:textpath style=\"font-family:&quot;Calibri&quot;;font-size:48pt;font-weight:normal\" "
      "string=\"CONFIDENTIAL\"/></v:shape></w:pict></w:r></w:p></w:hdr>";
  // Only the two ends are compared exactly; what lies between them inside the shapetype is not
  // checked here.
  EXPECT_TRUE(header.markup.starts_with(start)) << header.markup;
  EXPECT_TRUE(header.markup.ends_with(end)) << header.markup;
  EXPECT_EQ(countOfShapeTypes(header.markup), 1u);

  struct Case {
    const char* name;
    WatermarkParams watermark;
    std::vector<std::string> parts;
    std::vector<std::string> absent;
  };
  // Copies the base watermark, applies one edit to the copy and returns it, so every case starts
  // from the same defaults.
  auto with = [](WatermarkParams watermark, auto change) {
    change(watermark);
    return watermark;
  };
  // A size of 0 or below means automatic: a 400 by 100pt box and font-size 0pt. Horizontal layout
  // turns automatic rotation into 0, while an explicit rotation wins over the layout. Opacity 100
  // and 0 both leave the attribute out, and 5 becomes 0.05. Width is measured per code point, not
  // per byte. An empty font family falls back to Calibri, the text is escaped inside the string
  // attribute, and an invalid colour keeps the fill BFC7CE.
  Case cases[] = {
      {"one letter at 10 points", textWatermark("X", 10), {"width:60.0pt;height:14.5pt"}, {}},
      {"code points, not bytes", textWatermark("\xE6\xB5\x8B\xE8\xAF\x95", 100), {"width:124.0pt;height:145.0pt"}, {}},
      {"automatic size", textWatermark("CONFIDENTIAL", 0), {"width:400.0pt;height:100.0pt", "font-size:0pt"}, {}},
      {"negative size is automatic", textWatermark("CONFIDENTIAL", -3), {"width:400.0pt", "font-size:0pt"}, {}},
      {"horizontal", with(textWatermark("A", 40), [](auto& w) { w.layout = "Horizontal"; }), {"rotation:0\""}, {}},
      {"given rotation wins",
       with(textWatermark("A", 40), [](auto& w) { w.layout = "horizontal", w.rotation = 30; }),
       {"rotation:30\""},
       {}},
      {"opaque at 100", with(textWatermark("A", 40), [](auto& w) { w.opacity = 100; }), {}, {"opacity="}},
      {"opaque at 0", with(textWatermark("A", 40), [](auto& w) { w.opacity = 0; }), {}, {"opacity="}},
      {"opacity 5", with(textWatermark("A", 40), [](auto& w) { w.opacity = 5; }), {" opacity=\"0.05\""}, {}},
      {"bold, font, colour, position",
       with(textWatermark("<Draft & \"x\">", 40),
            [](auto& w) { w.bold = true, w.font_family = "", w.color = "#ff0000", w.position = "bottom-left"; }),
       {"font-weight:bold", "font-family:&quot;Calibri&quot;", "fillcolor=\"#FF0000\"",
        "mso-position-horizontal:left;mso-position-vertical:bottom;", "string=\"&lt;Draft &amp; &quot;x&quot;&gt;\""},
       {}},
      {"invalid colour",
       with(textWatermark("A", 40), [](auto& w) { w.color = "grey"; }),
       {"fillcolor=\"#BFC7CE\""},
       {}},
  };
  for (const auto& c : cases) {
    auto markup = buildHeader(&c.watermark, {}).markup;
    for (const auto& part : c.parts) EXPECT_NE(markup.find(part), std::string::npos) << c.name << ": " << part;
    for (const auto& part : c.absent) EXPECT_EQ(markup.find(part), std::string::npos) << c.name << ": " << part;
  }
}

// The first bytes of a PNG of the given size: signature and the header chunk.
std::string pngHeader(uint32_t width, uint32_t height) {
  // The literal holds NUL bytes, so its length is given explicitly; width and height follow as
  // big-endian 32-bit values, and the last five bytes complete the header fields with no checksum
  // after them.
  std::string bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
  for (uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  }
  return bytes + std::string("\x08\x02\0\0\0", 5);
}

// Scale 0 falls back to 45% of the 595.3pt A4 width: 0.45 × 595.3 = 267.885 wide and, at 400/800
// of that, 133.94 high. The picture shape uses type _x0000_t75 with no shapetype element and
// reaches its image through the relationship id rIdWmImage.
TEST(WordMarkup, ImageWatermark) {
  TempDir dir;
  auto png = dir.write("logo.PNG", pngHeader(800, 400));
  // The type is matched without regard to case; the base's text and size do not appear in an image
  // header, while its position, opacity and rotation do.
  WatermarkParams watermark = textWatermark("", 0);
  watermark.type = "Image";
  watermark.image_path = png.string();
  watermark.image_scale = 0;
  auto header = buildHeader(&watermark, {});
  EXPECT_EQ(header.markup,
            "<w:hdr " + kNamespaces +
                "><w:p><w:pPr><w:pStyle w:val=\"Header\"/></w:pPr><w:r><w:pict>"
                "<v:shape id=\"CorvalithWaterMark\" type=\"#_x0000_t75\" style=\"position:absolute;margin-left:0;"
                "margin-top:0;width:267.9pt;height:133.9pt;z-index:-251654144;mso-position-horizontal:center;"
                "mso-position-vertical:center;mso-position-horizontal-relative:margin;"
                "mso-position-vertical-relative:margin;rotation:-45\" opacity=\"0.70\" stroked=\"f\">"
                "<v:imagedata r:id=\"rIdWmImage\"/></v:shape></w:pict></w:r></w:p></w:hdr>");
  // The media name is fixed; only its extension comes from the source path, lower-cased, so
  // "logo.PNG" gives ".png".
  EXPECT_EQ(header.mediaName, "corvalith-watermark.png");
  EXPECT_EQ(header.mediaBytes, pngHeader(800, 400));
  EXPECT_EQ(header.relationships,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rIdWmImage\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
            "Target=\"media/corvalith-watermark.png\"/></Relationships>");

  // An image of another kind keeps the 0.6 proportion; no extension means ".png".
  watermark.image_path = dir.write("picture", "BM this is a bitmap, not read").string();
  // An image whose pixel size cannot be read is drawn as if its height were 0.6 of its width:
  // 267.885 × 0.6 = 160.73.
  header = buildHeader(&watermark, {});
  EXPECT_NE(header.markup.find("width:267.9pt;height:160.7pt"), std::string::npos);
  EXPECT_EQ(header.mediaName, "corvalith-watermark.png");

  watermark.image_path = (dir / "missing.png").string();
  header = buildHeader(&watermark, {});
  // An image that cannot be read is an error to report, never a header to stamp.
  EXPECT_EQ(header.error, "cannot read watermark image: open " + watermark.image_path + ": no such file or directory");
  EXPECT_TRUE(header.markup.empty());
  EXPECT_TRUE(header.mediaName.empty() && header.mediaBytes.empty() && header.relationships.empty());
}

// Default properties of page-number runs: Calibri, explicitly not bold, black, and 20 half-points,
// that is 10pt.
const std::string kPageProps =
    "<w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Calibri\"/><w:b w:val=\"0\"/>"
    "<w:color w:val=\"000000\"/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr>";

// Expected expansion of one field: begin, the instruction, separate, a cached result of "1", and
// end, each in its own run that carries the same properties.
std::string fieldRuns(const std::string& props, const std::string& instruction) {
  return "<w:r>" + props + "<w:fldChar w:fldCharType=\"begin\"/></w:r><w:r>" + props +
         "<w:instrText xml:space=\"preserve\">" + instruction + "</w:instrText></w:r><w:r>" + props +
         "<w:fldChar w:fldCharType=\"separate\"/></w:r><w:r>" + props + "<w:t>1</w:t></w:r><w:r>" + props +
         "<w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Footer text and page numbers go into separate paragraphs with their own alignment; with the
// default format the number line is "Page ", PAGE, " of ", NUMPAGES.
TEST(WordMarkup, FooterWithPageFields) {
  HeaderFooterParams params;
  params.footer = "Acme & Co";
  params.footer_align = "left";
  params.page_numbers = true;
  params.page_number_position = "right";
  EXPECT_EQ(buildFooter(params), "<w:ftr " + kNamespaces +
                                     "><w:p><w:pPr><w:pStyle w:val=\"Footer\"/><w:jc w:val=\"left\"/></w:pPr><w:r>"
                                     "<w:t xml:space=\"preserve\">Acme &amp; Co</w:t></w:r></w:p>"
                                     "<w:p><w:pPr><w:pStyle w:val=\"Footer\"/><w:jc w:val=\"right\"/></w:pPr>" +
                                     literalRun(kPageProps, "Page ") + fieldRuns(kPageProps, "PAGE") +
                                     literalRun(kPageProps, " of ") + fieldRuns(kPageProps, "NUMPAGES") +
                                     "</w:p></w:ftr>");
  EXPECT_EQ(literalRun("", "a<b"), "<w:r><w:t xml:space=\"preserve\">a&lt;b</w:t></w:r>");

  params.footer.clear();
  params.page_numbers = false;
  // With neither text nor page numbers the footer is still written, as an empty <w:ftr> element.
  EXPECT_EQ(buildFooter(params), "<w:ftr " + kNamespaces + "></w:ftr>");
}

// A custom template is split at its placeholders: text before, between and after them becomes
// literal runs, empty pieces make no run, and the placeholders may appear in reverse order.
TEST(WordMarkup, PageNumberRuns) {
  struct Case {
    const char* name;
    const char* custom;
    int size;
    bool bold;
    const char* font;
    const char* colour;
    std::vector<std::string> runs;  // "PAGE", "NUMPAGES" or literal text
  } cases[] = {
      {"reversed, nothing around", "{pages}{page}", 0, false, "", "", {"NUMPAGES", "PAGE"}},
      {"text after the last field", "{page} / {pages} total", 0, false, "", "", {"PAGE", " / ", "NUMPAGES", " total"}},
      {"big, bold, own font and colour", "p.{page}", 100, true, "Arial", "#336699", {"p.", "PAGE"}},
  };
  for (const auto& c : cases) {
    HeaderFooterParams params;
    params.page_number_format = "custom";
    params.page_number_template = c.custom;
    params.page_number_size = c.size;
    params.page_number_bold = c.bold;
    params.page_number_font = c.font;
    params.page_number_color = c.colour;
    std::string props = kPageProps;
    if (c.size)
      props = std::string(props).replace(props.find("20\"/><w:szCs w:val=\"20"), 22, "200\"/><w:szCs w:val=\"200");
    if (c.bold) props.replace(props.find("<w:b w:val=\"0\"/>"), 16, "<w:b w:val=\"1\"/>");
    if (*c.font) {
      // Replaces all three font attributes, searching from the start again after each replacement.
      for (size_t at; (at = props.find("Calibri")) != std::string::npos;) props.replace(at, 7, c.font);
    }
    if (*c.colour) props.replace(props.find("000000"), 6, normColor(c.colour));
    std::string expected;
    for (const auto& run : c.runs) {
      expected += run == "PAGE" || run == "NUMPAGES" ? fieldRuns(props, run) : literalRun(props, run);
    }
    EXPECT_EQ(pageNumberRuns(params), expected) << c.name;
  }
}

// A start-of-image marker, the given segments in order, then 16 zero bytes after them.
std::string jpeg(std::initializer_list<std::string> segments) {
  std::string bytes("\xFF\xD8", 2);
  for (const auto& segment : segments) bytes += segment;
  return bytes + std::string(16, '\0');
}

std::string segment(uint8_t marker, std::string body) {
  // A JPEG length field counts its own two bytes as well as the body.
  size_t length = body.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         body;
}

// Start of frame: precision, height, width, components.
std::string frame(uint8_t marker, int width, int height) {
  // Height is stored before width, so frame(0xC0, 640, 480) must read back as 640 wide and 480
  // high.
  return segment(marker, std::string{8, static_cast<char>(height >> 8), static_cast<char>(height & 0xFF),
                                     static_cast<char>(width >> 8), static_cast<char>(width & 0xFF), 3});
}

// A PNG cut at 20 bytes keeps its width but not its height and reads as 0 × 0, as does a GIF one
// byte short of its size fields. The JPEG reader skips segments by their length, including 0xC4
// which is not a frame, steps over fill bytes and markers that carry no length, and accepts 0xC0,
// 0xC1 and 0xC2 frames; meeting the scan or the end of the image before any frame gives 0 × 0.
TEST(WordMarkup, ImagePixelReaders) {
  struct Case {
    const char* name;
    std::string bytes;
    PixelSize size;
  } cases[] = {
      {"png", pngHeader(800, 400), {800, 400}},
      {"png cut before its size", pngHeader(800, 400).substr(0, 20), {0, 0}},
      {"gif87a", std::string("GIF87a\x20\x03\x90\x01", 10) + std::string(4, '\0'), {800, 400}},
      {"gif89a", std::string("GIF89a\x01\x00\x02\x00", 10) + std::string(4, '\0'), {1, 2}},
      {"jpeg after a 16-byte application segment",
       jpeg({segment(0xE0, std::string(14, 'j')), frame(0xC0, 640, 480)}),
       {640, 480}},
      {"jpeg past a Huffman table and restart markers",
       jpeg({segment(0xC4, std::string(20, 'h')), std::string("\xFF\xD0\xFF\x01", 4), frame(0xC2, 3000, 2000)}),
       {3000, 2000}},
      {"jpeg with fill bytes before a marker", jpeg({std::string("\x00\x00", 2), frame(0xC1, 10, 20)}), {10, 20}},
      {"jpeg reaching its scan first", jpeg({segment(0xDA, std::string(12, 's')), frame(0xC0, 9, 9)}), {0, 0}},
      {"jpeg ending first", jpeg({std::string("\xFF\xD9", 2), frame(0xC0, 9, 9)}), {0, 0}},
      {"too short", std::string("GIF89a\x01\x00\x02", 9), {0, 0}},
      {"other", std::string("BM6\x0c\0\0\0\0\0\0\x36\0\0\0", 14), {0, 0}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // Each file is named without an extension, so its kind is judged from its bytes alone.
    EXPECT_EQ(imagePixels(dir.write("image", c.bytes)), c.size) << c.name;
  }
  EXPECT_EQ(imagePixels(dir / "missing"), (PixelSize{0, 0}));

  // 45% of 595.3pt is 267.885, and an 800 by 400 image keeps half of that as its height, 133.9425.
  auto scaled = imageDimsPT(dir.write("wide.png", pngHeader(800, 400)), 45);
  EXPECT_NEAR(scaled.width, 267.885, 1e-9);
  EXPECT_NEAR(scaled.height, 133.9425, 1e-9);
  // An unreadable file keeps the 0.6 proportion: 595.3 × 0.6 = 357.18 at 100%.
  EXPECT_NEAR(imageDimsPT(dir / "missing", 100).height, 357.18, 1e-9);
}

// Images written by an independent producer read at their real size.
TEST(WordMarkup, ImagePixelReadersOnRealImages) {
  TempDir dir;
  for (const char* extension : {"png", "gif", "jpg"}) {
    auto path = dir / (std::string("image.") + extension);
    // Needs the external convert command; a non-zero exit fails the test instead of skipping it.
    auto made = testing::runCommand("convert -size 321x123 xc:orange " + testing::quoteArgument(path.string()));
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(imagePixels(path), (PixelSize{321, 123})) << extension;
  }
}

// Both slash and backslash end the folder part, so a dot in a folder name is never taken for the
// extension; only the last extension counts, lower-cased.
TEST(WordMarkup, MediaExtension) {
  struct Case {
    const char* name;
    const char* extension;
  } cases[] = {{"C:\\img\\Logo.JPG", ".jpg"}, {"/a.b/logo", ".png"}, {"x.tar.GZ", ".gz"}, {"a.dir\\file", ".png"}};
  for (const auto& c : cases) EXPECT_EQ(mediaExt(c.name), c.extension) << c.name;
}

}  // namespace
}  // namespace corvalith::batch
