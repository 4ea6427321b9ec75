/*
 * Tests the shared batch routines and the tool catalogue against real temporary files. They pin
 * the catalogue's order and danger flags, and expandPaths' walking, sorting and duplicates. They
 * also hash empty, small and multi-block content with md5File and read the four timestamp forms
 * under a set time zone. Last, they check that writeFileSafe creates folders, refuses read-only
 * files and folders, and never shows a concurrent reader a partial file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "internal/batch/catalogue.h"
#include "internal/batch/routines.h"
#include "internal/bridge/decode.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(Catalogue, SixteenToolsInOrderWithOnlyCryptoAndRecycleDangerous) {
  std::vector<std::string> ids;
  for (const auto& tool : kTools) {
    ids.emplace_back(tool.id);
    // Exactly these two tools are dangerous; any other marked so, or either of these unmarked,
    // fails the check.
    EXPECT_EQ(tool.danger, tool.id == "crypto" || tool.id == "recycle") << tool.id;
  }
  EXPECT_EQ(
      ids, (std::vector<std::string>{"rename", "organize", "split", "merge", "encoding", "list", "compare", "dedupe",
                                     "replace", "excel", "header", "watermark", "attrs", "crypto", "meta", "recycle"}));
  // Index 13 is crypto in the order checked above; the JSON pins the field names and order the
  // bridge writes.
  EXPECT_EQ(bridge::toJson(kTools[13]).dump(),
            R"({"id":"crypto","name":"Encrypt / Decrypt","group":"security","danger":true,)"
            R"("help":"AES-256-GCM file encryption with a passphrase (scrypt-derived key)."})");
}

TEST(ExpandPaths, WalksFoldersSortsAndKeepsDuplicates) {
  TempDir dir;
  auto a = dir.write("docs/a.txt", "a");
  auto b = dir.write("docs/sub/b.txt", "b");
  auto hidden = dir.write("docs/.hidden", "h");
  auto loose = dir.write("0.txt", "0");
  fs::create_symlink(dir / "docs/sub", dir / "docs/link");  // taken as an entry, not followed

  // Without recursion the folder gives only its own entries: sub is not entered, and the link is
  // listed as an entry. 0.txt sorts first, and .hidden precedes a.txt by byte order.
  auto flat = expandPaths({(dir / "docs").string(), loose.string()}, false);
  ASSERT_TRUE(flat);
  EXPECT_EQ(*flat,
            (std::vector<std::string>{loose.string(), hidden.string(), a.string(), (dir / "docs/link").string()}));

  // With recursion a.txt appears twice, once given and once from its folder, because Names keeps
  // duplicates; b.txt is last since "sub" sorts after "link".
  auto deep = expandPaths({a.string(), (dir / "docs").string()}, true);
  ASSERT_TRUE(deep);
  EXPECT_EQ(*deep, (std::vector<std::string>{hidden.string(), a.string(), a.string(), (dir / "docs/link").string(),
                                             b.string()}));
  // An empty input gives an empty list, not an error.
  EXPECT_TRUE(expandPaths({}, true)->empty());
}

TEST(ExpandPaths, OneMissingPathFailsTheCall) {
  TempDir dir;
  auto a = dir.write("a.txt", "a");
  auto missing = (dir / "missing.txt").string();
  // The existing path before it does not save the call: one missing input fails it all.
  auto result = expandPaths({a.string(), missing}, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "cannot access " + missing + ": no such file or directory");
}

TEST(Md5File, HashesContentAndReportsMissingFiles) {
  TempDir dir;
  EXPECT_EQ(*md5File(dir.write("empty", "")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(*md5File(dir.write("abc", "abc")), "900150983cd24fb0d6963f7d28e17f72");
  // 3 MiB plus 7 bytes takes four reads of the 1 MiB buffer, the last one partial.
  std::string big(3 * 1024 * 1024 + 7, 'x');  // spans several read blocks
  // Equal content must hash equal across separate files and calls.
  EXPECT_EQ(*md5File(dir.write("big", big)), *md5File(dir.write("big2", big)));
  auto missing = md5File(dir / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + (dir / "nope").string() + ": no such file or directory");
}

TEST(TimestampAt, AcceptsTheFourFormsInLocalTime) {
  // TZ is saved here and put back after the cases so later tests see the original zone.
  const char* saved = std::getenv("TZ");
  std::string old = saved ? saved : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  struct Case {
    const char* text;
    const char* want;  // RFC 3339 in Berlin time, or null for "no time"
  } cases[] = {
      {"2024-03-05 14:30", "2024-03-05T14:30:00+01:00"},
      {"  2024-03-05 14:30:15 ", "2024-03-05T14:30:15+01:00"},
      {"2024-07-01 9:05", "2024-07-01T09:05:00+02:00"},
      {"2024-03-05T14:30:00Z", "2024-03-05T15:30:00+01:00"},
      {"2024-03-05T14:30:00.25+08:00", "2024-03-05T07:30:00.25+01:00"},
      {"2024-03-05", "2024-03-05T00:00:00+01:00"},
      {"5.3.2024", nullptr},
      {"2024-3-5", nullptr},
      {"2024-03-05 24:00", nullptr},
      {"2024-02-30", nullptr},
      {"", nullptr},
  };
  // Berlin is +01:00 in March and +02:00 in July, so the 9:05 case checks daylight saving. The Z
  // and +08:00 cases show RFC 3339 offsets converted to local time, fraction kept.
  for (const auto& c : cases) {
    auto time = timestampAt(c.text);
    if (c.want) {
      ASSERT_TRUE(time) << c.text;
      EXPECT_EQ(core::formatRFC3339(*time), c.want) << c.text;
    } else {
      EXPECT_FALSE(time) << c.text;
    }
  }
  if (saved)
    ::setenv("TZ", old.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(WriteFileSafe, CreatesFoldersAndReplacesWhole) {
  TempDir dir;
  auto target = dir / "new/folder/file.txt";
  ASSERT_TRUE(writeFileSafe(target, "first"));
  EXPECT_EQ(testing::readFile(target), "first");
  ASSERT_TRUE(writeFileSafe(target, "second, longer"));
  EXPECT_EQ(testing::readFile(target), "second, longer");
  // No temporary file is left beside the target after a replace.
  EXPECT_FALSE(fs::exists(target.string() + ".cv-tmp"));
  // The rights of the newly made file (owner read-write, others read) must survive the second,
  // replacing write.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(WriteFileSafe, AFailedWriteLeavesTheOldFileUntouched) {
  TempDir dir;
  auto target = dir.write("keep.txt", "precious");
  ::chmod(target.c_str(), 0444);  // read-only: refused, as the owner asked
  auto result = writeFileSafe(target, "replacement");
  ASSERT_FALSE(result);
  // The refusal names the file, and the read below shows its content untouched.
  EXPECT_EQ(result.error().message, "write " + target.string() + ": the file is read-only");
  EXPECT_EQ(testing::readFile(target), "precious");
  fs::create_directory(dir / "folder");  // not a file: refused the same way
  // A folder at the target is refused with its own message rather than replaced.
  auto folder = writeFileSafe(dir / "folder", "replacement");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "write " + (dir / "folder").string() + ": not a regular file");
}

TEST(WriteFileSafe, ReadersNeverSeeAPartialFile) {
  TempDir dir;
  const std::string small(1000, 'a');
  const std::string large(4 * 1024 * 1024, 'b');
  auto target = dir.write("watched.bin", small);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, torn{0};
  // The reader loops until stop, counting as torn any content that is neither full version.
  std::thread reader([&] {
    while (!stop) {
      std::string seen = testing::readFile(target);
      if (seen != small && seen != large) ++torn;
      ++reads;
    }
  });
  // Forty writes alternate between the 4 MiB and the 1000-byte content, the large one first since
  // i starts at 0.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(writeFileSafe(target, i % 2 ? small : large));
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  // Zero torn reads shows each replace appears whole, and at least one read shows the reader ran
  // during the writes.
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace corvalith::batch
