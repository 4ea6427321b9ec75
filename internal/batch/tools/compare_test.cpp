/*
 * Tests for the folder and file comparisons, each run in a fresh temporary directory through
 * scratchContext(). The folder tests build left and right trees with dir.write, then check which
 * of the four lists each relative path lands in and in what order. They also cover missing roots,
 * file roots, pipes, symbolic and hard links, many equal-sized pairs, and one-byte differences in
 * large files. The file tests check sizes, MD5 hashes, text extraction up to kCompareTextLimit,
 * whole-second modification times, JSON key order and the error messages.
 */
#include "internal/batch/tools/compare.h"
#include "internal/bridge/decode.h"

#include <filesystem>
#include <optional>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/batch/test_controller.h"
#include "internal/core/time.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using List = std::vector<std::string>;

// Turns '/' into the platform separator so expected relative paths match those indexFolder
// reports; on POSIX the path comes back unchanged.
std::string sep(std::string path) {
  for (char& c : path) {
    if (c == '/') c = static_cast<char>(fs::path::preferred_separator);
  }
  return path;
}

// Each case lists left and right files as relative path and content; the expected lists are given
// in the order compareFolders returns them.
TEST(CompareFolders, SortsPathsIntoTheFourLists) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> left, right;  // relative path, content
    List leftOnly, rightOnly, changed, same;
  };
  const std::vector<Case> cases = {
      {"identical trees",
       {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}},
       {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}},
       {},
       {},
       {},
       {"a.txt", sep("sub/b.txt")}},
      {"size changed, same size other content, one side only",
       {{"grown.txt", "abc"}, {"edited.txt", "abc"}, {"old.txt", "x"}, {"same.txt", "s"}},
       {{"grown.txt", "abcd"}, {"edited.txt", "abd"}, {"new.txt", "y"}, {"same.txt", "s"}},
       {"old.txt"},
       {"new.txt"},
       {"edited.txt", "grown.txt"},
       {"same.txt"}},
      {"names differing in letter case are different paths",
       {{"A.txt", "x"}},
       {{"a.txt", "x"}},
       {"A.txt"},
       {"a.txt"},
       {},
       {}},
      {"byte-wise order, empty files compare equal",
       {{"b", ""}, {"B", ""}, {"a/z", "1"}, {"a.txt", "2"}},
       {{"b", ""}, {"B", ""}, {"a/z", "1"}, {"a.txt", "2"}},
       {},
       {},
       {},
       {"B", sep("a/z"), "a.txt", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh TempDir per case keeps one case's files out of the next case's trees.
    TempDir dir;
    for (const auto& [path, content] : c.left) dir.write("left/" + path, content);
    for (const auto& [path, content] : c.right) dir.write("right/" + path, content);
    auto result = compareFolders(scratchContext(), (dir / "left").string(), (dir / "right").string());
    ASSERT_TRUE(result) << result.error().message;
    // Only the expected same list is sorted here. For the last case, sorting "B", "a/z", "a.txt",
    // "b" gives "B", "a.txt", "a/z", "b", because 'B' (0x42) is below 'a' (0x61) and '.' (0x2E) is
    // below '/' (0x2F).
    List byteOrder = c.same;
    std::sort(byteOrder.begin(), byteOrder.end());
    EXPECT_EQ(result->left_only, c.leftOnly);
    EXPECT_EQ(result->right_only, c.rightOnly);
    EXPECT_EQ(result->changed, c.changed);
    EXPECT_EQ(result->same, byteOrder);
    // The root is reported as the folder text that was passed in.
    EXPECT_EQ(result->root_left, (dir / "left").string());
  }
}

// Roots that are missing or are files, plus pipes, links and empty folders inside the trees, all
// yield results rather than errors.
TEST(CompareFolders, RootsThatAreMissingFilesOrOddEntries) {
  TempDir dir;
  dir.write("right/x.txt", "x");
  dir.write("right/deep/er/y.txt", "y");
  fs::create_directories(dir / "right/empty/sub");
  fs::create_directories(dir / "left/empty");

  // A missing left root indexes as empty, so every right file is right_only; "deep/er/y.txt" comes
  // before "x.txt" since 'd' is below 'x'.
  auto missingLeft = compareFolders(scratchContext(), (dir / "nowhere").string(), (dir / "right").string());
  ASSERT_TRUE(missingLeft);
  EXPECT_EQ(missingLeft->right_only, (List{sep("deep/er/y.txt"), "x.txt"}));
  EXPECT_TRUE(missingLeft->left_only.empty());

  // Empty folders appear in no list.
  auto emptyLeft = compareFolders(scratchContext(), (dir / "left").string(), (dir / "right").string());
  ASSERT_TRUE(emptyLeft);
  EXPECT_EQ(emptyLeft->right_only, (List{sep("deep/er/y.txt"), "x.txt"}));

  // Two files passed as folders are one entry each, named ".".
  auto one = dir.write("one.txt", "same");
  // "same" and "diff" are both four bytes, so size alone cannot tell them apart and their content
  // must be read.
  auto two = dir.write("two.txt", "same");
  auto other = dir.write("other.txt", "diff");
  auto files = compareFolders(scratchContext(), one.string(), two.string());
  ASSERT_TRUE(files);
  EXPECT_EQ(files->same, List{"."});
  // A file root is the single entry ".", which lands in changed when the contents differ.
  EXPECT_EQ(compareFolders(scratchContext(), one.string(), other.string())->changed, List{"."});

  // Pipes are never opened (reading one would wait for a writer); links stand for their
  // files, and links to folders or to nothing are left out.
  ASSERT_EQ(::mkfifo((dir / "left/pipe").c_str(), 0644), 0);
  // Both sides get a pipe of the same name, so the pair has to be classified without reading
  // either.
  ASSERT_EQ(::mkfifo((dir / "right/pipe").c_str(), 0644), 0);
  fs::create_symlink(dir / "right/x.txt", dir / "left/x.txt");
  fs::create_symlink(dir / "right/deep", dir / "left/deep");
  fs::create_symlink(dir / "gone", dir / "left/dangling");
  // Left now holds a link to right/x.txt, a link to right/deep and a dangling link beside the
  // pipe.
  auto odd = compareFolders(scratchContext(), (dir / "left").string(), (dir / "right").string());
  ASSERT_TRUE(odd);
  // The pipe pair goes to changed, not same, since its content is never compared.
  EXPECT_EQ(odd->changed, List{"pipe"});
  // The left x.txt is a link to the right one, so both sides share device and inode.
  EXPECT_EQ(odd->same, List{"x.txt"});
  // The link to the deep folder is not followed, so deep/er/y.txt stays right_only, and the
  // dangling link appears nowhere.
  EXPECT_EQ(odd->right_only, List{sep("deep/er/y.txt")});
  EXPECT_TRUE(odd->left_only.empty());

  // An empty folder text fails before anything is walked.
  auto empty = compareFolders(scratchContext(), "", (dir / "right").string());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "choose both folders to compare");
}

// 300 equal-sized pairs are enough to spread the reading over several threads, yet the lists must
// come back in path order.
TEST(CompareFolders, ManyEqualSizedPairsHashedOnSeveralThreads) {
  TempDir dir;
  List same, changed;
  for (int i = 0; i < 300; ++i) {
    // Numbering from 1000 keeps every name four digits long, so insertion order equals byte order
    // and the expected vectors need no sort.
    std::string name = "f" + std::to_string(1000 + i);
    std::string content(1000 + i % 7, static_cast<char>('a' + i % 26));
    dir.write("left/" + name, content);
    // Every tenth pair, i = 0, 10, ..., 290, has its last byte set to '#', which never occurs in
    // the letter content: 30 changed, 270 same.
    if (i % 10 == 0) {
      content.back() = '#';
      changed.push_back(name);
    } else {
      same.push_back(name);
    }
    dir.write("right/" + name, content);
  }
  auto result = compareFolders(scratchContext(), (dir / "left").string(), (dir / "right").string());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->same, same);
  EXPECT_EQ(result->changed, changed);
}

// Files are read side by side in blocks that grow as they go; a difference in any block,
// the first byte or the last included, must be seen, and equal files of any length found
// equal.
TEST(CompareFolders, DifferencesAtBlockEdgesOfLargeFiles) {
  // Sizes sit on and one byte past 256 KiB and 1280 KiB, and around 6 MiB. changedAt is the byte
  // flipped on the right side, or none for an equal pair.
  constexpr size_t KiB = 1024;
  struct Case {
    size_t size;
    std::optional<size_t> changedAt;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt},
      {1, 0},
      {256 * KiB - 1, std::nullopt},
      {256 * KiB, 256 * KiB - 1},
      {256 * KiB + 1, 256 * KiB},
      {1280 * KiB, std::nullopt},
      {1280 * KiB, 1280 * KiB - 1},
      {1280 * KiB + 7, 1280 * KiB},
      {6 * KiB * KiB, std::nullopt},
      {6 * KiB * KiB, 5 * KiB * KiB + 12345},
      {6 * KiB * KiB + 3, 0},
  };
  TempDir dir;
  List same, changed;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Names f10 to f20 are two digits, so push order is byte order; f18 and f19 are the 6 MiB
    // equal and differing cases used below.
    std::string name = "f" + std::to_string(10 + i);
    std::string content(cases[i].size, '\0');
    // The bytes vary with position, so a byte compared against the wrong offset would rarely
    // match.
    for (size_t at = 0; at < content.size(); ++at) content[at] = static_cast<char>(at * 31 + at / 4099);
    dir.write("left/" + name, content);
    // XOR with 0x40 always changes the byte and keeps the size, so only reading the content can
    // find the difference.
    if (cases[i].changedAt) content[*cases[i].changedAt] ^= 0x40;
    dir.write("right/" + name, content);
    (cases[i].changedAt ? changed : same).push_back(name);
  }
  // A hard link seen from both sides is the same file.
  fs::create_hard_link(dir / "left/f10", dir / "right/linked");
  // Both "linked" entries are hard links to the empty f10, one file seen from both sides; "linked"
  // sorts after every f name.
  fs::create_hard_link(dir / "left/f10", dir / "left/linked");
  same.push_back("linked");
  auto result = compareFolders(scratchContext(), (dir / "left").string(), (dir / "right").string());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->same, same);
  EXPECT_EQ(result->changed, changed);

  // sameContent is also called directly: f18 must be equal across all blocks, f19 differs at 5 MiB
  // + 12345.
  auto equal = sameContent(dir / "left/f18", dir / "right/f18");
  ASSERT_TRUE(equal);
  EXPECT_TRUE(*equal);
  auto different = sameContent(dir / "left/f19", dir / "right/f19");
  ASSERT_TRUE(different);
  EXPECT_FALSE(*different);
  // A missing file is an error whose message names the path, not a false result.
  auto missing = sameContent(dir / "left/f19", dir / "right/none");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message, ::testing::HasSubstr("none"));
}

// Empty lists serialize as null and decode back as empty vectors.
TEST(CompareResultJson, EmptyListsAreNull) {
  CompareResult result;
  result.same = {"a"};
  result.root_left = "L";
  result.root_right = "R";
  EXPECT_EQ(bridge::toJson(result).dump(),
            R"({"left_only":null,"right_only":null,"changed":null,"same":["a"],"root_left":"L","root_right":"R"})");
  CompareResult back;
  ASSERT_TRUE(bridge::decode(bridge::toJson(result), back));
  EXPECT_EQ(back.same, result.same);
  EXPECT_TRUE(back.left_only.empty());
  EXPECT_EQ(back.root_right, "R");
}

// Each case reuses left.txt and right.txt, overwriting the previous case's contents.
TEST(CompareFiles, SizesHashesAndTexts) {
  TempDir dir;
  const uint64_t limit = kCompareTextLimit;
  struct Case {
    std::string name;
    std::string left, right;
    bool sameSize, sameHash, textAvail;
  };
  // At exactly the limit both texts are kept; one side at limit + 1 drops the text of both sides.
  const std::vector<Case> cases = {
      {"equal files", "hello\n", "hello\n", true, true, true},
      {"different sizes", "hello\n", "hello!\n", false, false, true},
      {"same size, other content", "hello\n", "hellO\n", true, false, true},
      {"both at the text limit", std::string(limit, 'a'), std::string(limit, 'b'), true, false, true},
      {"one byte over the limit", std::string(limit, 'a'), std::string(limit + 1, 'a'), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto left = dir.write("left.txt", c.left);
    auto right = dir.write("right.txt", c.right);
    auto result = compareFiles(scratchContext(), left.string(), right.string());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->left, left.string());
    EXPECT_EQ(result->size_left, static_cast<int64_t>(c.left.size()));
    EXPECT_EQ(result->size_right, static_cast<int64_t>(c.right.size()));
    EXPECT_EQ(result->same_size, c.sameSize);
    EXPECT_EQ(result->same_hash, c.sameHash);
    // Hashes are 32 characters of MD5 hex only when sizes match. For "different sizes" both stay
    // empty and so compare equal, which sameHash || !sameSize = true expects.
    EXPECT_EQ(result->hash_left.size(), c.sameSize ? 32u : 0u);
    EXPECT_EQ(result->hash_right.size(), c.sameSize ? 32u : 0u);
    EXPECT_EQ(result->hash_left == result->hash_right, c.sameHash || !c.sameSize);
    EXPECT_EQ(result->text_avail, c.textAvail);
    if (c.textAvail) {
      // Line breaks stay: the view compares the texts line by line.
      EXPECT_EQ(result->text_left, c.left);
      EXPECT_EQ(result->text_right, c.right);
    } else {
      EXPECT_TRUE(result->text_left.empty());
      EXPECT_TRUE(result->text_right.empty());
    }
  }
}

TEST(CompareFiles, ModificationTimesInWholeSeconds) {
  TempDir dir;
  auto left = dir.write("a.txt", "a");
  auto right = dir.write("b.txt", "b");
  // The nanoseconds give a fractional time; the report must drop them, keeping 10:20:30 and a Z or
  // numeric offset.
  auto when = core::localTime(2024, 5, 1, 10, 20, 30, 123456789);
  ASSERT_TRUE(when);
  fs::last_write_time(left, core::toFileTime(*when));
  auto result = compareFiles(scratchContext(), left.string(), right.string());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->modified_left, core::formatRFC3339Seconds(*when));
  EXPECT_TRUE(std::regex_match(result->modified_left, std::regex(R"(2024-05-01T10:20:30(Z|[+-]\d\d:\d\d))")))
      << result->modified_left;
  // The right file keeps the time it was written, so only its format is checked.
  EXPECT_TRUE(
      std::regex_match(result->modified_right, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")));
  core::Json json = bridge::toJson(*result);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // Keys come out in the order fieldsOf(FileCompare) declares them.
  EXPECT_EQ(keys, (List{"left", "right", "same_size", "same_hash", "hash_left", "hash_right", "size_left", "size_right",
                        "modified_left", "modified_right", "text_left", "text_right", "text_avail"}));
  FileCompare back;
  ASSERT_TRUE(bridge::decode(json, back));
  EXPECT_EQ(back.modified_left, result->modified_left);
  EXPECT_EQ(back.size_right, 1);
}

// The empty-path check precedes any file access. A missing file on either side yields "cannot read
// <path>: stat <path>: no such file or directory".
TEST(CompareFiles, Errors) {
  TempDir dir;
  auto present = dir.write("a.txt", "a").string();
  auto missing = (dir / "missing.txt").string();
  struct Case {
    std::string left, right, message;
  };
  const std::vector<Case> cases = {
      {"", present, "choose two files to compare"},
      {present, "", "choose two files to compare"},
      {missing, present, "cannot read " + missing + ": stat " + missing + ": no such file or directory"},
      {present, missing, "cannot read " + missing + ": stat " + missing + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    auto result = compareFiles(scratchContext(), c.left, c.right);
    ASSERT_FALSE(result) << c.left << " / " << c.right;
    EXPECT_EQ(result.error().message, c.message);
  }
}

}  // namespace
}  // namespace corvalith::batch
