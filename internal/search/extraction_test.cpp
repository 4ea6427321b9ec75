// Extraction and matching of real documents made by LibreOffice (tests/fixtures/search,
// see make-fixtures there) and of documents built here where that shows a fault.
#include "internal/search/extraction.h"

#include <gtest/gtest.h>

#include <random>

#include "internal/core/utf8.h"

#include "internal/formats/zip.h"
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Extracted extracted = extractFile(fixture(c.file));
    ASSERT_FALSE(extracted.failed);
    for (const auto& part : c.present) EXPECT_TRUE(contains(extracted.text, part)) << extracted.text;
    EXPECT_EQ(extracted.text.find('\n'), std::string::npos);
  }
}

TEST(ExtractFile, FailuresFallBackToTheRawScan) {
  for (const char* file : {"random-binary.txt", "empty.txt", "split-runs.doc", "encrypted.pdf", "large.docx"}) {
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
      // file: neither extracted nor visible to the byte scan.
      {"split-runs.doc", "Holdings", false, false},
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
  auto binary = extractLegacy("\xD0\xCF\x11\xE0 plain bytes");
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

}  // namespace
}  // namespace corvalith::search
