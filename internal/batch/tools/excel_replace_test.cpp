/*
 * Tests sheetsInScope and excelReplace against workbooks built in memory. workbookWith assembles a
 * minimal xlsx package around given sheet XML and number formats, and the tests write it to a
 * temporary folder. They run the tool with scratchContext and read results back in two ways.
 * cellOf uses the project's own reader, which gives displayed text. openWithOpenpyxl uses an
 * independent reader, which gives stored values and cell types. paramsFor sets in_place by
 * default, so tests that want an output folder must clear it and set out_dir.
 */
#include "internal/batch/tools/excel_replace.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "internal/batch/test_controller.h"

#include "internal/formats/xlsx.h"
#include "internal/formats/xlsx_test_reader.h"
#include "internal/formats/zip.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// A workbook saved by a spreadsheet program, with the sheets Sales, SUMMARY and Notes and SUMMARY
// active. It is copied before use and never changed.
fs::path regions() { return testing::fixturesFolder() / "xlsx" / "regions.xlsx"; }

// A one-sheet workbook ("Data") whose cells are given as sheet XML, with number formats
// 164 "#,##0.00", 165 "0.0%", 166 "yyyy-mm-dd", 167 "Mr. "@ and 168 an accounting format as
// styles 1 to 5.
std::string workbookWith(const std::string& cells,
                         const std::string& sheets = R"(<sheet name="Data" sheetId="1" r:id="rId1"/>)") {
  // Each part is added by name, and a failed add is reported as a test failure instead of stopping
  // the build of the package.
  auto writer = formats::ZipWriter::create();
  auto add = [&](const char* name, const std::string& content) { EXPECT_TRUE(writer->addNew(name, content)); };
  // The content types declare the workbook, its one worksheet and the styles part. A sheet added
  // through `sheets` without a matching part here and in the workbook relationships would have no
  // content.
  add("[Content_Types].xml",
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
      R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
      R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
      R"(</Types>)");
  add("_rels/.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
      R"(</Relationships>)");
  // The default `sheets` lists only "Data" with rId1, which the relationships below point at
  // sheet1.xml.
  add("xl/workbook.xml",
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)" +
          sheets + "</sheets></workbook>");
  add("xl/_rels/workbook.xml.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
      R"(</Relationships>)");
  // cellXfs index 0 is the unformatted style and indexes 1 to 5 map to formats 164 to 168, so
  // s="4" on a cell means "Mr. "@.
  add("xl/styles.xml",
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="5">)"
      R"(<numFmt numFmtId="164" formatCode="#,##0.00"/><numFmt numFmtId="165" formatCode="0.0%"/><numFmt numFmtId="166" formatCode="yyyy\-mm\-dd"/>)"
      R"(<numFmt numFmtId="167" formatCode="&quot;Mr. &quot;@"/>)"
      R"x(<numFmt numFmtId="168" formatCode="_(* #,##0.00_);_(* \(#,##0.00\);_(* &quot;-&quot;??_);_(@_)"/></numFmts>)x"
      R"(<fonts count="1"><font><sz val="11"/><name val="Arial"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills>)"
      R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
      R"(<cellStyleXfs count="1"><xf/></cellStyleXfs>)"
      R"(<cellXfs count="6"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="165" applyNumberFormat="1"/><xf numFmtId="166" applyNumberFormat="1"/>)"
      R"(<xf numFmtId="167" applyNumberFormat="1"/><xf numFmtId="168" applyNumberFormat="1"/></cellXfs>)"
      R"(</styleSheet>)");
  add("xl/worksheets/sheet1.xml",
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + cells +
          "</sheetData></worksheet>");
  // The finished package bytes are returned for a test to write to disk as an .xlsx.
  return writer->finish().value();
}

// The text goes into the XML as it is, so callers pass text without markup characters.
std::string inlineCell(const std::string& reference, const std::string& text) {
  return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// The other fields keep their defaults: a literal search without regard to case, no whole-word
// rule, sheet scope "" (every sheet), no out_dir and no recursion.
ExcelReplaceParams paramsFor(std::vector<std::string> paths, std::string find, std::string replace) {
  ExcelReplaceParams params;
  params.paths = std::move(paths);
  params.find = std::move(find);
  params.replace = std::move(replace);
  params.in_place = true;
  return params;
}

// Failures are returned as text in parentheses instead of stopping the test, so a failed
// comparison shows why the cell could not be read.
std::string cellOf(const fs::path& path, const char* cell, size_t sheet = 0) {
  auto workbook = formats::Workbook::open(path);
  if (!workbook) return "(unreadable: " + workbook.error().message + ")";
  auto text = workbook->cellText(sheet, cell);
  return text ? *text : "(" + text.error().message + ")";
}

// active is 1 in most rows, so "first" and "active" pick index 1. The indexes 7 and -1 lie outside
// and fall back to 0.
TEST(ExcelReplace, SheetScopes) {
  const std::vector<std::string> names{"Sales", "SUMMARY", "Notes"};
  struct Case {
    std::string scope;
    int active;
    std::vector<size_t> sheets;
  } cases[] = {
      {"", 1, {0, 1, 2}},
      {" ALL ", 1, {0, 1, 2}},
      {"first", 1, {1}},
      {"Active", 1, {1}},
      {"first", 7, {0}},
      {"active", -1, {0}},
      {"NAME: sales, Summary", 0, {0, 1}},
      {"name:Summary,, missing , sales ,SALES", 0, {1, 0, 0}},
      {"name:", 0, {}},
      {"names:Sales", 0, {0, 1, 2}},
      {"everything", 0, {0, 1, 2}},
  };
  // Trace of "name:Summary,, missing , sales ,SALES": the items are "Summary" (1), empty
  // (skipped), "missing" (no sheet), "sales" (0) and "SALES" (0 again), so the result is {1, 0,
  // 0}. "names:Sales" does not start with "name:" and therefore selects every sheet.
  for (const auto& c : cases) EXPECT_EQ(sheetsInScope(c.scope, names, c.active), c.sheets) << "\"" << c.scope << "\"";
  // With no sheets, "first" has nothing to pick and returns an empty list instead of index 0.
  EXPECT_TRUE(sheetsInScope("first", {}, 0).empty());
  // Names are compared after lowering non-ASCII letters as well, so a lower-case "ü" matches its
  // capital.
  EXPECT_EQ(sheetsInScope("name:übersicht", {"Daten", "ÜBERSICHT"}, 0), (std::vector<size_t>{1}));
}

// Only message prefixes are compared, because the tails come from the regex library and the file
// system.
TEST(ExcelReplace, WholeCallErrors) {
  TempDir dir;
  struct Case {
    ExcelReplaceParams params;
    std::string error;
  } cases[] = {
      {paramsFor({dir.path().string()}, "", "x"), "empty search text"},
      {[&] {
         // "(" is valid as literal text but an unclosed group as a pattern, so only the regex flag
         // makes the call fail.
         auto params = paramsFor({dir.path().string()}, "(", "x");
         params.use_regex = true;
         return params;
       }(),
       "invalid regular expression: "},
      {paramsFor({(dir / "missing.xlsx").string()}, "a", "b"),
       "cannot access " + (dir / "missing.xlsx").string() + ": "},
  };
  for (const auto& c : cases) {
    auto report = excelReplace(scratchContext(), c.params);
    ASSERT_FALSE(report) << c.error;
    EXPECT_TRUE(report.error().message.starts_with(c.error)) << report.error().message;
  }
}

// The workbook made by a spreadsheet program: the named sheets only, in listed order,
// formula cells kept, the input untouched, other files passed over, and a copy an
// independent reader opens.
TEST(ExcelReplace, ReplacesInTheNamedSheetsOfARealWorkbook) {
  TempDir dir;
  fs::create_directories(dir / "in");
  fs::copy_file(regions(), dir / "in" / "regions.xlsx");
  dir.write("in/old.xls", "legacy");
  dir.write("in/data.csv", "North,1\n");
  // "north" matches "North" because paramsFor leaves case_sensitive off.
  auto params = paramsFor({(dir / "in").string()}, "north", "South");
  params.sheet_scope = "NAME: sales, Summary, Missing";
  params.in_place = false;
  params.out_dir = (dir / "out").string();
  // "Missing" names no sheet and is dropped. Notes is not listed and stays as it is.
  auto report = excelReplace(scratchContext(), params);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->tool, "excel");
  // Writing to out_dir records no undo entry.
  EXPECT_TRUE(report->extra.empty());  // no undo entry is recorded
  ASSERT_EQ(report->done.size(), 1u);
  EXPECT_EQ(report->done[0].path, (dir / "in" / "regions.xlsx").string());
  EXPECT_EQ(report->done[0].to, (dir / "out" / "regions.xlsx").string());
  // Sales A2 and A3 and SUMMARY A1 give the three replacements. The formula at Sales E2 matched
  // but is only counted in the note.
  EXPECT_EQ(report->done[0].note, "3 replacement(s); 1 formula cell(s) left unchanged");
  ASSERT_EQ(report->skipped.size(), 2u);
  EXPECT_EQ(report->skipped[0].path, (dir / "in" / "data.csv").string());
  EXPECT_EQ(report->skipped[0].note, "not a .xlsx");
  EXPECT_EQ(report->skipped[1].path, (dir / "in" / "old.xls").string());
  EXPECT_EQ(report->skipped[1].note, "not a .xlsx");
  EXPECT_TRUE(report->failed.empty());
  // The input workbook must be byte-for-byte identical to the fixture.
  EXPECT_EQ(readFile(dir / "in" / "regions.xlsx"), readFile(regions()));

  auto opened = testing::openWithOpenpyxl(dir / "out" / "regions.xlsx");
  ASSERT_TRUE(opened.ok) << opened.output;
  EXPECT_EQ(opened.value("Sales!A2"), "South");
  EXPECT_EQ(opened.value("Sales!A3"), "South-East");
  EXPECT_EQ(opened.type("Sales!E2"), "f");
  EXPECT_EQ(opened.value("Sales!E2"), "=A2&\" total\"");
  EXPECT_EQ(opened.value("SUMMARY!A1"), "South region summary");
  EXPECT_EQ(opened.value("SUMMARY!B1"), "=SUM(Sales!B2:B3)");
  EXPECT_EQ(opened.value("Notes!A1"), "North notes stay");
  // B2 holds a number that did not match, so it keeps its stored value and is not written back as
  // text.
  EXPECT_EQ(opened.value("Sales!B2"), "1234.5");
  // The active sheet index survives the rewrite.
  EXPECT_EQ(opened.active, 1);

  // "first" is the sheet that was active when the workbook was saved: SUMMARY.
  params.sheet_scope = "first";
  // A new out_dir keeps this run's output apart from the first run's output.
  params.out_dir = (dir / "active").string();
  auto active = excelReplace(scratchContext(), params);
  ASSERT_TRUE(active);
  ASSERT_EQ(active->done.size(), 1u);
  EXPECT_EQ(active->done[0].note, "1 replacement(s)");
  // Index 1 (SUMMARY) is changed. On sheet 0, A2 keeps "North" because only the active sheet was
  // searched.
  EXPECT_EQ(cellOf(dir / "active" / "regions.xlsx", "A1", 1), "South region summary");
  EXPECT_EQ(cellOf(dir / "active" / "regions.xlsx", "A2", 0), "North");
}

// What a cell displays is what is searched, and what is written back as text.
TEST(ExcelReplace, DisplayedTextsOfNumberFormats) {
  struct Case {
    std::string cell, find, replace, shown;
  } cases[] = {
      {R"(<c r="A1" s="1"><v>1234.5</v></c>)", "234", "X", "1,X.50"},
      {R"(<c r="A1" s="2"><v>0.125</v></c>)", "12.5", "X", "X%"},
      {R"(<c r="A1" s="3"><v>45356</v></c>)", "-03-", "/", "2024/05"},
      {R"(<c r="A1"><v>0.30000000000000004</v></c>)", "3", "X", "0.X"},
      {R"(<c r="A1" t="b"><v>1</v></c>)", "rue", "X", "TX"},
      {R"(<c r="A1" t="e"><v>#DIV/0!</v></c>)", "DIV", "X", "#X/0!"},
      {inlineCell("A1", "inline text"), "line", "X", "inX text"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    fs::path path = dir.write("book.xlsx", workbookWith("<row r=\"1\">" + c.cell + "</row>"));
    auto params = paramsFor({path.string()}, c.find, c.replace);
    params.in_place = true;
    auto report = excelReplace(scratchContext(), params);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->done.size(), 1u);
    EXPECT_EQ(report->done[0].note, "1 replacement(s)");
    auto opened = testing::openWithOpenpyxl(path);
    ASSERT_TRUE(opened.ok) << opened.output;
    // Type "s" means every changed cell, numbers, dates and booleans included, is stored back as a
    // string.
    EXPECT_EQ(opened.type("Data!A1"), "s");
    EXPECT_EQ(opened.value("Data!A1"), c.shown);
  }
}

// A text cell whose format adds to what it shows is changed in the text it holds, so the
// format does not add its part twice.
TEST(ExcelReplace, TextUnderAFormatThatAddsToIt) {
  struct Case {
    std::string cell, find, replace;
    std::string note, held, shown;
  } cases[] = {
      {R"(<c r="A1" s="4" t="inlineStr"><is><t>Bob</t></is></c>)", "bob", "Rob", "1 replacement(s)", "Rob", "Mr. Rob"},
      {R"(<c r="A1" s="4" t="inlineStr"><is><t>Bob</t></is></c>)", "Mr", "Sir", "no matches", "Bob", "Mr. Bob"},
      {R"(<c r="A1" s="5" t="inlineStr"><is><t>Total</t></is></c>)", "total", "Sum", "1 replacement(s)", "Sum",
       " Sum "},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.find);
    fs::path path = dir.write("book.xlsx", workbookWith("<row r=\"1\">" + c.cell + "</row>"));
    auto params = paramsFor({path.string()}, c.find, c.replace);
    params.in_place = true;
    auto report = excelReplace(scratchContext(), params);
    ASSERT_TRUE(report);
    // A skipped workbook has no done entry, so the note is read from the skip instead.
    EXPECT_EQ(report->done.empty() ? report->skipped.at(0).note : report->done[0].note, c.note);
    // cellOf gives the displayed text, with the format's addition. The independent reader's value
    // below is the held text without it.
    EXPECT_EQ(cellOf(path, "A1"), c.shown);
    auto opened = testing::openWithOpenpyxl(path);
    ASSERT_TRUE(opened.ok) << opened.output;
    EXPECT_EQ(opened.value("Data!A1"), c.held);
  }
}

// The matching rules of the text replace tool, cell by cell.
TEST(ExcelReplace, MatchingRules) {
  // Whole word rejects "concat" and "cat_1" because the underscore counts as part of a word.
  // "aaaa" yields two non-overlapping "aa" matches. Without regex, "$1.00" and "." are literal.
  // With regex, $2 and ${d} insert groups and "$$" writes one "$".
  struct Case {
    std::string text, find, replace;
    bool regex, caseSensitive, wholeWord;
    std::string result;
    int count;
  } cases[] = {
      {"cat concat Cat cat_1", "cat", "dog", false, false, true, "dog concat dog cat_1", 2},
      {"cat Cat", "cat", "dog", false, true, false, "dog Cat", 1},
      {"aaaa", "aa", "b", false, true, false, "bb", 2},
      {"price 5", "5", "$1.00", false, true, false, "price $1.00", 1},
      {"a.b", ".", "!", false, false, false, "a!b", 1},
      {"John Smith", "(\\w+) (\\w+)", "$2, $1", true, false, false, "Smith, John", 1},
      {"x1 y22", "(?P<d>\\d+)", "<${d}>", true, false, false, "x<1> y<22>", 2},
      {"cost", "o", "$$", true, false, false, "c$st", 1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.find);
    fs::path path = dir.write(
        "book.xlsx", workbookWith("<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>" + c.text + "</t></is></c></row>"));
    auto params = paramsFor({path.string()}, c.find, c.replace);
    params.use_regex = c.regex;
    params.case_sensitive = c.caseSensitive;
    params.whole_word = c.wholeWord;
    auto report = excelReplace(scratchContext(), params);
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->done.size(), 1u);
    EXPECT_EQ(report->done[0].note, std::to_string(c.count) + " replacement(s)");
    EXPECT_EQ(cellOf(path, "B2"), c.result);
  }
}

TEST(ExcelReplace, NoMatchWritesNothing) {
  TempDir dir;
  // The formula cell's cached result "total" matches but the formula is kept, so that workbook is
  // skipped with a note about it instead of being written.
  fs::path plain = dir.write("plain.xlsx", workbookWith("<row r=\"1\">" + inlineCell("A1", "nothing here") + "</row>"));
  fs::path formula =
      dir.write("formula.xlsx", workbookWith(R"(<row r="1"><c r="A1" t="str"><f>"total"</f><v>total</v></c></row>)"));
  // The damaged file has the .xlsx extension, so it reaches the workbook reader and fails there
  // instead of being skipped.
  fs::path damaged = dir.write("damaged.xlsx", "not a package");
  auto before = readFile(plain);
  auto params = paramsFor({dir.path().string()}, "total", "sum");
  auto report = excelReplace(scratchContext(), params);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_TRUE(report->done.empty());
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].path, damaged.string());
  EXPECT_FALSE(report->failed[0].error.empty());
  ASSERT_EQ(report->skipped.size(), 2u);
  EXPECT_EQ(report->skipped[0].path, formula.string());
  EXPECT_EQ(report->skipped[0].note, "no matches outside formulas; 1 formula cell(s) left unchanged");
  EXPECT_EQ(report->skipped[1].path, plain.string());
  EXPECT_EQ(report->skipped[1].note, "no matches");
  EXPECT_EQ(readFile(plain), before);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
  // Still three files in the folder: no output, copy or temporary file was added.
  EXPECT_EQ(files, 3u);

  // A sheet without cells has nothing to match.
  fs::path empty = dir.write("empty/none.xlsx", workbookWith(""));
  auto none = excelReplace(scratchContext(), paramsFor({empty.string()}, "x", "y"));
  ASSERT_TRUE(none);
  ASSERT_EQ(none->skipped.size(), 1u);
  EXPECT_EQ(none->skipped[0].note, "no matches");
}

TEST(ExcelReplace, DestinationRules) {
  TempDir dir;
  const std::string book = workbookWith("<row r=\"1\">" + inlineCell("A1", "old") + "</row>");
  fs::path a = dir.write("a/book.xlsx", book);
  fs::path b = dir.write("b/book.xlsx", book);

  // With in_place off and no out_dir, the call is refused and the workbook stays as it was.
  auto notOver = paramsFor({a.string()}, "old", "new");
  // in_place off with an empty out_dir fails the whole call before any workbook is read.
  notOver.in_place = false;
  auto self = excelReplace(scratchContext(), notOver);
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error().message, "Choose an output folder, or tick Overwrite originals");
  EXPECT_EQ(cellOf(a, "A1"), "old");

  // Two workbooks of one name from different folders never share an output.
  auto params = paramsFor({a.string(), b.string()}, "old", "new");
  params.in_place = false;
  params.out_dir = (dir / "out" / "deeper").string();
  auto both = excelReplace(scratchContext(), params);
  ASSERT_TRUE(both);
  ASSERT_EQ(both->done.size(), 2u);
  EXPECT_EQ(both->done[0].to, (dir / "out" / "deeper" / "book.xlsx").string());
  EXPECT_EQ(both->done[1].to, (dir / "out" / "deeper" / "book (2).xlsx").string());
  EXPECT_EQ(cellOf(a, "A1"), "old");
  for (const auto& entry : both->done) {
    auto opened = testing::openWithOpenpyxl(entry.to);
    ASSERT_TRUE(opened.ok) << opened.output;
    EXPECT_EQ(opened.value("Data!A1"), "new");
  }

  // Whatever is already at the destination (an earlier output, or a folder) stays: the
  // output takes the next numbered name.
  fs::create_directories(dir / "blocked" / "book.xlsx");
  auto blocked = paramsFor({a.string()}, "old", "new");
  blocked.in_place = false;
  blocked.out_dir = (dir / "blocked").string();
  auto around = excelReplace(scratchContext(), blocked);
  ASSERT_TRUE(around);
  ASSERT_EQ(around->done.size(), 1u);
  EXPECT_EQ(around->done[0].to, (dir / "blocked" / "book (2).xlsx").string());
  EXPECT_TRUE(fs::is_directory(dir / "blocked" / "book.xlsx"));
  // The earlier "(2)" output now occupies its name as well, so the next run takes "(3)" instead of
  // writing over it.
  auto again = excelReplace(scratchContext(), blocked);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->done.size(), 1u);
  EXPECT_EQ(again->done[0].to, (dir / "blocked" / "book (3).xlsx").string()) << "the earlier output stays";
  EXPECT_EQ(cellOf(dir / "blocked" / "book (2).xlsx", "A1"), "new");

  // A failed save is the workbook's failure and leaves no temporary file behind.
  auto unmade = paramsFor({a.string()}, "old", "new");
  unmade.in_place = false;
  unmade.out_dir = (dir / "a" / "book.xlsx" / "sub").string();  // below a file: no folder can be made
  auto failed = excelReplace(scratchContext(), unmade);
  ASSERT_TRUE(failed);
  ASSERT_EQ(failed->failed.size(), 1u);
  EXPECT_EQ(failed->failed[0].path, a.string());
  // The out_dir cannot be created because its parent is a file, so the mkdir error becomes this
  // workbook's failure.
  EXPECT_TRUE(failed->failed[0].error.starts_with("mkdir ")) << failed->failed[0].error;
  EXPECT_FALSE(fs::exists(dir / "a" / "book.xlsx.cv-tmp"));

  // A workbook listed directly and through its folder is changed once.
  auto twice = paramsFor({b.string(), (dir / "b").string()}, "old", "older");
  twice.in_place = true;
  auto once = excelReplace(scratchContext(), twice);
  ASSERT_TRUE(once);
  ASSERT_EQ(once->done.size(), 1u);
  EXPECT_EQ(cellOf(b, "A1"), "older");
}

TEST(ExcelReplace, ASheetListedTwiceIsProcessedTwice) {
  TempDir dir;
  fs::path path = dir.write("book.xlsx", workbookWith("<row r=\"1\">" + inlineCell("A1", "a") + "</row>"));
  auto params = paramsFor({path.string()}, "a", "aa");
  // Both names match the sheet "Data", so it is processed twice. The first pass turns "a" into
  // "aa" (1 match), the second turns "aa" into "aaaa" (2 matches), for 3 in total.
  params.sheet_scope = "name:Data, data";
  params.in_place = true;
  auto report = excelReplace(scratchContext(), params);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->done.size(), 1u);
  EXPECT_EQ(report->done[0].note, "3 replacement(s)");
  EXPECT_EQ(cellOf(path, "A1"), "aaaa");
}

TEST(ExcelReplace, LongResultsAreCutToWhatACellHolds) {
  TempDir dir;
  fs::path path =
      dir.write("book.xlsx", workbookWith("<row r=\"1\">" + inlineCell("A1", std::string(20000, 'a')) + "</row>"));
  // Each of the 20000 'a's becomes "bb", which gives 40000 characters before cutToCellLimit
  // shortens the text to kMaxCellCharacters.
  auto params = paramsFor({path.string()}, "a", "bb");
  params.in_place = true;
  auto report = excelReplace(scratchContext(), params);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->done.size(), 1u);
  // The note counts every replacement made, including those whose text was then cut off.
  EXPECT_EQ(report->done[0].note, "20000 replacement(s)");
  EXPECT_EQ(cellOf(path, "A1"), std::string(formats::kMaxCellCharacters, 'b'));
  auto opened = testing::openWithOpenpyxl(path);
  ASSERT_TRUE(opened.ok) << opened.output;
  EXPECT_EQ(opened.value("Data!A1").size(), formats::kMaxCellCharacters);
}

}  // namespace
}  // namespace corvalith::batch
