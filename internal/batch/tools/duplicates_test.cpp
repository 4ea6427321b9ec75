/*
 * Tests the duplicate finder against real files in temporary folders and the recycle tools against
 * a platform that only records what it is asked to trash. The finder tests build folders case by
 * case, reduce each report to names relative to the folder, and compare it with a `Summary`; they
 * also check group hashes against `md5File` and grouping against a whole-file MD5 map. The
 * deletion tests pass a `RecordingPlatform` in the context and read back which paths reached
 * `moveToTrash` and in how many calls.
 */
#include "internal/batch/tools/duplicates.h"
#include "internal/bridge/decode.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "internal/batch/routines.h"
#include "internal/batch/test_controller.h"
#include "internal/core/time.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Records what would go to the trash instead of sending it.
class RecordingPlatform : public platform::ForwardingPlatform {
 public:
  // Every platform call except `moveToTrash` goes to the real system platform, so file access in
  // the tools under test still works.
  RecordingPlatform() : ForwardingPlatform(platform::systemPlatform()) {}
  // Nothing is removed and success is always returned; `sent` keeps the paths in call order, and
  // `calls` lets a test prove that a rejected request never reached the platform.
  core::Status moveToTrash(const std::vector<fs::path>& paths) override {
    sent.insert(sent.end(), paths.begin(), paths.end());
    ++calls;
    return {};
  }
  std::vector<fs::path> sent;
  int calls = 0;
};

struct Summary {
  std::vector<std::vector<std::string>> groups;  // names relative to the folder
  std::vector<int64_t> sizes;
  int64_t total, duplicates, wasted;
  // The defaulted comparison compares every member, so one `EXPECT_EQ` checks grouping, order,
  // sizes and all three totals together.
  bool operator==(const Summary&) const = default;
};

Summary summarise(const DuplicateReport& report, const fs::path& base) {
  Summary out{{}, {}, report.total_files, report.duplicate_files, report.wasted_bytes};
  for (const auto& group : report.groups) {
    std::vector<std::string> names;
    // Making paths relative to the temporary folder lets the expected cases be written as bare
    // names such as "t1".
    for (const auto& file : group.files) names.push_back(fs::path(file).lexically_relative(base).string());
    out.groups.push_back(names);
    out.sizes.push_back(group.size);
  }
  return out;
}

TEST(Duplicates, GroupsCountsAndOrder) {
  // At 10000 bytes these contents are larger than the 4 KiB head and tail samples. `bigOtherTail`
  // differs only in its last byte and `bigOtherHead` only in its first, so each one fails exactly
  // one of the two early checks.
  std::string big(10000, 'x');
  std::string bigOtherTail = big.substr(0, 9999) + "y";
  std::string bigOtherHead = "y" + big.substr(1);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    Summary expected;
  } cases[] = {
      {"no duplicates", {{"a", "one"}, {"b", "two!"}, {"c", ""}}, {{}, {}, 3, 0, 0}},
      {"10-byte triple and 20-byte pair: the pair first",
       {{"t1", "0123456789"},
        {"t2", "0123456789"},
        {"t3", "0123456789"},
        {"p1", "01234567890123456789"},
        {"p2", "01234567890123456789"}},
       {{{"p1", "p2"}, {"t1", "t2", "t3"}}, {20, 10}, 5, 3, 40}},
      {"same size, other content", {{"a", "abc"}, {"b", "abd"}}, {{}, {}, 2, 0, 0}},
      {"byte-wise order puts upper case first",
       {{"b", "same"}, {"B", "same"}, {"a", "same"}},
       {{{"B", "a", "b"}}, {4}, 3, 2, 8}},
      {"empty files form one group, last",
       {{"e1", ""}, {"e2", ""}, {"x1", "x"}, {"x2", "x"}},
       {{{"x1", "x2"}, {"e1", "e2"}}, {1, 0}, 4, 2, 1}},
      {"large files: equal start, other end", {{"a", big}, {"b", bigOtherTail}}, {{}, {}, 2, 0, 0}},
      {"large files: other start", {{"a", big}, {"b", bigOtherHead}}, {{}, {}, 2, 0, 0}},
      {"large files: equal", {{"a", big}, {"b", bigOtherHead}, {"c", big}}, {{{"a", "c"}}, {10000}, 3, 1, 10000}},
      {"two pairs with one start",
       {{"a", big}, {"b", bigOtherTail}, {"c", big}, {"d", bigOtherTail}},
       {{{"a", "c"}, {"b", "d"}}, {10000, 10000}, 4, 2, 20000}},
  };
  // Each case gets a fresh folder, and the search is not recursive, so only that case's files are
  // seen.
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& [name, content] : c.files) dir.write(name, content);
    auto report = findDuplicates(scratchContext(), dir.path().string(), false);
    ASSERT_TRUE(report) << c.name;
    EXPECT_EQ(summarise(*report, dir.path()), c.expected) << c.name;
    // The hash reported for a group must be the MD5 of its first file.
    for (const auto& group : report->groups) EXPECT_EQ(group.hash, md5File(group.files.front()).value()) << c.name;
  }
}

TEST(Duplicates, AFileNamedTwiceOrLinkedIsNotItsOwnCopy) {
  TempDir dir;
  auto file = dir.write("d/a.txt", "content");
  fs::create_symlink(file, dir / "d" / "link.txt");
  fs::create_hard_link(file, dir / "d" / "hard.txt");
  // The folder holds the file, a symbolic link to it and a hard link to it, and the file is also
  // named directly. That makes four listed paths, counted in `total_files`, yet none of them may
  // form a group.
  auto report = findDuplicatesPaths(scratchContext(), {(dir / "d").string(), file.string()}, false);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->groups.empty());
  EXPECT_EQ(report->total_files, 4);
}

TEST(Duplicates, RecursiveReachesSubfolders) {
  TempDir dir;
  dir.write("a.txt", "same");
  dir.write("sub/b.txt", "same");
  auto flat = findDuplicates(scratchContext(), dir.path().string(), false);
  auto deep = findDuplicates(scratchContext(), dir.path().string(), true);
  // Without recursion, only the top-level "a.txt" is listed, so the two equal files never meet.
  EXPECT_EQ(flat->total_files, 1);
  EXPECT_TRUE(flat->groups.empty());
  EXPECT_EQ(deep->total_files, 2);
  EXPECT_EQ(deep->groups.size(), 1u);
}

TEST(Duplicates, GroupsCarryEachFilesModificationTimeForThePagesChoice) {
  TempDir dir;
  auto older = dir.write("b.txt", "same");
  auto newer = dir.write("a.txt", "same");
  // The older file is named "b.txt", so byte-wise order puts it second; the check below must find
  // each file's index instead of assuming one.
  fs::last_write_time(older, fs::last_write_time(newer) - std::chrono::hours(48));
  auto report = findDuplicatesPaths(scratchContext(), {dir.path().string()}, false);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->groups.size(), 1u);
  const auto& group = report->groups.front();
  ASSERT_EQ(group.modified.size(), group.files.size());
  // The times are read back through the JSON form, so this also checks that they serialise as
  // parseable RFC 3339.
  auto json = bridge::toJson(group);
  ASSERT_EQ(json["modified"].size(), 2u);
  // Parallel to the files: the older file's time is the earlier one, whatever the order.
  auto at = [&](const fs::path& file) {
    auto index = std::find(group.files.begin(), group.files.end(), file.string()) - group.files.begin();
    return core::parseRFC3339(json["modified"][index].get<std::string>()).value();
  };
  EXPECT_LT(at(older), at(newer));
  EXPECT_EQ(at(older), core::fromFileTime(fs::last_write_time(older)));
}

TEST(Duplicates, InputErrors) {
  TempDir dir;
  EXPECT_EQ(findDuplicates(scratchContext(), "", true).error().message, "no folder selected");
  EXPECT_EQ(findDuplicatesPaths(scratchContext(), {}, true).error().message, "no files or folders selected");
  auto missing = (dir / "missing").string();
  EXPECT_EQ(findDuplicates(scratchContext(), missing, true).error().message,
            "cannot access " + missing + ": no such file or directory");
}

// Many same-size files, some sharing their first 4 KiB, some their first and last 4 KiB
// and differing only in the middle: the groups must be exactly those of full-content MD5.
TEST(Duplicates, MatchesGroupingByWholeFileMD5) {
  TempDir dir;
  // A fixed seed makes the random files, and so the expected groups, the same on every run.
  std::mt19937 random(7);
  std::vector<std::string> bodies;
  for (int i = 0; i < 6; ++i) {
    std::string body(20000, 'a');
    for (auto& c : body) c = static_cast<char>('a' + random() % 3);
    bodies.push_back(body);
  }
  for (int i = 0; i < 60; ++i) {
    std::string body = bodies[random() % bodies.size()];
    // The position lies between 4096 and 19095 in a 20000-byte body, so the first 4 KiB always
    // stay equal. From 15904 onward the change also falls in the last 4 KiB; below that it only
    // touches the middle.
    if (random() % 3 == 0) body[4096 + random() % 15000] = 'Z';  // equal start; middle or end differs
    if (random() % 5 == 0) body.resize(1 + random() % 4096);     // small file
    dir.write("f" + std::to_string(i), body);
  }
  std::map<std::string, std::vector<std::string>> expected;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    expected[md5File(entry.path()).value()].push_back(entry.path().string());
  }
  std::set<std::vector<std::string>> want;
  for (auto& [hash, files] : expected) {
    std::sort(files.begin(), files.end());
    // Groups are sorted here because the report lists each group's files in byte-wise order, and
    // only hashes shared by two or more files are groups.
    if (files.size() > 1) want.insert(files);
  }
  auto report = findDuplicates(scratchContext(), dir.path().string(), false);
  ASSERT_TRUE(report);
  std::set<std::vector<std::string>> got;
  for (const auto& group : report->groups) got.insert(group.files);
  EXPECT_EQ(got, want);
  // This guards against a random draw with no duplicates, which would make the comparison above
  // pass trivially.
  EXPECT_FALSE(want.empty());
}

TEST(Duplicates, DeleteDuplicatesKeepsTheFirstOfEachGroup) {
  RecordingPlatform platform;
  // The empty group in the middle must be skipped, not rejected.
  DeleteDuplicatesRequest request{{{"", {"/a1", "/a2", "/a3"}, 0}, {"", {}, 0}, {"", {"/b1", "/b2", "/b3"}, 0}}};
  auto report = deleteDuplicates({scratchContext().dataDir, platform}, request);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->tool, "dedupe");
  // All surplus files of every group go in a single trash request, in group order, and each
  // group's first file stays.
  EXPECT_EQ(platform.calls, 1);
  EXPECT_EQ(platform.sent, (std::vector<fs::path>{"/a2", "/a3", "/b2", "/b3"}));
  ASSERT_EQ(report->done.size(), 4u);
  EXPECT_EQ(report->done[0].to, "Recycle Bin");

  // A group naming its kept file twice never sends it.
  RecordingPlatform careful;
  ASSERT_TRUE(deleteDuplicates({scratchContext().dataDir, careful}, {{{"", {"/k", "/k", "/x"}, 0}}}));
  EXPECT_EQ(careful.sent, (std::vector<fs::path>{"/x"}));

  RecordingPlatform idle;
  // Groups of one file leave nothing to delete, so the whole request fails before the platform is
  // called.
  auto single = deleteDuplicates({scratchContext().dataDir, idle}, {{{"", {"/only"}, 0}, {"", {"/alone"}, 0}}});
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().message, "no duplicates selected");
  EXPECT_EQ(idle.calls, 0);
}

TEST(Duplicates, RecycleMethods) {
  RecordingPlatform platform;
  auto all = keepFirstAndDelete({scratchContext().dataDir, platform}, {"/first", "/second"});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->tool, "recycle");
  EXPECT_EQ(platform.sent, (std::vector<fs::path>{"/first", "/second"}));

  // With no paths, `keepFirstAndDelete` still succeeds with an empty report; `deleteToRecycle`
  // rejects the same empty input. The call count of 1 shows that neither empty call reached the
  // platform.
  auto none = keepFirstAndDelete({scratchContext().dataDir, platform}, {});
  ASSERT_TRUE(none);
  EXPECT_EQ(bridge::toJson(*none).dump(), R"({"tool":"recycle","done":[],"failed":[],"skipped":[]})");
  EXPECT_EQ(deleteToRecycle({scratchContext().dataDir, platform}, {}).error().message, "select at least one file");
  EXPECT_EQ(platform.calls, 1);
}

}  // namespace
}  // namespace corvalith::batch
