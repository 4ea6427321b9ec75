#include "internal/batch/tool_context.h"
#include "internal/batch/in_place.h"
#include "internal/batch/tools/stamp.h"

#include "internal/batch/routines.h"
#include "internal/batch/tools/stamp_docx.h"
#include "internal/batch/tools/stamp_pdf.h"
#include "internal/bridge/decode.h"
#include "internal/core/unique_name.h"
#include "internal/core/utf8.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

core::Status fromJson(const core::Json& value, HeaderFooterParams& out) {
  bridge::Fields fields(value);
  out.paths = fields.texts("paths");
  out.header = fields.text("header");
  out.footer = fields.text("footer");
  out.header_align = fields.text("header_align");
  out.footer_align = fields.text("footer_align");
  out.header_font = fields.text("header_font");
  out.header_size = fields.record<int>("header_size");
  out.header_color = fields.text("header_color");
  out.footer_font = fields.text("footer_font");
  out.footer_size = fields.record<int>("footer_size");
  out.footer_color = fields.text("footer_color");
  out.page_numbers = fields.boolean("page_numbers");
  out.page_number_format = fields.text("page_number_format");
  out.page_number_template = fields.text("page_number_template");
  out.page_number_font = fields.text("page_number_font");
  out.page_number_size = fields.record<int>("page_number_size");
  out.page_number_position = fields.text("page_number_position");
  out.page_number_start = fields.record<int>("page_number_start");
  out.page_number_bold = fields.boolean("page_number_bold");
  out.page_number_color = fields.text("page_number_color");
  out.in_place = fields.boolean("in_place");
  out.out_dir = fields.text("out_dir");
  return fields.status();
}

core::Json toJson(const HeaderFooterParams& params) {
  core::Json out = core::Json::object();
  out["paths"] = params.paths;
  out["header"] = params.header;
  out["footer"] = params.footer;
  out["header_align"] = params.header_align;
  out["footer_align"] = params.footer_align;
  out["header_font"] = params.header_font;
  out["header_size"] = params.header_size;
  out["header_color"] = params.header_color;
  out["footer_font"] = params.footer_font;
  out["footer_size"] = params.footer_size;
  out["footer_color"] = params.footer_color;
  out["page_numbers"] = params.page_numbers;
  out["page_number_format"] = params.page_number_format;
  out["page_number_template"] = params.page_number_template;
  out["page_number_font"] = params.page_number_font;
  out["page_number_size"] = params.page_number_size;
  out["page_number_position"] = params.page_number_position;
  out["page_number_start"] = params.page_number_start;
  out["page_number_bold"] = params.page_number_bold;
  out["page_number_color"] = params.page_number_color;
  out["in_place"] = params.in_place;
  out["out_dir"] = params.out_dir;
  return out;
}

core::Status fromJson(const core::Json& value, WatermarkParams& out) {
  bridge::Fields fields(value);
  out.paths = fields.texts("paths");
  out.type = fields.text("type");
  out.text = fields.text("text");
  out.color = fields.text("color");
  out.font_size = fields.record<int>("font_size");
  out.font_family = fields.text("font_family");
  out.bold = fields.boolean("bold");
  out.layout = fields.text("layout");
  out.position = fields.text("position");
  out.opacity = fields.record<int>("opacity");
  out.rotation = fields.record<int>("rotation");
  out.image_path = fields.text("image_path");
  out.image_scale = fields.record<int>("image_scale");
  out.in_place = fields.boolean("in_place");
  out.out_dir = fields.text("out_dir");
  return fields.status();
}

core::Json toJson(const WatermarkParams& params) {
  core::Json out = core::Json::object();
  out["paths"] = params.paths;
  out["type"] = params.type;
  out["text"] = params.text;
  out["color"] = params.color;
  out["font_size"] = params.font_size;
  out["font_family"] = params.font_family;
  out["bold"] = params.bold;
  out["layout"] = params.layout;
  out["position"] = params.position;
  out["opacity"] = params.opacity;
  out["rotation"] = params.rotation;
  out["image_path"] = params.image_path;
  out["image_scale"] = params.image_scale;
  out["in_place"] = params.in_place;
  out["out_dir"] = params.out_dir;
  return out;
}

namespace {

// The extension from the last dot after the last slash of either kind, lower-cased.
std::string extensionOf(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return core::lowerText(path.substr(dot));
}

constexpr const char* kNotStampable = "not a .docx or .pdf";

}  // namespace

core::Result<fs::path> stampOutPath(const std::string& input, bool inPlace, const std::string& outDir) {
  fs::path path(input);
  if (inPlace) return path;
  fs::path folder = outDir.empty() ? path.parent_path() : fs::path(outDir);
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(core::systemError("mkdir", folder, error));
  }
  fs::path target = folder / path.filename();
  if (target == path) return target;
  // An earlier run's output (a header, then a watermark into the same folder) is the user's
  // file now: the new one takes the next numbered name, as the other tools' outputs do.
  auto free = core::uniqueName(target, 2);
  if (!free) return core::fail("no free name for " + target.string());
  return *free;
}

core::Result<core::Report> applyHeaderFooter(const ToolContext& context, const HeaderFooterParams& params) {
  if (params.header.empty() && params.footer.empty() && !params.page_numbers) {
    return core::fail("enter header or footer text, or enable page numbers");
  }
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
      status = rewriteDOCX(output, file, report, nullptr, params);
    } else {
      report.addSkipped(file, kNotStampable);
      continue;
    }
    if (!status) report.addFailed(file, status.error().message);
  }
  output.finish(report);
  return report;
}

core::Result<core::Report> applyWatermark(const ToolContext& context, const WatermarkParams& input) {
  WatermarkParams params = input;
  bool image = core::asciiLower(params.type) == "image";
  if (image) {
    if (core::trimSpace(params.image_path).empty()) return core::fail("choose a watermark image");
    std::error_code error;
    [[maybe_unused]] auto examined = fs::status(params.image_path, error);
    if (error) {
      return core::fail("cannot read watermark image: " +
                        core::systemError("stat", params.image_path, error).message);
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
    HeaderFooterParams placement;
    placement.paths = {file};
    placement.in_place = params.in_place;
    placement.out_dir = params.out_dir;
    std::string extension = extensionOf(file);
    core::Status status;
    if (extension == ".pdf") {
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
