#include "internal/platform/linux/desktop.h"

#include <sys/stat.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "internal/platform/platform.h"
#include "tests/support/isolated_home.h"
#include "tests/support/temp_dir.h"

namespace corvalith::platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// Before main: GLib must never learn the real home or data folder.
const auto& home = testing::isolatedHome();

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(home.trash(), ignored);
  }
  fs::path files() const { return home.trash() / "files"; }
  fs::path info() const { return home.trash() / "info"; }
  TempDir dir;
};

TEST_F(TrashTest, MovesFilesAndFoldersWithTrashInfo) {
  auto plain = dir.write("a b é.txt", "first");
  dir.write("folder/inner.txt", "second");
  ASSERT_TRUE(systemPlatform().moveToTrash({plain, dir / "folder"}));

  EXPECT_FALSE(fs::exists(plain));
  EXPECT_FALSE(fs::exists(dir / "folder"));
  EXPECT_EQ(listing(files()), (std::vector<std::string>{"a b é.txt", "folder"}));
  EXPECT_EQ(readFile(files() / "a b é.txt"), "first");
  EXPECT_EQ(readFile(files() / "folder" / "inner.txt"), "second");

  std::string escapedFolder = std::regex_replace(dir.path().string(), std::regex(" "), "%20");
  struct Case {
    std::string name;
    std::string path;
  } cases[] = {
      {"a b é.txt", escapedFolder + "/a%20b%20%C3%A9.txt"},
      {"folder", escapedFolder + "/folder"},
  };
  for (const auto& c : cases) {
    std::string text = readFile(info() / (c.name + ".trashinfo"));
    EXPECT_TRUE(text.starts_with("[Trash Info]\n")) << text;
    EXPECT_NE(text.find("\nPath=" + c.path + "\n"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << text;
  }
}

TEST_F(TrashTest, SameNameTwiceGetsTwoEntries) {
  auto first = dir.write("one/x.txt", "1");
  auto second = dir.write("two/x.txt", "2");
  ASSERT_TRUE(systemPlatform().moveToTrash({first, second, first}));
  auto names = listing(files());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(listing(info()).size(), 2u);
}

TEST_F(TrashTest, RefusesTheListBeforeMovingAnything) {
  auto kept = dir.write("kept.txt", "stays");
  struct Case {
    const char* name;
    fs::path bad;
    const char* message;
  } cases[] = {
      {"missing file", dir / "missing.txt", "GIO error 1: trash "},
      {"NUL in path", fs::path(std::string("a\0b", 3)), "GIO error 13: not a usable path: "},
      {"empty path", fs::path(), "GIO error 13: not a usable path: "},
  };
  for (const auto& c : cases) {
    auto result = systemPlatform().moveToTrash({kept, c.bad});
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().message.starts_with(c.message)) << c.name << ": " << result.error().message;
    EXPECT_EQ(readFile(kept), "stays") << c.name;
  }
  auto missing = systemPlatform().moveToTrash({kept, dir / "missing.txt"});
  EXPECT_EQ(missing.error().message,
            "GIO error 1: trash " + (dir / "missing.txt").string() + ": no such file or directory");
  EXPECT_FALSE(fs::exists(files()) && !listing(files()).empty());
}

TEST_F(TrashTest, PutsEarlierFilesBackWhenALaterOneCannotMove) {
  auto first = dir.write("first.txt", "one");
  auto stuck = dir.write("locked/stuck.txt", "two");
  testing::LockedFolder lock(dir / "locked");
  if (!lock.holds()) GTEST_SKIP() << "cannot lock a folder here";

  auto result = systemPlatform().moveToTrash({first, stuck});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("GIO error ")) << result.error().message;
  EXPECT_EQ(readFile(first), "one");
  EXPECT_EQ(readFile(stuck), "two");
  EXPECT_TRUE(listing(files()).empty());
  EXPECT_TRUE(listing(info()).empty());
}

class AttributesTest : public ::testing::Test {
 protected:
  Platform& platform = systemPlatform();
  TempDir dir;
};

TEST_F(AttributesTest, ReadOnlyIsTheOwnerWriteBitAlone) {
  auto file = dir.write("f.txt", "x");
  fs::permissions(file, fs::perms(0664), fs::perm_options::replace);
  ASSERT_TRUE(platform.setReadOnly(file, true));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0464));
  EXPECT_EQ(platform.readOnly(file), true);
  ASSERT_TRUE(platform.setReadOnly(file, false));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0664));
  EXPECT_EQ(platform.readOnly(file), false);
  EXPECT_FALSE(platform.setReadOnly(dir / "missing", true));
}

TEST_F(AttributesTest, HiddenEditsExactlyItsOwnLineOfTheFolderList) {
  auto file = dir.write("report.txt", "x");
  dir.write("report.txt.bak", "x");
  dir.write(".hidden", "other\nreport.txt.bak\n\n# kept\n");

  EXPECT_EQ(platform.hidden(file), false);
  ASSERT_TRUE(platform.setHidden(file, true));
  EXPECT_EQ(readFile(dir / ".hidden"), "other\nreport.txt.bak\n\n# kept\nreport.txt\n");
  EXPECT_EQ(platform.hidden(file), true);
  EXPECT_EQ(platform.hidden(dir / "report.txt.bak"), true);
  ASSERT_TRUE(platform.setHidden(file, true));  // listed once only
  EXPECT_EQ(readFile(dir / ".hidden"), "other\nreport.txt.bak\n\n# kept\nreport.txt\n");

  ASSERT_TRUE(platform.setHidden(file, false));
  EXPECT_EQ(readFile(dir / ".hidden"), "other\nreport.txt.bak\n\n# kept\n");
  EXPECT_EQ(platform.hidden(file), false);
  EXPECT_FALSE(fs::exists(dir / ".hidden.cv-tmp"));
}

TEST_F(AttributesTest, HiddenListIsCreatedAndRemovedWithItsOnlyName) {
  auto file = dir.write("sub/a.txt", "x");
  ASSERT_TRUE(platform.setHidden(file, true));
  EXPECT_EQ(readFile(dir / "sub" / ".hidden"), "a.txt\n");
  ASSERT_TRUE(platform.setHidden(dir / "sub" / "./a.txt", false));
  EXPECT_FALSE(fs::exists(dir / "sub" / ".hidden"));
  // A folder is named in its parent's list.
  ASSERT_TRUE(platform.setHidden(dir / "sub/", true));
  EXPECT_EQ(readFile(dir / ".hidden"), "sub\n");
}

TEST_F(AttributesTest, DotNamesAreAlwaysHidden) {
  auto file = dir.write(".env", "x");
  EXPECT_EQ(platform.hidden(file), true);
  EXPECT_TRUE(platform.setHidden(file, true));
  auto cleared = platform.setHidden(file, false);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().message, "unhide " + file.string() + ": a name beginning with \".\" is always hidden");
  EXPECT_FALSE(fs::exists(dir / ".hidden"));
}

TEST_F(AttributesTest, MissingFilesFail) {
  auto missing = dir / "missing.txt";
  EXPECT_EQ(platform.hidden(missing).error().message, "stat " + missing.string() + ": no such file or directory");
  EXPECT_FALSE(platform.setHidden(missing, true));
  EXPECT_FALSE(fs::exists(dir / ".hidden"));
}

TEST_F(AttributesTest, TimesAreSetToTheNanosecond) {
  auto file = dir.write("t.txt", "x");
  core::TimePoint access{std::chrono::nanoseconds(1'600'000'000'123'456'789)};
  core::TimePoint modified{std::chrono::nanoseconds(1'500'000'000'987'654'321)};
  ASSERT_TRUE(platform.setFileTimes(file, access, modified));
  struct stat status;
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_atim.tv_sec, 1'600'000'000);
  EXPECT_EQ(status.st_atim.tv_nsec, 123'456'789);
  EXPECT_EQ(status.st_mtim.tv_sec, 1'500'000'000);
  EXPECT_EQ(status.st_mtim.tv_nsec, 987'654'321);
  // Before 1970 too.
  core::TimePoint early{std::chrono::nanoseconds(-1'500'000'000)};
  ASSERT_TRUE(platform.setFileTimes(file, early, early));
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, -2);
  EXPECT_EQ(status.st_mtim.tv_nsec, 500'000'000);
}

TEST_F(AttributesTest, CreationTimeCannotBeSetHere) {
  auto file = dir.write("c.txt", "x");
  auto result = platform.setCreationTime(file, core::now());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "set creation time " + file.string() + ": operation not supported");
}

TEST(DesktopOpen, MissingFilesFailWithTheSystemsMessage) {
  TempDir dir;
  auto missing = (dir / "gone.pdf").string();
  EXPECT_EQ(systemPlatform().openWithDefault(missing).error().message,
            "open " + missing + ": no such file or directory");
  EXPECT_EQ(systemPlatform().revealInFolder(missing).error().message,
            "show " + missing + ": no such file or directory");
  EXPECT_EQ(systemPlatform().openURL("no scheme here").error().message, "not a web address: no scheme here");
}

}  // namespace
}  // namespace corvalith::platform
