// The spreadsheet replace tool: a text or pattern replaced in the displayed text of the cells
// of many xlsx workbooks, in all sheets, the active one or those named. A changed cell is
// written back as text (a number shown as 1,234.50 becomes the text it shows, changed).
// Formula cells are searched but left as they are: their formulas are the user's work.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/report.h"

namespace corvalith::batch {

struct ToolContext;

struct ExcelReplaceParams {
  std::vector<std::string> paths;
  std::string find;
  std::string replace;
  bool use_regex = false;
  bool case_sensitive = false;
  bool whole_word = false;
  std::string sheet_scope;
  bool in_place = false;
  std::string out_dir;
  bool recursive = false;
};

constexpr auto fieldsOf(std::type_identity<ExcelReplaceParams>) {
  using R = ExcelReplaceParams;
  return core::describe<R>("ExcelReplaceParams", core::field("paths", &R::paths), core::field("find", &R::find),
                           core::field("replace", &R::replace), core::field("use_regex", &R::use_regex),
                           core::field("case_sensitive", &R::case_sensitive), core::field("whole_word", &R::whole_word),
                           core::field("sheet_scope", &R::sheet_scope), core::field("in_place", &R::in_place),
                           core::field("out_dir", &R::out_dir), core::field("recursive", &R::recursive));
}

// The sheets a scope chooses, as indexes into `names`, in the order they are processed:
// "" or "all" every sheet; "first" or "active" the active one (the first when `active` lies
// outside); "name:A, B" each listed name that matches a sheet without regard to case, in the
// listed order, repeats included; anything else every sheet.
std::vector<size_t> sheetsInScope(std::string_view scope, const std::vector<std::string>& names, int active);

// Fails the whole call with "empty search text", "invalid regular expression: ...", the
// path expansion error, or kChooseOutput (in_place.h) when neither in_place nor out_dir is
// given; every other problem is one workbook's entry in the report. A workbook changed in
// place is journaled for undo.
core::Result<core::Report> excelReplace(const ToolContext& context, const ExcelReplaceParams& params);

}  // namespace corvalith::batch
