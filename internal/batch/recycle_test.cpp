/*
 * Tests the recycle routines against the trash of an isolated home, through a platform wrapper
 * that counts moveToTrash calls and can fail them with a chosen message. The cases check three
 * things. A batch moves in one call and each path is reported done. An injected failure or a NUL
 * path leaves every file in place and gives exactly one failed entry with an empty path. An empty
 * list makes no call.
 */
#include "internal/batch/recycle.h"
#include "internal/bridge/decode.h"

#include <gtest/gtest.h>

#include "tests/support/isolated_home.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const auto& home = testing::isolatedHome();  // before main: never the real trash

// Counts the calls and, when told, fails them as the system would.
class CountingPlatform : public platform::ForwardingPlatform {
 public:
  CountingPlatform() : ForwardingPlatform(platform::systemPlatform()) {}
  core::Status moveToTrash(const std::vector<fs::path>& paths) override {
    ++calls;
    // A non-empty failure string replaces the system call, so nothing on disk moves and the
    // message reaches recyclePaths unchanged.
    if (!failure.empty()) return core::fail(failure);
    return ForwardingPlatform::moveToTrash(paths);
  }
  int calls = 0;
  std::string failure;
};

TEST(Recycle, ReportsEveryPathDoneAfterOneCall) {
  TempDir dir;
  auto a = dir.write("a.txt", "a").string();
  auto b = dir.write("b.txt", "b").string();
  CountingPlatform platform;
  auto outcome = deleteToRecycleBin(platform, {a, b});
  ASSERT_TRUE(outcome.status);
  EXPECT_EQ(platform.calls, 1);
  EXPECT_EQ(bridge::toJson(outcome.report).dump(),
            core::Json({{"tool", "recycle"},
                        {"done", {{{"path", a}, {"to", "Recycle Bin"}}, {{"path", b}, {"to", "Recycle Bin"}}}},
                        {"failed", core::Json::array()},
                        {"skipped", core::Json::array()}})
                .dump());
  EXPECT_FALSE(fs::exists(a));
  // The trash holds an info entry named after the file, showing it went to the trash rather than
  // being removed for good.
  EXPECT_TRUE(fs::exists(home.trash() / "info" / "a.txt.trashinfo"));
}

TEST(Recycle, FailuresReportTheWholeListAsNotMoved) {
  TempDir dir;
  auto kept = dir.write("kept.txt", "k").string();
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string injected;
    std::string message;
    int calls;
  } cases[] = {
      {"system failure",
       {kept},
       "GIO error 14: permission denied",
       "delete failed (GIO error 14: permission denied) \u2014 files were not moved to the Recycle Bin",
       1},
      {"NUL in a path",
       {kept, std::string("x\0y", 3)},
       "",
       "delete failed (invalid path, it holds a NUL character: x?y) \u2014 files were not moved to the Recycle Bin",
       0},
  };
  for (const auto& c : cases) {
    CountingPlatform platform;
    platform.failure = c.injected;
    auto outcome = deleteToRecycleBin(platform, c.paths);
    ASSERT_FALSE(outcome.status) << c.name;
    EXPECT_EQ(outcome.status.error().message, c.message) << c.name;
    // The NUL case expects zero calls because the path check fails before the platform is reached,
    // so the valid path listed beside it stays too.
    EXPECT_EQ(platform.calls, c.calls) << c.name;
    EXPECT_TRUE(outcome.report.done.empty()) << c.name;
    ASSERT_EQ(outcome.report.failed.size(), 1u) << c.name;
    EXPECT_EQ(outcome.report.failed[0].path, "") << c.name;
    EXPECT_EQ(outcome.report.failed[0].error, c.message) << c.name;
    // Both cases must leave the valid file on disk, the whole list being reported as not moved.
    EXPECT_TRUE(fs::exists(kept)) << c.name;
  }
}

// The report of an empty call has no done entries, since the loop over paths has nothing to add.
TEST(Recycle, EmptyListCallsNothing) {
  CountingPlatform platform;
  auto outcome = deleteToRecycleBin(platform, {});
  EXPECT_TRUE(outcome.status);
  EXPECT_EQ(platform.calls, 0);
  EXPECT_TRUE(outcome.report.done.empty());
}

}  // namespace
}  // namespace corvalith::batch
