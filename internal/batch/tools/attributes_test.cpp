/*
 * Tests the attributes tool end to end through a controller whose data folder is a temporary
 * folder, on real files in another temporary folder. A local FileState bundles the read-only bit,
 * the hidden flag and both times in nanoseconds, so one comparison covers them all. run() calls
 * setAttributes on the whole work folder unless paths are given. The cases cover refused requests,
 * changes and their undo, and day shifts across daylight saving. They also cover identity-based
 * deduplication, no-op changes, per-file failures and a missing path.
 */
#include "internal/batch/tools/attributes.h"
#include "internal/bridge/decode.h"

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

// This test's own snapshot type, declared in an unnamed namespace and compared member by member
// through the defaulted equality.
struct FileState {
  bool readOnly;
  bool hidden;
  int64_t modified;  // nanoseconds
  int64_t accessed;
  bool operator==(const FileState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FileState& state) {
  return out << "{read-only " << state.readOnly << ", hidden " << state.hidden << ", modified " << state.modified
             << ", accessed " << state.accessed << "}";
}

// Seconds and nanoseconds folded into one count: {2, 5} gives 2'000'000'005.
int64_t nanos(const struct timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; }
int64_t nanos(core::TimePoint time) { return time.time_since_epoch().count(); }

// Sets access and modification to the same moment, split back into whole seconds and the
// nanosecond rest.
void setTimes(const fs::path& path, int64_t modified) {
  struct timespec times[2] = {{modified / 1'000'000'000, modified % 1'000'000'000},
                              {modified / 1'000'000'000, modified % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct AttributesTest : ::testing::Test {
  TempDir work, data;
  FixedDataDir provider{data.path()};
  platform::Platform& platform = platform::systemPlatform();
  Controller controller{provider, platform};

  FileState state(const fs::path& path) {
    struct stat status;
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    // Read-only is taken as the owner's write bit being clear; hidden falls back to false when it
    // cannot be read.
    return {(status.st_mode & S_IWUSR) == 0, platform.hidden(path).value_or(false), nanos(status.st_mtim),
            nanos(status.st_atim)};
  }
  core::Report run(AttrParams params) {
    // An empty path list stands for the whole work folder.
    if (params.paths.empty()) params.paths = {work.path().string()};
    auto report = setAttributes(controller.toolContext(), params);
    EXPECT_TRUE(report) << report.error().message;
    // A refused call marks the test failed and yields an empty report so the caller's checks still
    // run.
    return report ? *report : core::Report{};
  }
};

TEST_F(AttributesTest, NothingToChange) {
  work.write("a.txt", "a");
  // Both requests name nothing to change: recursive alone changes nothing, and null flags decode
  // as absent.
  for (const char* json :
       {R"({"paths":["x"],"recursive":true})", R"({"paths":["x"],"read_only":null,"hidden":null})"}) {
    AttrParams params;
    ASSERT_TRUE(bridge::decode(core::Json::parse(json), params));
    auto result = setAttributes(controller.toolContext(), params);
    ASSERT_FALSE(result) << json;
    EXPECT_EQ(result.error().message, "nothing to change \u2014 pick attributes or dates");
  }
}

TEST_F(AttributesTest, ChangesAndTheUndoThatPutsEverythingBack) {
  auto a = work.write("a.txt", "a");
  auto b = work.write("sub/b.txt", "b");
  work.write(".hidden", "other\n");
  // Distinct nanosecond parts make any lost fraction show in the later comparisons.
  setTimes(a, 1'600'000'000'123'456'789);
  setTimes(b, 1'500'000'000'000'000'001);
  // b starts read-only, so undo must turn the flag back on.
  fs::permissions(b, fs::perms::owner_write, fs::perm_options::remove);
  FileState aBefore = state(a), bBefore = state(b);
  auto folderRights = fs::status(work / "sub").permissions();

  // The folder stands for its files; its own attributes stay.
  auto report = run({.paths = {a.string(), (work / "sub").string()},
                     .read_only = false,
                     .hidden = true,
                     .modified = "2024-05-01 08:30"});
  ASSERT_EQ(report.done.size(), 2u);
  EXPECT_TRUE(report.failed.empty());
  EXPECT_TRUE(report.skipped.empty());
  EXPECT_EQ(bridge::toJson(report.done[0]).dump(), core::Json({{"path", a.string()}}).dump());
  auto moment = nanos(*core::localTime(2024, 5, 1, 8, 30));
  // Both times equal the new moment, since setFileTimes is given it for access and modification.
  EXPECT_EQ(state(a), (FileState{false, true, moment, moment}));
  EXPECT_EQ(state(b), (FileState{false, true, moment, moment}));
  // Hiding a file adds its name as a line to the folder's .hidden file, after any lines already
  // there.
  EXPECT_EQ(readFile(work / ".hidden"), "other\na.txt\n");
  EXPECT_EQ(readFile(work / "sub/.hidden"), "b.txt\n");
  // The folder's own rights are unchanged: it was expanded into its files, not changed itself.
  EXPECT_EQ(fs::status(work / "sub").permissions(), folderRights);

  auto history = controller.UndoHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].tool, "attrs");
  ASSERT_EQ(history[0].steps.size(), 2u);
  // What the step left is recorded too, so undo can tell a file changed since.
  JournalStep step = history[0].steps[1];
  ASSERT_TRUE(step.left);
  EXPECT_EQ(step.left->size, static_cast<int64_t>(fs::file_size(b)));
  // left is cleared after its size check so the JSON comparison covers only the fixed fields.
  step.left.reset();
  EXPECT_EQ(toJson(step).dump(),
            core::Json({{"from", b.string()},
                        {"to", b.string()},
                        {"kind", "attr"},
                        {"attr", {{"read_only", true}, {"hidden", false}, {"mod_unix_nano", bBefore.modified}}}})
                .dump());

  ASSERT_TRUE(controller.Undo(report.extra));
  // Access times come back as the modification time: the journal keeps only that one.
  EXPECT_EQ(state(a), (FileState{aBefore.readOnly, false, aBefore.modified, aBefore.modified}));
  EXPECT_EQ(state(b), (FileState{true, false, bBefore.modified, bBefore.modified}));
  // Undo also takes a.txt back out of the .hidden list.
  EXPECT_EQ(readFile(work / ".hidden"), "other\n");
  EXPECT_EQ(readFile(a), "a");
}

TEST_F(AttributesTest, ShiftIsWholeDaysOfTwentyFourHoursAcrossDaylightSaving) {
  // New York springs forward on 2024-03-10, so noon that day and 11:00 the day before are exactly
  // 24 hours apart.
  LocalZone zone(kNewYork);
  auto a = work.write("a.txt", "a");
  auto noonAfterTheChange = nanos(*core::localTime(2024, 3, 10, 12, 0));
  setTimes(a, noonAfterTheChange + 5);
  run({.shift_days = -1});
  EXPECT_EQ(state(a).modified, noonAfterTheChange + 5 - 86'400'000'000'000);
  EXPECT_EQ(state(a).modified, nanos(*core::localTime(2024, 3, 9, 11, 0)) + 5) << "the clock time moves by an hour";
  // Shifting forward by one day restores the exact starting nanoseconds, the 5 ns included.
  run({.shift_days = 1});
  EXPECT_EQ(state(a).modified, noonAfterTheChange + 5);
}

TEST_F(AttributesTest, FixedTimeWinsOverShiftAndBadTimesChangeNothing) {
  auto a = work.write("a.txt", "a");
  setTimes(a, 1'000'000'000'000'000'000);
  // Surrounding spaces are trimmed, and the fixed time overrides the 3-day shift, giving local
  // midnight.
  run({.modified = " 2024-05-01 ", .shift_days = 3});
  auto midnight = nanos(*core::localTime(2024, 5, 1));
  EXPECT_EQ(state(a), (FileState{false, false, midnight, midnight}));
  // A time that fits no form refuses the whole call before anything changes.
  const std::string kForms = "fits no known form (2024-03-05 14:30:00, 2024-03-05 14:30, 2024-03-05 or RFC 3339)";
  // Refused before any expansion or change, so the file keeps the midnight time checked last.
  auto refused = setAttributes(controller.toolContext(),
                               {.paths = {work.path().string()}, .modified = "5.3.2024", .shift_days = 3});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "modified time \"5.3.2024\" " + kForms);
  auto noCreation =
      setAttributes(controller.toolContext(), {.paths = {work.path().string()}, .read_only = true, .created = "x"});
  ASSERT_FALSE(noCreation);
  EXPECT_EQ(noCreation.error().message, "created time \"x\" " + kForms);
  EXPECT_EQ(state(a), (FileState{false, false, midnight, midnight}));
}

TEST_F(AttributesTest, EachFileOnceAndOnlyRegularFiles) {
  auto a = work.write("a.txt", "a");
  // A named pipe in the folder must be skipped, not opened.
  ASSERT_EQ(::mkfifo((work / "pipe").c_str(), 0600), 0);
  setTimes(a, 1'000'000'000'000'000'000);
  // Given directly, through its folder and through a link: still shifted by one day only.
  fs::create_symlink(a, work / "link.txt");
  // a is reached three ways (directly, through the folder and through link.txt), yet one day must
  // be added once.
  auto report = run({.paths = {a.string(), work.path().string()}, .shift_days = 1});
  EXPECT_EQ(state(a).modified, 1'000'000'000'000'000'000 + 86'400'000'000'000);
  // Only the first spelling in byte order is done; the link is dropped as the same file.
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_EQ(report.done[0].path, a.string());
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].path, (work / "pipe").string());
  EXPECT_EQ(report.skipped[0].note, "not a regular file");
}

TEST_F(AttributesTest, NoChangeStillRecordsTheSameState) {
  auto a = work.write("a.txt", "a");
  FileState before = state(a);
  // Setting read_only to false on a writable file changes nothing, yet still counts as done with a
  // journal step.
  auto report = run({.read_only = false});
  ASSERT_EQ(report.done.size(), 1u);
  // A non-empty extra shows an undo entry was recorded.
  EXPECT_FALSE(report.extra.empty());
  EXPECT_EQ(state(a), before);
  auto steps = controller.UndoHistory().at(0).steps;
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_FALSE(steps[0].attr->read_only);
  EXPECT_EQ(steps[0].attr->mod_unix_nano, before.modified);
}

TEST_F(AttributesTest, CreationTimeFailsEachFileAndLeavesItAsItWas) {
  auto a = work.write("a.txt", "a");
  setTimes(a, 1'234'000'000'000'000'000);
  FileState before = state(a);
  // setCreationTime fails for this file after the read-only and hidden changes were applied, so
  // those are restored and the file is reported failed.
  auto report = run({.read_only = true, .hidden = true, .created = "2020-01-01"});
  EXPECT_TRUE(report.done.empty());
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].path, a.string());
  EXPECT_NE(report.failed[0].error.find(a.string()), std::string::npos) << report.failed[0].error;
  // extra stays empty since no file was done.
  EXPECT_TRUE(report.extra.empty());
  EXPECT_EQ(state(a).readOnly, before.readOnly);
  EXPECT_EQ(state(a).hidden, before.hidden);
  EXPECT_EQ(state(a).modified, before.modified);
  // No .hidden file remains after the restore.
  EXPECT_FALSE(fs::exists(work / ".hidden"));
}

TEST_F(AttributesTest, PerFileFailuresDoNotStopTheOthers) {
  auto dotted = work.write(".profile", "p");
  auto plain = work.write("plain.txt", "x");
  // Unhiding the dot-named file fails for it alone; the plain file beside it still succeeds.
  auto report = run({.hidden = false});
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].path, dotted.string());
  EXPECT_TRUE(report.failed[0].error.starts_with("SetFileAttributes: ")) << report.failed[0].error;
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_EQ(report.done[0].path, plain.string());
}

TEST_F(AttributesTest, MissingPathFailsTheCall) {
  // One missing input ends the call before any file is touched, and no report is produced.
  auto result = setAttributes(controller.toolContext(), {.paths = {(work / "missing").string()}, .hidden = true});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "cannot access " + (work / "missing").string() + ": no such file or directory");
}

}  // namespace
}  // namespace corvalith::batch
