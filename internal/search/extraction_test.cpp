// Extraction and matching of real documents made by LibreOffice (tests/fixtures/search,
// see make-fixtures there) and of documents built here where that shows a fault.
#include "internal/search/extraction.h"

#include <gtest/gtest.h>

#include <random>

#include "internal/core/utf8.h"

#include "internal/formats/xml_text.h"
#include "internal/formats/zip.h"
#include "internal/formats/zip_stream.h"
#include "internal/search/text_cleaning.h"
#include "internal/search/matching.h"
#include "internal/search/snippet.h"
#include "internal/search/text_decoding.h"
#include "tests/support/temp_dir.h"

namespace corvalith::search {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const char* name) { return testing::fixturesFolder() / "search" / name; }

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(ExtractFile, RealDocuments) {
  struct Case {
    const char* file;
    std::vector<std::string> present;
  } cases[] = {
      // The word split over two runs comes out in two pieces with one space between.
      {"split-runs.docx", {"The quarterly report of Corva lith  Holdings is ready.", "Footnote about the audit trail.",
                           "Straße & Ünïcode résumé"}},
      {"report.xlsx", {"Region Amount Share Date Time", "North 1,234.50 12.5% 2024-03-05 14:30", "South 7.00 42 TRUE 1241.50",
                       "Quarterly summary for Ünïcode Straße"}},
      {"refused.xlsx", {"Region", "Quarterly summary for Ünïcode Straße"}},
      {"slides.pptx", {"First slide: launch plan", "Second slide: budget Corvalith", "Third slide: questions"}},
      {"split-runs.pdf", {"The quarterly report of Corvalith Holdings is ready.", "Straße & Ünïcode résumé"}},
      {"utf16-no-bom.txt", {"Quarterly report: Corvalith audit trail, Ünïcode Straße, 文件检索 — fin. Quarterly"}},
      {"utf16-be-bom.txt", {"Corvalith audit trail"}},
      {"utf8-bom.txt", {"Quarterly report"}},
      {"gb18030.txt", {"季度报告：文件检索工具的审计记录"}},
      {"utf16-legacy.doc", {"Corvalith audit trail"}},
      // Word 97 as LibreOffice writes it: the piece table joins the runs of a word.
      {"split-runs.doc", {"The quarterly report of Corvalith Holdings is ready.", "Straße & Ünïcode résumé"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Extracted extracted = extractFile(fixture(c.file));
    ASSERT_FALSE(extracted.failed);
    for (const auto& part : c.present) EXPECT_TRUE(contains(extracted.text, part)) << extracted.text;
    EXPECT_EQ(extracted.text.find('\n'), std::string::npos);
  }
}

// The comparison's lines: each paragraph of a legacy document and each cell of a workbook
// ends a line, and the search's text keeps a space in its place.
TEST(ExtractFile, ParagraphsAndCellsEndLines) {
  Extracted doc = extractFileLines(fixture("split-runs.doc"));
  ASSERT_FALSE(doc.failed);
  EXPECT_TRUE(contains(doc.text, "The quarterly report of Corvalith Holdings is ready. \nStraße & Ünïcode résumé \n"))
      << doc.text;
  Extracted workbook = extractFileLines(fixture("report.xlsx"));
  ASSERT_FALSE(workbook.failed);
  EXPECT_TRUE(workbook.text.starts_with("Sales \nRegion \nAmount \n")) << workbook.text;
  EXPECT_TRUE(contains(extractFile(fixture("report.xlsx")).text, "Sales Region Amount"));
}

TEST(ExtractFile, FailuresFallBackToTheRawScan) {
  for (const char* file : {"random-binary.txt", "empty.txt", "encrypted.pdf", "large.docx"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(extractFile(fixture(file)).failed);
  }
  EXPECT_TRUE(extractFile(fixture("missing.txt")).failed);
  EXPECT_TRUE(fs::file_size(fixture("large.docx")) > kTextLimit);
}

TEST(MatchFile, RawScanHitsHaveNoSnippet) {
  struct Case {
    const char* file;
    const char* keyword;
    bool body;
    bool binary;
  } cases[] = {
      {"random-binary.txt", "needleinnoise", true, true},
      {"large.docx", "QUARTERLY REPORT", true, true},  // its document part is stored, so visible
      // The old binary format as LibreOffice writes it keeps text as UTF-16 inside the compound
      // file: invisible to the byte scan, found through the piece table.
      {"split-runs.doc", "Holdings", true, false},
      {"split-runs.doc", "corvalith", true, false},
      {"split-runs.docx", "corvalith", false, false},    // split over runs: not a match
      {"split-runs.docx", "corva lith", true, false},
      {"gb18030.txt", "文件检索", true, false},
      {"utf16-no-bom.txt", "ÜNÏCODE", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " / " + c.keyword);
    Params params;
    params.keyword = c.keyword;
    params.searchBody = true;
    auto [result, hit] = matchFile(fixture(c.file), params);
    EXPECT_EQ(hit, c.body);
    EXPECT_EQ(result.matchBody, c.body);
    EXPECT_EQ(result.binaryHint, c.binary);
    EXPECT_EQ(result.snippet.empty(), !c.body || c.binary);
    EXPECT_FALSE(result.matchName);
  }
}

TEST(ContainsBytes, CarriesTheKeywordOverStepBoundaries) {
  testing::TempDir dir;
  // A step is 1 MiB plus the keyword's length; matches straddle both kinds of boundary.
  for (size_t offset : {kScanStep - 3, kScanStep, kScanStep + 3, kScanStep + 6, 2 * kScanStep + 9}) {
    std::string content(3 * kScanStep, '\x01');
    content.replace(offset, 6, "NeEdLe");
    fs::path file = dir.write("scan.bin", content);
    EXPECT_TRUE(containsBytes(file, "needle")) << offset;
    EXPECT_FALSE(containsBytes(file, "needles")) << offset;
  }
  // Lower-casing of the whole step decides, also for characters outside ASCII.
  fs::path kelvin = dir.write("kelvin.bin", std::string("\xFF\x00 \xE2\x84\xAA" "ey", 8));  // KELVIN SIGN + "ey"
  EXPECT_TRUE(containsBytes(kelvin, "key"));
  fs::path accented = dir.write("accented.bin", "\x80\x80 ÉCOLE");
  EXPECT_TRUE(containsBytes(accented, "école"));
  EXPECT_FALSE(containsBytes(dir / "missing.bin", "x"));
}

// Text files are read and folded in pieces; the answer must be the one extracting the
// whole text first gives, at every piece boundary and at the 4 MiB cut.
TEST(MatchFile, PiecewiseReadingAgreesWithExtraction) {
  testing::TempDir dir;
  const size_t boundaries[] = {64 * 1024, 64 * 1024 + 256 * 1024, kTextLimit};
  struct Shape {
    const char* name;
    std::string middle;  // placed across a boundary
    std::string tail;    // at the very end of the file
  } shapes[] = {
      {"keyword across the boundary", "NEED\nLE", ""},
      {"character across the boundary", "é€😀needle", ""},
      {"invalid byte after the keyword", "needle", "\xFF"},
      {"invalid byte only in the part cut off", "needle", ""},
      {"no keyword", "nothing", ""},
  };
  std::mt19937 random(9);
  for (size_t boundary : boundaries) {
    for (const auto& shape : shapes) {
      for (size_t shift : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(5)}) {
        std::string content(boundary - shift, 'a');
        for (size_t i = 0; i < content.size(); i += 97) content[i] = '\n';
        content += shape.middle;
        content += std::string(100, 'b') + shape.tail;
        if (std::string_view(shape.name) == "invalid byte only in the part cut off") {
          content.resize(std::max(content.size(), kTextLimit + 10), 'c');
          content[kTextLimit + 2] = '\xFF';
        }
        fs::path file = dir.write("probe.txt", content);
        Extracted reference = extractFile(file);
        Params params;
        params.keyword = "needle";
        params.searchBody = true;
        auto [result, hit] = matchFile(file, params);
        bool expected = reference.failed ? containsBytes(file, "needle")
                                         : core::lowerText(reference.text).find("needle") != std::string::npos;
        SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(boundary) + " - " + std::to_string(shift));
        EXPECT_EQ(result.matchBody, expected);
        EXPECT_EQ(result.binaryHint, reference.failed && expected);
        if (expected && !reference.failed) {
          EXPECT_EQ(result.snippet, snippetAround(reference.text, "needle"));
        }
      }
    }
  }
}

// Whatever the bytes, the scan answers what lower-casing the whole file as UTF-8 answers.
TEST(ContainsBytes, AgreesWithLowerCasingTheWholeFile) {
  testing::TempDir dir;
  std::mt19937 random(3);
  const std::string pieces[] = {"K", "k", "i", "I", "\xC4\xB0", "\xE2\x84\xAA", "\xC4", "\xE2\x84", "\xFF", "e", "y",
                                "s", "É", "é", " "};
  for (int round = 0; round < 1000; ++round) {
    std::string content;
    int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) content += pieces[random() % std::size(pieces)];
    fs::path file = dir.write("f.bin", content);
    std::string lowered = core::lowerText(content);
    for (const char* keyword : {"key", "ik", "is", "é", "ki"}) {
      ASSERT_EQ(containsBytes(file, keyword), lowered.find(keyword) != std::string::npos)
          << keyword << " in " << ::testing::PrintToString(content);
    }
  }
}

TEST(Extractors, Legacy) {
  EXPECT_EQ(extractLegacy(std::string("\xFF\xFE" "A\0", 4)).value(), "A");
  auto binary = extractLegacy("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not a compound file");
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.error().message, "binary legacy format");
  EXPECT_FALSE(extractLegacy("x"));
}

// Parts are read in list order, each entry of that name, and a part that is not well-formed
// gives no text while the others still do.
TEST(Extractors, PackagePartsInListOrder) {
  auto writer = formats::ZipWriter::create();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->addNew("word/endnotes.xml", "<e>end</e>"));
  ASSERT_TRUE(writer->addNew("word/footnotes.xml", "<f>broken"));
  ASSERT_TRUE(writer->addNew("word/document.xml", "<w><t>body</t><t>&amp;more</t></w>"));
  auto package = writer->finish();
  ASSERT_TRUE(package);
  auto text = extractDocx(*package);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "body &more \nend \n");
  auto none = extractBodyFromZip(*package, {"xl/sharedStrings.xml"});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
  EXPECT_FALSE(extractDocx("not a zip"));
}

TEST(Extractors, SlidesInArchiveOrder) {
  auto writer = formats::ZipWriter::create();
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->addNew("ppt/slides/slide10.xml", "<p>ten</p>"));
  ASSERT_TRUE(writer->addNew("ppt/slides/slide2.xml", "<p>two</p>"));
  ASSERT_TRUE(writer->addNew("ppt/slideLayouts/slideLayout1.xml", "<p>layout</p>"));
  ASSERT_TRUE(writer->addNew("ppt/slides/_rels/slide2.xml.rels", "<r>rels</r>"));
  auto package = writer->finish();
  ASSERT_TRUE(package);
  EXPECT_EQ(extractPptx(*package).value(), "ten \ntwo \n");
}

// What extraction gave when each part was inflated whole before its XML was read: the
// reference the streamed reading must agree with.
std::string wholePartText(const std::string& bytes, const std::vector<std::string>& parts) {
  auto package = formats::ZipReader::fromBytes(bytes);
  EXPECT_TRUE(package);
  std::string text;
  for (const auto& wanted : parts) {
    for (const auto& entry : package->entries()) {
      if (entry.name != wanted) continue;
      auto content = package->read(entry);
      if (!content) continue;
      formats::XmlText part = formats::readXMLText(*content);
      if (part.error) continue;
      text += part.text + '\n';
    }
  }
  return text;
}

struct Part {
  std::string name;
  std::string xml;
  uint16_t method = formats::kZipDeflate;
  bool damaged = false;  // one byte of the stored content changed: the checksum fails
};

std::string packageOf(const std::vector<Part>& parts) {
  auto writer = formats::ZipWriter::create();
  EXPECT_TRUE(writer);
  for (const auto& part : parts) {
    formats::ZipEntry entry;
    entry.name = part.name;
    entry.method = part.method;
    EXPECT_TRUE(writer->add(entry, part.xml));
  }
  std::string bytes = writer->finish().value();
  for (const auto& part : parts) {
    if (part.damaged) bytes[bytes.find(part.xml) + part.xml.size() / 2] ^= 1;
  }
  return bytes;
}

// Text placed so that the inflated content's piece boundaries fall at `at` inside it.
std::string acrossPieceBoundary(std::string_view head, std::string_view middle, size_t at) {
  size_t boundary = formats::ZipStreamReader::kPieceSize;
  std::string xml(head);
  xml.append(boundary - xml.size() - at, 'p');
  xml.append(middle);
  return xml;
}

// A document of many paragraphs whose text holds tabs, carriage returns, line feeds,
// no-break spaces and characters of every length, `size` bytes of XML in all.
std::string longDocument(size_t size, std::string_view tail = "</w:body></w:document>") {
  std::string xml = "<w:document><w:body>";
  const std::string paragraph =
      "<w:p><w:r><w:t xml:space=\"preserve\">Quarterly\treport&#13;of \xC2\xA0Stra\xC3\x9F" "e "
      "\xE2\x82\xAC\xF0\x9F\x98\x80 &amp; co</w:t></w:r></w:p>\n";
  while (xml.size() < size) xml += paragraph;
  xml += tail;
  return xml;
}

// The streamed reading gives the cleaned text (both cleanings) of reading whole parts, and
// the same raw text wherever that stays below the limit.
TEST(Extractors, StreamedPartsAgreeWithWholeParts) {
  const std::string limitText = std::string(kTextLimit - 4, 'a') + "\xE2\x82\xAC";  // with its space: the limit
  struct Case {
    const char* name;
    std::vector<Part> parts;
    bool sameRaw;
  } cases[] = {
      {"split runs",
       {{"word/document.xml", "<w:p><w:r><w:t>Corva</w:t></w:r><w:r><w:t>lith</w:t></w:r></w:p>"},
        {"word/footnotes.xml", "<f>note</f>"}},
       true},
      {"entities and CDATA",
       {{"word/document.xml", "<w><t>&lt;a&gt; &amp; &#x4E2D;&#65;&#13;&#10;</t><![CDATA[x<y>]]><![CDATA[]]></w>"}},
       true},
      {"XML error after the first pieces drops only that part",
       {{"word/document.xml", "<w><t>" + std::string(200000, 'x') + "</t><bad></w>"},
        {"word/endnotes.xml", "<e>end</e>"}},
       true},
      {"an entry listed twice is read twice",
       {{"word/document.xml", "<w>one</w>"}, {"word/document.xml", "<w>two</w>", formats::kZipStored}},
       true},
      {"damaged part dropped after its pieces were read",
       {{"word/document.xml", "<w>" + std::string(150000, 'd') + "</w>", formats::kZipStored, true},
        {"word/footnotes.xml", "<f>kept</f>"}},
       true},
      {"character and references across piece boundaries",
       {{"word/document.xml",
         acrossPieceBoundary("<w><t>", "\xC3\xA9", 1) + std::string(65534, 'q') + "&amp;" + std::string(65531, 'r') +
             "\xF0\x9F\x98\x80&#x4E2D;</t></w>"}},
       true},
      {"text filling the limit exactly, controls included; later parts change nothing",
       {{"word/document.xml", "<w><t>\n\t" + limitText.substr(1) + "</t></w>"},
        {"word/footnotes.xml", "<f>tail</f>"}},
       false},
      {"long text with controls past the limit",
       {{"word/document.xml", longDocument(3 * kTextLimit)}, {"word/endnotes.xml", "<e>after</e>"}}, false},
      {"long part that is not well-formed at its end gives way to the next",
       {{"word/document.xml", longDocument(2 * kTextLimit, "</w:body>")}, {"word/footnotes.xml", "<f>next</f>"}},
       true},
      {"line feeds past the limit of kept lines, then text",
       {{"word/document.xml", "<w><t>" + std::string(kTextLimit + 100, '\n') + "</t>" + longDocument(kTextLimit + 200) +
                                  "</w>"}},
       false},
  };
  const std::vector<std::string> docx = {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = packageOf(c.parts);
    std::string reference = wholePartText(bytes, docx);
    auto text = extractDocx(bytes);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(cleanText(*text), cleanText(reference));
    EXPECT_EQ(cleanLines(*text, kTextLimit), cleanLines(reference, kTextLimit));
    if (c.sameRaw) {
      EXPECT_EQ(*text, reference);
    }
    EXPECT_LE(text->size(), 2 * kTextLimit + 256 * 1024);
  }
}

// A part of 40 MiB, line feeds in one text token and then long text, inflates into
// a few pieces at a time and keeps only what the limit can use.
TEST(Extractors, LargePartIsReadInPieces) {
  std::string xml = "<w:document><w:body><w:p><w:r><w:t>" + std::string(8u << 20, '\n') + "</w:t></w:r></w:p>";
  xml = longDocument(40u << 20, "</w:body></w:document>").replace(0, 20, xml);
  std::string bytes = packageOf({{"word/document.xml", xml}, {"word/footnotes.xml", "<f>beyond</f>"}});
  ASSERT_LT(bytes.size(), kTextLimit);

  auto package = formats::ZipStreamReader::open(bytes);
  ASSERT_TRUE(package);
  size_t received = 0;
  formats::XmlTextParser parser([&received](std::string_view piece) { received += piece.size(); }, 8u << 20);
  ASSERT_TRUE(package->read(package->entries()[0], [&parser](std::string_view piece) { return parser.feed(piece); }));
  ASSERT_TRUE(parser.finish());
  EXPECT_GT(received, 24u << 20);
  EXPECT_LE(package->peakHeld(), formats::ZipStreamReader::kPieceSize);
  EXPECT_LT(parser.peakMemory(), 1u << 20);

  auto text = extractDocx(bytes);
  ASSERT_TRUE(text);
  EXPECT_LE(text->size(), 2 * kTextLimit + 256 * 1024);
  std::string reference = wholePartText(bytes, {"word/document.xml", "word/footnotes.xml"});
  EXPECT_EQ(cleanText(*text), cleanText(reference));
  EXPECT_EQ(cleanLines(*text, kTextLimit), cleanLines(reference, kTextLimit));
}

}  // namespace
}  // namespace corvalith::search
