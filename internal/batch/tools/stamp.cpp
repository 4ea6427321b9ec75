/*
 * Runs the header/footer tool and the watermark tool over a list of files. Each entry point checks
 * its parameters and the output choice, then expands the paths. It sends every regular file, by
 * its lower-cased extension, either to the PDF stamper or to rewriteDOCX, and records skips and
 * per-file failures in one report. One InPlaceWriter per call takes every write and is finished
 * once after the loop. stampOutPath chooses each output location: it creates the destination
 * folder and asks uniqueName for a free name when the target is not the input itself.
 */
#include "internal/batch/tools/stamp.h"
#include "internal/batch/in_place.h"
#include "internal/batch/tool_context.h"

#include "internal/batch/routines.h"
#include "internal/batch/tools/stamp_docx.h"
#include "internal/batch/tools/stamp_pdf.h"
#include "internal/bridge/decode.h"
#include "internal/core/unique_name.h"
#include "internal/core/utf8.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

// The extension from the last dot after the last slash of either kind, lower-cased.
std::string extensionOf(std::string_view path) {
  // A dot before the last slash belongs to a folder, so "dir.v2/readme" has no extension; the dot
  // itself is kept, so "Report.DOCX" gives ".docx" to match the comparisons below.
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return core::lowerText(path.substr(dot));
}

// Skip reason shared by both tools for any file whose extension is neither of the two handled
// types.
constexpr const char* kNotStampable = "not a .docx or .pdf";

}  // namespace

core::Result<fs::path> stampOutPath(const std::string& input, bool inPlace, const std::string& outDir) {
  fs::path path(input);
  // In place, the input path itself is the target and no folder is created.
  if (inPlace) return path;
  // An input given as a bare file name has an empty parent, so no folder is created and the target
  // stays a relative name.
  fs::path folder = outDir.empty() ? path.parent_path() : fs::path(outDir);
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    // A folder that cannot be created ends this file with a system error naming it, before
    // anything is written.
    if (error) return std::unexpected(core::systemError("mkdir", folder, error));
  }
  fs::path target = folder / path.filename();
  // Paths compare by their text, so when outDir is empty, or names the input's folder exactly as
  // written, the input path comes back without a numbered name.
  if (target == path) return target;
  // An earlier run's output (a header, then a watermark into the same folder) is the user's
  // file now: the new one takes the next numbered name, as the other tools' outputs do.
  auto free = core::uniqueName(target, 2);
  // Numbering starts at 2; when uniqueName finds no free name, this file fails with this message.
  if (!free) return core::fail("no free name for " + target.string());
  return *free;
}

core::Result<core::Report> applyHeaderFooter(const ToolContext& context, const HeaderFooterParams& params) {
  // Having nothing to stamp fails the whole call before any path is expanded.
  if (params.header.empty() && params.footer.empty() && !params.page_numbers) {
    return core::fail("enter header or footer text, or enable page numbers");
  }
  // The output choice is checked once, so an invalid choice fails the batch before any file is
  // touched.
  if (auto chosen = checkOutputChoice(params.in_place, params.out_dir); !chosen) return std::unexpected(chosen.error());
  auto files = expandPaths(params.paths, false, Listing::Files);
  if (!files) return std::unexpected(files.error());
  InPlaceWriter output(context.dataDir, "header", params.in_place);
  core::Report report;
  report.tool = "header";
  for (const auto& file : *files) {
    if (skipUnlessRegular(file, report)) continue;
    std::string extension = extensionOf(file);
    core::Status status;
    if (extension == ".pdf") {
      status = applyHeaderFooterPDF(output, file, report, params);
    } else if (extension == ".docx") {
      // No watermark is passed, so the Word rewrite adds only a header, a footer and page numbers.
      status = rewriteDOCX(output, file, report, nullptr, params);
    } else {
      report.addSkipped(file, kNotStampable);
      continue;
    }
    // A failure is recorded against its file and the loop goes on, so one bad file does not stop
    // the batch.
    if (!status) report.addFailed(file, status.error().message);
  }
  output.finish(report);
  return report;
}

core::Result<core::Report> applyWatermark(const ToolContext& context, const WatermarkParams& input) {
  // The local copy lets the text be trimmed and the colour defaulted without changing the caller's
  // parameters.
  WatermarkParams params = input;
  // Only "image", in any case, selects an image watermark; every other value, empty included,
  // means a text watermark.
  bool image = core::asciiLower(params.type) == "image";
  if (image) {
    if (core::trimSpace(params.image_path).empty()) return core::fail("choose a watermark image");
    std::error_code error;
    // Only whether the image path can be stat'ed matters; the returned status is discarded.
    [[maybe_unused]] auto examined = fs::status(params.image_path, error);
    if (error) {
      return core::fail("cannot read watermark image: " + core::systemError("stat", params.image_path, error).message);
    }
  } else {
    params.text = core::trimSpace(params.text);
    if (params.text.empty()) return core::fail("enter watermark text");
  }
  if (params.color.empty()) params.color = "BFC7CE";
  if (auto chosen = checkOutputChoice(params.in_place, params.out_dir); !chosen) return std::unexpected(chosen.error());
  auto files = expandPaths(params.paths, false, Listing::Files);
  if (!files) return std::unexpected(files.error());
  InPlaceWriter output(context.dataDir, "watermark", params.in_place);
  core::Report report;
  report.tool = "watermark";
  for (const auto& file : *files) {
    if (skipUnlessRegular(file, report)) continue;
    // The placement carries only this file and the output choice. Its header, footer and
    // page-number fields stay empty, so the Word rewrite adds a header for the watermark and no
    // footer.
    HeaderFooterParams placement;
    placement.paths = {file};
    placement.in_place = params.in_place;
    placement.out_dir = params.out_dir;
    std::string extension = extensionOf(file);
    core::Status status;
    if (extension == ".pdf") {
      // Image watermarks go only to Word files; a PDF with one is skipped, not failed.
      if (image) {
        report.addSkipped(file, "image watermarks are not supported for PDF");
        continue;
      }
      status = applyWatermarkPDF(output, file, params, report, placement);
    } else if (extension == ".docx") {
      status = rewriteDOCX(output, file, report, &params, placement);
    } else {
      report.addSkipped(file, kNotStampable);
      continue;
    }
    if (!status) report.addFailed(file, status.error().message);
  }
  output.finish(report);
  return report;
}

}  // namespace corvalith::batch
