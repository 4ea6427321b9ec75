// What an open Workbook holds, shared by the reader (xlsx.cpp) and the writer
// (xlsx_writer.cpp): the package in memory, what was read from it, and the edits waiting to
// be saved. Not for use outside those two files.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/formats/xlsx.h"
#include "internal/formats/zip.h"

namespace corvalith::formats::xlsx_detail {

inline constexpr long kMaxColumns = 16384;
inline constexpr long kMaxRows = 1048576;
// Whitespace-only text must survive an edit (a cell holding " " is a real value).
inline constexpr unsigned kParseOptions = pugi::parse_full | pugi::parse_ws_pcdata;

std::string_view localName(std::string_view name);
// The folder part of a part name ("xl/workbook.xml" → "xl/").
std::string folderOf(std::string_view part);
// The relationships part of a part ("xl/workbook.xml" → "xl/_rels/workbook.xml.rels").
std::string relationshipsPartOf(std::string_view part);
// The first child element with that local name (any prefix), or a null node.
pugi::xml_node child(pugi::xml_node node, std::string_view name);
// "_x000D_" and its kin: characters the file format cannot hold in XML, escaped.
std::string unescapeXstring(std::string_view text);

// What a reader learns of a cell beside its display text.
struct CellExtra {
  bool formula = false;             // the cell holds a formula
  bool isText = false;              // the cell holds text (a shared or inline string, a text result)
  std::optional<std::string> held;  // the text held, when the number format shows it otherwise
};

struct CellValue {
  std::string text;  // as displayed
  CellExtra extra;
};

inline uint64_t cellKey(long column, long row) {
  return (static_cast<uint64_t>(row) << 14) | static_cast<uint64_t>(column - 1);
}

// What the writer knows of a sheet it edits: where its rows and cells are, and the
// formulas that tie cells together, so a write cannot break them.
struct SheetEdits {
  std::map<long, pugi::xml_node> rows;                 // by row number
  std::unordered_map<uint64_t, pugi::xml_node> cells;  // by cellKey
  struct Block {                                       // an array formula or data table over more than one cell
    long firstColumn, firstRow, lastColumn, lastRow;
  };
  std::vector<Block> blocks;
  struct Shared {
    uint64_t master = 0;  // the cell that holds the formula's text
    bool hasMaster = false;
    long dependents = 0;  // cells that take the formula from the master
  };
  std::map<std::string, Shared> shared;  // by the formula's si
};

}  // namespace corvalith::formats::xlsx_detail

namespace corvalith::formats {

struct Workbook::State {
  ZipReader package;
  std::vector<SheetInfo> sheets;
  std::vector<std::string> sheetIds;  // the sheetId of each sheet, as written
  int activeSheet = 0;
  bool date1904 = false;
  std::vector<std::string> sharedStrings;
  std::vector<std::string> cellFormats;  // format code per cell style (xf) index
  uint64_t maxPartBytes = UINT64_MAX;

  // Where the writer finds and adds parts.
  std::string workbookPart;
  std::string sharedStringsPart;     // empty while the workbook has none
  std::string calcChainPart;         // empty when the workbook has none
  std::string relationshipTypeBase;  // the workbook's relationship types up to their last "/"
  std::string mainNamespace;         // of the workbook element

  // Edits: parts held as documents until saved, parts added and parts dropped.
  std::map<std::string, std::unique_ptr<pugi::xml_document>> editedParts;
  std::set<std::string> newParts;
  std::set<std::string> removedParts;
  std::map<std::string, xlsx_detail::SheetEdits> sheetEdits;  // by sheet part, once prepared
  std::unordered_map<std::string, size_t> plainStringIndex;   // filled on the first write
  bool plainStringIndexBuilt = false;

  // Cells by position per sheet, filled by the first rows() or cell look-up.
  std::vector<std::unique_ptr<std::unordered_map<uint64_t, xlsx_detail::CellValue>>> cellCache;

  explicit State(ZipReader reader) : package(std::move(reader)) {}

  core::Result<std::string> readPart(std::string_view name);
  // The part as it stands now: the edited document serialized, or the stored bytes.
  core::Result<std::string> currentPart(const std::string& name);
  // The part as a document open for editing; `createIfMissing` starts an empty one.
  core::Result<pugi::xml_document*> editPart(const std::string& name, bool createIfMissing = false);
  bool hasPart(const std::string& name) const;

  // The text a cell of type "s", "inlineStr" or "str" holds; nullopt for other types.
  std::optional<std::string> heldText(std::string_view type, std::string_view value, std::string_view inlineText) const;
  // Whether the style's number format has a section for text ("@").
  bool textSection(long style) const;
  std::string displayText(std::string_view type, long style, std::string_view value, std::string_view inlineText);
  std::string numberText(std::string_view code, std::string_view value) const;
};

}  // namespace corvalith::formats
