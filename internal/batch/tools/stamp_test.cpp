/*
 * Drives the stamp tools end to end. applyHeaderFooter and applyWatermark run against temporary
 * folders through scratchContext(), and their reports are checked entry by entry for what was
 * done, skipped or failed. CallErrors pins the validation messages and the order in which they are
 * checked. The dispatch tests build a Folder holding one file of each kind. OutputPlacement calls
 * stampOutPath directly, covering numbered names beside earlier output and a folder path blocked
 * by a file.
 */
#include "internal/batch/tools/stamp.h"

#include <gtest/gtest.h>

#include "internal/batch/test_controller.h"

#include "internal/formats/zip.h"
#include "tests/support/pdf_documents.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

using testing::TempDir;

// Builds the smallest Word package the tools accept: a content-types part and a document whose
// body holds only section properties. Folder stores it as a.docx, which must stamp successfully,
// while d.docx holds plain text and must fail as not a zip.
std::string minimalDocx() {
  auto writer = formats::ZipWriter::create();
  EXPECT_TRUE(writer->addNew("[Content_Types].xml",
                             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"></Types>"));
  EXPECT_TRUE(writer->addNew(
      "word/document.xml",
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:sectPr>"
      "</w:sectPr></w:body></w:document>"));
  return *writer->finish();
}

// A folder of every kind of file the tools meet: Word and PDF documents in either letter
// case, a damaged document, another file, and a subfolder that is not entered.
struct Folder {
  TempDir dir;
  Folder() {
    dir.write("a.docx", minimalDocx());
    testing::writePdf(dir / "b.PDF", {testing::letterPage()});
    dir.write("c.txt", "text");
    dir.write("d.docx", "not a package");
    testing::writePdf(dir / "sub" / "e.pdf", {testing::letterPage()});
  }
  // Returns a plain string so paths compare directly with the string paths in report entries, e.g.
  // folder / "a.docx".
  std::string operator/(const char* name) const { return (dir / name).string(); }
};

// Keeps only the path of each entry, in report order, so a whole done, skipped or failed list can
// be compared in one expectation.
std::vector<std::string> pathsOf(const std::vector<core::ResultEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.path);
  return out;
}

// Checks run in a fixed order. An empty request is rejected before any path is looked at, and the
// missing output choice is reported before the missing input, which only surfaces once in_place is
// set.
TEST(Stamp, CallErrors) {
  TempDir dir;
  EXPECT_EQ(applyHeaderFooter(scratchContext(), {}).error().message,
            "enter header or footer text, or enable page numbers");
  HeaderFooterParams missing;
  missing.header = "H";
  missing.paths = {(dir / "missing").string()};
  // Neither overwriting nor an output folder: the stamped files would land on the inputs.
  EXPECT_EQ(applyHeaderFooter(scratchContext(), missing).error().message,
            "Choose an output folder, or tick Overwrite originals");
  // With overwriting chosen, the next check reaches the file system and reports the missing input
  // path.
  missing.in_place = true;
  EXPECT_EQ(applyHeaderFooter(scratchContext(), missing).error().message,
            "cannot access " + (dir / "missing").string() + ": no such file or directory");

  auto watermark = [](std::string type, std::string text, std::string image) {
    WatermarkParams params;
    params.type = std::move(type);
    params.text = std::move(text);
    params.image_path = std::move(image);
    return params;
  };
  // The type is matched without regard to case, and text or an image path made only of whitespace
  // counts as empty. A real but absent image path reports the underlying stat error, and a valid
  // text watermark still needs an output choice.
  struct Case {
    const char* name;
    WatermarkParams params;
    std::string error;
  } cases[] = {
      {"blank text", watermark("text", " \t ", ""), "enter watermark text"},
      {"no image", watermark("IMAGE", "unused", "  "), "choose a watermark image"},
      {"missing image", watermark("image", "", (dir / "no.png").string()),
       "cannot read watermark image: stat " + (dir / "no.png").string() + ": no such file or directory"},
      {"no output chosen", watermark("text", "DRAFT", ""), "Choose an output folder, or tick Overwrite originals"},
  };
  for (const auto& c : cases) EXPECT_EQ(applyWatermark(scratchContext(), c.params).error().message, c.error) << c.name;
}

TEST(Stamp, HeaderFooterDispatchesByExtension) {
  Folder folder;
  HeaderFooterParams params;
  params.paths = {folder.dir.path().string()};
  params.footer = "Footer";
  params.out_dir = folder / "out";
  auto report = applyHeaderFooter(scratchContext(), params);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->tool, "header");
  EXPECT_EQ(pathsOf(report->done), (std::vector<std::string>{folder / "a.docx", folder / "b.PDF"}));
  EXPECT_EQ(report->done[1].to, folder / "out/b.PDF");
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].path, folder / "d.docx");
  EXPECT_EQ(report->failed[0].error, "zip: not a valid zip file");
  ASSERT_EQ(report->skipped.size(), 1u);
  EXPECT_EQ(report->skipped[0].path, folder / "c.txt");
  EXPECT_EQ(report->skipped[0].note, "not a .docx or .pdf");
  EXPECT_TRUE(std::filesystem::exists(folder / "out/a.docx"));
  EXPECT_FALSE(std::filesystem::exists(folder / "out/e.pdf")) << "folders are not entered";
  EXPECT_EQ(testing::qpdfCheck(folder / "out/b.PDF").status, 0);
}

TEST(Stamp, WatermarkDispatchesByExtension) {
  Folder folder;
  // Header bytes only: the watermark code reads just the image's pixel size from them and embeds
  // the bytes as they are.
  auto image = folder.dir.write("mark.gif", std::string("GIF89a\x10\x00\x08\x00\0\0\0\0", 14));
  WatermarkParams text;
  text.type = "text";
  text.text = "  DRAFT  ";
  text.layout = "horizontal";  // pdftotext reads turned text letter by letter
  text.rotation = kAutomaticRotation;
  WatermarkParams picture;
  picture.type = "Image";
  picture.rotation = kAutomaticRotation;
  picture.image_path = image.string();
  // Each case expects its own done and skipped lists. An image watermark applies only to Word
  // files, so b.PDF moves to skipped with its own note, and mark.gif is itself skipped as neither
  // kind.
  struct Case {
    const char* name;
    WatermarkParams params;
    std::vector<std::string> done, skipped;
  } cases[] = {
      {"text", text, {folder / "a.docx", folder / "b.PDF"}, {folder / "c.txt", folder / "mark.gif"}},
      {"image", picture, {folder / "a.docx"}, {folder / "b.PDF", folder / "c.txt", folder / "mark.gif"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes into a folder named after it, so the text case's output can be inspected
    // afterwards under text/.
    c.params.paths = {folder.dir.path().string()};
    c.params.out_dir = folder / c.name;
    auto report = applyWatermark(scratchContext(), c.params);
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->tool, "watermark");
    EXPECT_EQ(pathsOf(report->done), c.done);
    EXPECT_EQ(pathsOf(report->skipped), c.skipped);
    EXPECT_EQ(pathsOf(report->failed), std::vector<std::string>{folder / "d.docx"});
    for (const auto& skipped : report->skipped) {
      EXPECT_EQ(skipped.note,
                skipped.path.ends_with(".PDF") ? "image watermarks are not supported for PDF" : "not a .docx or .pdf");
    }
  }
  auto pages = testing::readPdfWords(folder / "text/b.PDF");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(testing::findPhrase(pages[0], "DRAFT")) << "the text is trimmed and drawn";
  // No fill colour was set, so the header part must carry the default BFC7CE and the trimmed text.
  auto reader = formats::ZipReader::open(folder / "text/a.docx");
  ASSERT_TRUE(reader);
  auto header = reader->read(*reader->find("word/header1.xml"));
  EXPECT_NE(header->find("fillcolor=\"#BFC7CE\""), std::string::npos);
  EXPECT_NE(header->find("string=\"DRAFT\""), std::string::npos);
}

// The first run's outputs occupy a.docx and b.PDF in out/, so the second run must pick numbered
// names rather than overwrite them.
TEST(Stamp, ASecondRunIntoTheSameFolderKeepsTheFirstOutput) {
  Folder folder;
  HeaderFooterParams header;
  header.paths = {folder / "a.docx", folder / "b.PDF"};
  header.footer = "Footer";
  header.out_dir = folder / "out";
  auto first = applyHeaderFooter(scratchContext(), header);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(first->done.size(), 2u);
  auto before = testing::readFile(folder / "out/b.PDF");

  WatermarkParams mark;
  mark.type = "text";
  mark.text = "DRAFT";
  mark.paths = header.paths;
  mark.out_dir = header.out_dir;
  auto second = applyWatermark(scratchContext(), mark);
  ASSERT_TRUE(second) << second.error().message;
  ASSERT_EQ(second->done.size(), 2u);
  EXPECT_EQ(second->done[0].to, folder / "out/a (2).docx");
  EXPECT_EQ(second->done[1].to, folder / "out/b (2).PDF");
  EXPECT_EQ(testing::readFile(folder / "out/b.PDF"), before) << "the header run's output is untouched";
  EXPECT_EQ(testing::qpdfCheck(folder / "out/b (2).PDF").status, 0);
}

// stampOutPath picks the target path and creates its folder. In place returns the input and
// ignores the folder, an empty folder also returns the input, and a missing folder is created
// together with its parents.
TEST(Stamp, OutputPlacement) {
  TempDir dir;
  auto input = dir.write("in/doc.pdf", "");
  struct Case {
    const char* name;
    bool inPlace;
    std::string outDir;
    std::filesystem::path expected;
  } cases[] = {
      {"in place", true, (dir / "ignored").string(), input},
      {"empty folder means the input's own", false, "", input},
      {"new folder with parents", false, (dir / "x" / "y").string(), dir / "x" / "y" / "doc.pdf"},
  };
  for (const auto& c : cases) {
    auto path = stampOutPath(input.string(), c.inPlace, c.outDir);
    ASSERT_TRUE(path) << c.name;
    EXPECT_EQ(*path, c.expected) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(path->parent_path())) << c.name;
  }
  // The folder named in the in-place case must not have been created.
  EXPECT_FALSE(std::filesystem::exists(dir / "ignored"));

  // An earlier output in the folder stays: the next run writes beside it under a numbered name.
  dir.write("x/y/doc.pdf", "earlier");
  dir.write("x/y/doc (2).pdf", "earlier too");
  auto numbered = stampOutPath(input.string(), false, (dir / "x" / "y").string());
  ASSERT_TRUE(numbered);
  EXPECT_EQ(*numbered, dir / "x" / "y" / "doc (3).pdf");

  // A regular file where a folder is needed makes creating the folder fail, and the error names
  // the mkdir target.
  dir.write("file", "");
  auto blocked = stampOutPath(input.string(), false, (dir / "file" / "sub").string());
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("mkdir " + (dir / "file" / "sub").string() + ": "));
}

}  // namespace
}  // namespace corvalith::batch
