/*
 * Reads XLSX workbooks by following the package and workbook relationships to the workbook part,
 * its sheets, its styles and its shared strings, then turning each sheet's cells into display
 * texts through the cell formats. setUp builds one Workbook::State holding that setup, and every
 * Workbook call reaches it through live(), so calls after close() fail instead of touching freed
 * state. Sheets are parsed with expat through SheetHandler, which hands each finished row to a
 * RowVisitor; rows() and the cell look-ups keep a per-sheet cell map in the state, so later
 * look-ups need no second reading. The separate streaming path inflates each sheet piece by piece,
 * tries the plain scanner before expat, and sends row text to a sink that can stop the walk.
 */
#include "internal/formats/xlsx.h"
#include "internal/core/file_system.h"

#include <expat.h>
#include <fcntl.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "internal/core/file_descriptor.h"
#include "internal/core/utf8.h"
#include "internal/formats/number_format.h"
#include "internal/formats/plain_xml_scanner.h"
#include "internal/formats/xlsx_state.h"
#include "internal/formats/zip.h"
#include "internal/formats/zip_stream.h"

namespace corvalith::formats {

namespace xlsx_detail {

// The part after the last colon, so "x:row" gives "row"; a name without a colon comes back whole.
// The view points into the argument and lives only as long as it.
std::string_view localName(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Keeps the trailing slash so a name can be appended directly: "xl/worksheets/sheet1.xml" gives
// "xl/worksheets/". A part without a slash lies at the root and gives "".
std::string folderOf(std::string_view part) {
  size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the empty part name gives
// "_rels/.rels".
std::string relationshipsPartOf(std::string_view part) {
  size_t slash = part.rfind('/');
  std::string name(slash == std::string_view::npos ? part : part.substr(slash + 1));
  return folderOf(part) + "_rels/" + name + ".rels";
}

// Matches on the local name, so a prefixed element is found too. When nothing matches, the null
// node it returns can still be chained, because pugixml gives null attributes and empty values for
// it.
pugi::xml_node child(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node item : node.children())
    if (localName(item.name()) == name) return item;
  return {};
}

// Turns each _xHHHH_ escape into the code point its four hex digits give, written as UTF-8. A text
// without "_x" is returned as it is, with no scan.
std::string unescapeXstring(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // The bound i + 7 <= size keeps index i + 6 inside the text. Four hex digits give at most
    // 0xFFFF, which always fits a char32_t.
    if (text[i] == '_' && i + 7 <= text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      std::string hex(text.substr(i + 2, 4));
      if (hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        core::appendUtf8(out, static_cast<char32_t>(std::strtoul(hex.c_str(), nullptr, 16)));
        i += 7;
        continue;
      }
    }
    // A "_x" that is not followed by four hex digits and an underscore is copied character by
    // character, unchanged.
    out += text[i++];
  }
  return out;
}

}  // namespace xlsx_detail

using namespace xlsx_detail;

namespace {

// Compared as C strings, without measuring them first: a sheet's cells ask for their
// attributes millions of times.
const char* attribute(const XML_Char** attributes, std::string_view wanted) {
  // Expat gives attributes as name/value pairs in one array ended by a null pointer, so names sit
  // at even indices.
  for (size_t i = 0; attributes[i]; i += 2) {
    const char* local = attributes[i];
    for (const char* at = local; *at; ++at)
      if (*at == ':') local = at + 1;
    // The check for the terminator after the match makes this an exact comparison, so looking for
    // "r" does not match "ref". An absent attribute gives nullptr.
    if (std::strncmp(local, wanted.data(), wanted.size()) == 0 && local[wanted.size()] == '\0')
      return attributes[i + 1];
  }
  return nullptr;
}

// A relationship target resolved against the folder of its source part.
std::string resolveTarget(std::string_view sourceFolder, std::string_view target) {
  // A leading slash means the target is taken from the package root; any other target is joined to
  // the source folder. Example: folder "xl/worksheets/" and target "../sharedStrings.xml" give
  // "xl/sharedStrings.xml".
  std::string joined = !target.empty() && target[0] == '/' ? std::string(target.substr(1))
                                                           : std::string(sourceFolder) + std::string(target);
  std::vector<std::string> parts;
  size_t start = 0;
  // Using <= lets the last piece after the final slash be handled. Empty pieces and "." are
  // dropped, and ".." removes the previous piece but never climbs above the root.
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string piece = joined.substr(start, slash - start);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    start = slash + 1;
  }
  std::string out;
  // The result has no leading or doubled slashes.
  for (const auto& piece : parts) out += (out.empty() ? "" : "/") + piece;
  return out;
}

// The deleter that lets ExpatParser free the parser on every return path.
struct ExpatFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

using ExpatParser = std::unique_ptr<XML_ParserStruct, ExpatFree>;

// The part of an element's name after any prefix, in one pass over the C string: names come
// by the million from a big sheet.
std::string_view localNameOf(const XML_Char* name) {
  const char* local = name;
  const char* at = name;
  for (; *at; ++at)
    if (*at == ':') local = at + 1;
  // The view runs from just after the last colon up to the terminating null, found in the same
  // loop.
  return {local, static_cast<size_t>(at - local)};
}

// An expat parser that calls the handlers object's start/end/text members; empty when out of
// memory.
template <class Handler>
ExpatParser parserFor(Handler& handler) {
  // The handler's address becomes the parser's user data, so the handler must outlive the parser.
  // The captureless lambdas convert to the plain function pointers that expat expects.
  ExpatParser parser(XML_ParserCreate(nullptr));
  if (!parser) return parser;
  XML_SetUserData(parser.get(), &handler);
  XML_SetElementHandler(
      parser.get(),
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        static_cast<Handler*>(data)->start(localNameOf(name), attributes);
      },
      [](void* data, const XML_Char* name) { static_cast<Handler*>(data)->end(localNameOf(name)); });
  XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
    static_cast<Handler*>(data)->text(std::string_view(text, static_cast<size_t>(length)));
  });
  return parser;
}

// Runs expat over a whole part with the given handlers object (start/end/text members).
template <class Handler>
core::Status parseStreaming(std::string_view xml, Handler& handler, std::string_view part) {
  ExpatParser parser = parserFor(handler);
  if (!parser) return core::fail("xlsx: out of memory");
  // Feeding at most 16 MiB per call keeps each length inside the int that XML_Parse takes.
  constexpr size_t kChunk = 1 << 24;
  size_t offset = 0;
  // A do-while so even an empty part gets one final call, which expat needs before it can finish
  // or report an error.
  do {
    size_t length = std::min(kChunk, xml.size() - offset);
    bool last = offset + length == xml.size();
    if (XML_Parse(parser.get(), xml.data() + offset, static_cast<int>(length), last) != XML_STATUS_OK) {
      // The error names the part and the line where expat stopped.
      return core::fail("xlsx: " + std::string(part) + " line " +
                        std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                        XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
    offset += length;
  } while (offset < xml.size());
  return {};
}

// The shared string table: the text of each <si>, phonetic runs left out.
struct SharedStringsHandler {
  // The table each finished <si> is appended to. Its positions are the indices that "s" cells
  // hold.
  std::vector<std::string>& strings;
  std::string current;
  bool inItem = false, inText = false;
  // The depth of open <rPh> elements. A <t> is collected only at depth zero, so phonetic readings
  // stay out of the text.
  int phonetic = 0;
  void start(std::string_view name, const XML_Char**) {
    if (name == "si") {
      inItem = true;
      // Every <t> inside the item appends to current, so the runs of a rich-text item are joined
      // into one string.
      current.clear();
    } else if (name == "rPh") {
      ++phonetic;
    } else if (name == "t" && inItem && phonetic == 0) {
      inText = true;
    }
  }
  void end(std::string_view name) {
    if (name == "si") {
      // Escapes are undone once, over the whole joined item.
      strings.push_back(unescapeXstring(current));
      inItem = false;
    } else if (name == "rPh") {
      --phonetic;
    } else if (name == "t") {
      inText = false;
    }
  }
  void text(std::string_view piece) {
    if (inText) current.append(piece);
  }
};

}  // namespace

core::Result<std::string> Workbook::State::readPart(std::string_view name) {
  // A missing part is an error. A read error from the package passes through unchanged.
  const ZipEntry* entry = package.find(name);
  if (!entry) return core::fail("xlsx: missing part " + std::string(name));
  if (maxPartBytes == UINT64_MAX) return package.read(*entry);
  // Reading one byte past the limit separates a part that is exactly at the limit from one that is
  // over it. With a limit of 100, a prefix of 101 bytes means the part is too large.
  auto content = package.readPrefix(*entry, maxPartBytes + 1);
  if (content && content->size() > maxPartBytes) return core::fail("xlsx: part " + std::string(name) + " is too large");
  return content;
}

// The text a text cell holds before its format is applied. Non-text types give nullopt. A bad
// shared-string index gives an empty string rather than nullopt.
std::optional<std::string> Workbook::State::heldText(std::string_view type, std::string_view value,
                                                     std::string_view inlineText) const {
  if (type == "s") {
    char* end = nullptr;
    std::string stored(value);
    // The *end check rejects trailing characters, so "12" is accepted and "12x" is not. The empty
    // check rejects "".
    unsigned long index = std::strtoul(stored.c_str(), &end, 10);
    if (stored.empty() || *end || index >= sharedStrings.size()) return std::string();
    return sharedStrings[index];
  }
  if (type == "inlineStr") return unescapeXstring(inlineText);
  if (type == "str") return unescapeXstring(value);
  return std::nullopt;
}

// True when the cell's format code contains '@'. A negative style or one beyond the known formats
// gives false.
bool Workbook::State::textSection(long style) const {
  return style >= 0 && static_cast<size_t>(style) < cellFormats.size() &&
         cellFormats[static_cast<size_t>(style)].find('@') != std::string::npos;
}

std::string Workbook::State::displayText(std::string_view type, long style, std::string_view value,
                                         std::string_view inlineText) {
  std::string_view code;
  // A style outside cellFormats leaves the code empty, and an empty code means the general format.
  if (style >= 0 && static_cast<size_t>(style) < cellFormats.size()) code = cellFormats[static_cast<size_t>(style)];
  auto asText = [&](std::string text) {
    if (!code.empty() && code.find('@') != std::string_view::npos) return formatTextCell(text, code);
    return text;
  };
  // Most cells are numbers, which have no type or "n": the text types are asked for only
  // when there is one.
  if (type.empty() || type == "n") return numberText(code, value);
  if (type == "s") {
    char* end = nullptr;
    std::string stored(value);
    unsigned long index = std::strtoul(stored.c_str(), &end, 10);
    if (stored.empty() || *end || index >= sharedStrings.size()) return {};
    return asText(sharedStrings[index]);
  }
  if (type == "inlineStr") return asText(unescapeXstring(inlineText));
  if (type == "str") return asText(unescapeXstring(value));
  // "1" and "true" give TRUE, an empty value stays empty, and any other value gives FALSE.
  if (type == "b") return value == "1" || value == "true" ? "TRUE" : value.empty() ? "" : "FALSE";
  // Errors and ISO date values are shown as they are held.
  if (type == "e" || type == "d") return std::string(value);
  // Any other type is treated as a number.
  return numberText(code, value);
}

// A number. The general format checks the number itself (and keeps what is not one).
std::string Workbook::State::numberText(std::string_view code, std::string_view value) const {
  if (value.empty()) return {};
  // Only the general format gets to keep non-numbers by its own rules. The other formats need a
  // parsed double first.
  if (code.empty() || code == "General") return generalNumberText(value);
  std::string stored(value);
  char* end = nullptr;
  double number = std::strtod(stored.c_str(), &end);
  // A value with trailing characters, such as "12abc", is returned unchanged instead of being
  // formatted.
  if (*end) return stored;
  return formatNumber(number, code, date1904);
}

namespace {

using RowVisitor =
    std::function<void(long row, const std::vector<std::string>& cells, const std::vector<CellExtra>& extras)>;

// One sheet's cells, row by row, as display texts, with what else is known of them.
struct SheetHandler {
  // displayText, textSection and heldText are called through this, so it must be set before
  // parsing.
  Workbook::State* state = nullptr;  // set by the caller
  // The visitor receives the row number, the texts with index i for column i + 1, and when wanted,
  // extras of the same length.
  const RowVisitor* visit = nullptr;
  bool extrasWanted = true;  // the search wants display texts only

  long row = 0;     // current row number
  long column = 0;  // column of the current cell
  std::vector<std::string> cells;
  std::vector<CellExtra> extras;
  bool formula = false;
  // These flags track nesting, so a <v> counts only inside a cell and a <t> only inside an <is>.
  bool inSheetData = false, inRow = false, inCell = false, inValue = false, inInline = false, inText = false;
  int phonetic = 0;
  std::string type, value, inlineText;
  long style = 0;

  // The names are distinct, so the branches' order only saves comparisons: values first.
  void start(std::string_view name, const XML_Char** attributes) {
    if (inCell && name == "v") {
      inValue = true;
    } else if (name == "sheetData") {
      inSheetData = true;
    } else if (inSheetData && name == "row") {
      const char* number = attribute(attributes, "r");
      // Without an "r" the row follows the previous one. A zero, negative or non-numeric "r" also
      // falls back to previous + 1. Example: r="3" followed by a row without "r" gives rows 3 and
      // 4. row starts at 0, so a first row without "r" is row 1.
      long next = number ? std::strtol(number, nullptr, 10) : row + 1;
      row = next > 0 ? next : row + 1;
      column = 0;
      cells.clear();
      extras.clear();
      inRow = true;
    } else if (inRow && name == "c") {
      const char* reference = attribute(attributes, "r");
      long next = column + 1;
      if (reference) {
        // Only the column of the reference is used: "C5" gives column 3. A missing or invalid
        // reference gives the previous column + 1.
        if (auto position = Workbook::cellPosition(reference)) next = position->first;
      }
      column = next;
      const char* t = attribute(attributes, "t");
      type = t ? t : "";
      const char* s = attribute(attributes, "s");
      // A missing or non-numeric "s" gives style 0.
      style = s ? std::strtol(s, nullptr, 10) : 0;
      value.clear();
      inlineText.clear();
      formula = false;
      inCell = true;
    } else if (inCell && name == "f") {
      // Only the presence of <f> is recorded. The formula text itself is never collected, because
      // text() keeps only <v> and <t> content.
      formula = true;
    } else if (inCell && name == "is") {
      inInline = true;
    } else if (inInline && name == "rPh") {
      ++phonetic;
    } else if (inInline && name == "t" && phonetic == 0) {
      inText = true;
    }
  }
  void end(std::string_view name) {
    if (name == "v") {
      inValue = false;
    } else if (name == "sheetData") {
      inSheetData = false;
    } else if (inRow && name == "row") {
      inRow = false;
      while (!cells.empty() && cells.back().empty()) cells.pop_back();
      // Extras are sized to match the cells so the visitor can index extras[i] for every cell.
      // When extras are not wanted they stay empty, because they are cleared at each row's start.
      if (extrasWanted) extras.resize(cells.size());
      if (!cells.empty()) (*visit)(row, cells, extras);
    } else if (inCell && name == "c") {
      inCell = false;
      std::string shown = state->displayText(type, style, value, inlineText);
      // Cells that show nothing, and cells outside columns 1..kMaxColumns, are dropped. The gaps
      // left before a stored column hold empty strings.
      if (!shown.empty() && column >= 1 && column <= kMaxColumns) {
        if (cells.size() < static_cast<size_t>(column)) cells.resize(static_cast<size_t>(column));
        if (!extrasWanted) {
          cells[static_cast<size_t>(column - 1)] = std::move(shown);
          return;
        }
        if (extras.size() < static_cast<size_t>(column)) extras.resize(static_cast<size_t>(column));
        CellExtra& extra = extras[static_cast<size_t>(column - 1)];
        extra.formula = formula;
        std::string_view kind = type;  // compared as a view: no measuring of the literals per cell
        extra.isText = kind == "s" || kind == "inlineStr" || kind == "str";
        // Only a format with a text section can show text otherwise than it is held.
        if (extra.isText && state->textSection(style)) {
          std::optional<std::string> held = state->heldText(type, value, inlineText);
          // The held text is kept only when it differs from what is shown, so an empty held means
          // the shown text is the held one.
          if (held && *held != shown) extra.held = std::move(held);
        }
        cells[static_cast<size_t>(column - 1)] = std::move(shown);
      }
    } else if (name == "is") {
      inInline = false;
    } else if (name == "rPh") {
      // The guard keeps the depth from going below zero when closing tags do not match.
      if (phonetic > 0) --phonetic;
    } else if (name == "t") {
      inText = false;
    }
  }
  void text(std::string_view piece) {
    if (inValue)
      value.append(piece);
    else if (inText)
      inlineText.append(piece);
  }
};

}  // namespace

// Constructor, moves and destructor are defaulted here, where State is complete, as
// unique_ptr<State> needs that to destroy it.
Workbook::Workbook(std::unique_ptr<State> state) : state_(std::move(state)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

namespace {

// The relationships of a part: id → (type, target resolved to a part name).
std::map<std::string, std::pair<std::string, std::string>> readRelationships(Workbook::State& state,
                                                                             std::string_view part) {
  // A missing or unparsable .rels part gives an empty map, not an error. With duplicate Ids the
  // last one wins.
  std::map<std::string, std::pair<std::string, std::string>> out;
  std::string folder = folderOf(part);
  size_t slash = part.rfind('/');
  std::string name(slash == std::string_view::npos ? part : part.substr(slash + 1));
  auto xml = state.readPart(folder + "_rels/" + name + ".rels");
  if (!xml) return out;
  pugi::xml_document document;
  if (!document.load_buffer(xml->data(), xml->size())) return out;
  for (pugi::xml_node node : document.document_element().children()) {
    if (localName(node.name()) != "Relationship") continue;
    std::string target = node.attribute("Target").value();
    std::string mode = node.attribute("TargetMode").value();
    // External targets are kept verbatim. Other targets are resolved against the source part's
    // folder.
    out[node.attribute("Id").value()] = {node.attribute("Type").value(),
                                         mode == "External" ? target : resolveTarget(folder, target)};
  }
  return out;
}

// Relationship types are matched by their last segment, so any URI base before it is accepted;
// ".../relationships/worksheet" ends with "/worksheet".
bool typeEndsWith(const std::string& type, std::string_view suffix) {
  return type.size() >= suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool truthy(const char* value) { return std::string_view(value) == "1" || std::string_view(value) == "true"; }

// Fills cellFormats so that the position of each <xf> in cellXfs is the style index that cells
// name in "s". A missing or broken styles part leaves it empty, and every cell then uses the
// general format.
void readStyles(Workbook::State& state, const std::string& part) {
  auto xml = state.readPart(part);
  if (!xml) return;
  pugi::xml_document document;
  if (!document.load_buffer(xml->data(), xml->size())) return;
  pugi::xml_node root = document.document_element();
  std::map<long, std::string> custom;
  for (pugi::xml_node format : child(root, "numFmts").children()) {
    if (localName(format.name()) != "numFmt") continue;
    // A numFmt without a numFmtId is stored under -1.
    custom[format.attribute("numFmtId").as_int(-1)] = format.attribute("formatCode").value();
  }
  for (pugi::xml_node xf : child(root, "cellXfs").children()) {
    // Non-xf children are skipped so they do not shift the positions.
    if (localName(xf.name()) != "xf") continue;
    int id = xf.attribute("numFmtId").as_int(0);
    auto found = custom.find(id);
    // An id with no custom format falls back to the built-in format with that id.
    state.cellFormats.push_back(found != custom.end() ? found->second : std::string(builtinNumberFormat(id)));
  }
}

core::Result<std::unique_ptr<Workbook::State>> setUp(ZipReader reader, uint64_t maxPartBytes) {
  // Setup runs in a fixed order: package relationships, workbook part, workbook relationships,
  // sheets, then styles and shared strings. Each later step needs names found by an earlier one.
  auto state = std::make_unique<Workbook::State>(std::move(reader));
  state->maxPartBytes = maxPartBytes;

  // The workbook part named by the package relationships, or where it usually lies.
  std::string workbookPart = "xl/workbook.xml";
  for (const auto& [id, relation] : readRelationships(*state, "")) {
    // The map is sorted by Id, so when several officeDocument relations exist, the one with the
    // greatest Id wins.
    if (typeEndsWith(relation.first, "/officeDocument")) workbookPart = relation.second;
  }
  state->workbookPart = workbookPart;
  auto xml = state->readPart(workbookPart);
  if (!xml) return std::unexpected(xml.error());
  pugi::xml_document document;
  if (auto parsed = document.load_buffer(xml->data(), xml->size()); !parsed) {
    return core::fail("xlsx: " + workbookPart + ": " + parsed.description());
  }
  pugi::xml_node root = document.document_element();
  if (localName(root.name()) != "workbook") return core::fail("xlsx: " + workbookPart + " is not a workbook");
  // The chained child() calls give null nodes when an element is missing, so these settings fall
  // back to false and to tab 0.
  state->date1904 = truthy(child(root, "workbookPr").attribute("date1904").value());
  state->activeSheet = child(child(root, "bookViews"), "workbookView").attribute("activeTab").as_int(0);
  std::string_view rootName = root.name();
  size_t colon = rootName.find(':');
  // The namespace is read from the declaration that matches the root's prefix: root "x:workbook"
  // looks up "xmlns:x". Without a declaration the standard SpreadsheetML URI is used.
  std::string namespaceAttribute =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(rootName.substr(0, colon));
  state->mainNamespace = root.attribute(namespaceAttribute.c_str()).value();
  if (state->mainNamespace.empty()) state->mainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  // The default base, replaced below by the base taken from the worksheet relationship when there
  // is one.
  state->relationshipTypeBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

  auto relations = readRelationships(*state, workbookPart);
  for (pugi::xml_node sheet : child(root, "sheets").children()) {
    if (localName(sheet.name()) != "sheet") continue;
    std::string id;
    for (pugi::xml_attribute attribute : sheet.attributes())
      if (localName(attribute.name()) == "id") id = attribute.value();
    auto found = relations.find(id);
    // A sheet whose relationship is missing gets an empty part. scanSheet reports it when the
    // sheet is read.
    state->sheets.push_back({sheet.attribute("name").value(), found != relations.end() ? found->second.second : ""});
    state->sheetIds.push_back(sheet.attribute("sheetId").value());
  }
  // One cache slot for each sheet, empty until that sheet is first read.
  state->cellCache.resize(state->sheets.size());
  for (const auto& [id, relation] : relations) {
    if (typeEndsWith(relation.first, "/worksheet")) {
      // The base is kept up to and including the last slash of the relationship type.
      state->relationshipTypeBase = relation.first.substr(0, relation.first.rfind('/') + 1);
    }
    if (typeEndsWith(relation.first, "/calcChain")) state->calcChainPart = relation.second;
    if (typeEndsWith(relation.first, "/styles")) readStyles(*state, relation.second);
    if (typeEndsWith(relation.first, "/sharedStrings")) {
      state->sharedStringsPart = relation.second;
      // A missing shared-strings part is tolerated, but a part that fails to parse makes the whole
      // setup fail.
      if (auto strings = state->readPart(relation.second)) {
        SharedStringsHandler handler{state->sharedStrings, {}};
        if (auto status = parseStreaming(*strings, handler, relation.second); !status) {
          return std::unexpected(status.error());
        }
      }
    }
  }
  return state;
}

}  // namespace

core::Result<Workbook> Workbook::fromBytes(std::string bytes, uint64_t maxPartBytes) {
  auto reader = ZipReader::fromBytes(std::move(bytes));
  if (!reader) return std::unexpected(reader.error());
  auto state = setUp(std::move(*reader), maxPartBytes);
  if (!state) return std::unexpected(state.error());
  return Workbook(std::move(*state));
}

core::Result<Workbook> Workbook::open(const std::filesystem::path& path, uint64_t maxPartBytes) {
  // The whole file is read into memory and then goes through the same path as fromBytes.
  core::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(core::systemError("open", path, core::lastSystemError()));
  std::string bytes;
  if (core::appendRest(core::posixFileSystem(), file.get(), bytes) < 0) {
    return std::unexpected(core::systemError("read", path, core::lastSystemError()));
  }
  return fromBytes(std::move(bytes), maxPartBytes);
}

core::Result<Workbook::State*> Workbook::live() {
  // Every Workbook call goes through this. A closed or moved-from workbook has a null state_ and
  // gets an error.
  if (!state_) return core::fail("xlsx: the workbook is closed");
  return state_.get();
}

void Workbook::close() { state_.reset(); }

const std::vector<SheetInfo>& Workbook::sheets() const {
  // The static empty list keeps the returned reference valid when there is no state.
  static const std::vector<SheetInfo> kNone;
  return state_ ? state_->sheets : kNone;
}

std::vector<std::string> Workbook::sheetNames() const {
  std::vector<std::string> names;
  for (const auto& sheet : sheets()) names.push_back(sheet.name);
  return names;
}

int Workbook::activeSheetIndex() const { return state_ ? state_->activeSheet : 0; }
bool Workbook::date1904() const { return state_ && state_->date1904; }

namespace {

core::Status scanSheet(Workbook::State& state, size_t sheet, const RowVisitor& visit) {
  // The sheet index is zero-based, while the message counts sheets from one.
  if (sheet >= state.sheets.size()) return core::fail("xlsx: no sheet " + std::to_string(sheet + 1));
  const std::string& part = state.sheets[sheet].part;
  if (part.empty()) return core::fail("xlsx: sheet " + state.sheets[sheet].name + " has no part");
  auto xml = state.currentPart(part);
  if (!xml) return std::unexpected(xml.error());
  SheetHandler handler;
  handler.state = &state;
  handler.visit = &visit;
  return parseStreaming(*xml, handler, part);
}

// Reads the sheet into its cell cache when that is not there yet. Rows are cut at the
// sheet's last row, as rows() cuts them.
core::Result<std::unordered_map<uint64_t, CellValue>*> cachedCells(Workbook::State& state, size_t sheet) {
  // A failed scan never fills the slot, so the next call reads the sheet again.
  if (sheet < state.cellCache.size() && state.cellCache[sheet]) return state.cellCache[sheet].get();
  auto cells = std::make_unique<std::unordered_map<uint64_t, CellValue>>();
  auto status = scanSheet(state, sheet,
                          [&](long row, const std::vector<std::string>& texts, const std::vector<CellExtra>& extras) {
                            if (row > kMaxRows) return;
                            for (size_t i = 0; i < texts.size(); ++i) {
                              if (texts[i].empty()) continue;
                              (*cells)[cellKey(static_cast<long>(i) + 1, row)] = {texts[i], extras[i]};
                            }
                          });
  if (!status) return std::unexpected(status.error());
  state.cellCache[sheet] = std::move(cells);
  return state.cellCache[sheet].get();
}

core::Result<CellValue> cellValue(Workbook::State& state, size_t sheet, std::string_view name) {
  // The name is checked before anything is read, so a bad name fails without parsing the sheet.
  auto position = Workbook::cellPosition(name);
  if (!position) return std::unexpected(position.error());
  auto cells = cachedCells(state, sheet);
  if (!cells) return std::unexpected(cells.error());
  auto found = (*cells)->find(cellKey(position->first, position->second));
  // A cell that is absent from the sheet gives an empty CellValue.
  if (found == (*cells)->end()) return CellValue{};
  return found->second;
}

}  // namespace

core::Status Workbook::forEachRow(size_t sheet,
                                  const std::function<void(long, const std::vector<std::string>&)>& visit) {
  auto state = live();
  if (!state) return std::unexpected(state.error());
  // This parses the sheet again on every call and neither reads nor fills the cell cache.
  return scanSheet(
      **state, sheet,
      [&visit](long row, const std::vector<std::string>& cells, const std::vector<CellExtra>&) { visit(row, cells); });
}

core::Result<std::vector<std::vector<std::string>>> Workbook::rows(size_t sheet) {
  auto state = live();
  if (!state) return std::unexpected(state.error());
  // The cache is filled only for a sheet that exists and has no cache yet. For an index out of
  // range, scanSheet reports the error.
  bool fillCache = sheet < (*state)->cellCache.size() && !(*state)->cellCache[sheet];
  auto cells = std::make_unique<std::unordered_map<uint64_t, CellValue>>();
  std::vector<std::vector<std::string>> out;
  auto status = scanSheet(**state, sheet,
                          [&](long row, const std::vector<std::string>& texts, const std::vector<CellExtra>& extras) {
                            if (row > kMaxRows) return;
                            // The result is indexed by row - 1 and sized to the highest row seen.
                            // Rows 2 and 5 give five entries, and entries 0, 2 and 3 are empty.
                            if (out.size() < static_cast<size_t>(row)) out.resize(static_cast<size_t>(row));
                            out[static_cast<size_t>(row - 1)] = texts;
                            if (!fillCache) return;
                            for (size_t i = 0; i < texts.size(); ++i) {
                              if (!texts[i].empty())
                                (*cells)[cellKey(static_cast<long>(i) + 1, row)] = {texts[i], extras[i]};
                            }
                          });
  if (!status) return std::unexpected(status.error());
  // The cell look-ups that usually follow are answered from this one reading.
  if (fillCache) (*state)->cellCache[sheet] = std::move(cells);
  return out;
}

core::Result<std::string> Workbook::cellText(size_t sheet, std::string_view name) {
  auto state = live();
  if (!state) return std::unexpected(state.error());
  auto value = cellValue(**state, sheet, name);
  if (!value) return std::unexpected(value.error());
  return std::move(value->text);
}

core::Result<bool> Workbook::isFormulaCell(size_t sheet, std::string_view name) {
  auto state = live();
  if (!state) return std::unexpected(state.error());
  auto value = cellValue(**state, sheet, name);
  if (!value) return std::unexpected(value.error());
  // An absent cell reads as not a formula.
  return value->extra.formula;
}

core::Result<std::optional<std::string>> Workbook::heldText(size_t sheet, std::string_view name) {
  auto state = live();
  if (!state) return std::unexpected(state.error());
  auto value = cellValue(**state, sheet, name);
  if (!value) return std::unexpected(value.error());
  if (!value->extra.isText) return std::optional<std::string>();
  // Non-text and absent cells give nullopt. Otherwise the held text differs from the shown text
  // only when the cell recorded one.
  return value->extra.held ? std::move(value->extra.held) : std::optional<std::string>(std::move(value->text));
}

core::Result<std::string> Workbook::cellName(long column, long row) {
  if (column < 1 || column > kMaxColumns || row < 1 || row > kMaxRows) {
    return core::fail("invalid cell coordinates [" + std::to_string(column) + ", " + std::to_string(row) + "]");
  }
  std::string letters;
  // Letters count from 1, not 0, so (c - 1) is used for each step. Example: 28 gives 'B' from 27 %
  // 26, then c = 27 / 26 = 1 gives 'A', so "AB"; (28, 3) becomes "AB3".
  for (long c = column; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

core::Result<std::pair<long, long>> Workbook::cellPosition(std::string_view name) {
  size_t i = 0;
  long column = 0;
  while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) {
    // Letters are case-insensitive: "ab12" gives (28, 12).
    column = column * 26 + (std::toupper(static_cast<unsigned char>(name[i])) - 'A' + 1);
    // Stopping once past the limit keeps the sum from overflowing. The letter left unread then
    // makes the check below fail.
    if (column > kMaxColumns) break;
    ++i;
  }
  // digits holds the index where the digits begin. digits == 0 means there were no letters, and i
  // == digits means there were no digits. Any other character, such as '$', leaves i short of the
  // end.
  size_t digits = i;
  long row = 0;
  // The row <= kMaxRows test stops the sum the same way. The digits left over then fail the i !=
  // name.size() check.
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && row <= kMaxRows) {
    row = row * 10 + (name[i] - '0');
    ++i;
  }
  if (digits == 0 || i == digits || i != name.size() || column < 1 || column > kMaxColumns || row < 1 ||
      row > kMaxRows) {
    return core::fail("invalid cell name \"" + std::string(name) + "\"");
  }
  return std::pair{column, row};
}

namespace {

// The sheet's rows as its part inflates, the handler turning finished rows into text. The
// plain scanner reads the sheet when it has the regular shape generated sheets have; when it
// does not, expat reads it again from the start and the text already given is not given
// again (both give the same text for what the scanner accepted). Stops as soon as the sink
// says so.
core::Status streamSheet(Workbook::State& state, ZipStreamReader& package, const ZipEntry& entry, const TextSink& emit,
                         bool& stopped) {
  std::string line;
  // given counts the bytes sent to the sink. skip is how many of them the expat re-read must not
  // send again.
  uint64_t given = 0, skip = 0;
  // A row's cells go to the sink in one piece: a sheet has millions of cells.
  RowVisitor visit = [&](long, const std::vector<std::string>& cells, const std::vector<CellExtra>&) {
    if (stopped) return;
    line.clear();
    for (const auto& cell : cells) {
      if (cell.empty()) continue;
      // Each cell counted for cell.size() + 1 bytes, its newline included. Example: the scanner
      // sent "ab\n" and "cd\n", so given is 6. On the re-read, "ab" lowers skip to 3, "cd" lowers
      // it to 0, and "ef" is sent.
      if (skip > cell.size()) {
        skip -= cell.size() + 1;
        continue;
      }
      skip = 0;
      line += cell;
      line += '\n';
    }
    given += line.size();
    // A sink that returns false stops the walk, and every later row is ignored.
    if (!line.empty() && !emit(line)) stopped = true;
  };
  // A stop is carried out of the inflating loop as an error and taken back here.
  const std::string kStopped = "stopped";
  {
    // The scanner's handler is scoped to this block, so the fallback starts again from a fresh
    // handler.
    SheetHandler handler;
    handler.state = &state;
    handler.visit = &visit;
    handler.extrasWanted = false;
    PlainXmlScanner<SheetHandler> scanner(handler);
    bool irregular = false;
    auto read = package.read(entry, [&](std::string_view piece) -> core::Status {
      // An irregular shape ends the inflating early, using the same stop error that carries a
      // sink's stop.
      if (!scanner.feed(piece)) {
        irregular = true;
        return core::fail(kStopped);
      }
      if (stopped) return core::fail(kStopped);
      return {};
    });
    if (stopped) return {};
    // A read that failed without the scanner rejecting anything is a real inflate error and is
    // returned.
    if (!irregular && !read) return read;
    // finish can still reject a sheet that ends irregularly. That case falls through to expat, as
    // a rejected piece does.
    if (read && scanner.finish()) return {};
    skip = given;
  }
  SheetHandler handler;
  handler.state = &state;
  handler.visit = &visit;
  handler.extrasWanted = false;
  ExpatParser parser = parserFor(handler);
  if (!parser) return core::fail("xlsx: out of memory");
  auto parseError = [&]() {
    return core::fail("xlsx: " + entry.name + " line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                      XML_ErrorString(XML_GetErrorCode(parser.get())));
  };
  // The second pass inflates the entry again from the start and feeds each piece to expat as a
  // non-final chunk.
  auto read = package.read(entry, [&](std::string_view piece) -> core::Status {
    if (XML_Parse(parser.get(), piece.data(), static_cast<int>(piece.size()), XML_FALSE) != XML_STATUS_OK) {
      return std::unexpected(parseError().error());
    }
    if (stopped) return core::fail(kStopped);
    return {};
  });
  if (stopped) return {};
  if (!read) return read;
  // The last call, with no data, is what lets expat check that the document is complete.
  if (XML_Parse(parser.get(), nullptr, 0, XML_TRUE) != XML_STATUS_OK) return std::unexpected(parseError().error());
  return {};
}

}  // namespace

namespace {

// Sheet by sheet through the streaming reader; `reader` gives the workbook's small parts.
core::Status sheetsText(ZipReader reader, ZipStreamReader& stream, const TextSink& emit, uint64_t maxPartBytes) {
  // The small parts are read through reader, with the part-size limit applied.
  auto state = setUp(std::move(reader), maxPartBytes);
  if (!state) return std::unexpected(state.error());
  bool stopped = false;
  for (const auto& sheet : (*state)->sheets) {
    // Each sheet's name comes before its cells, even when its part is later skipped. A false from
    // the sink ends the walk without an error.
    if (!emit(sheet.name) || !emit("\n")) return {};
    auto entry = std::find_if(stream.entries().begin(), stream.entries().end(),
                              [&](const ZipEntry& candidate) { return candidate.name == sheet.part; });
    // A sheet whose part is missing, or whose uncompressed size is over the limit, gives only its
    // name.
    if (entry == stream.entries().end() || entry->uncompressedSize > maxPartBytes) continue;
    // A damaged sheet keeps the text it gave; the other sheets are still read.
    (void)streamSheet(**state, stream, *entry, emit, stopped);
    if (stopped) return {};
  }
  return {};
}

}  // namespace

core::Status workbookText(std::string_view package, const TextSink& emit, uint64_t maxPartBytes) {
  // Two readers work over the same bytes: one for the workbook's small parts and one that inflates
  // sheets piece by piece.
  auto reader = ZipReader::fromBytes(std::string(package));
  if (!reader) return std::unexpected(reader.error());
  auto stream = ZipStreamReader::open(package);
  if (!stream) return std::unexpected(stream.error());
  return sheetsText(std::move(*reader), *stream, emit, maxPartBytes);
}

core::Status workbookFileText(const std::filesystem::path& path, const TextSink& emit, uint64_t maxPartBytes) {
  // Like workbookText, but with both readers opened on the file at the given path.
  auto reader = ZipReader::open(path);
  if (!reader) return std::unexpected(reader.error());
  auto stream = ZipStreamReader::openFile(path);
  if (!stream) return std::unexpected(stream.error());
  return sheetsText(std::move(*reader), *stream, emit, maxPartBytes);
}

}  // namespace corvalith::formats
