#include "internal/batch/tools/excel_replace.h"
#include "internal/batch/in_place.h"
#include "internal/batch/tool_context.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "internal/batch/output_claims.h"
#include "internal/batch/routines.h"
#include "internal/batch/tools/replace_text.h"
#include "internal/bridge/decode.h"
#include "internal/core/matcher.h"
#include "internal/core/unique_name.h"
#include "internal/core/utf8.h"
#include "internal/formats/xlsx.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

std::vector<size_t> sheetsInScope(std::string_view scope, const std::vector<std::string>& names, int active) {
  const std::string trimmed = core::trimSpace(scope);
  const std::string keyword = core::lowerText(trimmed);
  std::vector<size_t> all(names.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  if (keyword == "first" || keyword == "active") {
    if (names.empty()) return {};
    return {active >= 0 && static_cast<size_t>(active) < names.size() ? static_cast<size_t>(active) : 0};
  }
  if (!core::asciiLower(std::string_view(trimmed).substr(0, 5)).starts_with("name:")) return all;

  std::vector<size_t> chosen;
  std::string_view list = std::string_view(trimmed).substr(5);
  while (true) {
    size_t comma = list.find(',');
    std::string wanted = core::lowerText(core::trimSpace(list.substr(0, comma)));
    if (!wanted.empty()) {
      auto found = std::find_if(names.begin(), names.end(),
                                [&](const std::string& name) { return core::lowerText(name) == wanted; });
      if (found != names.end()) chosen.push_back(static_cast<size_t>(found - names.begin()));
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return chosen;
}

namespace {

constexpr std::string_view kNotXlsx = "not a .xlsx";
constexpr std::string_view kNoMatches = "no matches";

struct Settings {
  const ExcelReplaceParams& params;
  const core::Matcher* matcher;  // null: the pattern did not compile, so nothing matches
  OutputClaims& claims;
  InPlaceWriter& writer;
};

// Where a changed workbook goes: itself in place, else out_dir (or its own folder) under its
// own name. Two workbooks never end up in one file, and no workbook is written over another
// input: the later one takes the first free "name (n).xlsx".
core::Result<std::string> destination(const Settings& settings, const std::string& path) {
  return settings.claims.claimDestination(path, settings.params.in_place, settings.params.out_dir);
}

std::string formulaNote(size_t count) { return std::to_string(count) + " formula cell(s) left unchanged"; }

void replaceInWorkbook(const Settings& settings, const std::string& path, core::Report& report) {
  const ExcelReplaceParams& params = settings.params;
  auto workbook = formats::Workbook::open(path);
  if (!workbook) return report.addFailed(path, workbook.error().message);

  int total = 0;
  // Formula cells whose result matched; a cell is counted once even when its sheet is
  // listed twice.
  std::set<std::pair<size_t, std::string>> formulaCells;
  for (size_t sheet : sheetsInScope(params.sheet_scope, workbook->sheetNames(), workbook->activeSheetIndex())) {
    auto rows = workbook->rows(sheet);
    if (!rows || !settings.matcher) continue;
    for (size_t r = 0; r < rows->size(); ++r) {
      for (size_t c = 0; c < (*rows)[r].size(); ++c) {
        auto name = formats::Workbook::cellName(static_cast<long>(c) + 1, static_cast<long>(r) + 1);
        if (!name) continue;
        auto text = workbook->cellText(sheet, *name);
        if (!text || text->empty()) continue;
        std::string changed = *text;
        int count = settings.matcher->replaceAll(changed, params.replace, params.use_regex);
        if (count == 0) continue;
        // A formula is the user's work; writing its shown result over it would lose it.
        if (auto formula = workbook->isFormulaCell(sheet, *name); !formula || *formula) {
          if (formula) formulaCells.emplace(sheet, *name);
          continue;
        }
        // Text shown through a format that adds to it ("Mr. "@, the padding of accounting
        // formats) is changed where it is held; written back as shown, the format would add
        // its part a second time. A match only in what the format adds changes nothing.
        if (auto held = workbook->heldText(sheet, *name); held && *held && **held != *text) {
          changed = std::move(**held);
          count = settings.matcher->replaceAll(changed, params.replace, params.use_regex);
          if (count == 0) continue;
        }
        formats::cutToCellLimit(changed);
        if (workbook->setCellText(sheet, *name, changed)) total += count;
      }
    }
  }

  if (total == 0) {
    workbook->close();
    if (formulaCells.empty()) return report.addSkipped(path, std::string(kNoMatches));
    return report.addSkipped(path, "no matches outside formulas; " + formulaNote(formulaCells.size()));
  }
  auto target = destination(settings, path);
  if (!target) return report.addFailed(path, target.error().message);
  auto bytes = workbook->packageBytes();
  workbook->close();
  if (!bytes) return report.addFailed(path, bytes.error().message);
  if (auto saved = settings.writer.write(path, *target, *bytes); !saved) {
    return report.addFailed(path, saved.error().message);
  }
  std::string note = std::to_string(total) + " replacement(s)";
  if (!formulaCells.empty()) note += "; " + formulaNote(formulaCells.size());
  report.addDone(path, *target, note);
}

}  // namespace

core::Result<core::Report> excelReplace(const ToolContext& context, const ExcelReplaceParams& params) {
  if (auto chosen = checkOutputChoice(params.in_place, params.out_dir); !chosen) return std::unexpected(chosen.error());
  // The text replace tool's start; a literal, case-sensitive find matches exactly where its
  // plain substring search does.
  auto start = startReplace(params.paths, params.recursive,
                            {params.find, params.use_regex, params.case_sensitive, params.whole_word});
  if (!start) return std::unexpected(start.error());
  auto& [files, matcher] = *start;
  OutputClaims claims(files);
  InPlaceWriter writer(context.dataDir, "excel", params.in_place);
  Settings settings{params, matcher ? &*matcher : nullptr, claims, writer};

  core::Report report;
  report.tool = "excel";
  for (const auto& path : files) {
    if (skipUnlessRegular(path, report)) continue;
    std::string extension = core::asciiLower(core::splitName(fs::path(path).filename().string()).extension);
    if (extension != ".xlsx") {
      report.addSkipped(path, std::string(kNotXlsx));
      continue;
    }
    replaceInWorkbook(settings, path, report);
  }
  writer.finish(report);
  return report;
}

}  // namespace corvalith::batch
