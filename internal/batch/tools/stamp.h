// The two stamping tools: header, footer and page numbers, and a text or image watermark,
// on Word (.docx) and PDF documents. Each file is dispatched by its extension to the Word
// rewrite (stamp_docx) or the PDF stamping (stamp_pdf); other files are skipped. Nothing
// is recorded for undo.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/report.h"

namespace corvalith::batch {

struct ToolContext;

struct HeaderFooterParams {
  std::vector<std::string> paths;
  std::string header;
  std::string footer;
  std::string header_align;
  std::string footer_align;
  std::string header_font;
  int header_size = 0;
  std::string header_color;
  std::string footer_font;
  int footer_size = 0;
  std::string footer_color;
  bool page_numbers = false;
  std::string page_number_format;
  std::string page_number_template;
  std::string page_number_font;
  int page_number_size = 0;
  std::string page_number_position;
  int page_number_start = 0;
  bool page_number_bold = false;
  std::string page_number_color;
  bool in_place = false;
  std::string out_dir;
};

struct WatermarkParams {
  std::vector<std::string> paths;
  std::string type;
  std::string text;
  std::string color;
  int font_size = 0;
  std::string font_family;
  bool bold = false;
  std::string layout;
  std::string position;
  int opacity = 0;
  int rotation = 0;
  std::string image_path;
  int image_scale = 0;
  bool in_place = false;
  std::string out_dir;
};

constexpr auto fieldsOf(std::type_identity<HeaderFooterParams>) {
  using R = HeaderFooterParams;
  return core::describe<R>(
      "HeaderFooterParams", core::field("paths", &R::paths), core::field("header", &R::header),
      core::field("footer", &R::footer), core::field("header_align", &R::header_align),
      core::field("footer_align", &R::footer_align), core::field("header_font", &R::header_font),
      core::field("header_size", &R::header_size), core::field("header_color", &R::header_color),
      core::field("footer_font", &R::footer_font), core::field("footer_size", &R::footer_size),
      core::field("footer_color", &R::footer_color), core::field("page_numbers", &R::page_numbers),
      core::field("page_number_format", &R::page_number_format),
      core::field("page_number_template", &R::page_number_template),
      core::field("page_number_font", &R::page_number_font), core::field("page_number_size", &R::page_number_size),
      core::field("page_number_position", &R::page_number_position),
      core::field("page_number_start", &R::page_number_start), core::field("page_number_bold", &R::page_number_bold),
      core::field("page_number_color", &R::page_number_color), core::field("in_place", &R::in_place),
      core::field("out_dir", &R::out_dir));
}
constexpr auto fieldsOf(std::type_identity<WatermarkParams>) {
  using R = WatermarkParams;
  return core::describe<R>(
      "WatermarkParams", core::field("paths", &R::paths), core::field("type", &R::type), core::field("text", &R::text),
      core::field("color", &R::color), core::field("font_size", &R::font_size),
      core::field("font_family", &R::font_family), core::field("bold", &R::bold), core::field("layout", &R::layout),
      core::field("position", &R::position), core::field("opacity", &R::opacity), core::field("rotation", &R::rotation),
      core::field("image_path", &R::image_path), core::field("image_scale", &R::image_scale),
      core::field("in_place", &R::in_place), core::field("out_dir", &R::out_dir));
}

// `rotation` at or below this value means automatic.
inline constexpr int kAutomaticRotation = -999;

// Both fail the whole call with kChooseOutput (in_place.h) when neither in_place nor out_dir
// is given; a stamp written over its input is journaled for undo.
core::Result<core::Report> applyHeaderFooter(const ToolContext& context, const HeaderFooterParams& params);
core::Result<core::Report> applyWatermark(const ToolContext& context, const WatermarkParams& params);

// Where a stamped document goes: the input itself with `in_place`, else `out_dir` (the
// input's own folder when empty) joined with the input's file name. The folder is created
// with its parents.
core::Result<std::filesystem::path> stampOutPath(const std::string& input, bool inPlace, const std::string& outDir);

}  // namespace corvalith::batch
