/*
 * Stamps text onto PDF pages with qpdf and returns the rewritten file as bytes. All stamp texts
 * are encoded to WinAnsi before the file is opened. stampDocument then opens the file, checks that
 * edits are allowed, and gives each page its stamps through stampPage. For each page, stampPage
 * measures the shown frame, registers font and opacity resources, and adds content streams before
 * or after the page's own content. Font dictionaries, opacity states and identical content streams
 * are made once per document in SharedObjects and reused by every page that needs them.
 */
#include "internal/formats/pdf_stamp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>

// Use qpdf's interfaces without its deprecated smart pointer.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

#include "internal/core/file_io.h"
#include "internal/core/hex.h"

namespace corvalith::formats {

namespace {

// Shortest fixed-point text with at most four decimals; content streams take no exponents.
std::string num(double value) {
  // Values this small would print as "0.0000" or "-0.0000", and the trimming below would leave
  // "-0". Returning "0" first avoids that.
  if (std::fabs(value) < 0.00005) return "0";
  char buffer[64];
  // Fixed notation with four decimals, then trailing zeros and a bare point are removed: 1.25
  // becomes "1.2500" then "1.25", and 12 becomes "12.0000" then "12".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  std::string text(buffer, result.ptr);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Writing the bytes as hex means no byte needs escaping inside the content stream.
std::string hexString(std::string_view bytes) { return "<" + core::hexEncode(bytes, core::HexDigits::Upper) + ">"; }

struct Box {
  double llx = 0, lly = 0, urx = 0, ury = 0;
  double width() const { return urx - llx; }
  double height() const { return ury - lly; }
};

// The box is normalised so that llx <= urx and lly <= ury. A box with zero or negative width or
// height counts as missing.
std::optional<Box> readBox(QPDFObjectHandle value) {
  if (!value.isRectangle()) return std::nullopt;
  auto rect = value.getArrayAsRectangle();
  Box box{std::min(rect.llx, rect.urx), std::min(rect.lly, rect.ury), std::max(rect.llx, rect.urx),
          std::max(rect.lly, rect.ury)};
  if (box.width() <= 0 || box.height() <= 0) return std::nullopt;
  return box;
}

// The shown page: its size as the reader shows it and the matrix from those upright
// coordinates (origin at the shown lower-left corner) to the page's own user space.
struct Frame {
  double width = 0, height = 0;
  std::array<double, 6> toUser{1, 0, 0, 1, 0, 0};
};

// The crop box is used only as far as it overlaps the media box, and an empty overlap falls back
// to the media box.
Frame pageFrame(QPDFPageObjectHelper& page) {
  // A page without a usable media box is shown as US Letter by readers.
  Box media = readBox(page.getMediaBox()).value_or(Box{0, 0, 612, 792});
  Box visible = media;
  if (auto crop = readBox(page.getCropBox())) {
    Box cut{std::max(crop->llx, media.llx), std::max(crop->lly, media.lly), std::min(crop->urx, media.urx),
            std::min(crop->ury, media.ury)};
    if (cut.width() > 0 && cut.height() > 0) visible = cut;
  }
  int rotate = 0;
  auto rotateValue = page.getAttribute("/Rotate", false);
  if (rotateValue.isInteger()) {
    long long value = rotateValue.getIntValue();
    // Negative values wrap into 0..359: -90 gives 270. A value that is not a multiple of 90 leaves
    // the page unrotated.
    if (value % 90 == 0) rotate = static_cast<int>(((value % 360) + 360) % 360);
  }
  double x0 = visible.llx, y0 = visible.lly, w = visible.width(), h = visible.height();
  Frame frame;
  switch (rotate) {
    case 90:  // shown turned clockwise: the left edge is on top
      // The shown width and height swap. With this matrix the shown origin (0, 0) maps to user
      // point (x0 + w, y0).
      frame = {h, w, {0, 1, -1, 0, x0 + w, y0}};
      break;
    case 180: frame = {w, h, {-1, 0, 0, -1, x0 + w, y0 + h}}; break;
    case 270: frame = {h, w, {0, -1, 1, 0, x0, y0 + h}}; break;
    default: frame = {w, h, {1, 0, 0, 1, x0, y0}};
  }
  return frame;
}

struct PreparedStamp {
  TextStamp stamp;
  std::string encoded;  // WinAnsi bytes
};

// Stops at the first text that cannot be encoded, before any PDF is opened.
core::Result<std::vector<PreparedStamp>> prepare(const std::vector<TextStamp>& stamps) {
  std::vector<PreparedStamp> out;
  for (const auto& stamp : stamps) {
    auto encoded = encodeWinAnsi(stamp.text);
    if (!encoded) return std::unexpected(encoded.error());
    out.push_back({stamp, std::move(*encoded)});
  }
  return out;
}

// Content operators drawing one stamp on a shown page of the frame's size.
std::string stampOperators(const PreparedStamp& prepared, const Frame& frame, const std::string& fontName,
                           const std::string& stateName) {
  const TextStamp& stamp = prepared.stamp;
  double width = textWidth(stamp.font, prepared.encoded, stamp.size);
  double ascent = fontAscender(stamp.font) * stamp.size / 1000.0;
  double descent = -fontDescender(stamp.font) * stamp.size / 1000.0;
  // The box runs from descender to ascender. Helvetica at 10 pt gives 7.18 + 2.07 = 9.25 pt.
  double boxHeight = ascent + descent;

  double left = 0, bottom = 0;
  switch (stamp.anchor) {
    case StampAnchor::TopLeft:
    case StampAnchor::MiddleLeft:
    case StampAnchor::BottomLeft: left = kStampSideMargin; break;
    case StampAnchor::TopRight:
    case StampAnchor::MiddleRight:
    // Right anchors put the text's right end one side margin in from the right edge.
    case StampAnchor::BottomRight: left = frame.width - kStampSideMargin - width; break;
    default: left = (frame.width - width) / 2;
  }
  switch (stamp.anchor) {
    case StampAnchor::TopLeft:
    case StampAnchor::TopCenter:
    case StampAnchor::TopRight: bottom = frame.height - boxHeight; break;
    case StampAnchor::BottomLeft:
    case StampAnchor::BottomCenter:
    case StampAnchor::BottomRight: bottom = 0; break;
    // Middle anchors centre the box vertically; the default case of the previous switch centres it
    // horizontally.
    default: bottom = (frame.height - boxHeight) / 2;
  }
  left += stamp.offsetX;
  bottom += stamp.offsetY;

  double angle = 0;
  if (stamp.rotation.kind == StampRotation::Kind::Angle) {
    angle = stamp.rotation.degrees * std::numbers::pi / 180.0;
  } else if (stamp.rotation.kind == StampRotation::Kind::Diagonal) {
    // The angle of the frame's diagonal from lower left to upper right: a 612 × 792 frame gives
    // about 52.3 degrees.
    angle = std::atan2(frame.height, frame.width);
  }
  double cosine = std::cos(angle), sine = std::sin(angle);
  // The baseline's start, turned with the box about the box's centre.
  double centreX = left + width / 2, centreY = bottom + boxHeight / 2;
  // Relative to the box centre, the baseline starts at the left edge and sits `descent` above the
  // box's bottom.
  double localX = -width / 2, localY = -boxHeight / 2 + descent;
  double originX = centreX + cosine * localX - sine * localY;
  double originY = centreY + sine * localX + cosine * localY;

  const auto& m = frame.toUser;
  std::string colour = num(stamp.colour.red) + " " + num(stamp.colour.green) + " " + num(stamp.colour.blue);
  std::string out = "q\n";
  // The frame matrix comes first, so every position below is in upright shown coordinates whatever
  // the page's rotation.
  out += num(m[0]) + " " + num(m[1]) + " " + num(m[2]) + " " + num(m[3]) + " " + num(m[4]) + " " + num(m[5]) + " cm\n";
  if (!stateName.empty()) out += stateName + " gs\n";
  // Both fill and stroke colours are set; render mode 0 below fills the glyphs.
  out += colour + " rg\n" + colour + " RG\n";
  out += "BT\n0 Tr\n" + fontName + " " + num(stamp.size) + " Tf\n";
  // The text matrix rotates by the angle and places the rotated baseline origin.
  out += num(cosine) + " " + num(sine) + " " + num(-sine) + " " + num(cosine) + " " + num(originX) + " " +
         num(originY) + " Tm\n";
  out += hexString(prepared.encoded) + " Tj\nET\nQ\n";
  return out;
}

// Objects made once per document and shared by its pages: fonts, opacity states, and
// content streams that come out the same on several pages.
struct SharedObjects {
  // One instance lives for one stampDocument call, and every object it creates belongs to that
  // document.
  QPDF& document;
  std::map<StandardFont, QPDFObjectHandle> fonts;
  std::map<double, QPDFObjectHandle> states;
  std::map<std::string, QPDFObjectHandle> streams;

  // Keyed by exact content: the same operators on several pages give one stream object, and the
  // shared "q\n" wrapper is made only once.
  QPDFObjectHandle stream(const std::string& content) {
    auto& object = streams[content];
    if (!object.isInitialized()) object = document.newStream(content);
    return object;
  }
};

// Resources of one page that this run may add to without touching other pages.
class PageResources {
 public:
  // Resources are taken from the page, or a new dictionary is put on the page. The names already
  // in use are recorded so that added names cannot clash with them.
  PageResources(QPDFPageObjectHelper& page, SharedObjects& shared) : shared_(shared) {
    resources_ = page.getAttribute("/Resources", true);
    if (!resources_.isDictionary()) {
      resources_ = QPDFObjectHandle::newDictionary();
      page.getObjectHandle().replaceKey("/Resources", resources_);
    }
    names_ = resources_.getResourceNames();
  }

  // A font's resource name is registered once per page, while the font dictionary is made once per
  // document.
  std::string font(StandardFont font) {
    if (auto it = fontNames_.find(font); it != fontNames_.end()) return it->second;
    auto& object = shared_.fonts[font];
    if (!object.isInitialized()) {
      auto dictionary = QPDFObjectHandle::newDictionary();
      dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
      dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
      dictionary.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + std::string(standardFontName(font))));
      dictionary.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
      object = shared_.document.makeIndirectObject(dictionary);
    }
    std::string name = add("/Font", "/CvFont", object);
    fontNames_[font] = name;
    return name;
  }

  std::string opacity(double value) {
    // Full opacity needs no graphics state; the empty name tells stampOperators to leave out the
    // gs operator.
    if (value >= 1) return {};
    // Keyed by the exact double value after clamping.
    if (auto it = stateNames_.find(value); it != stateNames_.end()) return it->second;
    auto& state = shared_.states[value];
    if (!state.isInitialized()) {
      auto dictionary = QPDFObjectHandle::newDictionary();
      dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
      dictionary.replaceKey("/ca", QPDFObjectHandle::newReal(value, 4));
      dictionary.replaceKey("/CA", QPDFObjectHandle::newReal(value, 4));
      state = shared_.document.makeIndirectObject(dictionary);
    }
    std::string name = add("/ExtGState", "/CvState", state);
    stateNames_[value] = name;
    return name;
  }

 private:
  std::string add(const std::string& category, const std::string& prefix, QPDFObjectHandle object) {
    auto group = resources_.getKey(category);
    if (!group.isDictionary()) {
      group = QPDFObjectHandle::newDictionary();
    } else if (group.isIndirect()) {
      // A group object that other pages also refer to is copied before the change, so their
      // resources stay as they were.
      group = group.shallowCopy();  // shared with other pages: change only this page's copy
    }
    resources_.replaceKey(category, group);
    int suffix = 1;
    // The new name starts with the prefix and differs from every name in names_. It is added to
    // names_ so that the next call on this page picks a different one.
    std::string name = resources_.getUniqueResourceName(prefix, suffix, &names_);
    names_.insert(name);
    group.replaceKey(name, object);
    return name;
  }

  SharedObjects& shared_;
  QPDFObjectHandle resources_;
  std::set<std::string> names_;
  std::map<StandardFont, std::string> fontNames_;
  std::map<double, std::string> stateNames_;
};

// The page ends up as: beneath stamps, q, the original content, Q, top stamps. Each stamp has its
// own q/Q inside its operators.
core::Status stampPage(QPDFPageObjectHelper& page, const std::vector<PreparedStamp>& stamps, SharedObjects& shared) {
  if (stamps.empty()) return {};
  Frame frame = pageFrame(page);
  PageResources resources(page, shared);
  std::string onTop, beneath;
  for (const auto& prepared : stamps) {
    std::string fontName = resources.font(prepared.stamp.font);
    // Opacity is clamped to 0..1 first, so values above 1 draw fully opaque.
    std::string stateName = resources.opacity(std::clamp(prepared.stamp.opacity, 0.0, 1.0));
    std::string operators = stampOperators(prepared, frame, fontName, stateName);
    (prepared.stamp.layer == StampLayer::Beneath ? beneath : onTop) += operators;
  }
  if (!onTop.empty()) {
    // The page's own content may leave its graphics state changed; fence it in.
    page.addPageContents(shared.stream("q\n"), true);
    page.addPageContents(shared.stream("\nQ\n" + onTop), false);
  }
  if (!beneath.empty()) page.addPageContents(shared.stream(beneath), true);
  return {};
}

// The library's own words without the file's path (the caller knows the file), so that
// a folder name cannot change what the message seems to say.
core::Error libraryError(const std::exception& error) {
  // Keeps only qpdf's message detail, which carries no path; system read errors are prefixed so
  // that the file is named as the cause.
  if (auto* pdf = dynamic_cast<const QPDFExc*>(&error); pdf && !pdf->getMessageDetail().empty()) {
    // A failed read says only how much it wanted; say that it was the file that failed.
    if (pdf->getErrorCode() == qpdf_e_system) return core::Error{"cannot read the file: " + pdf->getMessageDetail()};
    return core::Error{pdf->getMessageDetail()};
  }
  // OS-level errors are described from their errno through the system category.
  if (auto* system = dynamic_cast<const QPDFSystemError*>(&error)) {
    return core::Error{"cannot read the file: " +
                       core::reasonText(std::error_code(system->getErrno(), std::system_category()))};
  }
  return core::Error{error.what()};
}

// processFile reads through the project's stream rather than the path, so the name serves only for
// messages.
core::Status openDocument(QPDF& document, const std::filesystem::path& path) {
  document.setSuppressWarnings(true);
  // Read through the file layer, so that a failing disk reaches the stamp as an error.
  auto stream = core::openReadingStream(path);
  if (!stream) return std::unexpected(stream.error());
  document.processFile(path.c_str(), *stream, true);
  // An encrypted file whose permissions forbid this kind of change is refused before any stamping.
  if (document.isEncrypted() && !document.allowModifyOther()) {
    return core::fail("the document's permissions allow changes only with its owner password");
  }
  return {};
}

// The whole document is written into memory; the caller decides where the bytes go.
std::string serialise(QPDF& document) {
  std::string out;
  Pl_String sink("pdf output", nullptr, out);
  QPDFWriter writer(document);
  writer.setOutputPipeline(&sink);
  writer.write();
  return out;
}

// stampsFor(index, pageCount) supplies each page's stamps or an error. The first error stops the
// run, and nothing is written.
template <class PageStamps>
core::Result<std::string> stampDocument(const std::filesystem::path& input, PageStamps stampsFor) {
  try {
    QPDF document;
    if (auto status = openDocument(document, input); !status) return std::unexpected(status.error());
    auto pages = QPDFPageDocumentHelper(document).getAllPages();
    if (pages.empty()) return core::fail("PDF has no pages");
    SharedObjects shared{document, {}, {}, {}};
    for (size_t i = 0; i < pages.size(); ++i) {
      auto stamps = stampsFor(i, pages.size());
      if (!stamps) return std::unexpected(stamps.error());
      if (auto status = stampPage(pages[i], *stamps, shared); !status) return std::unexpected(status.error());
    }
    return serialise(document);
  } catch (const std::exception& error) {
    return std::unexpected(libraryError(error));
  }
}

}  // namespace

// Opens the file the same way as openDocument but skips the permission check, since it only counts
// pages.
core::Result<int> pdfPageCount(const std::filesystem::path& path) {
  try {
    QPDF document;
    document.setSuppressWarnings(true);
    auto stream = core::openReadingStream(path);
    if (!stream) return std::unexpected(stream.error());
    document.processFile(path.c_str(), *stream, true);
    return static_cast<int>(QPDFPageDocumentHelper(document).getAllPages().size());
  } catch (const std::exception& error) {
    return std::unexpected(libraryError(error));
  }
}

// Every page's texts are encoded before the file is read, so an unencodable text fails without
// opening the PDF.
core::Result<std::string> stampPdfPages(const std::filesystem::path& input,
                                        const std::vector<std::vector<TextStamp>>& pages) {
  std::vector<std::vector<PreparedStamp>> prepared;
  for (const auto& stamps : pages) {
    auto page = prepare(stamps);
    if (!page) return std::unexpected(page.error());
    prepared.push_back(std::move(*page));
  }
  return stampDocument(input, [&](size_t index, size_t count) -> core::Result<std::vector<PreparedStamp>> {
    // The check runs on the first page, so a count mismatch fails before any page is stamped.
    if (count != prepared.size()) {
      return core::fail("PDF has " + std::to_string(count) + " pages, not " + std::to_string(prepared.size()));
    }
    return prepared[index];
  });
}

// The same prepared stamp goes to every page. Pages with equal frames get identical operators and
// so share one content stream.
core::Result<std::string> stampPdfEveryPage(const std::filesystem::path& input, const TextStamp& stamp) {
  auto prepared = prepare({stamp});
  if (!prepared) return std::unexpected(prepared.error());
  return stampDocument(input, [&](size_t, size_t) -> core::Result<std::vector<PreparedStamp>> { return *prepared; });
}

}  // namespace corvalith::formats
