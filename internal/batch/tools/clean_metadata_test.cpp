/*
 * Tests the metadata cleaner in three ways: the core properties text built from parameters, full
 * runs over office-suite fixture packages, and how a folder's files split into done, skipped and
 * failed. coreWith rebuilds the expected core part by hand, so any change to the template shows up
 * as a mismatch. into and run build parameters that write to an out folder and unwrap the result,
 * recording a test failure when the call itself fails. packageOf builds small zips in memory for
 * the edge cases.
 */
#include "internal/batch/tools/clean_metadata.h"

#include <algorithm>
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

// Kept as a separate copy, because the constant in the code under test is internal to its file.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Only title and creator vary; every other element holds the empty or fixed value the template
// has.
std::string coreWith(const std::string& title, const std::string& creator) {
  return kDeclaration +
         "<cp:coreProperties"
         " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
         " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<dc:title>" +
         title + "</dc:title><dc:subject></dc:subject><dc:creator>" + creator +
         "</dc:creator><cp:keywords></cp:keywords><dc:description></dc:description>"
         "<cp:lastModifiedBy></cp:lastModifiedBy><cp:revision>1</cp:revision>"
         "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2000-01-01T00:00:00Z</dcterms:created>"
         "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2000-01-01T00:00:00Z</dcterms:modified>"
         "</cp:coreProperties>";
}

TEST(CleanMetadata, CoreTemplateAndOverrides) {
  MetaParams params;
  EXPECT_EQ(cleanCoreProperties(params), coreWith("", ""));
  // Spaces around the title are trimmed and & is escaped. A tab-and-space author counts as blank,
  // so dc:creator stays empty.
  params.set_title = "  Q&A ";
  params.set_author = " \t ";
  EXPECT_EQ(cleanCoreProperties(params), coreWith("Q&amp;A", ""));
  // < and > are escaped as well. Each remaining set_* field is checked to land in its own element.
  params.set_author = "<Ann>";
  params.set_keywords = "a, b";
  params.set_comments = "note";
  params.set_subject = "topic";
  params.set_last_modified_by = "Eve";
  std::string all = cleanCoreProperties(params);
  for (const char* element : {"<dc:creator>&lt;Ann&gt;</dc:creator>", "<cp:keywords>a, b</cp:keywords>",
                              "<dc:description>note</dc:description>", "<dc:subject>topic</dc:subject>",
                              "<cp:lastModifiedBy>Eve</cp:lastModifiedBy>"}) {
    EXPECT_NE(all.find(element), std::string::npos) << element;
  }
}

MetaParams into(const std::vector<std::string>& paths, const fs::path& outDir) {
  MetaParams params;
  params.paths = paths;
  params.out_dir = outDir.string();
  return params;
}

// Returns an empty report on failure, so the size asserts in callers fail instead of reading an
// error as a report.
core::Report run(const MetaParams& params) {
  auto report = cleanMetadata(scratchContext(), params);
  EXPECT_TRUE(report) << report.error().message;
  return report ? *report : core::Report{};
}

TEST(CleanMetadata, PackagesMadeByAnOfficeSuite) {
  TempDir dir;
  const std::string app = kDeclaration +
                          "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                          "extended-properties\"><Application>Corvalith</Application></Properties>";
  const std::string custom = kDeclaration +
                             "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                             "custom-properties\"></Properties>";
  // Each file is cleaned in its own run into the same out folder; the names differ, so no claim
  // clashes.
  for (const std::string file : {"report.docx", "sheet.xlsx", "slides.pptx"}) {
    SCOPED_TRACE(file);
    fs::path source = testing::fixturesFolder() / "office" / file;
    MetaParams params = into({source.string()}, dir / "out");
    params.set_author = "Corvalith user";
    auto report = run(params);
    // On failure, prints the first failed entry's error to show why the package was not done.
    ASSERT_EQ(report.done.size(), 1u) << (report.failed.empty() ? "" : report.failed[0].error);
    EXPECT_EQ(report.tool, "meta");
    fs::path written = dir / "out" / file;
    EXPECT_EQ(report.done[0].to, written.string());
    EXPECT_TRUE(report.done[0].note.empty());

    auto before = formats::ZipReader::open(source);
    auto after = formats::ZipReader::open(written);
    ASSERT_TRUE(before && after);
    // The source's names, sorted, are what the output must list: the same set, in byte order, with
    // none added.
    std::vector<std::string> names;
    for (const auto& entry : before->entries()) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    bool hasCustom = before->find("docProps/custom.xml") != nullptr;
    EXPECT_EQ(hasCustom, file == "report.docx");  // LibreOffice writes it only with custom properties

    std::vector<std::string> xmlParts = {"docProps/core.xml", "docProps/app.xml"};
    if (hasCustom) xmlParts.push_back("docProps/custom.xml");
    auto check = testing::checkPackage(written, xmlParts);
    EXPECT_TRUE(check.ok) << check.output;
    EXPECT_EQ(check.names, names);  // ascending byte order, none added

    // Every output entry is deflated, with a zero DOS time and no extra field or comment, so no
    // source timestamps carry over.
    for (const auto& entry : after->entries()) {
      EXPECT_EQ(entry.method, formats::kZipDeflate);
      EXPECT_EQ(entry.dosTime, 0u);
      EXPECT_TRUE(entry.extra.empty() && entry.comment.empty());
      // An unreadable entry becomes a text that matches no expected content.
      std::string content = after->read(entry).value_or("<unreadable>");
      if (entry.name == "docProps/core.xml") {
        EXPECT_EQ(content, coreWith("", "Corvalith user"));
      } else if (entry.name == "docProps/app.xml") {
        EXPECT_EQ(content, app);
      } else if (entry.name == "docProps/custom.xml") {
        EXPECT_EQ(content, custom);
      } else {
        // Every other part must be byte-identical to the same part in the source.
        EXPECT_EQ(content, before->read(*before->find(entry.name)).value_or("-")) << entry.name;
      }
    }
  }
}

// Returns an empty string if finishing fails, which gives the caller an input that is not a
// package.
std::string packageOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto writer = formats::ZipWriter::create();
  for (const auto& [name, content] : entries) EXPECT_TRUE(writer->addNew(name, content));
  return writer->finish().value_or("");
}

TEST(CleanMetadata, WhatIsSkippedAndWhatFails) {
  TempDir dir;
  // The uppercase extension still matches because extensions are lowercased. Its core.xml holds
  // arbitrary text but is replaced anyway.
  auto upper = dir.write("in/report.DOCX", packageOf({{"docProps/core.xml", "<x/>"}, {"word/document.xml", "<d/>"}}));
  // A valid xlsx with no docProps parts is skipped, not written.
  auto bare = dir.write("in/bare.xlsx", packageOf({{"xl/workbook.xml", "<w/>"}}));
  auto text = dir.write("in/notes.txt", "hello");
  // A name with no extension gives a note that ends in a bare space.
  auto plain = dir.write("in/README", "hello");
  auto broken = dir.write("in/broken.pptx", "not a package");
  auto report = run(into({(dir / "in").string()}, dir / "out"));

  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_EQ(report.done[0].path, upper.string());
  EXPECT_EQ(report.done[0].to, (dir / "out" / "report.DOCX").string());

  std::vector<std::pair<std::string, std::string>> skipped;
  for (const auto& entry : report.skipped) skipped.emplace_back(entry.path, entry.note);
  // The expected order is the byte order of the paths: uppercase 'R' sorts before lowercase 'b'.
  EXPECT_EQ(skipped, (std::vector<std::pair<std::string, std::string>>{
                         {plain.string(), "no metadata support for "},
                         {bare.string(), "no document properties found"},
                         {text.string(), "no metadata support for .txt"},
                     }));
  // Skipped files leave nothing in the out folder.
  EXPECT_FALSE(fs::exists(dir / "out" / "bare.xlsx"));

  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].path, broken.string());
  // The zip reader's own message is passed through unchanged as the failure error.
  EXPECT_EQ(report.failed[0].error, "zip: not a valid zip file");
  EXPECT_FALSE(fs::exists(dir / "out" / "broken.pptx"));
}

TEST(CleanMetadata, SameNameFromTwoFoldersAndInPlace) {
  TempDir dir;
  std::string package = packageOf({{"docProps/app.xml", "<old/>"}, {"word/document.xml", "<d/>"}});
  auto first = dir.write("a/report.docx", package);
  auto second = dir.write("b/report.docx", package);
  // Two files with the same name go into one out folder; the second gets a numbered name instead
  // of overwriting the first.
  auto report = run(into({first.string(), second.string()}, dir / "out"));
  ASSERT_EQ(report.done.size(), 2u);
  EXPECT_EQ(report.done[0].to, (dir / "out" / "report.docx").string());
  EXPECT_EQ(report.done[1].to, (dir / "out" / "report (2).docx").string());

  // An empty out_dir with in_place set writes the result over the source file.
  MetaParams inPlace = into({first.string()}, "");
  inPlace.in_place = true;
  report = run(inPlace);
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_EQ(report.done[0].to, first.string());
  auto reader = formats::ZipReader::open(first);
  ASSERT_TRUE(reader);
  // The source's app.xml, which held "<old/>", now holds the fixed app part.
  EXPECT_NE(reader->read(*reader->find("docProps/app.xml")).value_or("").find("Corvalith"), std::string::npos);
}

}  // namespace
}  // namespace corvalith::batch
