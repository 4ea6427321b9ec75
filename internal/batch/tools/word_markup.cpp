/*
 * Builds the WordprocessingML markup the stamp tools put into Word packages: header parts carrying
 * plain text or a VML watermark shape, footer parts with optional text and page-number fields, and
 * the relationship part and media bytes a picture watermark needs. buildHeader chooses between a
 * text header, a text-path watermark and imageWatermark, which reports a failed image read through
 * HeaderPart's error text. Free-form settings such as colours, alignments, positions and
 * page-number formats are normalised by small parsers that return an empty value or a fixed
 * default for anything unrecognised. Image sizing reads pixel dimensions from PNG, GIF or JPEG
 * headers and scales them against the A4 page width.
 */
#include "internal/batch/tools/word_markup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

#include "internal/batch/file_bytes.h"
#include "internal/core/utf8.h"
#include "internal/formats/xml_escape.h"

namespace corvalith::batch {

namespace {

using formats::xmlEscape;

// Declared on both header and footer roots so the w, r, v and o prefixes used in the generated
// markup all resolve.
constexpr std::string_view kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\"";

constexpr std::string_view kImageRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr std::string_view kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
// The image shape's imagedata and the relationship part both use this id, so the two must stay the
// same.
constexpr std::string_view kImageRelationshipId = "rIdWmImage";
constexpr std::string_view kMediaStem = "corvalith-watermark";

// Width of an A4 page in points; picture watermark widths are a percentage of it.
constexpr double kA4WidthPoints = 595.3;

// Fixed-point text with `digits` decimals, independent of the process locale.
std::string fixed(double value, int digits) {
  char buffer[64];
  // to_chars writes no terminator; result.ptr marks the end of the digits.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
  return std::string(buffer, result.ptr);
}

// An image larger than this is no watermark.
constexpr uint64_t kMaxWatermarkImage = uint64_t{64} << 20;

// Returns nullopt for a directory, a file that cannot be opened or a read that fails midway; an
// empty file yields an empty string. imagePixels turns nullopt into a zero size.
std::optional<std::string> readWhole(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Reads two bytes, most significant first; the caller must keep at + 1 in range.
uint32_t bigEndian16(std::string_view bytes, size_t at) {
  return (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
}

uint32_t bigEndian32(std::string_view bytes, size_t at) {
  return (bigEndian16(bytes, at) << 16) | bigEndian16(bytes, at + 2);
}

uint32_t littleEndian16(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// Caps values at 0x7FFFFFFF before the signed conversion, so an oversized dimension in a header
// becomes 2147483647 instead of a negative int.
int clampedInt(uint32_t value) { return static_cast<int>(std::min<uint32_t>(value, 0x7FFFFFFF)); }

// Wraps body in a w:hdr root with the shared namespaces; body is inserted as given and must
// already be escaped.
std::string header(std::string_view body) {
  return "<w:hdr " + std::string(kNamespaces) + ">" + std::string(body) + "</w:hdr>";
}

// The definition of the text-path shape type the text watermark refers to: some readers
// draw nothing for a shape whose type is not defined in the part itself.
constexpr std::string_view kTextPathShapeType =
    "<v:shapetype id=\"_x0000_t136\" coordsize=\"21600,21600\" o:spt=\"136\" adj=\"10800\" "
    "path=\"m@7,l@8,m@5,21600l@6,21600e\"><v:formulas><v:f eqn=\"sum #0 0 10800\"/><v:f eqn=\"prod #0 2 1\"/>"
    "<v:f eqn=\"sum 21600 0 @1\"/><v:f eqn=\"sum 0 0 @2\"/><v:f eqn=\"sum 21600 0 @3\"/><v:f eqn=\"if @0 @3 0\"/>"
    "<v:f eqn=\"if @0 21600 @1\"/><v:f eqn=\"if @0 0 @2\"/><v:f eqn=\"if @0 @4 21600\"/><v:f eqn=\"mid @5 @6\"/>"
    "<v:f eqn=\"mid @8 @5\"/><v:f eqn=\"mid @7 @8\"/><v:f eqn=\"mid @6 @7\"/><v:f eqn=\"sum @6 0 @5\"/>"
    "</v:formulas><v:path textpathok=\"t\" o:connecttype=\"custom\" "
    "o:connectlocs=\"@9,0;@10,10800;@11,21600;@12,10800\" "
    "o:connectangles=\"270,180,90,0\"/><v:textpath on=\"t\" fitshape=\"t\"/><v:handles>"
    "<v:h position=\"#0,bottomRight\" xrange=\"6629,14971\"/></v:handles>"
    "<o:lock v:ext=\"edit\" text=\"t\" shapetype=\"t\"/></v:shapetype>";

// Builds one header-styled paragraph holding a pict with the shape. The image watermark passes an
// empty shape type.
std::string watermarkHeader(std::string_view shapeType, std::string_view shape) {
  return header("<w:p><w:pPr><w:pStyle w:val=\"Header\"/></w:pPr><w:r><w:pict>" + std::string(shapeType) +
                std::string(shape) + "</w:pict></w:r></w:p>");
}

// The style of a watermark shape: size, position, rotation; shared by text and picture.
std::string shapeStyle(double width, double height, const WatermarkPosition& position, int rotation) {
  return "position:absolute;margin-left:0;margin-top:0;width:" + fixed(width, 1) + "pt;height:" + fixed(height, 1) +
         "pt;z-index:-251654144;mso-position-horizontal:" + position.horizontal +
         ";mso-position-vertical:" + position.vertical +
         // Without these the position counts from the header paragraph, not the page.
         ";mso-position-horizontal-relative:margin;mso-position-vertical-relative:margin;rotation:" +
         std::to_string(rotation);
}

// Reads the image under a size cap and sizes it from its pixel dimensions. It returns the shape
// markup, the media name and bytes, and a relationships part pointing rIdWmImage at media/<name>.
// On a read failure only error is set, already prefixed for reporting.
HeaderPart imageWatermark(const WatermarkParams& watermark, const WatermarkPosition& position, int rotation,
                          const std::string& opacity) {
  HeaderPart part;
  auto bytes = readFileBytes(watermark.image_path, FileKinds::RegularOnly, kMaxWatermarkImage);
  if (!bytes) {
    part.error = "cannot read watermark image: " + bytes.error().message;
    return part;
  }
  // A scale of zero or less falls back to 45 percent. Example: 45 gives 45 * 595.3 / 100 = 267.9
  // pt wide, and a 200 x 100 pixel image is then 133.9 pt high.
  int scale = watermark.image_scale > 0 ? watermark.image_scale : 45;
  PointSize size = imageDimsOf(imagePixelsOf(*bytes), scale);
  std::string shape = "<v:shape id=\"CorvalithWaterMark\" type=\"#_x0000_t75\" style=\"" +
                      shapeStyle(size.width, size.height, position, rotation) + "\"" + opacity +
                      " stroked=\"f\"><v:imagedata r:id=\"" + std::string(kImageRelationshipId) + "\"/></v:shape>";
  part.markup = watermarkHeader({}, shape);
  // The media name is the fixed stem plus the image's lower-cased extension, so the stored part
  // and the relationship target agree.
  part.mediaName = std::string(kMediaStem) + mediaExt(watermark.image_path);
  part.mediaBytes = std::move(*bytes);
  // The media name is escaped because it lands in an attribute value.
  part.relationships = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"" +
                       std::string(kPackageRelationshipsNamespace) + "\"><Relationship Id=\"" +
                       std::string(kImageRelationshipId) + "\" Type=\"" + std::string(kImageRelationshipType) +
                       "\" Target=\"media/" + xmlEscape(part.mediaName) + "\"/></Relationships>";
  return part;
}

}  // namespace

// Accepts six hex digits with or without a leading #, in any case and with surrounding space, and
// returns them upper-cased: " #bfc7ce " becomes "BFC7CE". Three-digit forms, names or any other
// length give an empty string, which callers treat as unset.
std::string normColor(std::string_view text) {
  std::string colour = core::trimSpace(text);
  if (!colour.empty() && colour.front() == '#') colour.erase(0, 1);
  for (char& c : colour) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (colour.size() != 6) return {};
  for (char c : colour) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return {};
  }
  return colour;
}

// Maps an alignment setting to a w:jc value after trimming and lower-casing. "Justify" becomes
// "both", and anything unknown yields empty, for which callers fall back to center.
std::string jcVal(std::string_view text) {
  std::string value = core::lowerText(core::trimSpace(text));
  if (value == "left" || value == "right" || value == "center" || value == "both") return value;
  if (value == "justify") return "both";
  return {};
}

// Looks up the trimmed, lower-cased name in a fixed table that accepts both joined and hyphenated
// spellings (topleft and top-left). An unknown or empty name centres the watermark on both axes.
WatermarkPosition wmPosition(std::string_view text) {
  struct Row {
    std::string_view name;
    std::string_view horizontal, vertical;
  };
  static constexpr std::array<Row, 16> rows{{
      {"top", "center", "top"},
      {"top-center", "center", "top"},
      {"bottom", "center", "bottom"},
      {"bottom-center", "center", "bottom"},
      {"left", "left", "center"},
      {"middle-left", "left", "center"},
      {"right", "right", "center"},
      {"middle-right", "right", "center"},
      {"topleft", "left", "top"},
      {"top-left", "left", "top"},
      {"topright", "right", "top"},
      {"top-right", "right", "top"},
      {"bottomleft", "left", "bottom"},
      {"bottom-left", "left", "bottom"},
      {"bottomright", "right", "bottom"},
      {"bottom-right", "right", "bottom"},
  }};
  std::string value = core::lowerText(core::trimSpace(text));
  for (const auto& row : rows) {
    if (row.name == value) return {std::string(row.horizontal), std::string(row.vertical)};
  }
  return {"center", "center"};
}

// Selects a pattern with {page} and {pages} placeholders from page_number_format. An empty custom
// template gives "{page}/{pages}". Unknown formats, and a custom template lacking both
// placeholders, fall back to "Page {page} of {pages}".
std::string pageNumberTemplate(const HeaderFooterParams& params) {
  std::string format = core::lowerText(core::trimSpace(params.page_number_format));
  std::string pattern;
  if (format == "x") {
    pattern = "{page}";
  } else if (format == "x_y") {
    pattern = "{page}/{pages}";
  } else if (format == "x_of_y") {
    pattern = "{page} of {pages}";
  } else if (format == "custom") {
    pattern = params.page_number_template.empty() ? "{page}/{pages}" : params.page_number_template;
  } else {
    pattern = "Page {page} of {pages}";
  }
  if (pattern.find("{page}") == std::string::npos && pattern.find("{pages}") == std::string::npos) {
    pattern = "Page {page} of {pages}";
  }
  return pattern;
}

// Returns an empty string when font, size and colour are all unset, so no w:rPr is emitted. A
// non-zero size is clamped to 6-72 points and written in half-points: 100 becomes 72, written as
// 144. An invalid colour is dropped rather than rejected.
std::string runProps(std::string_view font, int size, std::string_view color) {
  std::string name = core::trimSpace(font);
  if (size != 0) size = std::clamp(size, 6, 72);
  std::string colour = normColor(color);
  if (name.empty() && size == 0 && colour.empty()) return {};
  std::string out = "<w:rPr>";
  if (!name.empty()) {
    std::string escaped = xmlEscape(name);
    out += "<w:rFonts w:ascii=\"" + escaped + "\" w:hAnsi=\"" + escaped + "\" w:cs=\"" + escaped + "\"/>";
  }
  if (!colour.empty()) out += "<w:color w:val=\"" + colour + "\"/>";
  if (size != 0) {
    std::string halfPoints = std::to_string(size * 2);
    out += "<w:sz w:val=\"" + halfPoints + "\"/><w:szCs w:val=\"" + halfPoints + "\"/>";
  }
  return out + "</w:rPr>";
}

std::string literalRun(std::string_view props, std::string_view text) {
  // xml:space="preserve" keeps leading and trailing spaces, as in " of ", in the run text.
  return "<w:r>" + std::string(props) + "<w:t xml:space=\"preserve\">" + xmlEscape(text) + "</w:t></w:r>";
}

// Splits the template into literal runs and field runs, every run carrying the same font, bold,
// colour and size. When unset, these default to Calibri, black and 10 pt (20 half-points); a size
// below 1 also gives 10 pt.
std::string pageNumberRuns(const HeaderFooterParams& params) {
  std::string font = xmlEscape(params.page_number_font.empty() ? "Calibri" : params.page_number_font);
  std::string colour = normColor(params.page_number_color);
  if (colour.empty()) colour = "000000";
  std::string halfPoints =
      std::to_string(2 * static_cast<long long>(params.page_number_size < 1 ? 10 : params.page_number_size));
  std::string props = "<w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\" w:cs=\"" + font +
                      "\"/><w:b w:val=\"" + (params.page_number_bold ? "1" : "0") + "\"/><w:color w:val=\"" + colour +
                      "\"/><w:sz w:val=\"" + halfPoints + "\"/><w:szCs w:val=\"" + halfPoints + "\"/></w:rPr>";
  // Each field is a complex field: begin, instruction, separate, a cached result of 1, end. The 1
  // stands in the document until the reader updates fields.
  auto field = [&](std::string_view instruction) {
    return "<w:r>" + props + "<w:fldChar w:fldCharType=\"begin\"/></w:r><w:r>" + props +
           "<w:instrText xml:space=\"preserve\">" + std::string(instruction) + "</w:instrText></w:r><w:r>" + props +
           "<w:fldChar w:fldCharType=\"separate\"/></w:r><w:r>" + props + "<w:t>1</w:t></w:r><w:r>" + props +
           "<w:fldChar w:fldCharType=\"end\"/></w:r>";
  };
  std::string pattern = pageNumberTemplate(params);
  std::string out;
  size_t pos = 0;
  // Trace for "Page {page} of {pages}": literal "Page ", PAGE field, literal " of ", NUMPAGES
  // field, after which pos equals the size. The nearer placeholder wins each round, and {page}
  // never matches inside {pages} because of the closing brace.
  while (pos < pattern.size()) {
    size_t page = pattern.find("{page}", pos), pages = pattern.find("{pages}", pos);
    size_t next = std::min(page, pages);
    if (next == std::string::npos) break;
    if (next > pos) out += literalRun(props, std::string_view(pattern).substr(pos, next - pos));
    if (next == page) {
      out += field("PAGE");
      // 6 and 7 are the lengths of {page} and {pages}.
      pos = next + 6;
    } else {
      out += field("NUMPAGES");
      pos = next + 7;
    }
  }
  // Emits the text after the last placeholder, or the whole pattern if it has none.
  if (pos < pattern.size()) out += literalRun(props, std::string_view(pattern).substr(pos));
  return out;
}

// Without a watermark, returns a text header aligned by header_align, center by default. With one,
// it derives the rotation, position and opacity both kinds share, then hands image watermarks to
// imageWatermark and builds a text-path shape otherwise. type is compared case-insensitively.
HeaderPart buildHeader(const WatermarkParams* watermark, const HeaderFooterParams& params) {
  if (!watermark) {
    std::string align = jcVal(params.header_align);
    if (align.empty()) align = "center";
    return {header("<w:p><w:pPr><w:pStyle w:val=\"Header\"/><w:jc w:val=\"" + align + "\"/></w:pPr><w:r>" +
                   runProps(params.header_font, params.header_size, params.header_color) +
                   "<w:t xml:space=\"preserve\">" + xmlEscape(params.header) + "</w:t></w:r></w:p>"),
            {},
            {},
            {},
            {}};
  }
  // A rotation above kAutomaticRotation is used as given; otherwise a horizontal layout means 0
  // and any other layout the diagonal -45.
  int rotation = watermark->rotation > kAutomaticRotation              ? watermark->rotation
                 : core::asciiLower(watermark->layout) == "horizontal" ? 0
                                                                       : -45;
  WatermarkPosition position = wmPosition(watermark->position);
  std::string opacity;
  // Opacity 1-99 percent becomes a fraction, e.g. 30 gives 0.30. Values of 0, 100 or outside that
  // range leave the attribute off.
  if (watermark->opacity >= 1 && watermark->opacity <= 99) {
    opacity = " opacity=\"" + fixed(watermark->opacity / 100.0, 2) + "\"";
  }
  if (core::asciiLower(watermark->type) == "image") return imageWatermark(*watermark, position, rotation, opacity);

  std::string fill = normColor(watermark->color);
  if (fill.empty()) fill = "BFC7CE";
  std::string font = xmlEscape(watermark->font_family.empty() ? "Calibri" : watermark->font_family);
  double width = 400, height = 100;
  // Without a positive font size, the shape keeps the fixed 400 x 100 pt box and font-size is
  // written as 0.
  int fontSize = watermark->font_size > 0 ? watermark->font_size : 0;
  if (fontSize > 0) {
    size_t characters = 0;
    // Counts characters, not bytes, with one decodeNext step per character. Example: DRAFT at 48
    // pt gives height 1.45 * 48 = 69.6 and width 5 * 48 * 0.62 = 148.8. One character at 10 pt
    // would be 6.2 wide and is raised to the 60 pt minimum.
    for (size_t pos = 0; pos < watermark->text.size(); ++characters) core::decodeNext(watermark->text, pos);
    height = 1.45 * fontSize;
    width = std::max(60.0, static_cast<double>(characters) * fontSize * 0.62);
  }
  std::string shape = "<v:shape id=\"CorvalithWaterMark\" type=\"#_x0000_t136\" style=\"" +
                      shapeStyle(width, height, position, rotation) + "\"" + opacity + " fillcolor=\"#" + fill +
                      "\" stroked=\"f\"><v:textpath style=\"font-family:&quot;" + font +
                      "&quot;;font-size:" + std::to_string(fontSize) +
                      "pt;font-weight:" + (watermark->bold ? "bold" : "normal") + "\" string=\"" +
                      xmlEscape(watermark->text) + "\"/></v:shape>";
  // Only the text watermark carries the shape type definition.
  return {watermarkHeader(kTextPathShapeType, shape), {}, {}, {}, {}};
}

// Emits a footer-text paragraph when footer is non-empty and a separate page-number paragraph when
// page_numbers is set. Each paragraph has its own alignment, defaulting to center. With neither,
// the result is an empty w:ftr root.
std::string buildFooter(const HeaderFooterParams& params) {
  std::string body;
  if (!params.footer.empty()) {
    std::string align = jcVal(params.footer_align);
    if (align.empty()) align = "center";
    body += "<w:p><w:pPr><w:pStyle w:val=\"Footer\"/><w:jc w:val=\"" + align + "\"/></w:pPr><w:r>" +
            runProps(params.footer_font, params.footer_size, params.footer_color) + "<w:t xml:space=\"preserve\">" +
            xmlEscape(params.footer) + "</w:t></w:r></w:p>";
  }
  if (params.page_numbers) {
    std::string align = jcVal(params.page_number_position);
    if (align.empty()) align = "center";
    body += "<w:p><w:pPr><w:pStyle w:val=\"Footer\"/><w:jc w:val=\"" + align + "\"/></w:pPr>" + pageNumberRuns(params) +
            "</w:p>";
  }
  return "<w:ftr " + std::string(kNamespaces) + ">" + body + "</w:ftr>";
}

// Walks JPEG marker segments from just after the start-of-image marker until it finds a
// start-of-frame marker, whose header stores height at offset 5 and width at offset 7. Standalone
// markers advance two bytes, and other segments skip by their stored length. Reaching end of image
// or start of scan, or running out of bytes, gives a zero size.
PixelSize jpegSize(std::string_view bytes) {
  size_t length = bytes.size();
  if (length < 10) return {};
  size_t pos = 2;
  // Stopping ten bytes before the end keeps the reads up to pos + 8 in range.
  while (pos < length - 9) {
    // Bytes that are not a 0xFF marker prefix are stepped over one at a time.
    if (static_cast<uint8_t>(bytes[pos]) != 0xFF) {
      ++pos;
      continue;
    }
    uint8_t marker = static_cast<uint8_t>(bytes[pos + 1]);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += 2;
    } else if (marker == 0xD9 || marker == 0xDA) {
      return {};
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length - pos < 10) return {};
      return {clampedInt(bigEndian16(bytes, pos + 7)), clampedInt(bigEndian16(bytes, pos + 5))};
    } else {
      pos += 2 + bigEndian16(bytes, pos + 2);
    }
  }
  return {};
}

// Recognises PNG, GIF and JPEG by their signatures and reads the pixel size from fixed header
// fields: PNG big-endian at 16 and 20, GIF little-endian at 6 and 8. Input shorter than 12 bytes,
// or in another format, returns a zero size, which imageDimsOf treats as unknown.
PixelSize imagePixelsOf(std::string_view bytes) {
  if (bytes.size() < 12) return {};
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) {
    if (bytes.size() < 24) return {};
    return {clampedInt(bigEndian32(bytes, 16)), clampedInt(bigEndian32(bytes, 20))};
  }
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
    return {clampedInt(littleEndian16(bytes, 6)), clampedInt(littleEndian16(bytes, 8))};
  }
  if (static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8) return jpegSize(bytes);
  return {};
}

PixelSize imagePixels(const std::filesystem::path& path) {
  auto bytes = readWhole(path);
  return bytes ? imagePixelsOf(*bytes) : PixelSize{};
}

PointSize imageDimsOf(PixelSize pixels, int scalePercent) {
  double width = scalePercent * kA4WidthPoints / 100.0;
  double height = pixels.width < 1 || pixels.height < 1
                      ? 0.6 * width
                      : width * static_cast<double>(pixels.height) / static_cast<double>(pixels.width);
  return {width, height};
}

// Same as imageDimsOf but from a file; an unreadable file gets the 0.6 fallback height.
PointSize imageDimsPT(const std::filesystem::path& path, int scalePercent) {
  return imageDimsOf(imagePixels(path), scalePercent);
}

// Returns the extension lower-cased with its dot: "logo.PNG" gives ".png". A name without a dot,
// or whose last dot lies in a folder name such as "v1.2/logo", also gives ".png".
std::string mediaExt(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return ".png";
  return core::lowerText(name.substr(dot));
}

}  // namespace corvalith::batch
