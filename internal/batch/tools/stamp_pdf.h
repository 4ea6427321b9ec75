// The PDF side of the stamping tools: what to draw on each page (texts, standard fonts,
// sizes, colours, anchors, offsets, opacity, rotation) for a header, a footer and page
// numbers, or for a text watermark; the drawing itself is formats/pdf_stamp.
// Thread-safety: pure functions apart from reading and writing the one file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "internal/batch/in_place.h"
#include "internal/batch/tools/stamp.h"
#include "internal/core/error.h"
#include "internal/core/report.h"
#include "internal/formats/pdf_stamp.h"

namespace corvalith::batch {

// Header lines keep this far inside the top edge; footer and page-number lines this far
// above the bottom edge.
inline constexpr double kPdfEdgeOffset = 8;
// The distance between stacked lines at one anchor, in multiples of the size of the line
// that is stepped over.
inline constexpr double kPdfLineSpacing = 1.25;

// On success these add the `done` entry themselves; the stamped file is written through
// `output`, which journals a rewrite in place.
core::Status applyHeaderFooterPDF(InPlaceWriter& output, const std::string& path, core::Report& report,
                                  const HeaderFooterParams& params);
core::Status applyWatermarkPDF(InPlaceWriter& output, const std::string& path, const WatermarkParams& watermark,
                               core::Report& report, const HeaderFooterParams& placement);

enum class PageEdge { Top, Bottom };

formats::StandardFont pdfFont(std::string_view name);
formats::StampAnchor pdfAnchor(std::string_view align, PageEdge edge);
formats::Rgb pdfColor(std::string_view colour);
core::Result<std::filesystem::path> pdfOutPath(const std::string& path, const HeaderFooterParams& params);
std::string renderPageNumber(int page, int count, const HeaderFooterParams& params);
core::Error friendlyPDFErr(const core::Error& error);

// The stamp lists of every page, and the watermark stamp.
std::vector<std::vector<formats::TextStamp>> headerFooterStamps(int count, const HeaderFooterParams& params);
formats::TextStamp watermarkStamp(const WatermarkParams& watermark);

}  // namespace corvalith::batch
