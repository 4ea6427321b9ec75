// The write side of Workbook: text into cells as shared strings, and the package saved with
// only the touched parts changed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "internal/core/file_descriptor.h"
#include "internal/core/file_io.h"
#include "internal/core/utf8.h"
#include "internal/formats/xlsx.h"
#include "internal/formats/xlsx_state.h"

namespace corvalith::formats {

using namespace xlsx_detail;

namespace {

// The package part that maps part names to content types.
constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kSharedStringsType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

// Code points above U+FFFF count as two units (a surrogate pair), so "a😀" counts 3.
size_t utf16Length(std::string_view text) {
  size_t units = 0;
  for (size_t pos = 0; pos < text.size();) units += core::decodeNext(text, pos) > 0xFFFF ? 2 : 1;
  return units;
}

// A carriage return in the document can only have come from a character reference (the
// parser turns literal ones into line feeds), and the serializer writes it raw, which a
// reader would turn into a line feed: it goes back out as the reference.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    std::string_view piece(static_cast<const char*>(data), size);
    // Each carriage return in the piece is swapped for its reference: "a\rb" goes out as
    // "a&#13;b". A carriage return is a single byte, so a piece boundary can never split one.
    for (size_t cr = piece.find('\r'); cr != std::string_view::npos; cr = piece.find('\r')) {
      out.append(piece.substr(0, cr));
      out += "&#13;";
      piece.remove_prefix(cr + 1);
    }
    out.append(piece);
  }
};

// pugixml hands the writer the output in pieces; they are gathered into one string.
std::string serialize(const pugi::xml_document& document) {
  StringWriter writer;
  // Raw: no indentation added; the declaration is written only when the part had one.
  document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(writer.out);
}

// "x:" for an element named "x:sheetData", "" without a prefix.
std::string prefixOf(const pugi::xml_node& node) {
  std::string_view name = node.name();
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

// The cast keeps std::isxdigit away from negative char values, for which its behaviour is
// undefined.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The file format's escape for characters XML cannot carry (control characters, and the
// carriage return, which XML readers turn into a line feed), and for an underscore that
// would otherwise read as the start of such an escape.
std::string escapeXstring(std::string_view text) {
  // Characters are decoded one by one; the two escaped kinds become "_x" plus four upper-case hex
  // digits plus "_".
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](char32_t c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    out += '_';
  };
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    char32_t c = core::decodeNext(text, pos);
    // An underscore that starts a "_xHHHH_" shape (seven characters, lower-case x, four hex
    // digits) is itself escaped: "_x0041_" is written "_x005F_x0041_", which reads back as the
    // literal "_x0041_".
    if (c == '_' && start + 7 <= text.size() && text[start + 1] == 'x' && text[start + 6] == '_' &&
        std::all_of(text.begin() + start + 2, text.begin() + start + 6, isHexDigit)) {
      escape(c);
    } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF) {
      escape(c);
    } else {
      core::appendUtf8(out, c);
    }
  }
  return out;
}

// ASCII letters only; part names in the content types are matched this way.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Inserts a new element named `name` before `before`, or before the parent's extLst (which
// the schema keeps last), or at the end.
pugi::xml_node insertElement(pugi::xml_node parent, const std::string& name, pugi::xml_node before) {
  // Without a given successor, the last element child is sought, stepping back over whitespace and
  // comments.
  if (!before) {
    pugi::xml_node last = parent.last_child();
    while (last && last.type() != pugi::node_element) last = last.previous_sibling();
    if (last && localName(last.name()) == "extLst") before = last;
  }
  return before ? parent.insert_child_before(name.c_str(), before) : parent.append_child(name.c_str());
}

// An existing attribute is overwritten rather than added a second time; the value is copied to a
// string because a string_view need not be NUL-terminated.
void setAttribute(pugi::xml_node node, const char* name, std::string_view value) {
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) attribute = node.append_attribute(name);
  attribute.set_value(std::string(value).c_str());
}

// Column and row ranges of a reference such as "A1:C3" or "B2".
struct Area {
  long firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
};

std::optional<Area> parseArea(std::string_view reference) {
  // Without a colon, substr(0, npos) takes the whole reference and both corners are the same cell.
  size_t colon = reference.find(':');
  auto first = Workbook::cellPosition(reference.substr(0, colon));
  if (!first) return std::nullopt;
  auto last = colon == std::string_view::npos ? first : Workbook::cellPosition(reference.substr(colon + 1));
  if (!last) return std::nullopt;
  // The corners are put in order, so "C3:A1" gives columns 1 to 3 and rows 1 to 3; a half that is
  // no cell name makes the whole reference fail.
  return Area{std::min(first->first, last->first), std::min(first->second, last->second),
              std::max(first->first, last->first), std::max(first->second, last->second)};
}

// Fails only when the content types part cannot be opened for editing.
core::Status addContentTypeOverride(Workbook::State& state, const std::string& part, std::string_view type) {
  auto types = state.editPart(std::string(kContentTypesPart));
  if (!types) return std::unexpected(types.error());
  pugi::xml_node root = (*types)->document_element();
  // Content types name parts with a leading "/".
  std::string partName = "/" + part;
  // An existing override for the part keeps its place and only takes the new type.
  for (pugi::xml_node node : root.children()) {
    if (localName(node.name()) == "Override" && equalsIgnoringCase(node.attribute("PartName").value(), partName)) {
      setAttribute(node, "ContentType", type);
      return {};
    }
  }
  // A new override carries the root's prefix, so it lands in the same namespace as its siblings.
  pugi::xml_node node = root.append_child((prefixOf(root) + "Override").c_str());
  node.append_attribute("PartName") = partName.c_str();
  node.append_attribute("ContentType") = std::string(type).c_str();
  return {};
}

// Drops a part together with the workbook's relationship to it and its content type.
void dropPart(Workbook::State& state, const std::string& part, std::string_view relationshipType) {
  // Marking the part removed makes hasPart false and keeps packageBytes from writing it, even when
  // it was added in this session.
  state.editedParts.erase(part);
  state.newParts.erase(part);
  state.removedParts.insert(part);
  // A relationships or content types part that cannot be opened is passed over; the part itself
  // stays dropped.
  if (auto relationships = state.editPart(relationshipsPartOf(state.workbookPart))) {
    pugi::xml_node root = (*relationships)->document_element();
    for (pugi::xml_node node = root.first_child(); node;) {
      pugi::xml_node next = node.next_sibling();
      std::string_view type = node.attribute("Type").value();
      // Every workbook relationship whose type ends with the given ending goes, whatever its
      // target; the next sibling is taken first because removal detaches the node.
      if (localName(node.name()) == "Relationship" && type.ends_with(relationshipType)) root.remove_child(node);
      node = next;
    }
  }
  if (auto types = state.editPart(std::string(kContentTypesPart))) {
    pugi::xml_node root = (*types)->document_element();
    for (pugi::xml_node node = root.first_child(); node;) {
      pugi::xml_node next = node.next_sibling();
      // Only the override for this part goes; a default by extension is left alone.
      if (localName(node.name()) == "Override" && equalsIgnoringCase(node.attribute("PartName").value(), "/" + part)) {
        root.remove_child(node);
      }
      node = next;
    }
  }
}

// A cell that no longer holds a formula must leave the calculation chain, or the spreadsheet
// reports the workbook as damaged. Entries name their sheet by "i", inherited from the entry
// before when left out; "i" is the sheet's id, though some writers put the sheet's position
// there, so entries matching either go (an entry too many only costs a recalculation). An
// emptied chain is dropped; the spreadsheet rebuilds it.
void dropCalcChainEntry(Workbook::State& state, size_t sheet, const std::string& cellName) {
  const std::string part = state.calcChainPart;
  // Nothing happens without a chain, once it has been dropped, or when the named part is absent.
  if (part.empty() || state.removedParts.contains(part) || !state.hasPart(part)) return;
  auto chain = state.editPart(part);
  // A chain that cannot be parsed is dropped whole instead of failing the write.
  if (!chain) return dropPart(state, part, "/calcChain");
  pugi::xml_node root = (*chain)->document_element();
  const std::string sheetId = state.sheetIds[sheet];
  // The sheet's 1-based position, the form some writers use for "i".
  const std::string position = std::to_string(sheet + 1);
  std::string current;
  bool remaining = false;
  // For entries <c r="A1" i="1"/><c r="B1"/> and a write to A1 on the sheet with id 1, the first
  // goes and the second gains i="1", so it still names that sheet; a write to B1 instead removes
  // the second, which inherits "1".
  for (pugi::xml_node node = root.first_child(); node;) {
    pugi::xml_node next = node.next_sibling();
    if (localName(node.name()) == "c") {
      if (pugi::xml_attribute i = node.attribute("i"))
        current = i.value();
      else if (!current.empty())
        node.append_attribute("i") = current.c_str();  // keep it when its elder goes
      // The cell name is compared exactly; the caller passes the canonical name built from the
      // position.
      if (node.attribute("r").value() == cellName && (current == sheetId || current == position)) {
        root.remove_child(node);
      } else {
        // Entries of any sheet count, so the chain survives while any entry is left.
        remaining = true;
      }
    }
    node = next;
  }
  if (!remaining) dropPart(state, part, "/calcChain");
}

// The shared string table, created with its relationship and content type when the
// workbook has none.
core::Result<pugi::xml_node> sharedStringTable(Workbook::State& state) {
  // Both parts are opened before anything is added, so a workbook whose relationships or content
  // types cannot be opened fails with no relationship written.
  if (state.sharedStringsPart.empty()) {
    auto relationships = state.editPart(relationshipsPartOf(state.workbookPart));
    if (!relationships) return std::unexpected(relationships.error());
    if (auto types = state.editPart(std::string(kContentTypesPart)); !types) return std::unexpected(types.error());
    std::string folder = folderOf(state.workbookPart);
    std::string part = folder + "sharedStrings.xml";
    // The first free name among sharedStrings.xml, sharedStrings2.xml, sharedStrings3.xml and so
    // on in the workbook's folder.
    for (int n = 2; state.hasPart(part); ++n) part = folder + "sharedStrings" + std::to_string(n) + ".xml";
    pugi::xml_node root = (*relationships)->document_element();
    std::set<std::string> ids;
    for (pugi::xml_node node : root.children()) ids.insert(node.attribute("Id").value());
    std::string id;
    // The search starts at one past the number of ids: with rId1 to rId3 taken it tries rId4, and
    // moves on while an id is taken.
    for (size_t n = ids.size() + 1; id.empty() || ids.contains(id); ++n) id = "rId" + std::to_string(n);
    pugi::xml_node relation = root.append_child((prefixOf(root) + "Relationship").c_str());
    relation.append_attribute("Id") = id.c_str();
    relation.append_attribute("Type") = (state.relationshipTypeBase + "sharedStrings").c_str();
    // The target is relative to the workbook's folder: "xl/sharedStrings.xml" is written
    // "sharedStrings.xml".
    relation.append_attribute("Target") = part.substr(folder.size()).c_str();
    state.sharedStringsPart = part;
  }
  const std::string& part = state.sharedStringsPart;
  // A part added in this session stays in newParts, so every later call comes here too; the
  // existing override is then found and only has its type set again.
  if (!state.hasPart(part) || state.newParts.contains(part)) {
    // Missing although the workbook names it: written afresh.
    if (auto typed = addContentTypeOverride(state, part, kSharedStringsType); !typed)
      return std::unexpected(typed.error());
  }
  auto document = state.editPart(part, true);
  if (!document) return std::unexpected(document.error());
  pugi::xml_node root = (*document)->document_element();
  // An empty new document gets the declaration and an sst root in the workbook's namespace, with
  // both counts at 0.
  if (!root) {
    pugi::xml_node declaration = (*document)->append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
    root = (*document)->append_child("sst");
    root.append_attribute("xmlns") = state.mainNamespace.c_str();
    root.append_attribute("count") = "0";
    root.append_attribute("uniqueCount") = "0";
  }
  // Built once: every si item counts toward the index, but only items whose sole element child is
  // t can be found by text, so the rich item of two runs keeps its index without being reused.
  if (!state.plainStringIndexBuilt) {
    size_t index = 0;
    for (pugi::xml_node item : root.children()) {
      if (localName(item.name()) != "si") continue;
      // Only plain items can be shared by new cells: rich text would bring its formatting.
      size_t elements = 0;
      pugi::xml_node text;
      for (pugi::xml_node node : item.children()) {
        if (node.type() != pugi::node_element) continue;
        ++elements;
        text = node;
      }
      if (elements == 1 && localName(text.name()) == "t")
        state.plainStringIndex.try_emplace(unescapeXstring(text.text().get()), index);
      ++index;
    }
    // The table as read decides the indexes; a disagreement would mean cells pointing at
    // the wrong strings.
    if (index != state.sharedStrings.size()) return core::fail("xlsx: " + part + " cannot be read for writing");
    state.plainStringIndexBuilt = true;
  }
  return root;
}

// A text equal to a plain item already in the table reuses its index; any other text is appended
// as a new item.
core::Result<size_t> sharedStringIndex(Workbook::State& state, std::string_view text) {
  auto table = sharedStringTable(state);
  if (!table) return std::unexpected(table.error());
  if (auto found = state.plainStringIndex.find(std::string(text)); found != state.plainStringIndex.end()) {
    return found->second;
  }
  pugi::xml_node root = *table;
  std::string prefix = prefixOf(root);
  // The new item goes at the end of the table, before an extLst when there is one.
  pugi::xml_node item = insertElement(root, prefix + "si", {});
  pugi::xml_node t = item.append_child((prefix + "t").c_str());
  // Leading or trailing whitespace is marked to be preserved, so readers keep it.
  bool edgeSpace = !text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                                     std::isspace(static_cast<unsigned char>(text.back())));
  if (edgeSpace) t.append_attribute("xml:space") = "preserve";
  t.append_child(pugi::node_pcdata).set_value(escapeXstring(text).c_str());
  // The new index is the size of the table as read plus the items added: a table of 3 gives index
  // 3 and a uniqueCount of 4. The count attribute is left to setCellText.
  size_t index = state.sharedStrings.size();
  state.sharedStrings.emplace_back(text);
  state.plainStringIndex.emplace(std::string(text), index);
  if (pugi::xml_attribute unique = root.attribute("uniqueCount"))
    unique.set_value(static_cast<unsigned long long>(index + 1));
  return index;
}

// Makes every row and cell of the sheet carry its reference (so a row or cell put between
// them cannot shift the ones after it) and notes the formulas that bind cells together.
core::Result<pugi::xml_node> prepareSheet(Workbook::State& state, const std::string& part) {
  // The document is opened before the cache check, so a sheet whose part cannot be read or has no
  // sheetData fails on every call; a prepared sheet returns at once.
  auto document = state.editPart(part);
  if (!document) return std::unexpected(document.error());
  pugi::xml_node sheetData = child((*document)->document_element(), "sheetData");
  if (!sheetData) return core::fail("xlsx: " + part + " has no sheet data");
  if (state.sheetEdits.contains(part)) return sheetData;

  SheetEdits edits;
  long row = 0;
  for (pugi::xml_node rowNode : sheetData.children()) {
    if (localName(rowNode.name()) != "row") continue;
    // The same numbering the reader uses.
    pugi::xml_attribute number = rowNode.attribute("r");
    // A row without "r", or with a number that is not positive, takes the one after the previous
    // row: rows "5", none, "0" become 5, 6, 7.
    long next = number ? std::strtol(number.value(), nullptr, 10) : row + 1;
    row = next > 0 ? next : row + 1;
    // "r" is rewritten only when missing or different from the row's number.
    if (!number || number.as_llong() != row) setAttribute(rowNode, "r", std::to_string(row));
    // Of two rows with the same number only the first is kept for look-ups.
    edits.rows.try_emplace(row, rowNode);
    long column = 0;
    for (pugi::xml_node cell : rowNode.children()) {
      if (localName(cell.name()) != "c") continue;
      pugi::xml_attribute reference = cell.attribute("r");
      long nextColumn = column + 1;
      auto position = reference ? Workbook::cellPosition(reference.value()) : core::Result<std::pair<long, long>>();
      // A valid reference gives the column, and a cell without one takes the next: after C comes
      // D.
      if (reference && position) nextColumn = position->first;
      column = nextColumn;
      // A reference naming another row is corrected too: a cell "C9" in row 4 becomes "C4". Past
      // column 16384 no name can be built and "r" is left as it is.
      if (auto name = Workbook::cellName(column, row); name && (!reference || !position || position->second != row)) {
        setAttribute(cell, "r", *name);
      }
      if (column >= 1 && column <= kMaxColumns) edits.cells.try_emplace(cellKey(column, row), cell);
      pugi::xml_node formula = child(cell, "f");
      if (!formula) continue;
      std::string_view type = formula.attribute("t").value();
      if (type == "shared") {
        auto& shared = edits.shared[formula.attribute("si").value()];
        // The cell with a ref or a formula text is the master; the rest of the same si take the
        // formula from it.
        if (formula.attribute("ref") || !std::string_view(formula.text().get()).empty()) {
          shared.master = cellKey(column, row);
          shared.hasMaster = true;
        } else {
          ++shared.dependents;
        }
      } else if (type == "array" || type == "dataTable") {
        auto area = parseArea(formula.attribute("ref").value());
        // An array formula or data table over a single cell is not recorded as a block, so writing
        // over it is allowed and removes the formula.
        if (area && (area->firstColumn != area->lastColumn || area->firstRow != area->lastRow)) {
          edits.blocks.push_back({area->firstColumn, area->firstRow, area->lastColumn, area->lastRow});
        }
      }
    }
  }
  state.sheetEdits[part] = std::move(edits);
  return sheetData;
}

// Widens the sheet's recorded used range to take in the cell.
void widenDimension(pugi::xml_node worksheet, long column, long row) {
  // A sheet without a dimension, or with a ref that is no cell range, is left as it is.
  pugi::xml_node dimension = child(worksheet, "dimension");
  if (!dimension) return;
  auto area = parseArea(dimension.attribute("ref").value());
  if (!area) return;
  Area wider{std::min(area->firstColumn, column), std::min(area->firstRow, row), std::max(area->lastColumn, column),
             std::max(area->lastRow, row)};
  auto first = Workbook::cellName(wider.firstColumn, wider.firstRow);
  auto last = Workbook::cellName(wider.lastColumn, wider.lastRow);
  if (!first || !last) return;
  // A ref "A1:C3" with a write to E5 becomes "A1:E5"; a range of one cell is written as a single
  // name.
  setAttribute(dimension, "ref", *first == *last ? *first : *first + ":" + *last);
}

// A row's "spans" is only a hint; one that no longer covers its cells is dropped.
void fixSpans(pugi::xml_node rowNode, long column) {
  pugi::xml_attribute spans = rowNode.attribute("spans");
  if (!spans) return;
  std::string_view text = spans.value();
  size_t start = 0;
  // "spans" is a list of "from:to" ranges separated by spaces; the attribute stays when any range
  // covers the column: "1:5" with column 3 stays, with column 7 goes.
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string piece(text.substr(start, end - start));
    size_t colon = piece.find(':');
    if (colon != std::string::npos) {
      long from = std::strtol(piece.c_str(), nullptr, 10);
      long to = std::strtol(piece.c_str() + colon + 1, nullptr, 10);
      if (column >= from && column <= to) return;
    }
    start = end + 1;
  }
  rowNode.remove_attribute(spans);
}

}  // namespace

// Code points above U+FFFF count as two units, the same count as utf16Length.
bool cutToCellLimit(std::string& text) {
  size_t units = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    units += core::decodeNext(text, pos) > 0xFFFF ? 2 : 1;
    // The cut falls before the character that would pass the limit: at 32766 units a two-unit
    // character brings 32768, so the text keeps 32766.
    if (units > kMaxCellCharacters) {
      text.resize(start);
      return true;
    }
  }
  return false;
}

// A part marked removed counts as absent even when the package still stores it.
bool Workbook::State::hasPart(const std::string& name) const {
  if (removedParts.contains(name)) return false;
  return newParts.contains(name) || package.find(name) != nullptr;
}

// Edited parts are serialized each time, so the result follows every edit made so far.
core::Result<std::string> Workbook::State::currentPart(const std::string& name) {
  auto edited = editedParts.find(name);
  if (edited == editedParts.end()) return readPart(name);
  return serialize(*edited->second);
}

core::Result<pugi::xml_document*> Workbook::State::editPart(const std::string& name, bool createIfMissing) {
  // Each part has at most one document, so repeated calls hand back the same one, edits included;
  // the pointer stays valid while the part remains in editedParts.
  if (auto found = editedParts.find(name); found != editedParts.end()) return found->second.get();
  auto document = std::make_unique<pugi::xml_document>();
  if (hasPart(name)) {
    auto xml = readPart(name);
    if (!xml) return std::unexpected(xml.error());
    // Parsed with kParseOptions, so whitespace-only text survives the round trip.
    if (auto parsed = document->load_buffer(xml->data(), xml->size(), kParseOptions); !parsed) {
      return core::fail("xlsx: " + name + ": " + parsed.description());
    }
    if (!document->document_element()) return core::fail("xlsx: " + name + " holds no element");
    // Saved as UTF-8 whatever it was read in, so the declaration must say so.
    pugi::xml_node declaration = document->first_child();
    if (declaration.type() == pugi::node_declaration && declaration.attribute("encoding")) {
      declaration.attribute("encoding").set_value("UTF-8");
    }
  } else if (createIfMissing) {
    newParts.insert(name);
    removedParts.erase(name);
  } else {
    return core::fail("xlsx: missing part " + name);
  }
  return editedParts.emplace(name, std::move(document)).first->second.get();
}

core::Status Workbook::setCellText(size_t sheet, std::string_view cellName, std::string_view text) {
  auto live = this->live();
  if (!live) return std::unexpected(live.error());
  State& state = **live;
  // Every check up to the shared string look-up can fail before the cell is touched.
  if (sheet >= state.sheets.size()) return core::fail("xlsx: no sheet " + std::to_string(sheet + 1));
  const std::string part = state.sheets[sheet].part;
  if (part.empty()) return core::fail("xlsx: sheet " + state.sheets[sheet].name + " has no part");
  auto position = cellPosition(cellName);
  if (!position) return std::unexpected(position.error());
  const auto [column, row] = *position;
  // The name is rebuilt from the position, so every later comparison uses its canonical form.
  const std::string name = *Workbook::cellName(column, row);
  // Measured in UTF-16 units, the same count Excel uses for kMaxCellCharacters.
  if (utf16Length(text) > kMaxCellCharacters) {
    return core::fail("xlsx: text for " + name + " is longer than " + std::to_string(kMaxCellCharacters) +
                      " characters");
  }
  auto prepared = prepareSheet(state, part);
  if (!prepared) return std::unexpected(prepared.error());
  pugi::xml_node sheetData = *prepared;
  SheetEdits& edits = state.sheetEdits[part];
  // Any cell inside a recorded multi-cell array formula or data table is refused.
  for (const auto& block : edits.blocks) {
    if (column >= block.firstColumn && column <= block.lastColumn && row >= block.firstRow && row <= block.lastRow) {
      return core::fail("xlsx: " + name + " is part of an array formula");
    }
  }

  // Find the row and the cell, or where they go.
  pugi::xml_node rowNode, rowAfter;
  // lower_bound gives either the row itself or the first row after it, before which a new row
  // goes; with neither the new row is appended.
  if (auto found = edits.rows.lower_bound(row); found != edits.rows.end()) {
    (found->first == row ? rowNode : rowAfter) = found->second;
  }
  pugi::xml_node cell, cellAfter;
  // A cell found in the map skips the scan; without a row, first_child is null and nothing is
  // scanned.
  if (auto found = edits.cells.find(cellKey(column, row)); found != edits.cells.end()) cell = found->second;
  for (pugi::xml_node node = rowNode.first_child(); node && !cell; node = node.next_sibling()) {
    if (localName(node.name()) != "c") continue;
    auto at = cellPosition(node.attribute("r").value());
    // The first cell of a higher column is the one a new cell goes before.
    if (at && at->first > column) {
      cellAfter = node;
      break;
    }
  }
  pugi::xml_node formula = child(cell, "f");
  SheetEdits::Shared* sharedFormula = nullptr;
  if (formula && std::string_view(formula.attribute("t").value()) == "shared") {
    sharedFormula = &edits.shared[formula.attribute("si").value()];
    // Only a master that still has dependents is refused; a dependent, or a master whose
    // dependents are all gone, may be overwritten.
    bool master = sharedFormula->hasMaster && sharedFormula->master == cellKey(column, row);
    if (master && sharedFormula->dependents > 0)
      return core::fail("xlsx: " + name + " holds a formula other cells share");
  }
  bool wasSharedString = cell && std::string_view(cell.attribute("t").value()) == "s";

  // This may add the text to the shared string table, and it is the last step that can fail.
  auto index = sharedStringIndex(state, text);
  if (!index) return std::unexpected(index.error());

  // From here on nothing fails.
  pugi::xml_node worksheet = sheetData.parent();
  const std::string prefix = prefixOf(sheetData);
  if (!rowNode) {
    rowNode = insertElement(sheetData, prefix + "row", rowAfter);
    rowNode.append_attribute("r") = static_cast<long long>(row);
    edits.rows.emplace(row, rowNode);
  }
  if (!cell) {
    cell = insertElement(rowNode, prefix + "c", cellAfter);
    cell.append_attribute("r") = name.c_str();
    edits.cells.emplace(cellKey(column, row), cell);
  }
  fixSpans(rowNode, column);
  widenDimension(worksheet, column, row);
  if (formula) {
    // A dependent that loses its formula lowers the count, so its master can be written once no
    // dependent is left.
    if (sharedFormula && !(sharedFormula->hasMaster && sharedFormula->master == cellKey(column, row))) {
      --sharedFormula->dependents;
    }
    dropCalcChainEntry(state, sheet, name);
  }
  // The old formula, value and inline string go; other children of the cell stay.
  for (pugi::xml_node node = cell.first_child(); node;) {
    pugi::xml_node next = node.next_sibling();
    std::string_view local = localName(node.name());
    if (local == "f" || local == "v" || local == "is") cell.remove_child(node);
    node = next;
  }
  // Cell and value metadata describe the old value (a spilled formula, a linked data type).
  cell.remove_attribute("cm");
  cell.remove_attribute("vm");
  setAttribute(cell, "t", "s");
  // The value goes before an extLst of the cell, if any.
  pugi::xml_node value = insertElement(cell, prefix + "v", {});
  value.append_child(pugi::node_pcdata).set_value(std::to_string(*index).c_str());

  // The table was opened by sharedStringIndex, so this look-up only returns that document.
  pugi::xml_node table = (*state.editPart(state.sharedStringsPart))->document_element();
  // count tallies the cells that refer to the table: a cell that already held a shared string
  // swaps one reference for another and leaves it unchanged.
  if (pugi::xml_attribute count = table.attribute("count"); count && !wasSharedString) {
    count.set_value(count.as_ullong() + 1);
  }
  // A sheet already cached is updated in place, so later look-ups show the new text without
  // reading the sheet again.
  if (sheet < state.cellCache.size() && state.cellCache[sheet]) {
    std::string shown = state.displayText("s", cell.attribute("s").as_int(0), std::to_string(*index), {});
    // A text shown as "" is removed from the cache, as a cell that is not there.
    if (shown.empty()) {
      state.cellCache[sheet]->erase(cellKey(column, row));
    } else {
      // The held text is kept only when the number format shows it otherwise: under "Mr. "@ the
      // text "Smith" shows "Mr. Smith" and holds "Smith".
      CellExtra extra{false, true, shown != text ? std::optional<std::string>(text) : std::nullopt};
      (*state.cellCache[sheet])[cellKey(column, row)] = {std::move(shown), std::move(extra)};
    }
  }
  return {};
}

core::Result<std::string> Workbook::packageBytes() {
  auto live = this->live();
  if (!live) return std::unexpected(live.error());
  State& state = **live;
  std::map<std::string, std::string> contents;
  // Every edited document is serialized once, before any writing starts.
  for (const auto& [name, document] : state.editedParts) contents[name] = serialize(*document);

  auto writer = ZipWriter::create();
  if (!writer) return std::unexpected(writer.error());
  // Stored parts keep their order in the package; parts marked removed are left out.
  for (const auto& entry : state.package.entries()) {
    if (state.removedParts.contains(entry.name)) continue;
    // An edited part takes the place of its stored entry; directory entries are never replaced.
    if (auto changed = contents.find(entry.name); changed != contents.end() && !entry.isDirectory()) {
      if (auto added = writer->add(entry, changed->second); !added) return std::unexpected(added.error());
      continue;
    }
    // Unchanged parts are read whole, whatever the reading limit.
    auto content = state.package.read(entry);
    if (!content) return std::unexpected(content.error());
    if (auto added = writer->add(entry, *content); !added) return std::unexpected(added.error());
  }
  // Added parts come after all stored ones, in the set's name order; each was created through
  // editPart, so it has its serialized content.
  for (const auto& name : state.newParts) {
    if (auto added = writer->addNew(name, contents[name]); !added) return std::unexpected(added.error());
  }
  return writer->finish();
}

core::Status Workbook::save(const std::filesystem::path& path) {
  auto bytes = packageBytes();
  if (!bytes) return std::unexpected(bytes.error());
  // Any failure of packageBytes returns before a file is touched.
  return core::replaceFile(path, *bytes, core::Durability::Synced);
}

}  // namespace corvalith::formats
