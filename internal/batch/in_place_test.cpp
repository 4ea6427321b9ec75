/*
 * Checks in-place rewriting and its undo end to end, through the Controller and the real tools.
 * The first test runs each rewriting tool in place on a fresh copy of a fixture. It expects the
 * file to change, one done item, a journal id in extra and no other file in the folder. It then
 * undoes by that id and expects the original bytes back and that id's backup folder gone. The
 * second test points an output folder at the input's own folder without overwrite and expects the
 * kChooseOutput refusal, an unchanged input and no journal entry.
 */
#include "internal/batch/in_place.h"

#include <functional>

#include <gtest/gtest.h>

#include "internal/batch/controller.h"
#include "internal/batch/tools/clean_metadata.h"
#include "internal/batch/tools/encoding.h"
#include "internal/batch/tools/excel_replace.h"
#include "internal/batch/tools/highlight.h"
#include "internal/batch/tools/replace_text.h"
#include "internal/batch/tools/stamp.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::FixedDataDir;
using testing::readFile;
using testing::TempDir;

// Every tool that rewrites a file in place records an entry whose undo gives back the
// original bytes, and keeps nothing beside the user's file.
TEST(InPlace, EveryRewritingToolIsUndoable) {
  TempDir dir;
  // FixedDataDir puts the journal under dir/data, where the last check of each case looks for the
  // backups folder.
  FixedDataDir data{dir / "data"};
  Controller controller{data, platform::systemPlatform()};
  using Run = std::function<core::Result<core::Report>(const std::string& path)>;
  // A case with an empty fixture runs on a small text file written for it instead of a copied
  // fixture.
  struct Case {
    const char* name;
    fs::path fixture;
    Run run;
  };
  const fs::path fixtures = testing::fixturesFolder();
  const std::vector<Case> cases = {
      {"replace", fixtures / "office" / "report.docx",
       [&](const std::string& path) {
         ReplaceParams params;
         params.paths = {path};
         params.find = "cat";
         params.replace = "dog";
         params.in_place = true;
         return replaceText(controller.toolContext(), params);
       }},
      {"excel", fixtures / "office" / "sheet.xlsx",
       [&](const std::string& path) {
         ExcelReplaceParams params;
         params.paths = {path};
         params.find = "cat";
         params.replace = "dog";
         params.in_place = true;
         return excelReplace(controller.toolContext(), params);
       }},
      {"meta", fixtures / "office" / "report.docx",
       [&](const std::string& path) {
         MetaParams params;
         params.paths = {path};
         params.in_place = true;
         return cleanMetadata(controller.toolContext(), params);
       }},
      {"encoding",
       {},
       [&](const std::string& path) {
         // The encoding parameters are given positionally; the plain-text file written for this
         // case is what it rewrites.
         return convertEncoding(controller.toolContext(), {{path}, "", "utf16le", true, "", false});
       }},
      {"header (Word)", fixtures / "stamp" / "letter.docx",
       [&](const std::string& path) {
         HeaderFooterParams params;
         params.paths = {path};
         params.header = "Confidential";
         params.in_place = true;
         return applyHeaderFooter(controller.toolContext(), params);
       }},
      {"header (PDF)", fixtures / "stamp" / "letter.pdf",
       [&](const std::string& path) {
         HeaderFooterParams params;
         params.paths = {path};
         params.footer = "Confidential";
         params.in_place = true;
         return applyHeaderFooter(controller.toolContext(), params);
       }},
      {"watermark (Word)", fixtures / "stamp" / "letter.docx",
       [&](const std::string& path) {
         WatermarkParams params;
         params.paths = {path};
         params.type = "text";
         params.text = "DRAFT";
         params.in_place = true;
         return applyWatermark(controller.toolContext(), params);
       }},
      {"watermark (PDF)", fixtures / "stamp" / "letter.pdf",
       [&](const std::string& path) {
         WatermarkParams params;
         params.paths = {path};
         params.type = "text";
         params.text = "DRAFT";
         params.in_place = true;
         return applyWatermark(controller.toolContext(), params);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty work folder, so the entry count below sees only this case's
    // file.
    fs::remove_all(dir / "work");
    fs::path file = c.fixture.empty() ? dir.write("work/notes.txt", "plain text") : dir / "work" / c.fixture.filename();
    if (!c.fixture.empty()) {
      fs::create_directories(file.parent_path());
      fs::copy_file(c.fixture, file);
    }
    // Read before the run, so both the change and the undo are measured against the same bytes.
    const std::string original = readFile(file);
    auto report = c.run(file.string());
    ASSERT_TRUE(report) << report.error().message;
    // On failure, the message shows the first failed item's error, if there is one.
    ASSERT_EQ(report->done.size(), 1u) << (report->failed.empty() ? "" : report->failed[0].error);
    // The file must really change, or getting the original back after undo would prove nothing.
    EXPECT_NE(readFile(file), original);
    EXPECT_FALSE(report->extra.empty());
    size_t beside = 0;
    // Counts every entry in the file's folder; exactly one means only the user's file is there.
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(file.parent_path())) ++beside;
    EXPECT_EQ(beside, 1u);  // no backup or temporary beside the user's file

    // Undo is given the id the tool reported in extra.
    ASSERT_TRUE(controller.Undo(report->extra));
    EXPECT_EQ(readFile(file), original);
    // After undo, no backups folder remains under the data directory for that id.
    EXPECT_FALSE(fs::exists(dir / "data" / "undo" / "backups" / report->extra));
  }
}

TEST(InPlace, AnOutputOntoItsInputWithoutOverwriteIsRefused) {
  TempDir dir;
  FixedDataDir data{dir / "data"};
  Controller controller{data, platform::systemPlatform()};
  auto file = dir / "letter.pdf";
  fs::copy_file(testing::fixturesFolder() / "stamp" / "letter.pdf", file);
  const std::string original = readFile(file);
  HeaderFooterParams params;
  params.paths = {file.string()};
  params.header = "H";
  // With in_place not set and the output folder being the input's own folder, the destination is
  // the input itself.
  params.out_dir = dir.path().string();  // the input's own folder
  auto report = applyHeaderFooter(controller.toolContext(), params);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->failed.size(), 1u);
  // The expected text is the writer's refusal followed by kChooseOutput, word for word.
  EXPECT_EQ(report->failed[0].error,
            "the output " + file.string() +
                " would overwrite its input: Choose an output folder, or tick Overwrite originals");
  EXPECT_EQ(readFile(file), original);
  // No journal entry is started for a refused write, so extra stays empty.
  EXPECT_TRUE(report->extra.empty());
}

}  // namespace
}  // namespace corvalith::batch
