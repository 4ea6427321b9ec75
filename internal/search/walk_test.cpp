/*
 * Checks the folder-walk helpers against fixed cases and real temporary trees: separator counts of
 * relative paths, type-group filters, the depth taken from search parameters, and walkFolder's
 * order, depth limits, links, unreadable folders and cancellation. The WalkTest fixture writes
 * files under a fresh temporary folder and records each offered path relative to it, so the
 * expected lists are plain relative names.
 */
#include "internal/search/walk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "internal/search/controller.h"
#include "tests/support/temp_dir.h"

namespace corvalith::search {
namespace {

namespace fs = std::filesystem;

// Outside the folder the relative path climbs with "..": "/data" to "/other/x" gives "../other/x",
// two separators; a relative path against an absolute folder has no relative form and counts 0.
TEST(FolderDepth, CountsSeparatorsOfTheRelativePath) {
  struct Case {
    const char* folder;
    const char* path;
    int want;
  } cases[] = {
      {"/data", "/data", 0},    {"/data", "/data/a", 0}, {"/data", "/data/a/b", 1},        {"/data/", "/data/a/b/c", 2},
      {"/data", "/other/x", 2}, {"data", "data/a/b", 1}, {"/data", "/data/./a/../a/b", 1}, {"/data", "relative", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(folderDepth(c.folder, c.path), c.want) << c.folder << " " << c.path;
}

TEST(TypeFilter, Groups) {
  struct Case {
    std::vector<std::string> groups;
    const char* name;
    bool kept;
  } cases[] = {
      {{}, "anything.bin", true},       {{}, "no-extension", true},          {{"PDF"}, "report.Pdf", true},
      {{"pdf"}, "report.docx", false},  {{"word", "excel"}, "a.XLS", true},  {{"text"}, "notes.rtf", true},
      {{"text"}, "script.py", false},   {{"powerpoint"}, "deck.pptx", true}, {{"unknown"}, "a.pdf", false},
      {{"pdf"}, "no-extension", false}, {{"pdf"}, "archive.tar.pdf", true},
  };
  for (const auto& c : cases) EXPECT_EQ(typeFilter(c.groups)(c.name), c.kept) << c.name;
}

TEST(EffectiveDepth, Rules) {
  auto depth = [](bool recursive, int64_t maxDepth) {
    Params params;
    params.recursive = recursive;
    params.maxDepth = maxDepth;
    return effectiveDepth(params);
  };
  // Without recursion the depth is 1 whatever maxDepth says; with recursion 0 becomes 64 and any
  // other value, negative ones too, passes through.
  EXPECT_EQ(depth(false, 7), 1);
  EXPECT_EQ(depth(false, 0), 1);
  EXPECT_EQ(depth(true, 0), 64);
  EXPECT_EQ(depth(true, 3), 3);
  EXPECT_EQ(depth(true, -1), -1);
}

class WalkTest : public ::testing::Test {
 protected:
  // Never cancels, and records paths relative to the temporary folder even when another root is
  // walked.
  std::vector<std::string> walk(int64_t maxDepth, const fs::path& folder = {}) {
    std::vector<std::string> offered;
    fs::path root = folder.empty() ? dir.path() : folder;
    walkFolder(
        root, maxDepth, [] { return false; },
        [&](const fs::path& path) { offered.push_back(path.lexically_relative(dir.path()).string()); });
    return offered;
  }
  testing::TempDir dir;
};

TEST_F(WalkTest, LexicalDepthFirstOrder) {
  for (const char* name : {"b.txt", "a/z.txt", "a/b/c.txt", "B.txt", "a.txt", "a0.txt"}) dir.write(name, "x");
  fs::create_directory(dir / "empty");
  // Byte order puts "B.txt" first and the folder "a" before "a.txt"; inside "a" the subfolder "b"
  // comes before "z.txt", and the empty folder offers nothing.
  EXPECT_EQ(walk(64), (std::vector<std::string>{"B.txt", "a/b/c.txt", "a/z.txt", "a.txt", "a0.txt", "b.txt"}));
}

TEST_F(WalkTest, DepthRules) {
  // Files at nesting levels 0 (the folder itself) to 5.
  std::string folder;
  dir.write("f0.txt", "x");
  for (int level = 1; level <= 5; ++level) {
    folder += "d" + std::to_string(level) + "/";
    dir.write(folder + "f" + std::to_string(level) + ".txt", "x");
  }
  auto levels = [&](int64_t maxDepth) { return walk(maxDepth).size(); };
  EXPECT_EQ(levels(1), 1u);  // only the folder's own files
  // Folder d1 is at depth 0, d2 at 1, d3 at 2; with maxDepth 2, d4 at depth 3 is not entered,
  // leaving f0 to f3.
  EXPECT_EQ(levels(2), 4u);  // down to level 3
  EXPECT_EQ(levels(3), 5u);  // down to level 4
  EXPECT_EQ(levels(64), 6u);
  EXPECT_EQ(levels(0), 2u);   // the folder and its direct subfolders
  EXPECT_EQ(levels(-1), 0u);  // not even the folder itself
}

TEST_F(WalkTest, MissingFolderAndFileAsFolder) {
  EXPECT_TRUE(walk(64, dir / "missing").empty());
  fs::path file = dir.write("only.txt", "x");
  EXPECT_EQ(walk(64, file), std::vector<std::string>{"only.txt"});
  // A file given as the folder is offered for every maxDepth but 1.
  EXPECT_TRUE(walk(1, file).empty());
}

TEST_F(WalkTest, LinksAreEntriesNotFollowed) {
  dir.write("real/inside.txt", "x");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // The link is offered as an entry of its own; its target's file is reached only through "real".
  EXPECT_EQ(walk(64), (std::vector<std::string>{"link", "real/inside.txt"}));
}

TEST_F(WalkTest, UnreadableFolderIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  dir.write("locked/secret.txt", "x");
  dir.write("open.txt", "x");
  fs::permissions(dir / "locked", fs::perms::none);
  EXPECT_EQ(walk(64), std::vector<std::string>{"open.txt"});
  // Gives the owner back all permissions so the temporary folder can be cleaned up.
  fs::permissions(dir / "locked", fs::perms::owner_all);
}

TEST_F(WalkTest, CancellationStopsTheWalk) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) dir.write(name, "x");
  int asked = 0;
  std::vector<std::string> offered;
  bool complete = walkFolder(
      dir.path(), 64, [&] { return ++asked > 2; },
      [&](const fs::path& path) { offered.push_back(path.filename().string()); });
  EXPECT_FALSE(complete);
  // The first ask comes before the root is read and one more before each entry: the second lets
  // a.txt through, the third stops before b.txt.
  EXPECT_EQ(offered, std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace corvalith::search
