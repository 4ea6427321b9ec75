/*
 * Tests the Word stamping tools at two levels: the string edits on relationships, content types
 * and section properties, each checked against exact expected text, and rewriteDOCX on whole
 * packages, either built here or taken from a fixture. The whole-package tests write entries with
 * writeDocx and run rewriteDOCX through scratchWriter. They read the result back with readDocx and
 * hold it to expectSoundPackage, which requires sorted entry names, zero times, deflate and no
 * extra fields. Where soffice is installed, some tests also lay the output out as PDF and check
 * text, page numbers and watermark pixels on the rendered pages; without it those checks are
 * skipped.
 */
#include "internal/batch/tools/stamp_docx.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "internal/batch/test_controller.h"

#include "internal/batch/tools/word_markup.h"
#include "internal/formats/zip.h"
#include "tests/support/package_check.h"
#include "tests/support/pdf_documents.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

using testing::TempDir;
using Entries = std::map<std::string, std::string>;

// Counts matches of `part`, overlapping ones included, because each search resumes one byte after
// the previous match's start; "aaa" holds "aa" twice.
size_t countOf(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Each case gives the ids nextRelIDs must pick: one and two above the largest numeric rIdN.
// Non-numeric ids such as rIdImage count for nothing, so that case starts at rId1. A leading zero
// still reads as a number (rId007, rId12 and rId3 give 13 and 14). The twenty-digit id shows that
// the increment cannot go through a fixed-width integer, and rId98 shows the carry into a third
// digit.
TEST(StampDocxEdits, NextRelationshipIds) {
  struct Case {
    std::string relationships;
    const char* header;
    const char* footer;
  } cases[] = {
      {[] {
         // Seven consecutive ids, rId1 to rId7, so the next two are rId8 and rId9.
         std::string text = "<Relationships>";
         for (int i = 1; i <= 7; ++i) text += "<Relationship Id=\"rId" + std::to_string(i) + "\" Target=\"x\"/>";
         return text + "</Relationships>";
       }(),
       "rId8", "rId9"},
      {"<Relationships><Relationship Id=\"rIdImage\"/></Relationships>", "rId1", "rId2"},
      {"", "rId1", "rId2"},
      {"Id=\"rId007\" Id=\"rId12\" Id=\"rId3\"", "rId13", "rId14"},
      {"Id=\"rId99999999999999999999\"", "rId100000000000000000000", "rId100000000000000000001"},
      {"Id=\"rId98\"", "rId99", "rId100"},
  };
  for (const auto& c : cases) {
    auto [header, footer] = nextRelIDs(c.relationships);
    EXPECT_EQ(header, c.header) << c.relationships;
    EXPECT_EQ(footer, c.footer) << c.relationships;
  }
}

TEST(StampDocxEdits, RelationshipsAndContentTypes) {
  // The input has two closing tags, and the new Relationship must land before the first of them,
  // not the last.
  EXPECT_EQ(appendRel("<Relationships><A/></Relationships></Relationships>", "rId8", "T", "header1.xml"),
            "<Relationships><A/><Relationship Id=\"rId8\" Type=\"T\" Target=\"header1.xml\"/></Relationships>"
            "</Relationships>");

  // The types already override header1.xml with another content type; appendOverride must leave
  // them as they are rather than add a second override or replace the type.
  std::string types = "<Types><Override PartName=\"/word/header1.xml\" ContentType=\"old\"/></Types>";
  EXPECT_EQ(appendOverride(types, "/word/header1.xml", "new"), types) << "no second override";
  EXPECT_EQ(appendOverride(types, "/word/footer1.xml", "F"),
            "<Types><Override PartName=\"/word/header1.xml\" ContentType=\"old\"/>"
            "<Override PartName=\"/word/footer1.xml\" ContentType=\"F\"/></Types>");

  // The leading dot of ".jpg" is dropped in the Extension attribute.
  EXPECT_EQ(appendContentTypeDefault("<Types></Types>", ".jpg", "image/jpeg"),
            "<Types><Default Extension=\"jpg\" ContentType=\"image/jpeg\"/></Types>");
  // An existing jpg Default with a different type wins: the text comes back unchanged.
  std::string withJpg = "<Types><Default Extension=\"jpg\" ContentType=\"image/pjpeg\"/></Types>";
  EXPECT_EQ(appendContentTypeDefault(withJpg, ".jpg", "image/jpeg"), withJpg);
  // Extensions match whole, so a jpeg Default does not stand in for jpg, and plain "jpg" without a
  // dot is accepted as input.
  EXPECT_EQ(appendContentTypeDefault("<Types><Default Extension=\"jpeg\"/></Types>", "jpg", "image/jpeg"),
            "<Types><Default Extension=\"jpeg\"/><Default Extension=\"jpg\" ContentType=\"image/jpeg\"/></Types>");

  // Known extensions, with or without the dot and with tif and tiff both mapped to image/tiff,
  // give their image types; anything else, webp here, falls back to application/octet-stream.
  struct Case {
    const char* extension;
    const char* type;
  } types_[] = {{".bmp", "image/bmp"},   {".emf", "image/x-emf"},
                {".gif", "image/gif"},   {".jpg", "image/jpeg"},
                {"jpeg", "image/jpeg"},  {".png", "image/png"},
                {".tif", "image/tiff"},  {".tiff", "image/tiff"},
                {".wmf", "image/x-wmf"}, {".webp", "application/octet-stream"}};
  for (const auto& c : types_) EXPECT_EQ(imageContentType(c.extension), c.type) << c.extension;
}

// For completeRelationships, empty input becomes a full part with declaration and namespaced empty
// root. A self-closing root is opened with its attributes and trailing newline kept. A lost
// closing tag is appended after the trailing CR LF is dropped, and a whole part is returned
// unchanged.
TEST(StampDocxEdits, MissingPartsAndClosingTagsAreCompleted) {
  struct Case {
    const char* name;
    std::string text;
    std::string relationships;  // what completeRelationships gives
  } cases[] = {
      {"missing", "",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>"},
      {"self-closing root", "<?xml version=\"1.0\"?><Relationships xmlns=\"ns\"/>\n",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"ns\"></Relationships>\n"},
      {"closing tag lost", "<Relationships xmlns=\"ns\"><Relationship Id=\"rId1\"/>\r\n",
       "<Relationships xmlns=\"ns\"><Relationship Id=\"rId1\"/></Relationships>"},
      {"whole", "<Relationships></Relationships>", "<Relationships></Relationships>"},
  };
  for (const auto& c : cases) EXPECT_EQ(completeRelationships(c.text), c.relationships) << c.name;
  // A truncated Types root is closed the same way.
  EXPECT_EQ(completeContentTypes("<Types xmlns=\"ns\"><Default Extension=\"xml\"/>"),
            "<Types xmlns=\"ns\"><Default Extension=\"xml\"/></Types>");
  // For empty input, the part built must at least register the main document, so a package without
  // content types still names word/document.xml.
  EXPECT_NE(completeContentTypes("").find("<Override PartName=\"/word/document.xml\""), std::string::npos);
}

// insertRefs drops header and footer references whether they are self-closing or have a separate
// closing tag, and whatever their w:type. It puts the new ones right after each sectPr start tag
// with its attributes kept and opens a self-closing sectPr. Because sectPrChange is not taken for
// a section start, only the sectPr inside it gets the references. A body with no sectPr passes
// through unchanged.
TEST(StampDocxEdits, ReferencesGoFirstIntoEverySection) {
  const std::string refs = "<R1/><R2/>";
  struct Case {
    const char* name;
    std::string document;
    std::string expected;
  } cases[] = {
      {"three sections, old references of every kind removed",
       "<w:body><w:p><w:pPr><w:sectPr w:rsidR=\"1\"><w:headerReference w:type=\"default\" r:id=\"rId5\"/>"
       "<w:footerReference w:type=\"first\" r:id=\"rId6\"/><w:pgSz/></w:sectPr></w:pPr></w:p>"
       "<w:p><w:pPr><w:sectPr><w:footerReference w:type=\"even\" r:id=\"rId7\"></w:footerReference>"
       "<w:cols/></w:sectPr></w:pPr></w:p>"
       "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId5\"/><w:pgMar/></w:sectPr></w:body>",
       "<w:body><w:p><w:pPr><w:sectPr w:rsidR=\"1\"><R1/><R2/><w:pgSz/></w:sectPr></w:pPr></w:p>"
       "<w:p><w:pPr><w:sectPr><R1/><R2/><w:cols/></w:sectPr></w:pPr></w:p>"
       "<w:sectPr><R1/><R2/><w:pgMar/></w:sectPr></w:body>"},
      {"an empty section element is opened", "<w:body><w:sectPr w:rsidR=\"2\"/></w:body>",
       "<w:body><w:sectPr w:rsidR=\"2\"><R1/><R2/></w:sectPr></w:body>"},
      {"a tracked change of section properties is not a section", "<w:sectPrChange w:id=\"1\"><w:sectPr>",
       "<w:sectPrChange w:id=\"1\"><w:sectPr><R1/><R2/>"},
      {"no section", "<w:body><w:p/></w:body>", "<w:body><w:p/></w:body>"},
  };
  for (const auto& c : cases) EXPECT_EQ(insertRefs(c.document, refs), c.expected) << c.name;
}

// Traced with start 5: the first section's pgNumType is replaced by one with only w:start, losing
// w:fmt, and a later section's pgNumType is stripped to a bare element. A later section without
// one gets none. When the first section has no pgNumType, the new one goes before cols, else
// before a following element such as docGrid, else last. A sectPr nested in sectPrChange keeps its
// own start of 2.
TEST(StampDocxEdits, PageNumberStart) {
  struct Case {
    const char* name;
    std::string document;
    std::string expected;
  } cases[] = {
      {"the first section starts at 5, later ones count on, formats lost",
       "<w:sectPr><w:pgNumType w:fmt=\"lowerRoman\" w:start=\"3\"/><w:cols/></w:sectPr>"
       "<w:sectPr><w:pgNumType w:fmt=\"upperLetter\" w:start=\"1\"></w:pgNumType></w:sectPr>",
       "<w:sectPr><w:pgNumType w:start=\"5\"/><w:cols/></w:sectPr><w:sectPr><w:pgNumType/></w:sectPr>"},
      {"an element without attributes counts too", "<w:sectPr><w:pgNumType/><w:cols/></w:sectPr>",
       "<w:sectPr><w:pgNumType w:start=\"5\"/><w:cols/></w:sectPr>"},
      {"inserted before the first section's columns element",
       "<w:sectPr><w:pgMar/><w:cols w:space=\"720\"/></w:sectPr><w:sectPr><w:cols/></w:sectPr>",
       "<w:sectPr><w:pgMar/><w:pgNumType w:start=\"5\"/><w:cols w:space=\"720\"/></w:sectPr>"
       "<w:sectPr><w:cols/></w:sectPr>"},
      {"without columns, before the next element in order", "<w:sectPr><w:pgMar/><w:docGrid/></w:sectPr>",
       "<w:sectPr><w:pgMar/><w:pgNumType w:start=\"5\"/><w:docGrid/></w:sectPr>"},
      {"with nothing after it, last", "<w:sectPr w:rsidR=\"1\"><w:pgMar/></w:sectPr>",
       "<w:sectPr w:rsidR=\"1\"><w:pgMar/><w:pgNumType w:start=\"5\"/></w:sectPr>"},
      {"an empty section element is opened", "<w:body><w:sectPr/></w:body>",
       "<w:body><w:sectPr><w:pgNumType w:start=\"5\"/></w:sectPr></w:body>"},
      {"former properties of a tracked change stay",
       "<w:sectPr><w:pgSz/><w:sectPrChange><w:sectPr><w:pgNumType w:start=\"2\"/></w:sectPr></w:sectPrChange>"
       "</w:sectPr>",
       "<w:sectPr><w:pgSz/><w:pgNumType w:start=\"5\"/><w:sectPrChange><w:sectPr><w:pgNumType w:start=\"2\"/>"
       "</w:sectPr></w:sectPrChange></w:sectPr>"},
      {"no section", "<w:body/>", "<w:body/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(setPageStart(c.document, 5), c.expected) << c.name;
}

// ---- whole documents -------------------------------------------------------------------

const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/header1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>"
    "</Types>";

// Package-level relationships holding the single officeDocument link to word/document.xml. The
// content types above already override header1.xml, which the first rewrite test relies on to
// check that no second override is added.
const char* kPackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// Document relationships rId1 to rId`count`, each a styles link to its own target, so the fresh
// ids must be rId(count+1) and rId(count+2); with 7 that is rId8 and rId9.
std::string documentRels(int count) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (int i = 1; i <= count; ++i) {
    text += "<Relationship Id=\"rId" + std::to_string(i) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
            "Target=\"styles" +
            std::to_string(i) + ".xml\"/>";
  }
  return text + "</Relationships>";
}

// A body of three sections, each referring to an old header and footer.
std::string threeSections() {
  // Each section refers to rId5 and rId6, which are styles relationships in documentRels, so they
  // name no header or footer part. pgSz and cols follow, letting tests check that new references
  // land before pgSz and the page-number element before cols.
  std::string section =
      "<w:headerReference w:type=\"default\" r:id=\"rId5\"/><w:footerReference w:type=\"default\" r:id=\"rId6\"/>"
      "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:cols w:space=\"720\"/>";
  // Two sections close inside paragraph properties and the last sits directly in the body, so both
  // placements of sectPr are covered.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>"
         "<w:p><w:pPr><w:sectPr>" +
         section +
         "</w:sectPr></w:pPr><w:r><w:t>One</w:t></w:r></w:p>"
         "<w:p><w:pPr><w:sectPr>" +
         section +
         "</w:sectPr></w:pPr><w:r><w:t>Two</w:t></w:r></w:p>"
         "<w:p><w:r><w:t>Three</w:t></w:r></w:p><w:sectPr>" +
         section + "</w:sectPr></w:body></w:document>";
}

// The old parts use the names the rewrite gives its new parts, so a header or footer that is
// stamped must overwrite them, and one that is not stamped must be left byte for byte.
const std::string kOldHeader =
    "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">old header</w:hdr>";
const std::string kOldFooter =
    "<w:ftr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">old footer</w:ftr>";

// Keyed by entry name, so the map holds the entries in sorted order.
Entries wordPackage() {
  return {{"[Content_Types].xml", kContentTypes},
          {"_rels/.rels", kPackageRels},
          {"docProps/app.xml", "<Properties/>"},
          {"word/document.xml", threeSections()},
          {"word/_rels/document.xml.rels", documentRels(7)},
          {"word/header1.xml", kOldHeader},
          {"word/footer1.xml", kOldFooter}};
}

// Written in an order other than the sorted one, with times, as producers write.
std::filesystem::path writeDocx(const std::filesystem::path& path, const Entries& entries) {
  auto writer = formats::ZipWriter::create();
  // The map's sorted order reversed puts the entries out of byte order, so the sort check in
  // expectSoundPackage proves that the rewrite reorders them.
  std::vector<std::pair<std::string, std::string>> reversed(entries.rbegin(), entries.rend());
  for (const auto& [name, content] : reversed) {
    formats::ZipEntry header;
    header.name = name;
    // Deflate with a nonzero time, so zero times in the output can only come from the rewrite.
    header.method = formats::kZipDeflate;
    header.dosTime = 0x58A16000;  // some day in 2024
    EXPECT_TRUE(writer->add(header, content));
  }
  auto bytes = writer->finish();
  std::ofstream(path, std::ios::binary) << *bytes;
  return path;
}

// The entry headers in the order the reader lists them, which keeps their stored order for checks
// on which entries come first, and each entry's bytes by name.
struct Package {
  std::vector<formats::ZipEntry> headers;
  Entries entries;
};

// When the file cannot be opened the test is marked failed and an empty Package is returned, so
// later lookups through operator[] see empty strings rather than crashing.
Package readDocx(const std::filesystem::path& path) {
  Package package;
  auto reader = formats::ZipReader::open(path);
  EXPECT_TRUE(reader) << path;
  if (!reader) return package;
  package.headers = reader->entries();
  for (const auto& entry : package.headers) package.entries[entry.name] = *reader->read(entry);
  return package;
}

// Python's zipfile reads every entry with its checksum, and every XML part parses strictly.
void expectSoundPackage(const std::filesystem::path& path, const Package& package) {
  std::vector<std::string> xmlParts;
  for (const auto& [name, content] : package.entries) {
    if (name.ends_with(".xml") || name.ends_with(".rels")) xmlParts.push_back(name);
  }
  auto check = testing::checkPackage(path, xmlParts);
  EXPECT_TRUE(check.ok) << check.output;
  std::vector<std::string> sorted = check.names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(check.names, sorted) << "entries in byte order of their names";
  for (const auto& header : package.headers) {
    EXPECT_EQ(header.dosTime, 0u) << header.name;
    EXPECT_EQ(header.method, formats::kZipDeflate) << header.name;
    EXPECT_TRUE(header.comment.empty() && header.extra.empty()) << header.name;
  }
}

// Fields other than these three stay at their defaults, so out_dir is empty, which means writing
// over the input, unless a test sets it.
HeaderFooterParams headerFooter(std::string header, std::string footer, bool pageNumbers) {
  HeaderFooterParams params;
  params.header = std::move(header);
  params.footer = std::move(footer);
  params.page_numbers = pageNumbers;
  return params;
}

// Traced on the seven-relationship package, the new header and footer take rId8 and rId9 and the
// old rId5 and rId6 vanish from all three sections. Start 5 lands in the first section only,
// before cols. The nested out_dir does not exist beforehand, and the output there keeps the
// input's file name. The header text holds a '<', and the stored header must equal buildHeader's
// markup byte for byte.
TEST(RewriteDocx, HeaderFooterAndPageNumbersInEverySection) {
  TempDir dir;
  auto input = writeDocx(dir / "report.docx", wordPackage());
  auto params = headerFooter("Quarterly <draft>", "Acme", true);
  params.page_number_start = 5;
  params.out_dir = (dir / "out" / "deeper").string();
  std::string before = testing::readFile(input);
  core::Report report;
  ASSERT_TRUE(rewriteDOCX(scratchWriter(), input.string(), report, nullptr, params));
  ASSERT_EQ(report.done.size(), 1u);
  auto output = dir / "out" / "deeper" / "report.docx";
  EXPECT_EQ(report.done[0].path, input.string());
  EXPECT_EQ(report.done[0].to, output.string());
  EXPECT_EQ(testing::readFile(input), before) << "the input stays untouched";

  auto package = readDocx(output);
  expectSoundPackage(output, package);
  // '[' sorts before '_' and both before lower-case letters, so in byte order these two entries
  // lead the package.
  ASSERT_GE(package.headers.size(), 3u);
  EXPECT_EQ(package.headers[0].name, "[Content_Types].xml");
  EXPECT_EQ(package.headers[1].name, "_rels/.rels");

  const auto& rels = package.entries["word/_rels/document.xml.rels"];
  EXPECT_NE(rels.find("<Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/header\" Target=\"header1.xml\"/>"),
            std::string::npos);
  EXPECT_NE(rels.find("<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/footer\" Target=\"footer1.xml\"/>"),
            std::string::npos);
  const auto& types = package.entries["[Content_Types].xml"];
  // kContentTypes already overrides /word/header1.xml, so a single occurrence shows that no second
  // override was added; the footer override is new and must appear exactly once with the footer
  // type.
  EXPECT_EQ(countOf(types, "/word/header1.xml"), 1u) << "no second override";
  EXPECT_EQ(countOf(types,
                    "PartName=\"/word/footer1.xml\" ContentType=\"application/"
                    "vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\""),
            1u);

  const auto& document = package.entries["word/document.xml"];
  EXPECT_EQ(countOf(document, "r:id=\"rId5\""), 0u);
  EXPECT_EQ(countOf(document, "r:id=\"rId6\""), 0u);
  // Every section must begin with exactly the header reference then the footer reference, directly
  // ahead of pgSz.
  EXPECT_EQ(countOf(document,
                    "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId8\"/>"
                    "<w:footerReference w:type=\"default\" r:id=\"rId9\"/><w:pgSz"),
            3u);
  EXPECT_EQ(countOf(document, "<w:pgNumType w:start=\"5\"/><w:cols"), 1u) << "the first section only";
  EXPECT_EQ(package.entries["word/header1.xml"], buildHeader(nullptr, params).markup);
  EXPECT_EQ(package.entries["word/footer1.xml"], buildFooter(params));
  // With page_numbers on, the footer carries a NUMPAGES field, the Word field for the page total.
  EXPECT_NE(package.entries["word/footer1.xml"].find("NUMPAGES"), std::string::npos);
}

// An empty header string means no header: every headerReference goes and no header relationship is
// added. The footer still takes rId9, the second of the two fresh ids. Since page numbers are off,
// no pgNumType appears, and header1.xml stays in the package even though nothing refers to it.
TEST(RewriteDocx, OnlyAFooterLeavesNoHeader) {
  TempDir dir;
  auto input = writeDocx(dir / "a.docx", wordPackage());
  core::Report report;
  auto params = headerFooter("", "New footer", false);
  params.page_number_start = 5;  // without page numbers the numbering stays
  ASSERT_TRUE(rewriteDOCX(scratchWriter(), input.string(), report, nullptr, params));
  EXPECT_EQ(report.done[0].to, input.string()) << "an empty out_dir writes over the input";
  auto package = readDocx(input);
  expectSoundPackage(input, package);
  const auto& document = package.entries["word/document.xml"];
  EXPECT_EQ(countOf(document, "headerReference"), 0u);
  EXPECT_EQ(countOf(document, "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rId9\"/><w:pgSz"), 3u);
  EXPECT_EQ(countOf(document, "pgNumType"), 0u);
  EXPECT_EQ(countOf(package.entries["word/_rels/document.xml.rels"], "relationships/header\""), 0u);
  EXPECT_EQ(package.entries["word/header1.xml"], kOldHeader) << "unreferenced parts stay";
}

// Each case makes a 400 by 200 image and stamps it as a header watermark. The stored media name
// uses the lower-cased extension (JPG becomes jpg), and a content-type Default is added only when
// the package has none for that extension. The header has its own relationships file pointing at
// the media. With automatic rotation the shape comes out at 267.9pt by 133.9pt, which keeps the
// image's 2:1 ratio.
TEST(RewriteDocx, ImageWatermark) {
  struct Case {
    const char* name;
    const char* imageName;
    bool packageHasJpg;
    const char* media;
    const char* defaultType;  // expected Default element
  } cases[] = {
      {"upper-case JPG", "logo.JPG", false, "word/media/corvalith-watermark.jpg",
       "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"},
      {"package already knows jpg", "logo.jpg", true, "word/media/corvalith-watermark.jpg",
       "<Default Extension=\"jpg\" ContentType=\"image/pjpeg\"/>"},
      {"gif", "logo.gif", false, "word/media/corvalith-watermark.gif",
       "<Default Extension=\"gif\" ContentType=\"image/gif\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto made =
        testing::runCommand("convert -size 400x200 xc:red " + testing::quoteArgument((dir / c.imageName).string()));
    ASSERT_EQ(made.status, 0) << made.output;
    Entries entries = wordPackage();
    if (c.packageHasJpg) {
      auto& types = entries["[Content_Types].xml"];
      // Put before the closing tag, so the package's own jpg Default, with a different type, must
      // survive unchanged and alone.
      types.insert(types.find("</Types>"), "<Default Extension=\"jpg\" ContentType=\"image/pjpeg\"/>");
    }
    auto input = writeDocx(dir / "w.docx", entries);
    WatermarkParams watermark;
    watermark.type = "image";
    watermark.image_path = (dir / c.imageName).string();
    watermark.rotation = kAutomaticRotation;
    HeaderFooterParams placement;
    placement.out_dir = (dir / "out").string();
    core::Report report;
    ASSERT_TRUE(rewriteDOCX(scratchWriter(), input.string(), report, &watermark, placement));
    auto output = dir / "out" / "w.docx";
    auto package = readDocx(output);
    expectSoundPackage(output, package);
    EXPECT_EQ(package.entries[c.media], testing::readFile(dir / c.imageName));
    const auto& types = package.entries["[Content_Types].xml"];
    EXPECT_EQ(countOf(types, c.defaultType), 1u) << types;
    // Exactly one jpg Default in the two jpg cases and none in the gif case.
    EXPECT_EQ(countOf(types, "Extension=\"jpg\""), std::string(c.media).ends_with("jpg") ? 1u : 0u);
    // Dropping "word/" gives the target relative to the header part, e.g.
    // media/corvalith-watermark.jpg.
    std::string media = std::string(c.media).substr(5);
    EXPECT_NE(package.entries["word/_rels/header1.xml.rels"].find("Target=\"" + media + "\""), std::string::npos);
    const auto& header = package.entries["word/header1.xml"];
    EXPECT_NE(header.find("width:267.9pt;height:133.9pt"), std::string::npos);
    EXPECT_NE(header.find("<v:imagedata r:id=\"rIdWmImage\"/>"), std::string::npos);
    const auto& document = package.entries["word/document.xml"];
    // This package's references name no header part, so the watermark brings a header of
    // its own; the footers stay as they were.
    EXPECT_EQ(countOf(document, "<w:footerReference w:type=\"default\" r:id=\"rId6\"/>"), 3u)
        << "a watermark keeps the footers";
    // The new header still takes rId8, because the document relationships are the same seven
    // styles links.
    EXPECT_EQ(countOf(document, "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId8\"/><w:footerReference"),
              3u);
    EXPECT_EQ(package.entries["word/footer1.xml"], kOldFooter);
  }
}

// Every header and footer reference of the document names a relationship whose target is
// a part of the package with a content type.
void expectReferencesResolve(Package& package) {
  const auto& document = package.entries["word/document.xml"];
  const auto& rels = package.entries["word/_rels/document.xml.rels"];
  const auto& types = package.entries["[Content_Types].xml"];
  for (const char* kind : {"header", "footer"}) {
    std::string marker = std::string("<w:") + kind + "Reference w:type=\"default\" r:id=\"";
    auto at = document.find(marker);
    ASSERT_NE(at, std::string::npos) << kind;
    // The id runs from just past the marker up to the next double quote.
    std::string id = document.substr(at + marker.size(), document.find('"', at + marker.size()) - at - marker.size());
    std::string part = std::string(kind) + "1.xml";
    EXPECT_NE(rels.find("Id=\"" + id +
                        "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships/" +
                        kind + "\" Target=\"" + part + "\""),
              std::string::npos)
        << rels;
    EXPECT_TRUE(package.entries.contains("word/" + part));
    EXPECT_NE(types.find("PartName=\"/word/" + part + "\""), std::string::npos) << types;
  }
}

// Each case damages one part before the package is written: the document relationships missing,
// unclosed or self-closing, or the content types unclosed or missing. The rewrite must still
// produce a package that reads and parses strictly and whose new references resolve to parts with
// content types.
TEST(RewriteDocx, IncompletePackagesAreMadeWhole) {
  struct Case {
    const char* name;
    std::function<void(Entries&)> damage;
  } cases[] = {
      {"no document relationships", [](Entries& e) { e.erase("word/_rels/document.xml.rels"); }},
      {"relationships without closing tag",
       [](Entries& e) {
         auto& rels = e["word/_rels/document.xml.rels"];
         // erase with a single position drops the closing tag and everything after it.
         rels.erase(rels.find("</Relationships>"));
       }},
      {"empty relationships root",
       [](Entries& e) {
         e["word/_rels/document.xml.rels"] =
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";
       }},
      {"content types without closing tag",
       [](Entries& e) {
         auto& types = e["[Content_Types].xml"];
         // Same as above: the closing Types tag and anything after it are cut off.
         types.erase(types.find("</Types>"));
       }},
      {"no content types", [](Entries& e) { e.erase("[Content_Types].xml"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Entries entries = wordPackage();
    c.damage(entries);
    auto input = writeDocx(dir / "d.docx", entries);
    core::Report report;
    ASSERT_TRUE(rewriteDOCX(scratchWriter(), input.string(), report, nullptr, headerFooter("H", "F", false)));
    auto package = readDocx(input);
    expectSoundPackage(input, package);
    expectReferencesResolve(package);
  }
}

// A file that is not a zip, and a zip without word/document.xml, must both fail with their own
// message, add nothing to the report's done list and leave the file's bytes as they were.
TEST(RewriteDocx, UnreadablePackagesFailAndStayAsTheyWere) {
  TempDir dir;
  Entries noDocument = wordPackage();
  noDocument.erase("word/document.xml");
  struct Case {
    const char* name;
    std::filesystem::path path;
    const char* error;
  } cases[] = {
      {"not a zip", dir.write("text.docx", "plain text, not a package"), "zip: not a valid zip file"},
      {"no main document", writeDocx(dir / "empty.docx", noDocument),
       "not a Word document: word/document.xml is missing"},
  };
  for (const auto& c : cases) {
    std::string before = testing::readFile(c.path);
    core::Report report;
    auto status = rewriteDOCX(scratchWriter(), c.path.string(), report, nullptr, headerFooter("H", "", false));
    ASSERT_FALSE(status) << c.name;
    EXPECT_NE(status.error().message.find(c.error), std::string::npos) << status.error().message;
    EXPECT_TRUE(report.done.empty());
    EXPECT_EQ(testing::readFile(c.path), before) << c.name;
  }
}

// The document laid out as PDF by LibreOffice, or nothing when it is not installed.
std::optional<std::filesystem::path> layOut(const TempDir& dir, const std::filesystem::path& document) {
  // command -v exits nonzero when soffice is not on the PATH, and then the caller gets nullopt.
  if (testing::runCommand("command -v soffice").status != 0) return std::nullopt;
  auto folder = dir / "laid-out";
  // A profile of its own inside the temporary folder, so the conversion neither reads nor changes
  // the user's profile.
  auto converted = testing::runCommand(
      "soffice -env:UserInstallation=file://" + (dir / "profile").string() + " --headless --convert-to pdf --outdir " +
      testing::quoteArgument(folder.string()) + " " + testing::quoteArgument(document.string()));
  EXPECT_EQ(converted.status, 0) << converted.output;
  // The path is returned even when the conversion failed; the status check above has already
  // marked the test failed in that case. The PDF takes the document's stem with a .pdf extension.
  return folder / (document.stem().string() + ".pdf");
}

// A document LibreOffice wrote (two sections, old headers and footers on rId2..rId5)
// stamped and read back; where LibreOffice is installed it also lays the result out, and
// every page shows the new lines with its page fields worked out.
TEST(RewriteDocx, LibreOfficeDocument) {
  TempDir dir;
  auto input = testing::fixturesFolder() / "stamp" / "letter.docx";
  auto params = headerFooter("Stamped header", "Stamped footer", true);
  params.page_number_start = 5;
  params.out_dir = dir.path().string();
  core::Report report;
  ASSERT_TRUE(rewriteDOCX(scratchWriter(), input.string(), report, nullptr, params));
  auto output = dir / "letter.docx";
  auto package = readDocx(output);
  expectSoundPackage(output, package);
  expectReferencesResolve(package);
  const auto& document = package.entries["word/document.xml"];
  // Each of the two sections must start with the two new references, followed directly by the
  // section's w:type element.
  EXPECT_EQ(countOf(document,
                    "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId8\"/>"
                    "<w:footerReference w:type=\"default\" r:id=\"rId9\"/><w:type"),
            2u);
  // Four matches are the two new references in each of the two sections, so none of the old ones
  // are left.
  EXPECT_EQ(countOf(document, "Reference w:type"), 4u) << "the old references are gone";
  EXPECT_EQ(countOf(document, "<w:pgNumType w:start=\"5\"/>"), 1u);
  EXPECT_EQ(countOf(document, "<w:pgNumType/>"), 1u) << "the landscape section counts on";
  EXPECT_EQ(countOf(document, "w:fmt=\"decimal\""), 0u);

  auto laidOut = layOut(dir, output);
  if (!laidOut) GTEST_SKIP() << "LibreOffice is not installed; the layout check needs it";
  auto pages = testing::readPdfWords(*laidOut);
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    auto header = testing::findPhrase(pages[i], "Stamped header");
    auto footer = testing::findPhrase(pages[i], "Stamped footer");
    // Page i, counted from zero, shows number i+5 because numbering starts at 5, while the total
    // stays 3.
    auto number = testing::findPhrase(pages[i], "Page " + std::to_string(i + 5) + " of 3");
    ASSERT_TRUE(header && footer && number);
    EXPECT_LT(header->yMax, footer->yMin);
    EXPECT_GT(number->yMin, footer->yMin) << "the page numbers follow the footer text";
    EXPECT_FALSE(testing::findPhrase(pages[i], "Old"));
  }
}

// What spreadOf returns: the number of matching pixels, their mean position and the angle of their
// main axis in degrees. All fields are zero when no pixel matches.
struct Spread {
  double count = 0, x = 0, y = 0, degrees = 0;  // centre, and the axis counter-clockwise
};

// Where the pixels of one strong colour lie on a page rendered at 72 dots per inch.
Spread spreadOf(const testing::Raster& raster, int channel) {
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      auto pixel = raster.at(x, y);
      bool strong = pixel[channel] > 200;
      for (int other = 0; other < 3; ++other) strong = strong && (other == channel || pixel[other] < 100);
      if (!strong) continue;
      // The sums are doubles so the squared coordinates of a page-sized raster cannot overflow an
      // int.
      n += 1, sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y, sxy += double(x) * y;
    }
  }
  if (n == 0) return {};
  double mx = sx / n, my = sy / n;
  double angle = -0.5 * std::atan2(2 * (sxy / n - mx * my), (sxx / n - mx * mx) - (syy / n - my * my));
  return {n, mx, my, angle * 180 / 3.14159265358979};
}

// A watermark joins the headers a document already has: their text stays, the footers
// stay referenced, and LibreOffice lays out every page with the old lines and the mark.
TEST(RewriteDocx, WatermarkKeepsTheDocumentsHeadersAndFooters) {
  TempDir dir;
  auto input = testing::fixturesFolder() / "stamp" / "letter.docx";
  auto before = readDocx(input);
  auto image = dir / "mark.png";
  ASSERT_EQ(testing::runCommand("convert -size 400x200 xc:blue " + testing::quoteArgument(image.string())).status, 0);
  struct Case {
    const char* name;
    WatermarkParams watermark;
  } cases[2];
  cases[0].name = "text";
  cases[0].watermark.type = "text";
  cases[0].watermark.text = "DRAFT";
  cases[1].name = "image";
  cases[1].watermark.type = "image";
  cases[1].watermark.image_path = image.string();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set inside the loop so both cases get it, since the array members above are filled field by
    // field.
    c.watermark.rotation = kAutomaticRotation;
    HeaderFooterParams placement;
    placement.out_dir = (dir / c.name).string();
    core::Report report;
    ASSERT_TRUE(rewriteDOCX(scratchWriter(), input.string(), report, &c.watermark, placement));
    auto output = dir / c.name / "letter.docx";
    auto package = readDocx(output);
    expectSoundPackage(output, package);
    EXPECT_EQ(package.entries["word/document.xml"], before.entries["word/document.xml"]) << "no reference changes";
    EXPECT_EQ(package.entries["word/_rels/document.xml.rels"], before.entries["word/_rels/document.xml.rels"]);
    for (const char* part : {"word/footer1.xml", "word/footer2.xml"})
      EXPECT_EQ(package.entries[part], before.entries[part]);
    for (const char* part : {"word/header1.xml", "word/header2.xml"}) {
      const auto& header = package.entries[part];
      EXPECT_EQ(countOf(header, "CorvalithWaterMark"), 1u) << part;
      EXPECT_NE(header.find(" header</w:t>"), std::string::npos) << part << ": its own text stays";
      if (c.watermark.type == "image") {
        std::string rels = "word/_rels/" + std::string(part).substr(5) + ".rels";
        EXPECT_NE(package.entries[rels].find("Id=\"rIdWmImage\""), std::string::npos) << rels;
      }
    }
    EXPECT_FALSE(package.entries.contains("word/header3.xml"));
    if (c.watermark.type == "image") {
      EXPECT_EQ(package.entries["word/media/corvalith-watermark.png"], testing::readFile(image));
      EXPECT_EQ(countOf(package.entries["[Content_Types].xml"], "Extension=\"png\""), 1u);
    }

    auto laidOut = layOut(dir, output);
    // Without soffice this case ends here, after its structural checks have run.
    if (!laidOut) continue;
    auto pages = testing::readPdfWords(*laidOut);
    ASSERT_EQ(pages.size(), 3u);
    // The landscape section (the last page) has a header of its own and an empty footer.
    for (size_t i = 0; i < pages.size(); ++i) {
      // The last of the three pages is the landscape section.
      bool landscape = i + 1 == pages.size();
      EXPECT_TRUE(testing::findPhrase(pages[i], landscape ? "Old landscape header" : "Old header")) << "page " << i + 1;
      if (!landscape) {
        EXPECT_TRUE(testing::findPhrase(pages[i], "Old footer")) << "page " << i + 1;
      }
    }
    if (c.watermark.type == "image") {
      auto raster = testing::renderPage(*laidOut, 1, dir.path());
      // Channel 2 picks out pure blue pixels on the rendered first page; over 1000 of them show
      // the picture was drawn.
      EXPECT_GT(spreadOf(raster, 2).count, 1000) << "the blue picture is drawn";
    }
  }
}

// Text and picture watermarks, laid out by LibreOffice, sit in the middle of the page:
// the text turned up along the diagonal, the picture upright.
TEST(RewriteDocx, WatermarksShowInTheMiddleOfThePage) {
  // Needs soffice throughout. The text watermark is red, diagonal and centred, expected at about
  // 45 degrees in channel 0; the picture copies those fields but is horizontal and is expected at
  // 0 degrees in channel 2. The colour's centre on the first page must lie within 30 pixels of the
  // page centre, 595.3/2 by 841.9/2, about 297.7 by 420.9.
  TempDir dir;
  if (testing::runCommand("command -v soffice").status != 0) GTEST_SKIP() << "LibreOffice is not installed";
  auto image = dir / "mark.png";
  ASSERT_EQ(testing::runCommand("convert -size 400x200 xc:blue " + testing::quoteArgument(image.string())).status, 0);
  struct Case {
    const char* name;
    WatermarkParams watermark;
    int channel;
    double degrees;
  };
  WatermarkParams text;
  text.type = "text";
  text.text = "CONFIDENTIAL";
  text.color = "FF0000";
  text.font_size = 48;
  text.layout = "diagonal";
  text.position = "center";
  text.rotation = kAutomaticRotation;
  WatermarkParams picture = text;
  picture.type = "image";
  picture.image_path = image.string();
  picture.layout = "horizontal";
  Case cases[] = {{"text", text, 0, 45}, {"picture", picture, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderFooterParams placement;
    placement.out_dir = (dir / c.name).string();
    core::Report report;
    ASSERT_TRUE(rewriteDOCX(scratchWriter(), (testing::fixturesFolder() / "stamp" / "letter.docx").string(), report,
                            &c.watermark, placement));
    auto laidOut = layOut(dir, dir / c.name / "letter.docx");
    ASSERT_TRUE(laidOut);
    auto raster = testing::renderPage(*laidOut, 1, dir.path());
    // At 72 dots per inch the raster width in pixels equals the page width in points, so the
    // centre checks below can use page sizes directly.
    ASSERT_NEAR(raster.width, 595, 1);
    auto spread = spreadOf(raster, c.channel);
    ASSERT_GT(spread.count, 500);
    EXPECT_NEAR(spread.x, 595.3 / 2, 30);
    EXPECT_NEAR(spread.y, 841.9 / 2, 30);
    EXPECT_NEAR(spread.degrees, c.degrees, 3);
  }
}

}  // namespace
}  // namespace corvalith::batch
