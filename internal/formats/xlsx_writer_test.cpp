/*
 * Tests for the workbook writer: each test builds a small .xlsx in memory or copies a fixture,
 * edits cells through Workbook::setCellText, saves, and then inspects the saved package. Saved
 * files are checked in three ways: checkPackage validates the named parts, the zip helpers compare
 * raw parts byte for byte, and the file is reopened both with Workbook and with openWithOpenpyxl
 * as an outside reader. packageOf and oneSheet build the input packages, while entriesOf, namesOf
 * and attributeOf pull facts out of the output. Each test follows the same order: open, edit,
 * save, inspect.
 */
#include <gtest/gtest.h>

#include <regex>

#include "internal/formats/xlsx.h"
#include "internal/formats/xlsx_test_reader.h"
#include "internal/formats/zip.h"
#include "tests/support/package_check.h"
#include "tests/support/temp_dir.h"

namespace corvalith::formats {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;
using Parts = std::vector<std::pair<std::string, std::string>>;

// The fixture is only ever read; the test that saves over a workbook first copies this file into
// its temporary folder.
fs::path regions() { return testing::fixturesFolder() / "xlsx" / "regions.xlsx"; }

// Zips the parts in the order given and returns the archive bytes, which dir.write then stores as
// a file; a part the writer refuses is a non-fatal failure that names it.
std::string packageOf(const Parts& parts) {
  auto writer = ZipWriter::create();
  for (const auto& [name, content] : parts) EXPECT_TRUE(writer->addNew(name, content)) << name;
  return writer->finish().value();
}

// Maps each entry name to its decompressed content; a name that appears twice keeps only the
// content read last, and archive order is lost, which is why namesOf exists separately.
std::map<std::string, std::string> entriesOf(const fs::path& path) {
  auto reader = ZipReader::open(path).value();
  std::map<std::string, std::string> out;
  for (const auto& entry : reader.entries()) out[entry.name] = reader.read(entry).value();
  return out;
}

// Keeps archive order and any duplicates, so comparing two results checks that saving kept the
// same entries in the same order.
std::vector<std::string> namesOf(const fs::path& path) {
  auto reader = ZipReader::open(path).value();
  std::vector<std::string> names;
  for (const auto& entry : reader.entries()) names.push_back(entry.name);
  return names;
}

// Returns the first value of ` name="..."`; the leading space stops "count" from matching inside
// "uniqueCount", and name goes into the regex unescaped, so it must be a plain word. For example,
// `<sst count="12" uniqueCount="12">` with "count" gives "12", and a missing attribute gives
// "(none)" so the failure message stays readable.
std::string attributeOf(const std::string& xml, const std::string& name) {
  std::smatch match;
  std::regex pattern(" " + name + "=\"([^\"]*)\"");
  return std::regex_search(xml, match, pattern) ? match[1].str() : std::string("(none)");
}

// Package-level relationship that points the reader at xl/workbook.xml; oneSheet uses it
// unchanged.
constexpr const char* kRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

// A workbook of one sheet as a spreadsheet program would lay it out, with `extraRelations`
// and `extraTypes` for the parts a test adds.
Parts oneSheet(const std::string& sheetXml, const std::string& extraRelations = "",
               const std::string& extraTypes = "") {
  // The single sheet is named "Data", with sheetId 7 and relation rId1, so tests address it as
  // index 0 in Workbook and as "Data!..." in openpyxl; the package starts with no shared string
  // table and no calculation chain.
  return {
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
       R"(<Default Extension="xml" ContentType="application/xml"/>)"
       R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
       R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)" +
           extraTypes + "</Types>"},
      {"_rels/.rels", kRels},
      {"xl/workbook.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       R"(<sheets><sheet name="Data" sheetId="7" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)" +
           extraRelations + "</Relationships>"},
      {"xl/worksheets/sheet1.xml", sheetXml},
  };
}

// Edits four kinds of cell across all three sheets of a real fixture, saves to a new path, and
// requires every part other than the edited sheets and the shared strings to be byte-identical.
TEST(WorkbookWriter, EditsAWorkbookMadeByASpreadsheet) {
  testing::TempDir dir;
  auto workbook = Workbook::open(regions());
  ASSERT_TRUE(workbook) << workbook.error().message;
  ASSERT_EQ(workbook->sheetNames(), (std::vector<std::string>{"Sales", "SUMMARY", "Notes"}));
  // Index 1 is SUMMARY, and the save must keep it as the active sheet (checked again through
  // openpyxl below).
  EXPECT_EQ(workbook->activeSheetIndex(), 1);
  EXPECT_EQ(workbook->cellText(0, "B2").value(), "1,234.50");
  EXPECT_TRUE(workbook->isFormulaCell(0, "E2").value());
  EXPECT_FALSE(workbook->isFormulaCell(0, "A2").value());

  ASSERT_TRUE(workbook->setCellText(0, "B2", "1,X.50"));        // a number becomes text
  ASSERT_TRUE(workbook->setCellText(0, "E2", "formula gone"));  // a formula becomes text
  ASSERT_TRUE(workbook->setCellText(2, "C5", "new row"));       // a row and a column that were not there
  ASSERT_TRUE(workbook->setCellText(1, "A1", "North"));         // a string the table already holds
  EXPECT_EQ(workbook->cellText(0, "B2").value(), "1,X.50");
  EXPECT_FALSE(workbook->isFormulaCell(0, "E2").value());
  // Missing rows read back as empty vectors and missing cells before C5 as empty strings, so the
  // new cell lands at column index 2 of row index 4.
  EXPECT_EQ(*workbook->rows(2), (Rows{{"North notes stay"}, {}, {}, {}, {"", "", "new row"}}));

  fs::path out = dir / "out.xlsx";
  ASSERT_TRUE(workbook->save(out));
  // Saving goes through a temporary file named after the target plus ".cv-tmp", and nothing of it
  // may remain after success.
  EXPECT_FALSE(fs::exists(dir / "out.xlsx.cv-tmp"));

  auto check =
      testing::checkPackage(out, {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet3.xml"});
  EXPECT_TRUE(check.ok) << check.output;
  // The same entry names in the same order as the fixture: editing may rewrite parts but must not
  // add, drop or reorder them.
  EXPECT_EQ(namesOf(out), namesOf(regions()));
  auto before = entriesOf(regions());
  auto after = entriesOf(out);
  // sheet2 is listed because SUMMARY!A1 was rewritten, even though its text is the same string.
  const std::set<std::string> changed{"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                                      "xl/worksheets/sheet3.xml", "xl/sharedStrings.xml"};
  for (const auto& [name, content] : before) {
    if (!changed.contains(name)) {
      EXPECT_EQ(after[name], content) << name << " changed";
    }
  }
  // Two cells turned from other kinds into shared strings and one is new: nine references
  // become twelve; "North" was reused, so three strings were added.
  EXPECT_EQ(attributeOf(after["xl/sharedStrings.xml"], "count"), "12");
  EXPECT_EQ(attributeOf(after["xl/sharedStrings.xml"], "uniqueCount"), "12");
  // Searching for "<f" would also match any other element starting with f, so this requires that
  // sheet1 has no formula element left at all once E2 became text.
  EXPECT_EQ(after["xl/worksheets/sheet1.xml"].find("<f"), std::string::npos);

  auto opened = testing::openWithOpenpyxl(out);
  ASSERT_TRUE(opened.ok) << opened.output;
  EXPECT_EQ(opened.sheets, (std::vector<std::string>{"Sales", "SUMMARY", "Notes"}));
  EXPECT_EQ(opened.active, 1);
  // Type "s" is openpyxl's string type, so the former number and the former formula are now stored
  // as text.
  EXPECT_EQ(opened.type("Sales!B2"), "s");
  EXPECT_EQ(opened.value("Sales!B2"), "1,X.50");
  EXPECT_EQ(opened.type("Sales!E2"), "s");
  EXPECT_EQ(opened.value("Sales!E2"), "formula gone");
  // The untouched C2 shows the stored value 0.125, while Workbook::rows below shows the same cell
  // formatted as "12.5%".
  EXPECT_EQ(opened.value("Sales!C2"), "0.125");
  EXPECT_EQ(opened.value("Sales!A3"), "North-East");
  EXPECT_EQ(opened.value("SUMMARY!A1"), "North");
  // A formula on an untouched sheet keeps its text, which openpyxl reports with a leading "=".
  EXPECT_EQ(opened.value("SUMMARY!B1"), "=SUM(Sales!B2:B3)");
  EXPECT_EQ(opened.value("Notes!A1"), "North notes stay");
  EXPECT_EQ(opened.value("Notes!C5"), "new row");

  auto again = Workbook::open(out);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again->rows(0), (Rows{{"Region", "Amount", "Share", "Date", "Label"},
                                   {"North", "1,X.50", "12.5%", "2024-03-05", "formula gone"},
                                   {"North-East", "99.00"}}));
}

// Rows and cells without references (their numbers follow from their order), prefixed
// elements, inline strings, no shared string table yet.
TEST(WorkbookWriter, PlacesCellsAmongUnnumberedRowsAndStartsASharedStringTable) {
  testing::TempDir dir;
  // Row 1 has a first cell with no reference (A1 by position) and C1; row 2 has no number and so
  // is row 2; the next row jumps to 4. The dimension claims A1:C2 and row 2 carries a spans hint,
  // both of which the edits make stale.
  fs::path path = dir.write(
      "bare.xlsx",
      packageOf(oneSheet(
          R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:dimension ref="A1:C2"/><x:sheetData>)"
          R"(<x:row><x:c t="inlineStr"><x:is><x:t>a1</x:t></x:is></x:c><x:c r="C1" t="inlineStr"><x:is><x:t>c1</x:t></x:is></x:c></x:row>)"
          R"(<x:row spans="1:1"><x:c><x:v>2</x:v></x:c></x:row>)"
          R"(<x:row r="4"><x:c t="inlineStr"><x:is><x:t>a4</x:t></x:is></x:c></x:row>)"
          R"(</x:sheetData></x:worksheet>)")));
  auto workbook = Workbook::open(path);
  ASSERT_TRUE(workbook) << workbook.error().message;
  // B1 must go between the unnumbered A1 and C1, A1 replaces an inline string, D2 extends row 2,
  // and A3 creates a row between rows 2 and 4.
  ASSERT_TRUE(workbook->setCellText(0, "B1", "b1"));
  ASSERT_TRUE(workbook->setCellText(0, "A1", "A one"));
  ASSERT_TRUE(workbook->setCellText(0, "D2", "d2"));
  ASSERT_TRUE(workbook->setCellText(0, "A3", "a3"));
  // Saves over the file it was opened from.
  ASSERT_TRUE(workbook->save(path));

  auto check = testing::checkPackage(
      path, {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "[Content_Types].xml", "xl/_rels/workbook.xml.rels"});
  ASSERT_TRUE(check.ok) << check.output;
  auto parts = entriesOf(path);
  // Creating the first shared string table also needs a content-type override and a workbook
  // relationship, or readers would not find the new part.
  EXPECT_NE(
      parts["[Content_Types].xml"].find(
          R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"),
      std::string::npos)
      << parts["[Content_Types].xml"];
  EXPECT_NE(
      parts["xl/_rels/workbook.xml.rels"].find(
          R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml")"),
      std::string::npos)
      << parts["xl/_rels/workbook.xml.rels"];
  // Four references, one for each text written, so the untouched inline strings c1 and a4 were not
  // counted in the table.
  EXPECT_EQ(attributeOf(parts["xl/sharedStrings.xml"], "count"), "4");
  EXPECT_EQ(attributeOf(parts["xl/worksheets/sheet1.xml"], "ref"), "A1:D3");  // widened to the cells written
  // Any spans hint would be stale once D2 widens row 2, so none may remain.
  EXPECT_EQ(parts["xl/worksheets/sheet1.xml"].find("spans"), std::string::npos);

  auto again = Workbook::open(path);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again->rows(0), (Rows{{"A one", "b1", "c1"}, {"2", "", "", "d2"}, {"a3"}, {"a4"}}));
  auto opened = testing::openWithOpenpyxl(path);
  ASSERT_TRUE(opened.ok) << opened.output;
  EXPECT_EQ(opened.value("Data!A1"), "A one");
  EXPECT_EQ(opened.value("Data!B1"), "b1");
  EXPECT_EQ(opened.value("Data!C1"), "c1");
  EXPECT_EQ(opened.value("Data!A2"), "2");
  EXPECT_EQ(opened.value("Data!D2"), "d2");
  EXPECT_EQ(opened.value("Data!A3"), "a3");
  EXPECT_EQ(opened.value("Data!A4"), "a4");
}

TEST(WorkbookWriter, TextsThatNeedEscapingComeBackAsWritten) {
  testing::TempDir dir;
  // B1 holds a carriage return as a character reference, which must survive the rewrite.
  fs::path path = dir.write(
      "texts.xlsx",
      packageOf(
          oneSheet(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
                   R"(<row r="1"><c r="B1" t="inlineStr"><is><t>x&#13;y</t></is></c></row></sheetData></worksheet>)")));
  // Each text tests one rewrite hazard: spaces at the ends, CR, tab and newline, XML markup
  // characters, a literal that the format's _xHHHH_ escape syntax would otherwise read as an
  // escaped character, a control character, and characters outside ASCII, including one outside
  // the Basic Multilingual Plane.
  const std::vector<std::string> texts{" leading and trailing ", "a\rb",     "tab\tand\nline", "<&>\"'",
                                       "_x0041_ stays",          "bell\x07", "Ünïcode 𝄞"};
  auto workbook = Workbook::open(path);
  ASSERT_TRUE(workbook);
  // The texts fill A1 to A7 in order, so row 1 also holds the existing B1.
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(workbook->setCellText(0, "A" + std::to_string(i + 1), texts[i])) << i;
  }
  ASSERT_TRUE(workbook->save(path));
  auto again = Workbook::open(path);
  ASSERT_TRUE(again) << again.error().message;
  auto rows = again->rows(0);
  ASSERT_TRUE(rows) << rows.error().message;
  // Exactly seven rows, so B1 stayed in row 1 rather than forming a row of its own.
  ASSERT_EQ(rows->size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ((*rows)[i][0], texts[i]) << i;
  EXPECT_EQ(again->cellText(0, "B1").value(), "x\ry");
  auto opened = testing::openWithOpenpyxl(path);
  ASSERT_TRUE(opened.ok) << opened.output;
  EXPECT_EQ(opened.value("Data!A1"), texts[0]);
  EXPECT_EQ(opened.value("Data!A4"), texts[3]);
  EXPECT_EQ(opened.value("Data!A7"), texts[6]);
}

// Widening each ASCII byte with a zero high byte after the FF FE byte-order mark gives UTF-16LE,
// which is enough for this ASCII-only sheet.
TEST(WorkbookWriter, ASheetReadInUtf16IsWrittenInUtf8AndSaysSo) {
  testing::TempDir dir;
  std::string ascii =
      R"(<?xml version="1.0" encoding="UTF-16"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>wide</t></is></c></row></sheetData></worksheet>)";
  std::string utf16 = "\xFF\xFE";
  for (char c : ascii) utf16 += std::string{c, '\0'};
  fs::path path = dir.write("wide.xlsx", packageOf(oneSheet(utf16)));
  auto workbook = Workbook::open(path);
  ASSERT_TRUE(workbook) << workbook.error().message;
  EXPECT_EQ(workbook->cellText(0, "A1").value(), "wide");
  ASSERT_TRUE(workbook->setCellText(0, "B1", "narrow"));
  ASSERT_TRUE(workbook->save(path));
  // The rewritten sheet must be UTF-8 and must say so; a declaration left at UTF-16 would
  // misdescribe the bytes that follow it.
  EXPECT_TRUE(entriesOf(path)["xl/worksheets/sheet1.xml"].starts_with(R"(<?xml version="1.0" encoding="UTF-8"?>)"));
  auto opened = testing::openWithOpenpyxl(path);
  ASSERT_TRUE(opened.ok) << opened.output;
  EXPECT_EQ(opened.value("Data!A1"), "wide");
  EXPECT_EQ(opened.value("Data!B1"), "narrow");
}

TEST(WorkbookWriter, FormulasLeaveCleanlyOrNotAtAll) {
  testing::TempDir dir;
  const std::string chainType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain";
  // A1 and A2 hold plain formulas, B1 is the master of a shared formula over B1:B2 with dependent
  // B2, C1 holds an array formula whose range C1:C2 also covers C2, which has only a value, and D1
  // carries a cm attribute. calcChain lists A1 (with i="7"), A2 and D1.
  Parts parts = oneSheet(
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
      R"(<row r="1"><c r="A1"><f>1+1</f><v>2</v></c><c r="B1"><f t="shared" ref="B1:B2" si="0">A1*2</f><v>4</v></c>)"
      R"(<c r="C1"><f t="array" ref="C1:C2">A1:A2*3</f><v>6</v></c><c r="D1" cm="1"><f>2+2</f><v>4</v></c></row>)"
      R"(<row r="2"><c r="A2"><f>A1+1</f><v>3</v></c><c r="B2"><f t="shared" si="0"/><v>6</v></c><c r="C2"><v>9</v></c></row>)"
      R"(</sheetData></worksheet>)",
      R"(<Relationship Id="rId9" Type=")" + chainType + R"(" Target="calcChain.xml"/>)",
      R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>)");
  parts.push_back(
      {"xl/calcChain.xml",
       R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="A1" i="7"/><c r="A2"/><c r="D1"/></calcChain>)"});
  fs::path path = dir.write("formulas.xlsx", packageOf(parts));
  auto workbook = Workbook::open(path);
  ASSERT_TRUE(workbook) << workbook.error().message;

  // Each refused edit must fail with a message naming its reason: B1 still has a dependent, and C1
  // and C2 both lie in the array range, even though C2 has no formula element.
  struct Refused {
    const char* cell;
    const char* reason;
  } refused[] = {{"B1", "share"}, {"C1", "array"}, {"C2", "array"}};
  for (const auto& c : refused) {
    auto status = workbook->setCellText(0, c.cell, "x");
    ASSERT_FALSE(status) << c.cell;
    EXPECT_NE(status.error().message.find(c.reason), std::string::npos) << status.error().message;
  }
  // Replacing the dependent first leaves the master with no dependents, so the B1 edit that was
  // refused above now succeeds; the order matters.
  ASSERT_TRUE(workbook->setCellText(0, "B2", "dependent"));
  ASSERT_TRUE(workbook->setCellText(0, "B1", "master, now alone"));
  ASSERT_TRUE(workbook->setCellText(0, "A1", "first"));
  ASSERT_TRUE(workbook->save(path));
  // B1 and B2 were never in the chain, so the only entry removed is A1's.
  auto saved = entriesOf(path);
  // The entry that named the sheet went; the one after it keeps the sheet.
  EXPECT_EQ(
      saved["xl/calcChain.xml"],
      R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="A2" i="7"/><c r="D1" i="7"/></calcChain>)");

  // Removing the last two chained cells empties the chain, so the part, its relationship and its
  // content-type override must all go, along with D1's cm attribute.
  ASSERT_TRUE(workbook->setCellText(0, "A2", "second"));
  ASSERT_TRUE(workbook->setCellText(0, "D1", "third"));
  ASSERT_TRUE(workbook->save(path));
  saved = entriesOf(path);
  EXPECT_FALSE(saved.contains("xl/calcChain.xml"));
  EXPECT_EQ(saved["xl/_rels/workbook.xml.rels"].find("calcChain"), std::string::npos);
  EXPECT_EQ(saved["[Content_Types].xml"].find("calcChain"), std::string::npos);
  EXPECT_EQ(saved["xl/worksheets/sheet1.xml"].find("cm="), std::string::npos);
  auto check = testing::checkPackage(path, {"xl/worksheets/sheet1.xml"});
  EXPECT_TRUE(check.ok) << check.output;

  auto opened = testing::openWithOpenpyxl(path);
  ASSERT_TRUE(opened.ok) << opened.output;
  EXPECT_EQ(opened.value("Data!A1"), "first");
  EXPECT_EQ(opened.value("Data!B1"), "master, now alone");
  EXPECT_EQ(opened.value("Data!B2"), "dependent");
  // The array formula was never edited and survives as written.
  EXPECT_EQ(opened.value("Data!C1"), "=A1:A2*3");
  EXPECT_EQ(opened.value("Data!D1"), "third");
}

TEST(WorkbookWriter, RefusesWhatACellCannotHold) {
  testing::TempDir dir;
  // A sheet with no namespace and an empty sheetData is enough here, since only the limits are
  // tested.
  fs::path path = dir.write("limits.xlsx", packageOf(oneSheet(R"(<worksheet><sheetData/></worksheet>)")));
  auto workbook = Workbook::open(path);
  ASSERT_TRUE(workbook);
  EXPECT_TRUE(workbook->setCellText(0, "A1", std::string(kMaxCellCharacters, 'a')));
  EXPECT_FALSE(workbook->setCellText(0, "A2", std::string(kMaxCellCharacters + 1, 'a')));
  // One character short of the limit, plus a character that takes two UTF-16 units, exceeds the
  // limit by one, so the limit is counted in UTF-16 units, not in bytes or code points.
  EXPECT_FALSE(workbook->setCellText(0, "A3", std::string(kMaxCellCharacters - 1, 'a') + "𝄞"));  // two UTF-16 units
  EXPECT_FALSE(workbook->setCellText(1, "A1", "no such sheet"));
  // "1A" puts the row before the column and is not a cell reference.
  EXPECT_FALSE(workbook->setCellText(0, "1A", "no such cell"));
  // After close, edits, reads and saves all fail and the sheet list is empty.
  workbook->close();
  EXPECT_FALSE(workbook->setCellText(0, "A1", "closed"));
  EXPECT_FALSE(workbook->rows(0));
  EXPECT_TRUE(workbook->sheets().empty());
  EXPECT_FALSE(workbook->save(path));

  // cutToCellLimit shortens text in place and returns whether it cut anything. "é" is two UTF-8
  // bytes but one UTF-16 unit, so it fits, leaving kMaxCellCharacters + 1 bytes. A four-byte
  // character needing two units would overflow, so it is dropped whole, leaving kMaxCellCharacters
  // - 1 bytes.
  struct Cut {
    std::string text;
    size_t keptBytes;
    bool cut;
  } cuts[] = {
      {std::string(kMaxCellCharacters, 'a'), kMaxCellCharacters, false},
      {std::string(kMaxCellCharacters + 5, 'a'), kMaxCellCharacters, true},
      {std::string(kMaxCellCharacters - 1, 'a') + "é", kMaxCellCharacters + 1, false},
      {std::string(kMaxCellCharacters - 1, 'a') + "𝄞", kMaxCellCharacters - 1, true},  // never half a character
  };
  for (auto& c : cuts) {
    EXPECT_EQ(cutToCellLimit(c.text), c.cut);
    EXPECT_EQ(c.text.size(), c.keptBytes);
  }
}

TEST(WorkbookWriter, AFailedSaveLeavesTheTargetAsItWas) {
  testing::TempDir dir;
  // Works on a copy so that saving over the workbook never changes the shared fixture.
  fs::copy_file(regions(), dir / "book.xlsx");
  auto workbook = Workbook::open(dir / "book.xlsx");
  ASSERT_TRUE(workbook);
  ASSERT_TRUE(workbook->setCellText(0, "A2", "South"));

  // A missing parent folder fails the save, with a message that contains "create ".
  auto missingFolder = workbook->save(dir / "missing" / "book.xlsx");
  ASSERT_FALSE(missingFolder);
  EXPECT_NE(missingFolder.error().message.find("create "), std::string::npos) << missingFolder.error().message;

  // A folder with a file inside occupies the target name; the save must fail without removing the
  // folder's contents and without leaving its temporary file behind.
  fs::create_directory(dir / "taken.xlsx");
  fs::path keep = dir / "taken.xlsx" / "inside";
  dir.write("taken.xlsx/inside", "x");
  ASSERT_FALSE(workbook->save(dir / "taken.xlsx"));
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_FALSE(fs::exists(dir / "taken.xlsx.cv-tmp"));

  // Over itself: the workbook was read whole, so its own file can be replaced.
  ASSERT_TRUE(workbook->save(dir / "book.xlsx"));
  // Reopening the replaced file shows the edit, so the save fully wrote the file it had been read
  // from.
  EXPECT_EQ(Workbook::open(dir / "book.xlsx")->cellText(0, "A2").value(), "South");
}

}  // namespace
}  // namespace corvalith::formats
