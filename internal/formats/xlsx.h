// XLSX workbooks, read and written: the sheet list in workbook order, the active sheet, the
// cells of a sheet as the spreadsheet would display them (number formats applied, shared
// and inline strings, booleans as TRUE/FALSE, the last computed result of a formula), and
// text written into cells as shared strings. The whole package is held in memory; saving
// rebuilds it with only the parts an edit touched changed (the worksheet, the shared
// strings, and where needed the calculation chain, relationships and content types), every
// other part's content kept byte for byte.
// Thread-safety: one Workbook is used by one thread at a time; separate Workbooks share
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"

namespace corvalith::formats {

class ZipReader;

// Excel keeps at most this many characters (UTF-16 code units) in one cell.
inline constexpr size_t kMaxCellCharacters = 32767;

// Cuts `text` to its first kMaxCellCharacters characters, never inside a character;
// returns whether anything was cut.
bool cutToCellLimit(std::string& text);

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
  // Reads the whole file into memory, so the file may be replaced while the workbook is open
  // (saving over itself included).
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
  core::Status forEachRow(size_t sheet,
                          const std::function<void(long row, const std::vector<std::string>& cells)>& visit);
  // The display text of one cell, named like "B3"; "" for a cell that is not there.
  // The first look-up reads the sheet once; later ones are answered from memory.
  core::Result<std::string> cellText(size_t sheet, std::string_view cellName);
  // Whether the cell holds a formula (its display text is then the last computed result).
  core::Result<bool> isFormulaCell(size_t sheet, std::string_view cellName);
  // The text a text cell holds before its number format adds to it (a format such as
  // "Mr. "@, or the padding of accounting formats); nullopt for a cell that holds no text
  // (a number, a date, a boolean, an error, or nothing).
  core::Result<std::optional<std::string>> heldText(size_t sheet, std::string_view cellName);

  // Writes `text` into the cell as a shared string, creating its row and cell when missing
  // and keeping its style. A formula in the cell is removed, with its calculation-chain
  // entry. Fails, changing nothing, for text over kMaxCellCharacters, a cell that holds
  // the formula of other cells (shared or array formula) or lies inside an array formula,
  // and a sheet part that cannot be read.
  core::Status setCellText(size_t sheet, std::string_view cellName, std::string_view text);

  // The complete package with every change so far.
  core::Result<std::string> packageBytes();
  // Writes packageBytes() to `path` through a temporary file beside it that is renamed over
  // it, so a failed save leaves whatever was at `path` as it was.
  core::Status save(const std::filesystem::path& path);
  // Releases the package; every later call fails (sheets() is then empty).
  void close();

  // "B3" for column 2, row 3; fails outside the sheet's limits (16384 columns, 1048576 rows).
  static core::Result<std::string> cellName(long column, long row);
  // Column and row of a cell name; fails for anything else.
  static core::Result<std::pair<long, long>> cellPosition(std::string_view cellName);

  struct State;  // the open package, what was read from it and the edits; in xlsx_state.h

 private:
  explicit Workbook(std::unique_ptr<State> state);
  core::Result<State*> live();
  std::unique_ptr<State> state_;
};

// Receives text in pieces; returning false stops the reading.
using TextSink = std::function<bool(std::string_view piece)>;

// The searchable text of a workbook held in memory: for each sheet in workbook order its
// name, then the display text of every non-empty cell row by row, each followed by "\n".
// Sheets are inflated and parsed in pieces, so memory stays bounded by the shared strings,
// styles and one row whatever a sheet's size. A sheet whose part cannot be read or is not
// well-formed is passed over after the text it gave; a workbook that cannot be opened fails.
// A part (shared strings included) that inflates past `maxPartBytes` is not read.
core::Status workbookText(std::string_view package, const TextSink& emit, uint64_t maxPartBytes = UINT64_MAX);
// The same read from a package file, which is opened rather than held in memory.
core::Status workbookFileText(const std::filesystem::path& path, const TextSink& emit,
                              uint64_t maxPartBytes = UINT64_MAX);

}  // namespace corvalith::formats
