// Extraction and matching of real documents made by LibreOffice (tests/fixtures/search,
// see make-fixtures there) and of documents built here where that shows a fault.
#include "internal/search/extraction.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "internal/core/utf8.h"

#include "internal/formats/xml_text.h"
#include "internal/formats/zip.h"
#include "internal/formats/zip_stream.h"
#include "internal/search/matching.h"
#include "internal/search/snippet.h"
#include "internal/search/text_cleaning.h"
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
      // The word split over two runs comes out whole, as it reads.
      {"split-runs.docx",
       {"The quarterly report of Corvalith Holdings is ready.", "Footnote about the audit trail.",
        "Straße & Ünïcode résumé"}},
      // Larger than 4 MiB: read from the file as a stream, not cut.
      {"large.docx", {"The quarterly report of Corvalith Holdings is ready."}},
      {"report.xlsx",
       {"Region Amount Share Date Time", "North 1,234.50 12.5% 2024-03-05 14:30", "South 7.00 42 TRUE 1241.50",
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
// ends a line, and the search's text has a space in its place.
TEST(ExtractFile, ParagraphsAndCellsEndLines) {
  Extracted doc = extractFileLines(fixture("split-runs.doc"));
  ASSERT_FALSE(doc.failed);
  EXPECT_TRUE(contains(doc.text, "The quarterly report of Corvalith Holdings is ready.\nStraße & Ünïcode résumé\n"))
      << doc.text;
  Extracted workbook = extractFileLines(fixture("report.xlsx"));
  ASSERT_FALSE(workbook.failed);
  EXPECT_TRUE(workbook.text.starts_with("Sales\nRegion\nAmount\n")) << workbook.text;
  EXPECT_TRUE(contains(extractFile(fixture("report.xlsx")).text, "Sales Region Amount"));
}

TEST(ExtractFile, FailuresFallBackToTheRawScan) {
  for (const char* file : {"random-binary.txt", "empty.txt", "encrypted.pdf"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(extractFile(fixture(file)).failed);
  }
  EXPECT_TRUE(extractFile(fixture("missing.txt")).failed);
  // A package cut short has lost its directory: no text, so the raw byte scan decides.
  testing::TempDir dir;
  std::string whole(fs::file_size(fixture("large.docx")), '\0');
  std::ifstream(fixture("large.docx"), std::ios::binary).read(whole.data(), static_cast<std::streamsize>(whole.size()));
  EXPECT_TRUE(extractFile(dir.write("cut.docx", whole.substr(0, kTextLimit))).failed);
}

TEST(MatchFile, RawScanHitsHaveNoSnippet) {
  struct Case {
    const char* file;
    const char* keyword;
    bool body;
    bool binary;
  } cases[] = {
      {"random-binary.txt", "needleinnoise", true, true},
      {"large.docx", "CORVALITH HOLDINGS", true, false},  // over 4 MiB, still extracted
      // The old binary format as LibreOffice writes it keeps text as UTF-16 inside the compound
      // file: invisible to the byte scan, found through the piece table.
      {"split-runs.doc", "Holdings", true, false},
      {"split-runs.doc", "corvalith", true, false},
      {"split-runs.docx", "corvalith", true, false},  // split over runs, found as it reads
      {"split-runs.docx", "corva lith", false, false},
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
  fs::path kelvin = dir.write("kelvin.bin", std::string("\xFF\x00 \xE2\x84\xAA"
                                                        "ey",
                                                        8));  // KELVIN SIGN + "ey"
  EXPECT_TRUE(containsBytes(kelvin, "key"));
  fs::path accented = dir.write("accented.bin", "\x80\x80 ÉCOLE");
  EXPECT_TRUE(containsBytes(accented, "école"));
  EXPECT_FALSE(containsBytes(dir / "missing.bin", "x"));
}

// What a text file's search answers: the whole file's cleaned text when its first 4 MiB
// decide it is UTF-8 text, else the raw byte scan.
struct Expected {
  bool body = false;
  bool binary = false;
  std::string snippet;
};
Expected wholeFileAnswer(const std::string& content, std::string_view keyword) {
  std::string_view head = std::string_view(content).substr(0, std::min(content.size(), kTextLimit));
  if (content.size() >= kTextLimit) head = head.substr(0, core::snapTailBytes(head, head.size()));
  std::string decoded;
  if (!core::validUtf8(head)) {
    // Text in a code page when the detector names one (an ASCII file with one Latin-1
    // letter), else bytes for the raw scan.
    if (detectEncoding(head, &decoded).kind != TextEncoding::CodePage) {
      bool found = core::lowerText(content).find(keyword) != std::string::npos;
      return {found, found, ""};
    }
  }
  std::string text = cleanText(decoded.empty() ? content : decoded, SIZE_MAX);
  bool found = core::lowerText(text).find(keyword) != std::string::npos;
  return {found, false, found ? snippetAround(text, keyword) : ""};
}

// Text files are read and folded in pieces, all of them; the answer must be the whole
// file's, at every piece boundary, at 4 MiB and past it.
TEST(MatchFile, PiecewiseReadingAgreesWithTheWholeFile) {
  testing::TempDir dir;
  const size_t boundaries[] = {256 * 1024, kTextLimit, kTextLimit + kScanStep, (6u << 20) + 77};
  struct Shape {
    const char* name;
    std::string middle;  // placed across a boundary
    std::string tail;    // at the very end of the file
  } shapes[] = {
      {"keyword across the boundary", "NEED\nLE NEEDLE", ""},
      {"character across the boundary", "é€😀needle", ""},
      {"invalid byte after the keyword", "needle", "\xFF"},
      {"lines do not run together", "need\nle", ""},
      {"no keyword", "nothing", ""},
  };
  for (size_t boundary : boundaries) {
    for (const auto& shape : shapes) {
      for (size_t shift : {size_t(0), size_t(1), size_t(3), size_t(5)}) {
        std::string content(boundary - shift, 'a');
        for (size_t i = 0; i < content.size(); i += 97) content[i] = '\n';
        content += shape.middle;
        content += std::string(100, 'b') + shape.tail;
        fs::path file = dir.write("probe.txt", content);
        Params params;
        params.keyword = "needle";
        params.searchBody = true;
        auto [result, hit] = matchFile(file, params);
        Expected expected = wholeFileAnswer(content, "needle");
        SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(boundary) + " - " + std::to_string(shift));
        EXPECT_EQ(result.matchBody, expected.body);
        EXPECT_EQ(result.binaryHint, expected.binary);
        EXPECT_EQ(result.snippet, expected.snippet);
      }
    }
  }
}

// Text in other encodings is decoded in pieces past the first 4 MiB too.
TEST(MatchFile, LongFilesInOtherEncodings) {
  testing::TempDir dir;
  std::string filler;
  while (filler.size() < (5u << 20)) filler += "line of text\r\n";
  std::string tail = "the Needle sits here\r\n";
  std::string utf16;
  for (char c : filler + tail) utf16 += std::string{c, '\0'};
  std::string gb = std::string(filler.size() / 4, '\xD6');  // many high bytes: the code page guess
  gb = "\xD6\xD0\xCE\xC4 ";                                 // "中文 "
  while (gb.size() < (5u << 20)) gb += "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4 ";
  gb += "needle \xD6\xD0\xCE\xC4";
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {{"UTF-16 with mark", "\xFF\xFE" + utf16}, {"UTF-16 without mark", utf16}, {"GB18030", gb}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Params params;
    params.keyword = "needle";
    params.searchBody = true;
    auto [result, hit] = matchFile(dir.write("probe.txt", c.content), params);
    EXPECT_TRUE(result.matchBody);
    EXPECT_FALSE(result.binaryHint);
    EXPECT_NE(result.snippet.find("eedle"), std::string::npos) << result.snippet;
  }
}

// Whatever the bytes, the scan answers what lower-casing the whole file as UTF-8 answers.
TEST(ContainsBytes, AgreesWithLowerCasingTheWholeFile) {
  testing::TempDir dir;
  std::mt19937 random(3);
  const std::string pieces[] = {"K", "k", "i", "I", "\xC4\xB0", "\xE2\x84\xAA", "\xC4", "\xE2\x84", "\xFF", "e",
                                "y", "s", "É", "é", " "};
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
  EXPECT_EQ(extractLegacy(std::string("\xFF\xFE"
                                      "A\0",
                                      4))
                .value(),
            "A");
  auto binary = extractLegacy("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not a compound file");
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.error().message, "binary legacy format");
  EXPECT_FALSE(extractLegacy("x"));
}

std::string packageOf(const std::vector<std::pair<std::string, std::string>>& parts) {
  auto writer = formats::ZipWriter::create();
  EXPECT_TRUE(writer);
  for (const auto& [name, xml] : parts) EXPECT_TRUE(writer->addNew(name, xml));
  return writer->finish().value();
}

constexpr std::string_view kWordNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

std::string wordPart(std::string_view root, std::string_view body) {
  return "<w:" + std::string(root) + " " + std::string(kWordNs) + ">" + std::string(body) + "</w:" + std::string(root) +
         ">";
}

// Text as it reads: runs joined, one line feed between paragraphs, cells, tabs and breaks;
// deleted text and field codes left out; every part of the document in reading order.
TEST(Extractors, WordDocumentAsItReads) {
  std::string document = wordPart(
      "document",
      "<w:body><w:p><w:r><w:t>Kin</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>kajou</w:t></w:r>"
      "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:r><w:instrText>PAGE</w:instrText></w:r></w:p>"
      "<w:p/><w:p><w:r><w:t>habitats.</w:t></w:r></w:p><w:p><w:r><w:t>Split</w:t><w:tab/><w:t>here</w:t>"
      "<w:br/><w:t>and</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>next</w:t></w:r></w:p>"
      "</w:tc></w:tr></w:tbl></w:body>");
  std::string package = packageOf({
      {"docProps/core.xml",
       "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\"><dc:title>Annual Title</dc:title><dc:creator>someone"
       "</dc:creator><cp:keywords>kw1 kw2</cp:keywords><dc:subject>Subj</dc:subject></cp:coreProperties>"},
      {"word/footer1.xml", wordPart("ftr", "<w:p><w:r><w:t>Footer text</w:t></w:r></w:p>")},
      {"word/header10.xml", wordPart("hdr", "<w:p><w:r><w:t>Header ten</w:t></w:r></w:p>")},
      {"word/header2.xml", wordPart("hdr", "<w:p><w:r><w:t>Header two</w:t></w:r></w:p>")},
      {"word/comments.xml", wordPart("comments", "<w:comment><w:p><w:r><w:t>A comment</w:t></w:r></w:p></w:comment>")},
      {"word/footnotes.xml",
       wordPart("footnotes", "<w:footnote><w:p><w:r><w:t>Note</w:t></w:r></w:p>")},  // not well-formed
      {"word/endnotes.xml", wordPart("endnotes", "<w:endnote><w:p><w:r><w:t>End</w:t></w:r></w:p></w:endnote>")},
      {"word/document.xml", document},
  });
  auto text = extractDocx(package);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text,
            "Kinkajou\nhabitats.\nSplit\nhere\nand\ncell\nnext\nHeader two\nHeader ten\nFooter text\n"
            "Note\nEnd\nA comment\nAnnual Title\nkw1 kw2\nSubj\n");
  EXPECT_EQ(cleanText(*text).substr(0, 25), "Kinkajou habitats. Split ");
  EXPECT_FALSE(extractDocx("not a zip"));
}

TEST(Extractors, SlidesInNumberOrderWithNotesAndComments) {
  auto slide = [](std::string_view text) {
    return "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><p:txBody><a:p><a:r><a:t>" + std::string(text) +
           "</a:t></a:r></a:p></p:txBody></p:sld>";
  };
  std::string package = packageOf({
      {"ppt/slides/slide10.xml", slide("ten")},
      {"ppt/slides/slide2.xml", slide("two")},
      {"ppt/slideLayouts/slideLayout1.xml", slide("layout")},
      {"ppt/slides/_rels/slide2.xml.rels", "<r>rels</r>"},
      {"ppt/notesSlides/notesSlide1.xml", slide("speaker notes")},
      {"ppt/comments/comment1.xml", "<p:cmLst xmlns:p=\"p\"><p:cm><p:text>review this</p:text></p:cm></p:cmLst>"},
  });
  EXPECT_EQ(extractPptx(package).value(), "two\nten\nspeaker notes\nreview this\n");
}

// A package part of 40 MiB of text is read in pieces, the keyword at its end is found, and
// the matcher's memory stays within its window.
TEST(MatchFile, WholeOfALargePackagePart) {
  std::string body;
  const std::string paragraph =
      "<w:p><w:r><w:t>Quarterly\treport of \xC2\xA0Stra\xC3\x9F"
      "e</w:t></w:r></w:p>";
  while (body.size() < (40u << 20)) body += paragraph;
  body += "<w:p><w:r><w:t>Final</w:t></w:r><w:r><w:t>Word</w:t></w:r></w:p>";
  testing::TempDir dir;
  fs::path file =
      dir.write("big.docx", packageOf({{"word/document.xml", wordPart("document", "<w:body>" + body + "</w:body>")}}));
  ASSERT_LT(fs::file_size(file), kTextLimit);

  auto package = formats::ZipStreamReader::openFile(file);
  ASSERT_TRUE(package);
  size_t received = 0;
  formats::XmlTextParser parser([&received](std::string_view piece) { received += piece.size(); }, 8u << 20);
  ASSERT_TRUE(package->read(package->entries()[0], [&parser](std::string_view piece) { return parser.feed(piece); }));
  ASSERT_TRUE(parser.finish());
  EXPECT_LE(package->peakHeld(), formats::ZipStreamReader::kPieceSize);
  EXPECT_LT(parser.peakMemory(), 1u << 20);

  Params params;
  params.keyword = "finalword";
  params.searchBody = true;
  MatchBuffers buffers;
  auto [result, hit] = FileMatcher(params).match(file, buffers, nullptr);
  EXPECT_TRUE(result.matchBody);
  EXPECT_TRUE(result.snippet.starts_with("…")) << result.snippet;
  EXPECT_TRUE(result.snippet.ends_with("Straße FinalWord ")) << result.snippet;
  EXPECT_LE(buffers.stream.window.capacity(), 4u << 20);
}

}  // namespace
}  // namespace corvalith::search
