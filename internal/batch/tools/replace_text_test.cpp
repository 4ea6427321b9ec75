/*
 * Tests the replace tool in four layers: replaceInXml on XML strings, replaceText on plain files
 * in many encodings and on files that must not be rewritten, the whole-call errors, and real docx,
 * xlsx and pptx packages. Every replaceText case goes through the params helper, which turns on
 * in_place, and through run, which turns a failed call into an empty report so the later size
 * checks fail visibly. The package tests compare each written package entry by entry with its
 * source through entryText and the package checker.
 */
#include "internal/batch/tools/replace_text.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "internal/batch/test_controller.h"

#include "internal/formats/zip.h"
#include "tests/support/package_check.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// Each row gives the XML, the find, whether it is a pattern, the replacement, the XML expected
// afterwards and the expected count. When nothing may change, the expected XML is the input
// itself.
TEST(ReplaceInXml, KeepsOnlyMatchesInCharacterData) {
  struct Case {
    std::string xml, find;
    bool regex;
    std::string replacement, result;
    int count;
  };
  // Besides the kinds of text the inner comment lists, the rows check several rules. A match may
  // not run from one element into the next (cat.*). An entity is matched only whole in its stored
  // form (&amp; yes, x&am no, lt inside &lt; no). The replacement's &, < and > are escaped, but
  // its double quote is not. A pattern's $1 goes in as written. Matching ignores case, so CAT
  // replaces both Cat and cat, for a count of 2.
  const std::vector<Case> cases = {
      {"<w:t>cat</w:t>", "cat", false, "dog", "<w:t>dog</w:t>", 1},
      {"<w:t xml:space=\"preserve\">cat</w:t>", "cat", false, "dog", "<w:t xml:space=\"preserve\">dog</w:t>", 1},
      // Only text elements hold a document's words: other elements, white space between
      // elements, text before the root element and empty matches are left alone.
      {"<cat>cat</cat>", "cat", false, "dog", "<cat>cat</cat>", 0},
      {"<w:p> <w:r><w:t>a b</w:t></w:r> </w:p>", "\\s+", true, "_", "<w:p> <w:r><w:t>a_b</w:t></w:r> </w:p>", 1},
      {"<?xml version=\"1.0\"?>\n<w:document><w:t>ab</w:t></w:document>", "^", true, "- ",
       "<?xml version=\"1.0\"?>\n<w:document><w:t>ab</w:t></w:document>", 0},
      {"<w:t>ab</w:t>", "x*", true, "-", "<w:t>ab</w:t>", 0},
      {"<w:t/> cat", "cat", false, "dog", "<w:t/> cat", 0},
      {"<a v=\"cat\">x</a>", "cat", false, "dog", "<a v=\"cat\">x</a>", 0},
      {"<t>a &lt; b</t>", "lt", false, "X", "<t>a &lt; b</t>", 0},
      {"<t>cat sat</t><t>more</t>", "cat.*", true, "X", "<t>cat sat</t><t>more</t>", 0},
      {"<t>Tom &amp; Jerry</t>", "Tom", false, "A&B<C>\"", "<t>A&amp;B&lt;C&gt;\" &amp; Jerry</t>", 1},
      {"<t>Tom &amp; Jerry</t>", "&amp;", false, "and", "<t>Tom and Jerry</t>", 1},
      {"<t>x&amp;</t>", "x&am", false, "y", "<t>x&amp;</t>", 0},
      {"<t>cat</t>", "(c)at", true, "$1og", "<t>$1og</t>", 1},
      {"<t>a</t>", "$", true, "X", "<t>a</t>", 0},
      {"no markup cat", "cat", false, "dog", "no markup cat", 0},
      {"<t>Cat and cat</t>", "CAT", false, "dog", "<t>dog and dog</t>", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml + " / " + c.find);
    // Every find in the table compiles, so the assertion below only guards against a matcher that
    // cannot be built; with both trailing flags false, case is ignored, as the CAT row requires.
    auto matcher = core::Matcher::build({c.find, c.regex, false, false});
    ASSERT_TRUE(matcher);
    std::string xml = c.xml;
    EXPECT_EQ(replaceInXml(xml, *matcher, c.replacement), c.count);
    EXPECT_EQ(xml, c.result);
  }
}

// Turns on in_place because replaceText fails the whole call when neither in_place nor out_dir is
// set; the other fields keep their defaults: a literal find, case ignored, no whole-word rule, no
// recursion.
ReplaceParams params(std::vector<std::string> paths, std::string find, std::string replace) {
  ReplaceParams out;
  out.paths = std::move(paths);
  out.find = std::move(find);
  out.replace = std::move(replace);
  out.in_place = true;
  return out;
}

// A failed call is reported once here and then stands in as an empty report, so the caller's
// checks on done, skipped and failed fail instead of reading a missing value.
core::Report run(const ReplaceParams& p) {
  auto report = replaceText(scratchContext(), p);
  EXPECT_TRUE(report) << report.error().message;
  return report ? *report : core::Report{};
}

TEST(ReplaceText, PlainFiles) {
  struct Case {
    const char* label;
    std::string content;
    std::string find, replace;
    bool regex, caseSensitive, wholeWord;
    std::string result;  // empty: the file must stay as it was
    std::string note;    // done note or skipped note
  };
  // Without use_regex, $1 and $$ are copied as written; with it, $1 takes the group, giving [c]
  // [b]. Whole word treats the underscore as a word character, so cat_1 and concat are kept. In
  // the ASCII row the find starts with a non-ASCII character, which is not a word character, so
  // only the occurrence after the x has a boundary before it. A UTF-16BE file comes back as
  // UTF-16LE with its mark, and a UTF-8 mark is dropped. Text detected in another encoding is
  // written back as UTF-8.
  const std::vector<Case> cases = {
      {"dollar inserted as written", "Cat cat", "cat", "$1 $$", false, false, false, "$1 $$ $1 $$", "2 replacement(s)"},
      {"regex group", "cat bat", "([cb])at", "[$1]", true, true, false, "[c] [b]", "2 replacement(s)"},
      {"literal case-sensitive", "a.b a.b A.B", "a.b", "x", false, true, false, "x x A.B", "2 replacement(s)"},
      {"whole word", "cat Cat concat cat_1", "cat", "dog", false, false, true, "dog dog concat cat_1",
       "2 replacement(s)"},
      {"ASCII boundary only",
       "\xc3\xbc"
       "ber x\xc3\xbc"
       "ber",
       "\xc3\xbc"
       "ber",
       "U", false, true, true,
       "\xc3\xbc"
       "ber xU",
       "1 replacement(s)"},
      {"UTF-16LE with mark",
       std::string("\xff\xfe"
                   "c\0a\0t\0",
                   8),
       "cat", "dog", false, true, false,
       std::string("\xff\xfe"
                   "d\0o\0g\0",
                   8),
       "1 replacement(s)"},
      {"UTF-16BE with mark becomes LE", std::string("\xfe\xff\0c\0a\0t", 8), "cat", "dog", false, true, false,
       std::string("\xff\xfe"
                   "d\0o\0g\0",
                   8),
       "1 replacement(s)"},
      {"UTF-8 mark dropped",
       "\xef\xbb\xbf"
       "cat",
       "cat", "dog", false, true, false, "dog", "1 replacement(s)"},
      {"GB18030 written as UTF-8", "\xd6\xd0\xce\xc4 cat", "cat", "dog", false, true, false,
       "\xe4\xb8\xad\xe6\x96\x87 dog", "1 replacement(s)"},
      {"valid UTF-8 Chinese stays UTF-8", "\xe4\xb8\xad\xe6\x96\x87 cat", "cat", "dog", false, true, false,
       "\xe4\xb8\xad\xe6\x96\x87 dog", "1 replacement(s)"},
      {"Latin-1 detected, written as UTF-8", "Caf\xe9 cr\xe8me cat", "cr\xc3\xa8me", "cream", false, true, false,
       "Caf\xc3\xa9 cream cat", "1 replacement(s)"},
      {"no match", "nothing here", "cat", "dog", false, false, false, "", "no matches"},
  };
  // Each case gets a fresh folder, so a file written by one case cannot affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    auto file = dir.write("notes.txt", c.content);
    ReplaceParams p = params({file.string()}, c.find, c.replace);
    p.use_regex = c.regex;
    p.case_sensitive = c.caseSensitive;
    p.whole_word = c.wholeWord;
    auto report = run(p);
    EXPECT_EQ(report.tool, "replace");
    // An empty expected result means exactly one skipped entry carrying the note, and a file whose
    // bytes are unchanged.
    if (c.result.empty()) {
      ASSERT_EQ(report.skipped.size(), 1u);
      EXPECT_EQ(report.skipped[0].note, c.note);
      EXPECT_EQ(readFile(file), c.content);
    } else {
      // When the count is wrong, the failed error or the skipped note is streamed into the
      // message, so the reason the file was not done shows up.
      ASSERT_EQ(report.done.size(), 1u) << (report.failed.empty() ? "" : report.failed[0].error)
                                        << (report.skipped.empty() ? "" : report.skipped[0].note);
      EXPECT_EQ(report.done[0].note, c.note);
      // With in_place, the entry's destination is the input path itself.
      EXPECT_EQ(report.done[0].to, file.string());
      EXPECT_EQ(readFile(file), c.result);
    }
  }
}

TEST(ReplaceText, NeverRewritesWhatItCannotReadAsText) {
  struct Case {
    const char* label;
    std::string content;
    bool skipped;  // else failed
    std::string message;
  };
  // Files recognised by their signature, or by NUL bytes, are skipped as "not a text file". Text
  // that was picked as some encoding but does not decode fails with a decode message naming that
  // encoding. In both cases the file stays as it was.
  const std::vector<Case> cases = {
      {"PDF", "%PDF-1.4\n1 0 obj << /Title (cat) >> endobj\n", true, "not a text file"},
      {"PNG", "\x89PNG\r\n\x1a\ncat", true, "not a text file"},
      {"legacy Office", "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1 cat", true, "not a text file"},
      {"ZIP", "PK\x03\x04 cat", true, "not a text file"},
      {"NUL bytes", std::string("cat\0\0\x01\x02", 7), true, "not a text file"},
      // Control bytes say it is no text in any code page; UTF-8 is then assumed.
      {"invalid UTF-8 byte", "cat \x01\x02\x03\x04 costs 5\xff", false,
       "decode: some bytes are not valid UTF-8 text; the file was not changed"},
      {"damaged GB18030", "\x81\x20\xd6\xd0 cat", false,
       "decode: some bytes are not valid GB18030 text; the file was not changed"},
      {"UTF-16 with odd byte",
       std::string("\xff\xfe"
                   "c\0a\0t\0!",
                   9),
       false, "decode: some bytes are not valid UTF-16LE text; the file was not changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    auto file = dir.write("file.dat", c.content);
    auto report = run(params({file.string()}, "cat", "dog"));
    EXPECT_TRUE(report.done.empty());
    const auto& list = c.skipped ? report.skipped : report.failed;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(c.skipped ? list[0].note : list[0].error, c.message);
    EXPECT_EQ(readFile(file), c.content);
    // The rewrite is staged beside the input under the .cv-tmp suffix; a refused or failed file
    // must leave no such file behind.
    EXPECT_FALSE(fs::exists(file.string() + ".cv-tmp"));
  }
}

// Both inputs are named notes.txt, so the second output in one folder becomes "notes (2).txt" and
// does not overwrite the first. The out folder is nested two levels deep and does not exist yet.
TEST(ReplaceText, OutputsNeverOverwriteEachOtherOrAnInput) {
  TempDir dir;
  auto first = dir.write("a/notes.txt", "cat one");
  auto second = dir.write("b/notes.txt", "cat two");
  ReplaceParams p = params({first.string(), second.string()}, "cat", "dog");
  p.in_place = false;
  p.out_dir = (dir / "out" / "deep").string();
  auto report = run(p);
  ASSERT_EQ(report.done.size(), 2u);
  EXPECT_EQ(report.done[0].to, (dir / "out" / "deep" / "notes.txt").string());
  EXPECT_EQ(report.done[1].to, (dir / "out" / "deep" / "notes (2).txt").string());
  EXPECT_EQ(readFile(dir / "out" / "deep" / "notes.txt"), "dog one");
  EXPECT_EQ(readFile(dir / "out" / "deep" / "notes (2).txt"), "dog two");
  EXPECT_EQ(readFile(first), "cat one");

  // The output folder holds the second input: no output replaces it, its own included.
  p.out_dir = (dir / "b").string();
  // The out folder is now b, which already holds the second input's notes.txt, so the outputs take
  // the next free numbers, (2) and (3), and the input in b keeps "cat two".
  report = run(p);
  ASSERT_EQ(report.done.size(), 2u);
  EXPECT_EQ(report.done[0].to, (dir / "b" / "notes (2).txt").string());
  EXPECT_EQ(readFile(dir / "b" / "notes (2).txt"), "dog one");
  EXPECT_EQ(report.done[1].to, (dir / "b" / "notes (3).txt").string());
  EXPECT_EQ(readFile(dir / "b" / "notes (3).txt"), "dog two");
  EXPECT_EQ(readFile(second), "cat two");
}

// The file is named directly and again through its folder, which is expanded without recursive
// because the file lies directly in it. The single done entry and "aa" rather than "aaaa" show
// that files are deduplicated before any change.
TEST(ReplaceText, FileListedTwiceIsChangedOnce) {
  TempDir dir;
  auto file = dir.write("folder/a.txt", "a");
  auto report = run(params({file.string(), (dir / "folder").string()}, "a", "aa"));
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_EQ(readFile(file), "aa");
}

// Each case must fail the whole call with exactly this message, and the file must keep "cat"
// afterwards, so no case may write anything before failing.
TEST(ReplaceText, CallErrors) {
  TempDir dir;
  auto file = dir.write("notes.txt", "cat");
  struct Case {
    ReplaceParams params;
    std::string error;
  };
  ReplaceParams badRegex = params({file.string()}, "(cat", "");
  badRegex.use_regex = true;
  // Not overwriting and no output folder: the outputs would land on the inputs.
  ReplaceParams nowhere = params({file.string()}, "cat", "dog");
  nowhere.in_place = false;
  // An out_dir made only of blanks counts as no output folder at all.
  nowhere.out_dir = "  ";
  const std::vector<Case> cases = {
      {params({file.string()}, "", "x"), "empty search text"},
      {badRegex, "invalid regular expression: error parsing regexp: missing ): (cat"},
      {params({(dir / "missing").string()}, "cat", ""),
       "cannot access " + (dir / "missing").string() + ": no such file or directory"},
      {nowhere, "Choose an output folder, or tick Overwrite originals"},
  };
  for (const auto& c : cases) {
    // The context is called directly, not through run, because these calls are expected to fail.
    auto report = replaceText(scratchContext(), c.params);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message, c.error);
  }
  EXPECT_EQ(readFile(file), "cat");
}

// Any problem comes back as angle-bracketed text rather than an error, so a comparison in the
// caller shows what went wrong instead of stopping the test.
std::string entryText(const fs::path& package, const std::string& name) {
  auto reader = formats::ZipReader::open(package);
  if (!reader) return "<" + reader.error().message + ">";
  const formats::ZipEntry* entry = reader->find(name);
  if (!entry) return "<missing>";
  return reader->read(*entry).value_or("<unreadable>");
}

// Each fixture lists the parts that hold its visible text. The replacement's & and < > must appear
// escaped in those parts; every other entry must be byte for byte as in the source, with the same
// names in the same order; and concat survives because whole_word is on.
TEST(ReplaceText, OfficePackagesMadeByAnOfficeSuite) {
  TempDir dir;
  struct Case {
    std::string file;
    std::vector<std::string> parts;  // the searched parts
    int count;
  };
  const std::vector<Case> cases = {
      {"report.docx", {"word/document.xml"}, 2},
      {"sheet.xlsx", {"xl/sharedStrings.xml"}, 2},
      {"slides.pptx", {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide3.xml"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::path source = testing::fixturesFolder() / "office" / c.file;
    ReplaceParams p = params({source.string()}, "cat", "Tom & <Jerry>");
    p.whole_word = true;
    p.in_place = false;
    p.out_dir = dir.path().string();
    auto report = run(p);
    ASSERT_EQ(report.done.size(), 1u) << (report.failed.empty() ? "" : report.failed[0].error);
    // The count in the note is the total over all searched parts; the pptx fixture's 3 comes from
    // three slides.
    EXPECT_EQ(report.done[0].note, std::to_string(c.count) + " replacement(s)");
    fs::path written = dir / c.file;
    EXPECT_EQ(report.done[0].to, written.string());

    auto check = testing::checkPackage(written, c.parts);
    EXPECT_TRUE(check.ok) << check.output;
    auto before = formats::ZipReader::open(source);
    ASSERT_TRUE(before);
    std::vector<std::string> names;
    for (const auto& entry : before->entries()) {
      names.push_back(entry.name);
      // Entries outside the listed parts are compared with the source byte for byte; the searched
      // parts are only checked for the expected text.
      bool searched = std::find(c.parts.begin(), c.parts.end(), entry.name) != c.parts.end();
      if (!searched) {
        EXPECT_EQ(entryText(written, entry.name), before->read(entry).value_or("-")) << entry.name;
      }
    }
    EXPECT_EQ(check.names, names);
    std::string changed;
    for (const auto& part : c.parts) changed += entryText(written, part);
    EXPECT_NE(changed.find("Tom &amp; &lt;Jerry&gt;"), std::string::npos);
    EXPECT_NE(changed.find("concat"), std::string::npos);
  }
}

// All three steps run against a copy of the fixture, because the second and third change the file
// they are given.
TEST(ReplaceText, OfficeTextSplitOverRunsAndTemplates) {
  TempDir dir;
  fs::path source = testing::fixturesFolder() / "office" / "report.docx";
  auto copy = dir / "report.docx";
  fs::copy_file(source, copy);

  // "split" is stored over two runs: no match, yet the destination still receives a copy.
  ReplaceParams p = params({copy.string()}, "split", "x");
  // With an out folder and no match, the file is reported skipped with "no matches", yet a valid
  // package is still written at the destination.
  p.in_place = false;
  p.out_dir = (dir / "out").string();
  auto report = run(p);
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].note, "no matches");
  EXPECT_TRUE(testing::checkPackage(dir / "out" / "report.docx").ok);

  // A regular expression's $1 goes into a document as written.
  p = params({copy.string()}, "(c)at sat", "$1");
  p.use_regex = true;
  report = run(p);
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_NE(entryText(copy, "word/document.xml").find("The $1 on the mat"), std::string::npos);
  auto check = testing::checkPackage(copy, {"word/document.xml"});
  EXPECT_TRUE(check.ok) << check.output;

  // An ampersand is found in its stored form.
  p = params({copy.string()}, "&amp;", "and");
  report = run(p);
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_NE(entryText(copy, "word/document.xml").find("Tom and Jerry"), std::string::npos);
}

// Named .docx but holding plain text, so opening it as a zip fails; the failure is one file's
// entry, not a call error, and nothing is created in the out folder.
TEST(ReplaceText, DamagedPackageFailsAndWritesNothing) {
  TempDir dir;
  auto file = dir.write("broken.docx", "not a package at all");
  ReplaceParams p = params({file.string()}, "cat", "dog");
  p.in_place = false;
  p.out_dir = (dir / "out").string();
  auto report = run(p);
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].error, "zip: not a valid zip file");
  EXPECT_FALSE(fs::exists(dir / "out" / "broken.docx"));
}

}  // namespace
}  // namespace corvalith::batch
