/*
 * Tests for the highlight tool, from its smallest pieces up to the whole tool. The pieces checked
 * are tokenizing, the comparison table and keep flags, comparison by paragraph and by word, run
 * markup, insertion of the highlight property, and runs that do not nest. The pure tests build
 * document.xml text from kHead and kTail, run it through parseDocxParas, diffParas and
 * rebuildDocument, and check the result with expat. The HighlightDocx fixture writes real zip
 * packages into a temporary folder and calls highlightDocx through a Controller's tool context, so
 * that backups, report entries and undo can be checked on disk.
 */
#include "internal/batch/tools/highlight.h"

#include <cstdlib>
#include <filesystem>

#include <expat.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/batch/controller.h"
#include "internal/formats/zip.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::FixedDataDir;
using testing::readFile;
using testing::TempDir;
using Texts = std::vector<std::string>;

// documentOf and bodyOf place their content between kHead and kTail. This lets an expected string
// be compared byte for byte with a whole rebuilt document.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
constexpr std::string_view kTail = "<w:sectPr/></w:body></w:document>";
// This is what withHighlight returns for an empty or self-closed rPr, so a run without properties
// is expected to gain exactly this element.
const std::string kYellow = "<w:rPr><w:highlight w:val=\"yellow\"/></w:rPr>";

// A document whose paragraphs each hold one plain run of the given text.
std::string documentOf(const Texts& paragraphs) {
  std::string xml(kHead);
  // Each paragraph holds a single run, so paragraphs of the two documents match or differ by their
  // text alone. The preserve attribute keeps the trailing space that some cases end with.
  for (const auto& text : paragraphs) xml += "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
  xml += kTail;
  return xml;
}

std::string bodyOf(const std::string& markup) { return std::string(kHead) + markup + std::string(kTail); }

// This is the tool without files or undo: the paragraphs of `second` are only compared against,
// and the output is built from the bytes of `first`.
Rebuilt highlight(const std::string& first, const std::string& second) {
  auto mine = parseDocxParas(first);
  return rebuildDocument(first, mine, diffParas(mine, parseDocxParas(second)));
}

// Strict well-formedness, by a parser that knows nothing of this code.
bool wellFormed(const std::string& xml) {
  // The space separator turns on namespace processing, so a prefix with no declaration (such as
  // wp: without its xmlns) makes the parse fail. Passing 1 as isFinal below makes a truncated
  // document fail as well.
  XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
  bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

// Each of the first count−1 words adds a word and a space, which is two tokens, and `last` adds
// one more. So words(512, "end") + " " is 511·2 + 1 + 1 = 1024 tokens, exactly kMaxCompareTokens.
// words(513, "x") + "y" is 512·2 + 1 = 1025 tokens, because "xy" is one token.
std::string words(size_t count, const std::string& last) {
  std::string text;
  for (size_t i = 0; i + 1 < count; ++i) text += "w" + std::to_string(i) + " ";
  return text + last;
}

TEST(Highlight, Tokenize) {
  struct Case {
    std::string text;
    Texts tokens;
  };
  // A stretch of white space is a token of its own ("  " in the second case). This is why spaces
  // are counted and marked along with words.
  const std::vector<Case> cases = {
      {"", {}},
      {"Hello  big world", {"Hello", "  ", "big", " ", "world"}},
      {" \t\n\v\f\rx", {" \t\n\v\f\r", "x"}},
      {"a\xc2\xa0"
       "b",
       {"a\xc2\xa0"
        "b"}},  // no-break space belongs to the word
      {"\xe4\xb8\xad\xe3\x80\x80\xe6\x96\x87", {"\xe4\xb8\xad\xe3\x80\x80\xe6\x96\x87"}},  // ideographic space too
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize(c.text), c.tokens) << c.text;
}

TEST(Highlight, LongestCommonSubsequenceKeepFlags) {
  struct Case {
    Texts a, b;
    std::vector<bool> keep;
  };
  const std::vector<Case> cases = {
      {{"The", " ", "quick", " ", "fox"}, {"The", " ", "slow", " ", "fox"}, {true, true, false, true, true}},
      {{"a", " ", "b"}, {"a"}, {true, false, false}},
      {{"x", "y"}, {}, {false, false}},
      {{}, {"x"}, {}},
      // On a tie the walk gives up A's element first: the kept one is the later "b".
      {{"a", "b"}, {"b", "a"}, {false, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(lcsKeep(c.a, c.b), c.keep);
  // The table has (2+1)·(1+1) = 6 cells. Row {a,b} against {b} gives 1 and against {} gives 0, row
  // {b} gives 1 and 0, and the empty row gives 0 and 0.
  auto table = lcsDPStrings({"a", "b"}, {"b"});
  EXPECT_EQ(table, (std::vector<uint16_t>{1, 0, 1, 0, 0, 0}));
}

TEST(Highlight, ParagraphAndWordComparison) {
  // This is the expected paragraph for "The quick fox" against "The slow fox". The one run is
  // split into three, the middle one carries kYellow, and every piece keeps the preserve
  // attribute.
  const std::string quick =
      "<w:r><w:t xml:space=\"preserve\">The </w:t></w:r><w:r>" + kYellow +
      "<w:t xml:space=\"preserve\">quick</w:t></w:r><w:r><w:t xml:space=\"preserve\"> fox</w:t></w:r>";
  struct Case {
    std::string name;
    Texts first, second;
    size_t count;
    std::vector<int> rewritten;  // indexes of the first document's paragraphs that change
  };
  // Counts include white space tokens. "a b" against "a" marks " " and "b", giving 2. In "X Z
  // against Y", the first paragraphs pair and mark "beta" (1), while "zeta eta" has no partner and
  // is marked whole (3), giving 4. With an empty second document, "one two" (3) and "three" (1)
  // give 4. Only "end" against "END" differs in the 1024 case, giving 1.
  const std::vector<Case> cases = {
      {"identical", {"same", "text"}, {"same", "text"}, 0, {}},
      {"quick against slow", {"The quick fox"}, {"The slow fox"}, 1, {0}},
      {"white space counts", {"a b"}, {"a"}, 2, {0}},
      {"P X Q against P Y Q", {"P p", "X one two", "Q q"}, {"P p", "Y one two", "Q q"}, 1, {1}},
      {"X against Y is paired", {"alpha beta"}, {"alpha gamma"}, 1, {0}},
      {"X Z against Y: Z whole", {"alpha beta", "zeta eta"}, {"alpha gamma"}, 4, {0, 1}},
      {"second empty: all marked", {"one two", "three"}, {}, 4, {0, 1}},
      {"a paragraph only in the second leaves no mark", {"one"}, {"one", "added here"}, 0, {}},
      {"a paragraph only in the first is whole", {"one", "gone now"}, {"one"}, 3, {1}},
      {"1024 tokens still compared", {words(512, "end") + " "}, {words(512, "END") + " "}, 1, {0}},
      {"1025 tokens marked whole", {words(513, "x") + "y"}, {words(513, "x") + "z"}, 1025, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first = documentOf(c.first);
    Rebuilt rebuilt = highlight(first, documentOf(c.second));
    EXPECT_EQ(rebuilt.highlighted, c.count);
    EXPECT_TRUE(wellFormed(rebuilt.xml));
    auto before = parseDocxParas(first);
    auto after = parseDocxParas(rebuilt.xml);
    // Highlighting adds only markup inside runs, so no paragraph appears or disappears.
    ASSERT_EQ(after.size(), before.size());
    for (size_t p = 0; p < before.size(); ++p) {
      bool changed = std::find(c.rewritten.begin(), c.rewritten.end(), static_cast<int>(p)) != c.rewritten.end();
      // Each span is taken from its own document's parse, because a rewritten paragraph grows and
      // shifts the offsets of every later paragraph.
      std::string_view was = std::string_view(first).substr(before[p].start, before[p].end - before[p].start);
      std::string_view now = std::string_view(rebuilt.xml).substr(after[p].start, after[p].end - after[p].start);
      EXPECT_EQ(was != now, changed) << "paragraph " << p;
      EXPECT_EQ(after[p].text, before[p].text) << "paragraph " << p;  // highlighting never changes the words
    }
  }
  // Equality of the whole document also shows that the head, the tail and the bytes around the
  // rewritten run stay as they were.
  EXPECT_EQ(highlight(documentOf({"The quick fox"}), documentOf({"The slow fox"})).xml,
            bodyOf("<w:p>" + quick + "</w:p>"));
}

TEST(Highlight, RunMarkup) {
  const std::string hl = "<w:highlight w:val=\"yellow\"/>";
  struct Case {
    std::string name;
    std::string run;       // the first document's only run; the second reads "keep"
    std::string expected;  // what the run becomes
  };
  // A rewritten pure-text run loses the attributes of its opening tag and gets one w:t with
  // preserve for each stretch. A run with other content (tab, break, properties after the text) is
  // marked whole and keeps its body byte for byte, gaining only the highlight in its properties.
  // An existing highlight of any colour is left alone.
  const std::vector<Case> cases = {
      {"underline: highlight goes before it", "<w:r><w:rPr><w:b/><w:u w:val=\"single\"/></w:rPr><w:t>gone</w:t></w:r>",
       "<w:r><w:rPr><w:b/>" + hl + "<w:u w:val=\"single\"/></w:rPr><w:t xml:space=\"preserve\">gone</w:t></w:r>"},
      {"existing highlight of another colour stays",
       "<w:r><w:rPr><w:highlight w:val=\"green\"/></w:rPr><w:t>gone</w:t></w:r>",
       "<w:r><w:rPr><w:highlight w:val=\"green\"/></w:rPr><w:t xml:space=\"preserve\">gone</w:t></w:r>"},
      {"empty properties element", "<w:r><w:rPr /><w:t>gone</w:t></w:r>",
       "<w:r>" + kYellow + "<w:t xml:space=\"preserve\">gone</w:t></w:r>"},
      {"bold only: before the closing tag", "<w:r w:rsidR=\"00AB\"><w:rPr><w:b/></w:rPr><w:t>gone</w:t></w:r>",
       "<w:r><w:rPr><w:b/>" + hl + "</w:rPr><w:t xml:space=\"preserve\">gone</w:t></w:r>"},
      {"a tab makes the run whole, content kept byte for byte",
       "<w:r w:rsidR=\"1\"><w:rPr><w:i/></w:rPr><w:t>gone</w:t><w:tab/><w:t xml:space=\"preserve\"> x</w:t></w:r>",
       "<w:r><w:rPr><w:i/>" + hl + "</w:rPr><w:t>gone</w:t><w:tab/><w:t xml:space=\"preserve\"> x</w:t></w:r>"},
      {"a break without properties", "<w:r><w:t>gone</w:t><w:br/></w:r>",
       "<w:r>" + kYellow + "<w:t>gone</w:t><w:br/></w:r>"},
      {"several text elements merge into one per stretch", "<w:r><w:t>go</w:t><w:t>ne</w:t></w:r>",
       "<w:r>" + kYellow + "<w:t xml:space=\"preserve\">gone</w:t></w:r>"},
      {"entities decoded, then escaped again", "<w:r><w:t>a&amp;b&lt;c&gt;&quot;</w:t></w:r>",
       "<w:r>" + kYellow + "<w:t xml:space=\"preserve\">a&amp;b&lt;c&gt;\"</w:t></w:r>"},
      {"properties not found at the body's first byte", "<w:r><w:t>gone</w:t><w:rPr><w:b/></w:rPr></w:r>",
       "<w:r>" + kYellow + "<w:t>gone</w:t><w:rPr><w:b/></w:rPr></w:r>"},
      {"an empty self-closed text element is a text element", "<w:r><w:t/><w:t>gone</w:t></w:r>",
       "<w:r>" + kYellow + "<w:t xml:space=\"preserve\">gone</w:t></w:r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second document's single paragraph "keep" pairs with the first's single paragraph. Every
    // token of "gone" is then unmatched, so the whole run is marked.
    Rebuilt rebuilt = highlight(bodyOf("<w:p>" + c.run + "</w:p>"), documentOf({"keep"}));
    EXPECT_EQ(rebuilt.xml, bodyOf("<w:p>" + c.expected + "</w:p>"));
    EXPECT_TRUE(wellFormed(rebuilt.xml));
  }
}

TEST(Highlight, WithHighlight) {
  const std::string hl = "<w:highlight w:val=\"yellow\"/>";
  struct Case {
    std::string rpr, expected;
  };
  // In these cases the highlight goes after w:b and before w:lang, w:vertAlign and w:shd. An empty
  // or self-closed element becomes kYellow, and a properties element with no closing tag is
  // returned as given.
  const std::vector<Case> cases = {
      {"", kYellow},
      {"<w:rPr/>", kYellow},
      {"<w:rPr>\n</w:rPr>", "<w:rPr>\n" + hl + "</w:rPr>"},
      {"<w:rPr><w:lang w:val=\"en\"/><w:vertAlign/></w:rPr>",
       "<w:rPr>" + hl + "<w:lang w:val=\"en\"/><w:vertAlign/></w:rPr>"},
      {"<w:rPr><w:b/><w:vertAlign/><w:shd w:fill=\"x\"/></w:rPr>",
       "<w:rPr><w:b/>" + hl + "<w:vertAlign/><w:shd w:fill=\"x\"/></w:rPr>"},
      {"<w:rPr><w:highlight w:val=\"red\"/></w:rPr>", "<w:rPr><w:highlight w:val=\"red\"/></w:rPr>"},
      {"<w:rPr><w:b/>", "<w:rPr><w:b/>"},  // nowhere to insert: unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(withHighlight(c.rpr), c.expected) << c.rpr;
}

TEST(Highlight, RunsAndParagraphsThatDoNotNest) {
  // A text box: the outer run's drawing holds a paragraph with a run of its own, so the
  // paragraph cut at the inner "</w:p>" falls inside the outer run.
  const std::string textBox =
      "<w:p><w:r><w:t>before</w:t></w:r><w:r><w:rPr><w:noProof/></w:rPr><w:drawing><wp:inline><w:txbxContent>"
      "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>boxed words</w:t></w:r><w:r><w:t>more</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>second box line</w:t></w:r></w:p>"
      "</w:txbxContent></wp:inline></w:drawing></w:r><w:r><w:t>after text</w:t></w:r></w:p>";
  const std::string namespaces =
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><w:body>";
  const std::string first = namespaces + textBox + std::string(kTail);
  ASSERT_TRUE(wellFormed(first));

  // Paragraphs are cut at each "</w:p>", and the text box holds two of them. The first stretch
  // therefore ends at the box's first closing tag, and the outer paragraph's tail becomes the
  // third stretch.
  auto paras = parseDocxParas(first);
  ASSERT_EQ(paras.size(), 3u);
  // The box's first run opens inside the outer run's span (which ends at the first
  // "</w:r>") and is passed over, its text being the outer run's; the box's next run lies
  // past that span and is a run of its own.
  ASSERT_EQ(paras[0].runs.size(), 3u);
  EXPECT_EQ(paras[0].runs[1].text, "boxed words");
  EXPECT_FALSE(paras[0].runs[1].pureText);
  EXPECT_EQ(paras[0].runs[2].text, "more");
  EXPECT_EQ(paras[0].text, "beforeboxed wordsmore");
  for (const auto& para : paras) {
    // Runs within a paragraph come in order without overlap. The rewrite depends on this, since it
    // copies the bytes between runs and never steps backwards.
    for (size_t r = 1; r < para.runs.size(); ++r) EXPECT_LE(para.runs[r - 1].end, para.runs[r].start);
  }

  // The first document is compared against one with an empty body and one with plain paragraphs.
  // Both must mark something, and the parser must still accept the result even though the outer
  // run's span cuts across the drawing.
  for (const std::string& second :
       {namespaces + std::string(kTail), documentOf({"before other words", "second box", "after"})}) {
    Rebuilt rebuilt = highlight(first, second);
    EXPECT_GT(rebuilt.highlighted, 0u);
    EXPECT_TRUE(wellFormed(rebuilt.xml)) << rebuilt.xml;
  }

  // Self-closed runs have no body and are not runs to rewrite.
  Rebuilt empty =
      highlight(bodyOf("<w:p><w:r/><w:r w:rsidR=\"1\"/><w:r><w:t>gone</w:t></w:r></w:p>"), documentOf({"keep"}));
  // The two self-closed runs have no body and are not counted, so the only token counted is
  // "gone".
  EXPECT_EQ(empty.highlighted, 1u);
  EXPECT_EQ(empty.xml, bodyOf("<w:p><w:r/><w:r w:rsidR=\"1\"/><w:r>" + kYellow +
                              "<w:t xml:space=\"preserve\">gone</w:t></w:r></w:p>"));
  // A run that never closes in its paragraph ends the paragraph's runs.
  auto open = parsePara("<w:p><w:r><w:t>a</w:t></w:r><w:r><w:t>b</w:t></w:p>", 7);
  ASSERT_EQ(open.runs.size(), 1u);
  EXPECT_EQ(open.runs[0].start, 12u);
  EXPECT_EQ(open.runs[0].bodyEnd, open.runs[0].end - 6);
  EXPECT_EQ(open.text, "a");
}

// A package as a Word document has it, with word/document.xml holding `xml`.
std::string packageOf(const std::string& xml, const std::string& documentPart = "word/document.xml") {
  // The package has a content types entry, the document part under the given name, and a styles
  // part. Passing another name leaves word/document.xml absent, which is the case for the "not
  // found" message.
  auto writer = formats::ZipWriter::create();
  EXPECT_TRUE(writer);
  EXPECT_TRUE(writer->addNew("[Content_Types].xml",
                             "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                             "content-types\"/>"));
  EXPECT_TRUE(writer->addNew(documentPart, xml));
  EXPECT_TRUE(writer->addNew("word/styles.xml", "<w:styles/>"));
  auto bytes = writer->finish();
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

// Problems come back as text in parentheses rather than as a failure, so the comparison that uses
// the result shows what went wrong.
std::string entryOf(const fs::path& path, const std::string& name) {
  auto reader = formats::ZipReader::open(path);
  if (!reader) return "(" + reader.error().message + ")";
  const auto* entry = reader->find(name);
  if (!entry) return "(missing)";
  auto text = reader->read(*entry);
  return text ? *text : "(" + text.error().message + ")";
}

// Creates its folder when asked, as the application's provider does.
class HighlightDocx : public ::testing::Test {
 protected:
  // Members are built in declaration order: data needs dir, and the controller needs data.
  TempDir dir;
  FixedDataDir data{dir / "data"};
  Controller controller{data, platform::systemPlatform()};
};

TEST_F(HighlightDocx, HighlightsBacksUpAndRecordsUndo) {
  // The upper-case extension is still treated as a .docx file and is processed.
  auto first = dir.write("REPORT.DOCX", packageOf(documentOf({"Title", "The quick fox"}))).string();
  auto second = dir.write("other.docx", packageOf(documentOf({"Title", "The slow fox"}))).string();
  std::string original = readFile(first);

  auto report = highlightDocx(controller.toolContext(), first, second);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->tool, "highlight");
  ASSERT_EQ(report->done.size(), 1u);
  EXPECT_EQ(report->done[0].path, first);
  EXPECT_EQ(report->done[0].to, first);
  EXPECT_EQ(report->done[0].note, "1 word(s) highlighted");
  EXPECT_TRUE(report->failed.empty());
  // report->extra holds the undo entry's id, the same as history[0].id. The backup of the first
  // step is stored under that id as "0".
  fs::path backup = dir / "data" / "undo" / "backups" / report->extra / "0";
  EXPECT_EQ(readFile(backup), original);
  // Neither the .cv-orig nor the .cv-tmp file is left beside the document.
  EXPECT_FALSE(fs::exists(first + ".cv-orig"));
  EXPECT_FALSE(fs::exists(first + ".cv-tmp"));
  EXPECT_NE(entryOf(first, "word/document.xml").find(kYellow + "<w:t xml:space=\"preserve\">quick</w:t>"),
            std::string::npos);
  // Parts of the package other than the document part come back with the same content.
  EXPECT_EQ(entryOf(first, "word/styles.xml"), "<w:styles/>");

  auto history = controller.UndoHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, report->extra);
  EXPECT_EQ(history[0].tool, "highlight");
  ASSERT_EQ(history[0].steps.size(), 1u);
  EXPECT_EQ(history[0].steps[0].from, first);
  EXPECT_EQ(history[0].steps[0].to, backup.string());
  EXPECT_EQ(history[0].steps[0].kind, "restore");

  // Undo writes the backup's bytes over the document and removes the backup.
  ASSERT_TRUE(controller.Undo(report->extra));
  EXPECT_EQ(readFile(first), original);
  EXPECT_FALSE(fs::exists(backup));
}

TEST_F(HighlightDocx, ReportsWithoutWriting) {
  auto plain = dir.write("plain.docx", packageOf(documentOf({"one two"}))).string();
  auto same = dir.write("same.docx", packageOf(documentOf({"one two"}))).string();
  auto other = dir.write("other.docx", packageOf(documentOf({"one three"}))).string();
  auto legacy = dir.write("report.doc", "not a package").string();
  auto notZip = dir.write("broken.docx", "not a package").string();
  auto noBody = dir.write("nobody.docx", packageOf(documentOf({"x"}), "word/body.xml")).string();
  // 2000 paragraphs is kMaxHighlightParagraphs and is still processed. long2000b differs only in
  // its last paragraph, so one word is marked. long2001 is skipped on either side of the
  // comparison.
  Texts longText(2000, "p");
  auto long2000 = dir.write("long2000.docx", packageOf(documentOf(longText))).string();
  longText.back() = "q";
  auto long2000b = dir.write("long2000b.docx", packageOf(documentOf(longText))).string();
  longText.push_back("r");
  auto long2001 = dir.write("long2001.docx", packageOf(documentOf(longText))).string();
  std::string missing = (dir / "missing.docx").string();

  struct Case {
    std::string first, second;
    std::string kind;  // "skipped", "failed" or "done"
    std::string path, text;
  };
  // Each call gives exactly one entry in exactly one list. A missing document part is reported
  // against the file that lacks it, here the second one.
  const std::vector<Case> cases = {
      {legacy, other, "skipped", legacy, "highlighting supports .docx files only"},
      {plain, legacy, "skipped", plain, "highlighting supports .docx files only"},
      {plain, same, "skipped", plain, "no differences to highlight"},
      {notZip, other, "failed", notZip, "zip: not a valid zip file"},
      {plain, noBody, "failed", noBody, "word/document.xml not found in nobody.docx"},
      {missing, other, "failed", missing, "open " + missing + ": no such file or directory"},
      {long2001, plain, "skipped", long2001, "document too long for highlighting (over 2000 paragraphs)"},
      {plain, long2001, "skipped", plain, "document too long for highlighting (over 2000 paragraphs)"},
      {long2000, long2000b, "done", long2000, "1 word(s) highlighted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " / " + c.second);
    std::string before = fs::exists(c.first) ? readFile(c.first) : "";
    auto report = highlightDocx(controller.toolContext(), c.first, c.second);
    ASSERT_TRUE(report);
    const auto& list = c.kind == "skipped" ? report->skipped : c.kind == "failed" ? report->failed : report->done;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(report->done.size() + report->failed.size() + report->skipped.size(), 1u);
    EXPECT_EQ(list[0].path, c.path);
    EXPECT_EQ(c.kind == "failed" ? list[0].error : list[0].note, c.text);
    EXPECT_FALSE(fs::exists(c.first + ".cv-orig"));
    // Only a finished highlight records an undo entry. In every other case the first file keeps
    // its bytes.
    EXPECT_EQ(report->extra.empty(), c.kind != "done");
    if (c.kind != "done") {
      EXPECT_EQ(fs::exists(c.first) ? readFile(c.first) : "", before);
    }
  }

  // An empty path is the only case returned as an error; every other problem is an entry in the
  // report.
  auto empty = highlightDocx(controller.toolContext(), "", other);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "choose two files to compare");
}

TEST_F(HighlightDocx, FailedWritesLeaveTheDocumentAsItWas) {
  auto first = dir.write("a.docx", packageOf(documentOf({"one two"}))).string();
  auto second = dir.write("b.docx", packageOf(documentOf({"one three"}))).string();
  std::string original = readFile(first);

  // No journal to keep the backup in: the document is not touched.
  dir.write("data/undo", "a file where the journal folder belongs");
  auto report = highlightDocx(controller.toolContext(), first, second);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_TRUE(report->failed[0].error.starts_with("cannot record undo, file left unchanged: mkdir "))
      << report->failed[0].error;
  EXPECT_EQ(readFile(first), original);
  fs::remove(dir / "data" / "undo");

  // The document itself cannot be written (it is read-only): the backup is taken away again.
  ::chmod(first.c_str(), 0444);
  report = highlightDocx(controller.toolContext(), first, second);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].error, "write " + first + ": the file is read-only");
  EXPECT_EQ(readFile(first), original);
  EXPECT_FALSE(fs::exists(first + ".cv-orig"));
  EXPECT_TRUE(report->extra.empty());
  EXPECT_TRUE(controller.UndoHistory().empty());
}

// Two documents written by a real word processor (tests/fixtures/compare/make-fixtures):
// exactly the changed words are marked, an independent reader accepts the result, and
// undo gives back the original bytes.
TEST_F(HighlightDocx, RealDocumentsFromAWordProcessor) {
  fs::path fixtures = testing::fixturesFolder() / "compare";
  auto first = (dir / "first.docx").string();
  fs::copy_file(fixtures / "first.docx", first);
  std::string original = readFile(first);

  auto report = highlightDocx(controller.toolContext(), first, (fixtures / "second.docx").string());
  ASSERT_TRUE(report);
  ASSERT_EQ(report->done.size(), 1u) << (report->failed.empty() ? "" : report->failed[0].error);
  // quick, March, stay, the tab run's "old", the removed paragraph's 9 tokens, North, the
  // text box's "note" in its drawing and in its fallback picture, Café.
  EXPECT_EQ(report->done[0].note, "17 word(s) highlighted");

  std::string xml = entryOf(first, "word/document.xml");
  ASSERT_TRUE(wellFormed(xml));
  Texts marked;
  for (const auto& para : parseDocxParas(xml)) {
    for (const auto& run : para.runs) {
      // Runs are collected by their whole text. A run that is not pure text is marked whole, so
      // the tab run appears as "Nameold value" although only "old" was counted.
      if (run.rpr.find("<w:highlight w:val=\"yellow\"/>") != std::string::npos) marked.push_back(run.text);
    }
  }
  EXPECT_EQ(marked, (Texts{"quick", "March", "stay", "Nameold value", "This paragraph was removed later.", "North",
                           "Boxed note text", "note", "Caf\xc3\xa9"}));
  // Schema order: the highlight comes before the underline and the shading.
  EXPECT_NE(xml.find("<w:highlight w:val=\"yellow\"/><w:u w:val=\"single\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<w:highlight w:val=\"yellow\"/><w:shd "), std::string::npos);

  // Python's zip reader checks every entry's CRC; its XML parser is strict.
  std::string command =
      "python3 -c \"import sys, zipfile, xml.dom.minidom as m; z = zipfile.ZipFile(sys.argv[1]); "
      "assert z.testzip() is None; m.parseString(z.read('word/document.xml'))\" '" +
      first + "'";
  // std::system returns 0 only when python3 runs and both the CRC test and the parse succeed.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;

  // Undo also gives back the exact original bytes of a package written by a word processor.
  ASSERT_TRUE(controller.Undo(report->extra));
  EXPECT_EQ(readFile(first), original);
}

}  // namespace
}  // namespace corvalith::batch
