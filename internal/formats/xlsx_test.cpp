/*
 * Checks Workbook reading against a spreadsheet-made fixture and against packages built in the
 * test with ZipWriter, then the streamed workbookText reading from memory and from a file, and the
 * conversion between cell names and positions. Each hand-built package holds only the parts its
 * case needs, so every expected display text can be traced to the XML written beside it. The
 * workbookTextOf and twoSheetPackage helpers are shared by the WorkbookText cases: one gathers
 * every piece into a string, the other wraps a first sheet's raw rows in a package whose second
 * sheet always reads as "Ünïcode" and "second sheet".
 */
#include "internal/formats/xlsx.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/formats/zip.h"
#include "tests/support/temp_dir.h"

namespace corvalith::formats {
namespace {

// Fixtures live in the "search" folder under the test fixtures folder.
std::filesystem::path fixture(const char* name) { return testing::fixturesFolder() / "search" / name; }

using Rows = std::vector<std::vector<std::string>>;

TEST(Workbook, ReadsAWorkbookMadeByASpreadsheet) {
  auto workbook = Workbook::open(fixture("report.xlsx"));
  ASSERT_TRUE(workbook) << workbook.error().message;
  EXPECT_EQ(workbook->sheetNames(), (std::vector<std::string>{"Sales", "Notes"}));
  // The fixture records no other selection, so the first sheet is active.
  EXPECT_EQ(workbook->activeSheetIndex(), 0);
  auto sales = workbook->rows(0);
  ASSERT_TRUE(sales) << sales.error().message;
  EXPECT_EQ(*sales, (Rows{{"Region", "Amount", "Share", "Date", "Time"},
                          {"North", "1,234.50", "12.5%", "2024-03-05", "14:30"},
                          {"South", "7.00", "42", "TRUE", "1241.50"}}));
  auto notes = workbook->rows(1);
  ASSERT_TRUE(notes);
  EXPECT_EQ(*notes, (Rows{{"Quarterly summary for Ünïcode Straße"}}));
  // A single look-up gives the same formatted text that rows() shows for B2.
  EXPECT_EQ(workbook->cellText(0, "B2").value(), "1,234.50");
  // Z99 lies past every row and column of the sheet, which gives "" rather than a failure.
  EXPECT_EQ(workbook->cellText(0, "Z99").value(), "");
  // The workbook has two sheets, so index 2 fails instead of giving empty rows.
  EXPECT_FALSE(workbook->rows(2));
}

TEST(Workbook, RefusesAPackageWithoutWorkbookPart) {
  auto workbook = Workbook::open(fixture("refused.xlsx"));
  EXPECT_FALSE(workbook);
  // Bytes that are no ZIP package fail in fromBytes as an unreadable file fails in open.
  EXPECT_FALSE(Workbook::fromBytes("not a package"));
}

TEST(Workbook, PartsBeyondTheLimitAreNotRead) {
  std::string bytes = testing::readFile(fixture("report.xlsx"));
  // With a 100-byte limit even the small parts of the fixture are too big, so opening fails and
  // the message names the cause.
  auto small = Workbook::fromBytes(bytes, 100);
  ASSERT_FALSE(small);
  EXPECT_NE(small.error().message.find("too large"), std::string::npos) << small.error().message;
  // One mebibyte takes in every part, so the same bytes open and the first sheet reads.
  auto roomy = Workbook::fromBytes(bytes, 1 << 20);
  ASSERT_TRUE(roomy);
  EXPECT_TRUE(roomy->rows(0));
}

// Shapes a spreadsheet program writes that the fixture does not show: inline strings,
// rich text with phonetic runs, gaps between cells and rows, a string formula result, an
// error value, a date through a custom format, the 1904 date system, prefixed elements.
TEST(Workbook, CellKindsAndGaps) {
  auto writer = ZipWriter::create();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->addNew(
      "_rels/.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/book.xml"/>)"
      R"(</Relationships>)"));
  ASSERT_TRUE(writer->addNew(
      "xl/book.xml",
      R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<workbookPr date1904="1"/><bookViews><workbookView activeTab="1"/></bookViews>)"
      R"(<sheets><sheet name="First" sheetId="1" r:id="rId1"/><sheet name="Second" sheetId="2" r:id="rId2"/></sheets></workbook>)"));
  ASSERT_TRUE(writer->addNew("xl/_rels/book.xml.rels",
                             R"(<Relationships>)"
                             R"(<Relationship Id="rId1" Type=".../worksheet" Target="worksheets/a.xml"/>)"
                             R"(<Relationship Id="rId2" Type=".../worksheet" Target="/xl/worksheets/b.xml"/>)"
                             R"(<Relationship Id="rId3" Type=".../sharedStrings" Target="strings.xml"/>)"
                             R"(<Relationship Id="rId4" Type=".../styles" Target="styles.xml"/>)"
                             R"(</Relationships>)"));
  // Item 0 is plain, item 1 is rich text in two runs with a phonetic run, item 2 holds an escaped
  // carriage return.
  ASSERT_TRUE(
      writer->addNew("xl/strings.xml",
                     R"(<sst><si><t>plain</t></si><si><r><t>ri</t></r><r><t>ch</t></r><rPh><t>ignored</t></rPh></si>)"
                     R"(<si><t>line_x000D_break</t></si></sst>)"));
  // Style 1 uses the custom format 164, style 2 the built-in format 10.
  ASSERT_TRUE(writer->addNew(
      "xl/styles.xml", R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/></numFmts>)"
                       R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="10"/></cellXfs></styleSheet>)"));
  // The sheet's elements carry the "x:" prefix, and several cells in row 4 have no "r", so each
  // takes the column after the cell before it.
  ASSERT_TRUE(writer->addNew(
      "xl/worksheets/a.xml",
      R"(<x:worksheet xmlns:x="s"><x:sheetData>)"
      R"(<x:row r="2"><x:c r="A2" t="s"><x:v>1</x:v></x:c><x:c r="C2" t="inlineStr"><x:is><x:t>inline</x:t></x:is></x:c></x:row>)"
      R"(<x:row r="4"><x:c r="B4" s="1"><x:v>0</x:v></x:c><x:c t="str"><x:f>A1</x:f><x:v>formula text</x:v></x:c>)"
      R"(<x:c t="e"><x:v>#DIV/0!</x:v></x:c><x:c s="2"><x:v>0.5</x:v></x:c><x:c t="s"><x:v>2</x:v></x:c><x:c r="H4" t="s"><x:v>0</x:v></x:c><x:c r="J4"/></x:row>)"
      R"(<x:row r="5"><x:c r="A5"/></x:row>)"
      R"(</x:sheetData></x:worksheet>)"));
  // This part has no closing worksheet tag.
  ASSERT_TRUE(
      writer->addNew("xl/worksheets/b.xml", R"(<worksheet><sheetData><row><c t="b"><v>0</v></c></row></sheetData>)"));
  auto bytes = writer->finish();
  ASSERT_TRUE(bytes);
  auto workbook = Workbook::fromBytes(*bytes);
  ASSERT_TRUE(workbook) << workbook.error().message;
  // activeTab="1" in the workbook view picks the second sheet.
  EXPECT_EQ(workbook->activeSheetIndex(), 1);
  EXPECT_TRUE(workbook->date1904());
  EXPECT_EQ(workbook->sheets()[1].part, "xl/worksheets/b.xml");
  auto rows = workbook->rows(0);
  ASSERT_TRUE(rows) << rows.error().message;
  // Rows 1 and 3 have no row element and come out empty; row 5 holds only a cell without a value,
  // so the rows end at 4, and J4 is empty so row 4 ends at H. In row 2, A2 is item 1, "ri"+"ch"
  // with the phonetic run left out. In row 4, B4's serial 0 under the 1904 system reads
  // 1904-01-01, C4 shows the string result of its formula, E4's 0.5 in format 10 reads 50.00%,
  // F4's "_x000D_" becomes "\r", and G4 is a gap.
  EXPECT_EQ(*rows, (Rows{{},
                         {"rich", "", "inline"},
                         {},
                         {"", "1904-01-01", "formula text", "#DIV/0!", "50.00%", "line\rbreak", "", "plain"}}));
  // The second sheet is not well-formed: its rows cannot be read.
  EXPECT_FALSE(workbook->rows(1));
}

std::string workbookTextOf(std::string_view package) {
  std::string text;
  // The sink accepts every piece, so the whole text is gathered.
  auto status = workbookText(package, [&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  // Each caller expects the reading to succeed; a failure is reported here.
  EXPECT_TRUE(status) << status.error().message;
  return text;
}

// A package with one sheet part of the given rows XML, and a second sheet that is fine.
std::string twoSheetPackage(const std::string& firstSheetData) {
  auto writer = ZipWriter::create();
  EXPECT_TRUE(writer);
  (void)writer->addNew(
      "_rels/.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
      R"(</Relationships>)");
  (void)writer->addNew(
      "xl/workbook.xml",
      R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
      R"(<sheet name="Big" sheetId="1" r:id="rId1"/><sheet name="Ünïcode" sheetId="2" r:id="rId2"/></sheets></workbook>)");
  (void)writer->addNew(
      "xl/_rels/workbook.xml.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>)"
      R"(</Relationships>)");
  (void)writer->addNew("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + firstSheetData);
  (void)writer->addNew(
      "xl/worksheets/sheet2.xml",
      R"(<worksheet><sheetData><row r="1"><c t="inlineStr"><is><t>second sheet</t></is></c></row></sheetData></worksheet>)");
  // The writer's statuses are not checked one by one; a failed finish shows up here and gives an
  // empty package.
  auto package = writer->finish();
  EXPECT_TRUE(package);
  return package ? *package : std::string();
}

// Sheet names and the display text of every non-empty cell, each on its own line, in the
// order a person reads the workbook.
TEST(WorkbookText, SheetNamesAndCellTexts) {
  // Each sheet name comes before its cells, and empty cells give no line at all.
  std::string text = workbookTextOf(testing::readFile(fixture("report.xlsx")));
  EXPECT_EQ(text,
            "Sales\nRegion\nAmount\nShare\nDate\nTime\nNorth\n1,234.50\n12.5%\n2024-03-05\n14:30\n"
            "South\n7.00\n42\nTRUE\n1241.50\nNotes\nQuarterly summary for Ünïcode Straße\n");
  // A reading that cannot open the package fails rather than giving no text.
  EXPECT_FALSE(workbookText("not a package", [](std::string_view) { return true; }));
}

// Read from its file, the workbook gives the same text as from memory.
TEST(WorkbookText, FromAFileAsFromMemory) {
  testing::TempDir dir;
  auto fileText = [](const std::filesystem::path& path) -> core::Result<std::string> {
    std::string text;
    auto status = workbookFileText(path, [&text](std::string_view piece) {
      text.append(piece);
      return true;
    });
    if (!status) return std::unexpected(status.error());
    return text;
  };
  std::string package = testing::readFile(fixture("report.xlsx"));
  // The file reading and the memory reading must agree, both for the fixture and for a package
  // whose first sheet is cut off.
  EXPECT_EQ(fileText(fixture("report.xlsx")).value(), workbookTextOf(package));
  // The second row is never closed, so the first sheet's part is not well-formed.
  std::string damaged = twoSheetPackage(R"(<row r="1"><c><v>7</v></c></row><row><c><v>8</v></c>)");
  EXPECT_EQ(fileText(dir.write("damaged.xlsx", damaged)).value(), workbookTextOf(damaged));
  // Bytes that are no package, and a path with no file, both fail.
  EXPECT_FALSE(fileText(dir.write("not.xlsx", "not a package")));
  EXPECT_FALSE(fileText(dir / "missing.xlsx"));
}

// A sheet is read in pieces as it inflates: the receiver can stop after the first cells of
// a sheet of a million, and a sheet cut off in the middle keeps what it gave.
TEST(WorkbookText, StreamsLargeSheetsAndKeepsDamagedOnesText) {
  std::string rows;
  // 20000 rows of 50 cells, a million cells in all, each with a short number.
  for (int row = 1; row <= 20000; ++row) {
    rows += "<row r=\"" + std::to_string(row) + "\">";
    for (int column = 0; column < 50; ++column) rows += "<c><v>" + std::to_string(column) + "</v></c>";
    rows += "</row>";
  }
  std::string package = twoSheetPackage(rows + "</sheetData></worksheet>");
  size_t calls = 0;
  // The sink returns false on its 100th call; the reading still counts as a success and calls no
  // further, so exactly 100 calls are made.
  ASSERT_TRUE(workbookText(package, [&calls](std::string_view) { return ++calls < 100; }));
  EXPECT_EQ(calls, 100u);

  std::string all = workbookTextOf(package);
  // One line for the name "Big", one per cell (20000 × 50 = 1000000), and two for the second
  // sheet: 1000003 line feeds.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1 + 20000 * 50 + 2);
  EXPECT_TRUE(all.ends_with("Ünïcode\nsecond sheet\n"));

  // The unclosed second row gives nothing, row 1 gives "7", and the second sheet is still read in
  // full.
  std::string damaged = workbookTextOf(twoSheetPackage(R"(<row r="1"><c><v>7</v></c></row><row><c><v>8</v></c>)"));
  EXPECT_EQ(damaged, "Big\n7\nÜnïcode\nsecond sheet\n");
}

// A sheet of an unusual shape (a comment, a character reference, a CDATA section after rows
// of the usual shape) is read again from its start by the strict parser: every cell's text
// comes once, in order; a damaged one after such a start keeps what it gave.
TEST(WorkbookText, SheetsOfAnyShapeGiveEachCellOnce) {
  // 3000 one-cell rows of the usual shape come before each unusual tail.
  std::string usual;
  for (int row = 1; row <= 3000; ++row)
    usual += "<row r=\"" + std::to_string(row) + "\"><c><v>" + std::to_string(row) + "</v></c></row>";
  std::string expected = "Big\n";
  for (int row = 1; row <= 3000; ++row) expected += std::to_string(row) + "\n";
  // The first three tails each close the sheet after a comment, a character reference or a CDATA
  // section; the last is cut off after a comment, so "9" comes but the unclosed row with "10" does
  // not.
  const std::vector<std::pair<std::string, std::string>> tails = {
      {R"(<!-- x --><row><c t="inlineStr"><is><t>after</t></is></c></row></sheetData></worksheet>)", "after\n"},
      {R"(<row><c t="inlineStr"><is><t>A&#66;C</t></is></c></row></sheetData></worksheet>)", "ABC\n"},
      {R"(<row><c t="inlineStr"><is><t><![CDATA[<x>]]></t></is></c></row></sheetData></worksheet>)", "<x>\n"},
      {R"(<row><c><v>9</v></c></row><!-- x --><row><c><v>10</v></c>)", "9\n"},
  };
  for (const auto& [tail, text] : tails) {
    // The rows 1 to 3000 appear once each even though the sheet is read again from its start.
    EXPECT_EQ(workbookTextOf(twoSheetPackage(usual + tail)), expected + text + "Ünïcode\nsecond sheet\n") << tail;
  }
}

TEST(Workbook, CellNames) {
  EXPECT_EQ(Workbook::cellName(2, 3).value(), "B3");
  // Column 27 is the first two-letter column.
  EXPECT_EQ(Workbook::cellName(27, 1).value(), "AA1");
  // The largest column and row the sheet allows still have a name.
  EXPECT_EQ(Workbook::cellName(16384, 1048576).value(), "XFD1048576");
  // Column 0 and column 16385 lie outside the sheet.
  EXPECT_FALSE(Workbook::cellName(0, 1));
  EXPECT_FALSE(Workbook::cellName(16385, 1));
  EXPECT_EQ(Workbook::cellPosition("AA10").value(), (std::pair<long, long>{27, 10}));
  // Empty text, a lone column or row, row 0, letters after digits, column XFE, a row past 1048576,
  // and trailing characters all fail.
  for (const char* bad : {"", "A", "10", "A0", "1A", "XFE1", "A1048577", "A1x"})
    EXPECT_FALSE(Workbook::cellPosition(bad)) << bad;
}

}  // namespace
}  // namespace corvalith::formats
