// XLSX workbooks, read side: the sheet list in workbook order, the active sheet, and the
// cells of a sheet as the spreadsheet would display them (number formats applied, shared
// and inline strings, booleans as TRUE/FALSE, the last computed result of a formula).
// The package stays open in the Workbook, so a writer can later change parts and save it.
// Thread-safety: one Workbook is used by one thread at a time; separate Workbooks share
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"

namespace corvalith::formats {

class ZipReader;

struct SheetInfo {
  std::string name;
  std::string part;  // the worksheet's part name in the package, e.g. "xl/worksheets/sheet1.xml"
};

class Workbook {
 public:
  // Opens a workbook: the package, its workbook part, relationships, styles and shared
  // strings. Fails when the bytes are not a ZIP package or the workbook part is missing
  // or not well-formed.
  // A part that inflates to more than `maxPartBytes` cannot be read (a guard against
  // packages built to inflate without end); by default any size is read.
  static core::Result<Workbook> fromBytes(std::string bytes, uint64_t maxPartBytes = UINT64_MAX);
  static core::Result<Workbook> open(const std::filesystem::path& path, uint64_t maxPartBytes = UINT64_MAX);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  const std::vector<SheetInfo>& sheets() const;
  std::vector<std::string> sheetNames() const;
  // The sheet selected when the workbook was saved (0 when none is recorded); it may lie
  // outside the sheet list.
  int activeSheetIndex() const;
  bool date1904() const;

  // Every row of a sheet from row 1 to its last row with a non-empty cell; each row holds
  // its cells' display texts from column A to its last non-empty cell, "" for gaps.
  core::Result<std::vector<std::vector<std::string>>> rows(size_t sheet);
  // The same rows streamed: `visit(rowNumber, cells)` for each row element of the sheet in
  // document order (row numbers from 1; rows without any non-empty cell are not visited).
  core::Status forEachRow(size_t sheet, const std::function<void(long row, const std::vector<std::string>& cells)>& visit);
  // The display text of one cell, named like "B3"; "" for a cell that is not there.
  core::Result<std::string> cellText(size_t sheet, std::string_view cellName);

  // "B3" for column 2, row 3; fails outside the sheet's limits (16384 columns, 1048576 rows).
  static core::Result<std::string> cellName(long column, long row);
  // Column and row of a cell name; fails for anything else.
  static core::Result<std::pair<long, long>> cellPosition(std::string_view cellName);

  struct State;  // the open package and what was read from it; defined in xlsx.cpp

 private:
  explicit Workbook(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corvalith::formats
