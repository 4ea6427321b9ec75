/*
 * Turns header, footer, page-number and watermark settings into text stamps for a PDF and hands
 * them to the formats layer for drawing. applyHeaderFooterPDF reads the page count and builds one
 * stamp list per page with headerFooterStamps. applyWatermarkPDF builds a single centred stamp.
 * Both check every text against the standard-font encoding before any drawing is asked for.
 * pdfFont, pdfAnchor and pdfColor map the form's loose strings onto fixed choices, falling back to
 * Helvetica, centre and the default colour. writeResult is the shared tail: it relabels library
 * errors, resolves the output path, writes through the InPlaceWriter and records the done entry
 * only after the write succeeded.
 */
#include "internal/batch/tools/stamp_pdf.h"

#include "internal/batch/routines.h"
#include "internal/batch/tools/word_markup.h"
#include "internal/core/utf8.h"

namespace corvalith::batch {

namespace {

using formats::StampAnchor;
using formats::TextStamp;

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search restarts just past the inserted text, so a replacement that contains the pattern
  // itself (say "{page}" into "{page}{page}") is not scanned again.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

// Texts the standard fonts cannot show fail here, before the library is asked: such a
// message must not be mistaken for the library's (see friendlyPDFErr).
core::Status checkDrawable(const std::vector<TextStamp>& stamps) {
  // The first stamp whose text has no WinAnsi encoding stops the check, and its encoding error is
  // returned unchanged; an empty list passes.
  for (const auto& stamp : stamps) {
    if (auto encoded = formats::encodeWinAnsi(stamp.text); !encoded) return std::unexpected(encoded.error());
  }
  return {};
}

core::Status writeResult(InPlaceWriter& output, const std::string& path, core::Report& report,
                         const HeaderFooterParams& placement, const core::Result<std::string>& bytes) {
  // A failed stamping call arrives here as an error value, and encryption or password failures are
  // relabelled before they reach the report.
  if (!bytes) return std::unexpected(friendlyPDFErr(bytes.error()));
  auto target = pdfOutPath(path, placement);
  if (!target) return std::unexpected(target.error());
  // The done entry is added only once the write succeeded, so a failed write leaves the report
  // untouched.
  if (auto status = output.write(path, target->string(), *bytes); !status) return status;
  report.addDone(path, target->string());
  return {};
}

bool atBottom(StampAnchor anchor) {
  return anchor == StampAnchor::BottomLeft || anchor == StampAnchor::BottomCenter || anchor == StampAnchor::BottomRight;
}

// Lines that share an anchor are stacked one line apart in the order given (the footer
// above the page number, as the Word side writes its paragraphs), instead of being drawn
// over each other. The line next to the edge keeps its place.
void stackSharedAnchors(std::vector<TextStamp>& stamps) {
  // Bottom lines move up (positive offsetY) and top lines move down (negative), each by the
  // spacing of the same-anchor lines between it and its edge. For example, a 10-point footer
  // followed by a 10-point page number, both BottomCenter, start at offsetY 8. The footer gains 10
  // × 1.25 = 12.5 and ends at 20.5, while the number, with no later partner, stays at 8.
  for (size_t i = 0; i < stamps.size(); ++i) {
    bool bottom = atBottom(stamps[i].anchor);
    double shift = 0;
    if (bottom) {
      // Below this line: every later line of the same anchor.
      for (size_t j = i + 1; j < stamps.size(); ++j) {
        // The step uses the size of the line stepped over, not the moved one, so a 20-point number
        // below an 8-point footer lifts the footer 25 points.
        if (stamps[j].anchor == stamps[i].anchor) shift += stamps[j].size * kPdfLineSpacing;
      }
      stamps[i].offsetY += shift;
    } else {
      // Above this line: every earlier line of the same anchor.
      for (size_t j = 0; j < i; ++j) {
        if (stamps[j].anchor == stamps[i].anchor) shift += stamps[j].size * kPdfLineSpacing;
      }
      stamps[i].offsetY -= shift;
    }
  }
}

}  // namespace

formats::StandardFont pdfFont(std::string_view name) {
  // The match is exact on the trimmed, lower-cased name, so "Times-Roman" or any unlisted font
  // falls through to Helvetica.
  std::string value = core::lowerText(core::trimSpace(name));
  if (value == "times" || value == "times new roman") return formats::StandardFont::TimesRoman;
  if (value == "courier" || value == "courier new" || value == "consolas") return formats::StandardFont::Courier;
  return formats::StandardFont::Helvetica;
}

StampAnchor pdfAnchor(std::string_view align, PageEdge edge) {
  // Only "left" and "right" pick a side; "center", "both", "justify", an empty string or anything
  // else centres the line on the given edge.
  std::string value = core::lowerText(core::trimSpace(align));
  bool top = edge == PageEdge::Top;
  if (value == "left") return top ? StampAnchor::TopLeft : StampAnchor::BottomLeft;
  if (value == "right") return top ? StampAnchor::TopRight : StampAnchor::BottomRight;
  return top ? StampAnchor::TopCenter : StampAnchor::BottomCenter;
}

formats::Rgb pdfColor(std::string_view colour) {
  std::string digits = normColor(colour);
  // An empty result from normColor (as for "green", "" or "#80" in the tests) returns the default
  // colour before stoul is reached.
  if (digits.empty()) return {};
  // The digits are read as one hexadecimal number and split into bytes, top byte red: "BFC7CE"
  // gives 191/255, 199/255 and 206/255.
  unsigned long value = std::stoul(digits, nullptr, 16);
  return {static_cast<double>((value >> 16) & 0xFF) / 255.0, static_cast<double>((value >> 8) & 0xFF) / 255.0,
          static_cast<double>(value & 0xFF) / 255.0};
}

core::Result<std::filesystem::path> pdfOutPath(const std::string& path, const HeaderFooterParams& params) {
  return stampOutPath(path, params.in_place, params.out_dir);
}

std::string renderPageNumber(int page, int count, const HeaderFooterParams& params) {
  // Starts below 2 (0, 1 or negative) all count from 1. With start 10, page 1 reads 10 and page 4
  // reads 13, while {pages} stays the real count, giving "13 of 4".
  long long first = params.page_number_start >= 2 ? params.page_number_start : 1;
  std::string text = pageNumberTemplate(params);
  replaceAll(text, "{page}", std::to_string(page + first - 1));
  replaceAll(text, "{pages}", std::to_string(count));
  return text;
}

core::Error friendlyPDFErr(const core::Error& error) {
  std::string lower = core::lowerText(error.message);
  // Only the message text is searched, in lower case, so "file is Encrypted" or "invalid password"
  // get the prefix while other failures keep the library's wording.
  if (lower.find("encrypt") != std::string::npos || lower.find("password") != std::string::npos) {
    return core::Error{"PDF is password-protected: " + error.message};
  }
  return error;
}

std::vector<std::vector<TextStamp>> headerFooterStamps(int count, const HeaderFooterParams& params) {
  // Sizes of zero or below become 10 points; font and colour go through the same fallbacks as the
  // watermark.
  auto line = [](const std::string& text, std::string_view font, int size, std::string_view colour, StampAnchor anchor,
                 double offsetY) {
    TextStamp stamp;
    stamp.text = text;
    stamp.font = pdfFont(font);
    stamp.size = size > 0 ? size : 10;
    stamp.colour = pdfColor(colour);
    stamp.anchor = anchor;
    stamp.offsetY = offsetY;
    return stamp;
  };
  std::vector<std::vector<TextStamp>> pages;
  // Pages are numbered from 1, as renderPageNumber expects; the result holds exactly count lists
  // in page order, each empty when no line is set.
  for (int page = 1; page <= count; ++page) {
    std::vector<TextStamp> stamps;
    if (!params.header.empty()) {
      stamps.push_back(line(params.header, params.header_font, params.header_size, params.header_color,
                            pdfAnchor(params.header_align, PageEdge::Top), -kPdfEdgeOffset));
    }
    // The footer is pushed before the page number so that, when both share a bottom anchor,
    // stackSharedAnchors lifts the footer and leaves the number at the edge.
    if (!params.footer.empty()) {
      stamps.push_back(line(params.footer, params.footer_font, params.footer_size, params.footer_color,
                            pdfAnchor(params.footer_align, PageEdge::Bottom), kPdfEdgeOffset));
    }
    if (params.page_numbers) {
      stamps.push_back(line(renderPageNumber(page, count, params), params.page_number_font, params.page_number_size,
                            params.page_number_color, pdfAnchor(params.page_number_position, PageEdge::Bottom),
                            kPdfEdgeOffset));
    }
    stackSharedAnchors(stamps);
    pages.push_back(std::move(stamps));
  }
  return pages;
}

TextStamp watermarkStamp(const WatermarkParams& watermark) {
  TextStamp stamp;
  stamp.text = watermark.text;
  stamp.font = pdfFont(watermark.font_family);
  stamp.size = watermark.font_size > 0 ? watermark.font_size : 48;
  stamp.colour = pdfColor(watermark.color);
  // opacity is a percentage: 70 becomes 0.7, while 0, negatives and anything over 100 fall back to
  // fully opaque.
  double opacity = watermark.opacity / 100.0;
  stamp.opacity = opacity > 0 && opacity <= 1 ? opacity : 1;
  stamp.anchor = StampAnchor::Center;
  stamp.layer = formats::StampLayer::Beneath;
  // Any value above the kAutomaticRotation marker is an explicit angle and wins over the layout.
  if (watermark.rotation > kAutomaticRotation) {
    // Degrees clockwise, as Word turns its watermark shape, so one value turns the
    // watermark the same way in both kinds of document.
    stamp.rotation = {formats::StampRotation::Kind::Angle, -static_cast<double>(watermark.rotation)};
  } else if (core::asciiLower(watermark.layout) != "horizontal") {
    stamp.rotation = {formats::StampRotation::Kind::Diagonal, 0};
  }
  return stamp;
}

core::Status applyHeaderFooterPDF(InPlaceWriter& output, const std::string& path, core::Report& report,
                                  const HeaderFooterParams& params) {
  auto count = formats::pdfPageCount(path);
  if (!count) return std::unexpected(friendlyPDFErr(count.error()));
  // A file with no pages is refused before any stamp is built.
  if (*count == 0) return core::fail("PDF has no pages");
  auto pages = headerFooterStamps(*count, params);
  // Every page is checked before stampPdfPages is called, so one undrawable text stops the run
  // before anything is drawn or written.
  for (const auto& stamps : pages) {
    if (auto status = checkDrawable(stamps); !status) return status;
  }
  return writeResult(output, path, report, params, formats::stampPdfPages(path, pages));
}

core::Status applyWatermarkPDF(InPlaceWriter& output, const std::string& path, const WatermarkParams& watermark,
                               core::Report& report, const HeaderFooterParams& placement) {
  TextStamp stamp = watermarkStamp(watermark);
  if (auto status = checkDrawable({stamp}); !status) return status;
  return writeResult(output, path, report, placement, formats::stampPdfEveryPage(path, stamp));
}

}  // namespace corvalith::batch
