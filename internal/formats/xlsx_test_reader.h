// Tests only: an independent reader for the workbooks the program writes. Python's openpyxl
// opens the workbook (it refuses shared-string indexes past the table and malformed parts)
// and reports every non-empty cell with its type and stored value. Header-only so the
// formats and batch tests can both use it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "internal/core/json.h"

namespace corvalith::testing {

struct OpenedWorkbook {
  bool ok = false;
  std::string output;  // everything the reader printed, for failure messages
  std::vector<std::string> sheets;
  int active = 0;
  // "Sheet!B3" → {type, value}: openpyxl's data type ("s" text, "n" number, "f" formula,
  // "b" boolean, "d" date) and the stored value as text (a formula as "=...").
  struct Cell {
    std::string type;
    std::string value;
  };
  std::map<std::string, Cell> cells;

  std::string value(const std::string& reference) const {
    auto found = cells.find(reference);
    return found == cells.end() ? std::string() : found->second.value;
  }
  std::string type(const std::string& reference) const {
    auto found = cells.find(reference);
    return found == cells.end() ? std::string() : found->second.type;
  }
};

namespace detail {

inline constexpr const char* kOpenWorkbookScript = R"PY(
import json, sys, warnings
warnings.simplefilter("ignore")
import openpyxl
book = openpyxl.load_workbook(sys.argv[1])
cells = {}
for sheet in book.worksheets:
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            value = cell.value
            if isinstance(value, bool):
                value = "TRUE" if value else "FALSE"
            elif isinstance(value, float) and value.is_integer():
                value = str(int(value))
            cells[sheet.title + "!" + cell.coordinate] = [cell.data_type, str(value)]
print("JSON:" + json.dumps({"sheets": book.sheetnames, "active": book.index(book.active), "cells": cells}))
)PY";

inline std::string quoteForShell(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace detail

inline OpenedWorkbook openWithOpenpyxl(const std::filesystem::path& path) {
  std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::string command = python + " -c " + detail::quoteForShell(detail::kOpenWorkbookScript) + " " +
                        detail::quoteForShell(path.string()) + " 2>&1";
  OpenedWorkbook result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    result.output = "cannot run python3";
    return result;
  }
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, count);
  int status = ::pclose(pipe);
  size_t marker = result.output.rfind("JSON:");
  if (status != 0 || marker == std::string::npos) return result;
  auto parsed = core::Json::parse(result.output.substr(marker + 5), nullptr, false);
  if (parsed.is_discarded()) return result;
  for (const auto& name : parsed["sheets"]) result.sheets.push_back(name.get<std::string>());
  result.active = parsed["active"].get<int>();
  for (const auto& [reference, cell] : parsed["cells"].items()) {
    result.cells[reference] = {cell[0].get<std::string>(), cell[1].get<std::string>()};
  }
  result.ok = true;
  return result;
}

}  // namespace corvalith::testing
