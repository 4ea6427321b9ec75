/*
 * Tests groupFolderName and organize against fresh temporary folders, with a Controller over a
 * fixed data folder supplying the tool context and the undo history. The cases cover type and date
 * grouping in a fixed New York zone, same-named files getting "(2)" in one target, a rerun
 * skipping files already grouped, and a path with no free name failing alone. Other cases cover a
 * missing path or an embedded NUL failing the whole call, and undo putting files back while
 * removing only the empty folders its own run made.
 */
#include "internal/batch/tools/organize.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

#include "internal/batch/controller.h"
#include "internal/platform/platform.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::FixedDataDir;
using testing::kNewYork;
using testing::LocalZone;
using testing::readFile;
using testing::TempDir;

// Splits nanoseconds since the epoch into seconds and remainder and sets both access and
// modification time; 1'500'000'000'250'000'000 ns becomes {1'500'000'000, 250'000'000}. The ASSERT
// only returns from this helper, not from the calling test.
void setModified(const fs::path& path, core::TimePoint time) {
  auto nanos = time.time_since_epoch().count();
  struct timespec times[2] = {{nanos / 1'000'000'000, nanos % 1'000'000'000},
                              {nanos / 1'000'000'000, nanos % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each test gets its own work and data folders; the controller keeps its undo history under data.
struct OrganizeTest : ::testing::Test {
  TempDir work, data;
  FixedDataDir provider{data.path()};
  Controller controller{provider, platform::systemPlatform()};

  // A failed call still returns an empty report, so the assertions that follow fail instead of
  // reading an unset value.
  core::Report run(const OrganizeParams& params) {
    auto report = organize(controller.toolContext(), params);
    EXPECT_TRUE(report) << report.error().message;
    return report ? *report : core::Report{};
  }
};

// The cases show that extension case is ignored, that only the last extension counts, and that a
// name made only of an extension still has one. They also show that "", "Type", "year" and
// "Date-Month" all fall back to grouping by type.
TEST(GroupFolderName, ByTypeAndByDate) {
  LocalZone zone(kNewYork);
  auto newYearsEve = *core::localTime(2023, 12, 31, 23, 30);
  struct Case {
    std::string groupBy, name, expected;
  };
  const Case cases[] = {
      {"type", "photo.JPEG", "Pictures"}, {"type", "notes.MD", "Text"},       {"type", "setup.exe", "Other"},
      {"type", "README", "Other"},        {"type", ".gz", "Archives"},        {"type", "a.tar.gz", "Archives"},
      {"", "deck.pptx", "PowerPoint"},    {"Type", "song.flac", "Audio"},     {"year", "clip.MKV", "Video"},
      {"date-year", "x.txt", "2023"},     {"date-month", "x.txt", "2023-12"}, {"Date-Month", "x.csv", "Excel"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(groupFolderName(test.groupBy, test.name, newYearsEve), test.expected) << test.groupBy << " " << test.name;
  }
  // The same moment is already 2024 in UTC.
  EXPECT_EQ(core::formatRFC3339(newYearsEve), "2023-12-31T23:30:00-05:00");
}

// The two files are an hour apart across local midnight, so each lands in its own local month
// rather than in the UTC month.
TEST_F(OrganizeTest, ByMonthInLocalTimeAcrossTheYearEnd) {
  LocalZone zone(kNewYork);
  auto late = work.write("late.txt", "late");
  auto early = work.write("early.txt", "early");
  setModified(late, *core::localTime(2023, 12, 31, 23, 30));
  setModified(early, *core::localTime(2024, 1, 1, 0, 30));
  auto report = run({{work.path().string()}, "date-month", false, ""});
  ASSERT_EQ(report.done.size(), 2u);
  EXPECT_EQ(readFile(work / "2023-12/late.txt"), "late");
  EXPECT_EQ(readFile(work / "2024-01/early.txt"), "early");
}

TEST_F(OrganizeTest, SameNamesIntoOneTargetAndASecondRunSkipsThem) {
  work.write("in/a/report.pdf", "first");
  work.write("in/b/report.pdf", "second");
  work.write("in/b/photo.JPEG", "jpeg");
  auto target = work / "sorted";
  // The expected order relies on expandPaths listing a's file before b's, and photo.JPEG before
  // report.pdf inside b.
  auto report = run({{(work / "in").string()}, "type", true, target.string()});
  ASSERT_EQ(report.done.size(), 3u);
  EXPECT_EQ(report.done[0].to, (target / "PDF/report.pdf").string());
  EXPECT_EQ(report.done[1].to, (target / "Pictures/photo.JPEG").string());
  EXPECT_EQ(report.done[2].to, (target / "PDF/report (2).pdf").string());
  EXPECT_EQ(readFile(target / "PDF/report.pdf"), "first");
  EXPECT_EQ(readFile(target / "PDF/report (2).pdf"), "second");
  EXPECT_TRUE(report.extra.starts_with("organize-"));

  // The target is written with ".." and a trailing slash; after normalising, every planned path
  // equals the file's own, so nothing moves and no undo entry is made.
  auto again = run({{target.string()}, "type", true, (work / "in/a/.././../sorted/").string()});
  EXPECT_TRUE(again.done.empty());
  ASSERT_EQ(again.skipped.size(), 3u);
  for (const auto& entry : again.skipped) EXPECT_EQ(entry.note, "already grouped");
  EXPECT_TRUE(again.extra.empty());
}

// Without a target the group nests inside the file's own folder, even when that folder already has
// the group's name.
TEST_F(OrganizeTest, WithoutTargetTheGroupLiesInTheFilesOwnFolder) {
  work.write("Pictures/a.png", "png");
  auto report = run({{work.path().string()}, "type", true, ""});
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_EQ(report.done[0].to, (work / "Pictures/Pictures/a.png").string());
}

TEST_F(OrganizeTest, NoFreeNameLeavesBothFilesAndOthersStillMove) {
  auto target = work / "t";
  work.write("in/a.txt", "mine");
  work.write("in/b.md", "b");
  work.write("t/Text/a.txt", "theirs");
  // With a.txt and every "a (2).txt" to "a (999).txt" taken, no free name is left for in/a.txt.
  for (int n = 2; n <= 999; ++n) work.write("t/Text/a (" + std::to_string(n) + ").txt", "");
  auto report = run({{(work / "in").string()}, "type", false, target.string()});
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].path, (work / "in/a.txt").string());
  EXPECT_NE(report.failed[0].error.find("no free name"), std::string::npos);
  EXPECT_EQ(readFile(work / "in/a.txt"), "mine");
  EXPECT_EQ(readFile(target / "Text/a.txt"), "theirs");
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_EQ(readFile(target / "Text/b.md"), "b");
}

TEST_F(OrganizeTest, MissingPathFailsTheCall) {
  auto report = organize(controller.toolContext(), {{(work / "missing").string()}, "", false, ""});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message, "cannot access " + (work / "missing").string() + ": no such file or directory");
}

// The s literal keeps the NUL inside the path. The call must fail with nothing moved and without
// making the target folder; the message shows the NUL as \0.
TEST_F(OrganizeTest, APathWithANulFailsTheCallAndMovesNothing) {
  using namespace std::string_literals;
  auto canary = work.write("canary.txt", "c");
  auto report =
      organize(controller.toolContext(), {{canary.string() + "\0.bak"s}, "type", false, (work / "out").string()});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message, "path contains a NUL character: \"" + canary.string() + "\\0.bak\"");
  EXPECT_EQ(readFile(canary), "c");
  EXPECT_FALSE(fs::exists(work / "out"));
}

TEST_F(OrganizeTest, UndoMovesEveryFileBackAndTakesAwayTheFoldersItMade) {
  work.write("a.txt", "a");
  work.write("b.pdf", "b");
  work.write("sub/c.txt", "c");
  // The user's own folders: an empty target root and a group folder holding a file.
  fs::create_directories(work / "out/PDF");
  work.write("out/PDF/kept.pdf", "kept");
  auto report = run({{(work / "a.txt").string(), (work / "b.pdf").string(), (work / "sub").string()},
                     "type",
                     true,
                     (work / "out").string()});
  ASSERT_EQ(report.done.size(), 3u);
  auto history = controller.UndoHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].tool, "organize");
  std::vector<std::string> kinds;
  for (const auto& step : history[0].steps) kinds.push_back(step.kind + " " + step.to);
  std::string out = (work / "out").string();
  // Only out/Text gets a mkdir step: out and out/PDF already existed, and c.txt reuses the folder
  // made for a.txt.
  EXPECT_EQ(kinds, (std::vector<std::string>{"mkdir " + out + "/Text", "move " + out + "/Text/a.txt",
                                             "move " + out + "/PDF/b.pdf", "move " + out + "/Text/c.txt"}));
  work.write("d.txt", "d");
  fs::rename(work / "d.txt", work / "out/Text/d.txt");  // the user's, put there after the run

  ASSERT_TRUE(controller.Undo(report.extra));
  EXPECT_EQ(readFile(work / "a.txt"), "a");
  EXPECT_EQ(readFile(work / "b.pdf"), "b");
  EXPECT_EQ(readFile(work / "sub/c.txt"), "c");
  EXPECT_FALSE(fs::exists(work / "out/Text/c.txt"));
  // Made by the run but no longer empty: stays with the user's file.
  EXPECT_EQ(readFile(work / "out/Text/d.txt"), "d");
  EXPECT_EQ(readFile(work / "out/PDF/kept.pdf"), "kept");

  // Once emptied, a second run's undo takes its folders away, and only those.
  fs::remove(work / "out/Text/d.txt");
  fs::remove(work / "out/Text");
  // "new/deeper" makes two folders that no one else uses, so undo removes both, while out/PDF,
  // which the user made, stays.
  auto second = run({{(work / "a.txt").string()}, "type", false, (work / "new/deeper").string()});
  ASSERT_EQ(second.done.size(), 1u);
  ASSERT_TRUE(controller.Undo(second.extra));
  EXPECT_EQ(readFile(work / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(work / "new"));
  EXPECT_TRUE(fs::is_directory(work / "out/PDF"));
}

}  // namespace
}  // namespace corvalith::batch
