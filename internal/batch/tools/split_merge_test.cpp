/*
 * Tests splitFile, mergeFiles, partName and quotedText against real files in temporary folders.
 * bytes makes test content, and FileSizeLimit makes writes past a set size fail, which is how the
 * tests reach the write-failure paths that stage and then abandon a pending file. Each test checks
 * the report, the bytes written, and the folder listing, so that no temporary or partial file is
 * left behind.
 */
#include "internal/batch/tools/split_merge.h"
#include "internal/bridge/decode.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

#include "internal/batch/test_controller.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// The value mixes a step of 7 with i / 251, so equal stretches are rare and a part copied to the
// wrong offset changes the joined bytes.
std::string bytes(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 7 + i / 251);
  return out;
}

// Writes past `limit` bytes of one file fail (file too large) while it lives: the way to
// make a disk "full" for one test.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored first, because otherwise a write past the limit would kill the test process
  // instead of failing with "file too large". Only the soft limit is lowered.
  explicit FileSizeLimit(rlim_t limit) {
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit lower = old_;
    lower.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  // Restores the limit and then the handler, so later tests write normally again.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  struct rlimit old_;
  void (*oldHandler_)(int);
};

TEST(PartName, NumberHasAtLeastThreeDigits) {
  struct Case {
    std::string name;
    int64_t number;
    std::string expected;
  };
  // The number goes between the last stem and extension split: a.tar.gz gives a.tar.part012.gz,
  // and a name starting with a dot keeps it all as the extension, giving .part003.env.
  const Case cases[] = {
      {"report.pdf", 1, "report.part001.pdf"},     {"report.pdf", 2, "report.part002.pdf"},
      {"report.pdf", 1000, "report.part1000.pdf"}, {"data", 1, "data.part001"},
      {"a.tar.gz", 12, "a.tar.part012.gz"},        {".env", 3, ".part003.env"},
  };
  for (const auto& test : cases) EXPECT_EQ(partName(test.name, test.number), test.expected) << test.name;
}

TEST(QuotedText, EscapesLikeAProgrammer) {
  EXPECT_EQ(quotedText("Size"), "\"Size\"");
  EXPECT_EQ(quotedText("a\"b\\c\n\t"), R"("a\"b\\c\n\t")");
  EXPECT_EQ(quotedText("\x01\x7f\xff"
                       "é\u00a0"),
            R"("\x01\x7f\xffé\u00a0")");
}

TEST(Split, ErrorsInOrder) {
  TempDir work;
  auto file = work.write("f.bin", bytes(4000)).string();
  struct Case {
    SplitParams params;
    std::string expected;
  };
  // The rows follow the order of the checks: a missing path wins over everything, then the open,
  // then the size or count of the mode named, and last the mode itself. Size checks apply to an
  // empty mode too, and a tab inside an unknown mode is shown escaped.
  const Case cases[] = {
      {{"", "Size", 1, 0, ""}, "no file selected"},
      {{file + "x", "Size", 1, 0, ""}, "cannot read " + file + "x: no such file or directory"},
      {{file, "", 1023, 5, ""}, "part size must be at least 1 KB"},
      {{file, "size", 0, 5, ""}, "part size must be at least 1 KB"},
      {{file, "count", 1024, 1, ""}, "part count must be at least 2"},
      {{file, "Size", 1024, 2, ""}, "unknown split mode \"Size\""},
      {{file, "by\tsize", 1024, 2, ""}, "unknown split mode \"by\\tsize\""},
      {{work.path().string(), "size", 1024, 2, ""}, "cannot read " + work.path().string() + ": not a regular file"},
  };
  for (const auto& test : cases) {
    auto result = splitFile(scratchContext(), test.params);
    ASSERT_FALSE(result) << test.expected;
    EXPECT_EQ(result.error().message, test.expected);
  }
  // Only the source remains in the folder, so no failing check created a part.
  EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), {}), 1) << "no part was written";
}

TEST(Split, PartSizesAndNames) {
  struct Case {
    size_t size;
    std::string mode;
    int64_t partSize, count;
    std::vector<size_t> parts;
  };
  // Each row gives the source size, the mode, the part size and count, and the expected size of
  // each part. The last row's parts are each larger than one step: (3 << 20) + 5 bytes in 2 parts
  // gives (3 << 19) + 2 and (3 << 19) + 3.
  const Case cases[] = {
      {10, "count", 0, 3, {3, 3, 4}},
      {2, "count", 0, 5, {1, 1}},
      {2500, "size", 1024, 0, {1024, 1024, 452}},
      {2500, "", 1024, 0, {1024, 1024, 452}},
      {2048, "size", 1024, 0, {1024, 1024}},
      {0, "size", 1024, 0, {}},
      {(3 << 20) + 5, "count", 0, 2, {(3 << 19) + 2, (3 << 19) + 3}},  // parts larger than the buffer
  };
  for (const auto& test : cases) {
    TempDir work;
    std::string content = bytes(test.size);
    auto source = work.write("in/data.bin", content);
    auto out = work / "parts" / "deep";
    auto report = splitFile(scratchContext(), {source.string(), test.mode, test.partSize, test.count, out.string()});
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->tool, "split");
    EXPECT_EQ(report->extra, std::to_string(test.parts.size()) + " parts written to " + out.string());
    ASSERT_EQ(report->done.size(), test.parts.size()) << test.size;
    std::string joined;
    for (size_t i = 0; i < test.parts.size(); ++i) {
      fs::path part = out / partName("data.bin", static_cast<int64_t>(i + 1));
      EXPECT_EQ(report->done[i].path, source.string());
      EXPECT_EQ(report->done[i].to, part.string());
      EXPECT_EQ(fs::file_size(part), test.parts[i]);
      joined += readFile(part);
    }
    // Joined in order, the parts must give back the source exactly.
    EXPECT_EQ(joined, content);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), {}), static_cast<long>(test.parts.size()))
        << "no temporary file is left";
  }
}

TEST(Split, BesideTheSourceReplacingEarlierParts) {
  TempDir work;
  auto source = work.write("log.txt", bytes(3000));
  work.write("log.part001.txt", "old part");
  // With no out_dir the parts go beside the source, and the existing part 1 is replaced by the new
  // one.
  auto report = splitFile(scratchContext(), {source.string(), "size", 2048, 0, ""});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->extra, "2 parts written to " + work.path().string());
  EXPECT_EQ(readFile(work / "log.part001.txt"), bytes(2048));
  EXPECT_EQ(readFile(work / "log.part002.txt"), bytes(3000).substr(2048));
}

TEST(Split, APartThatCannotBeMadeStopsAndKeepsWhatWasThere) {
  TempDir work;
  auto source = work.write("a.bin", bytes(3000));
  work.write("a.part001.bin", "earlier");
  // A folder where part 2 belongs makes its pending file fail to start. Part 1 stays committed,
  // part 3 is never made, and extra stays empty because the split returns before setting it.
  fs::create_directories(work / "a.part002.bin");  // a folder where part 2 belongs
  auto report = splitFile(scratchContext(), {source.string(), "size", 1024, 0, ""});
  ASSERT_TRUE(report);
  ASSERT_EQ(report->done.size(), 1u);
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].path, source.string());
  EXPECT_EQ(report->failed[0].error, "write " + (work / "a.part002.bin").string() + ": not a regular file");
  EXPECT_TRUE(report->extra.empty());
  EXPECT_EQ(readFile(work / "a.part001.bin"), bytes(1024));
  EXPECT_FALSE(fs::exists(work / "a.part003.bin"));
}

TEST(Split, AFailedWriteKeepsTheEarlierPartAndLeavesNoTemporaryFile) {
  TempDir work;
  auto source = work.write("a.bin", bytes(3 << 20));
  work.write("a.part002.bin", "earlier");
  core::Result<core::Report> report;
  {
    // The limit lets the first 1.5 MiB part write its first 1 MiB step but not finish, so the
    // first part fails as a write and is reported against its own path.
    FileSizeLimit limit((1 << 20) + 10);
    report = splitFile(scratchContext(), {source.string(), "size", (3 << 19), 0, ""});  // 1.5 MiB parts
  }
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->done.empty());
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].path, (work / "a.part001.bin").string());
  EXPECT_EQ(report->failed[0].error, "write " + (work / "a.part001.bin").string() + ": file too large");
  EXPECT_TRUE(report->extra.empty());
  // The split stops at part 1, so the earlier part 2 is never reached and keeps its bytes.
  EXPECT_EQ(readFile(work / "a.part002.bin"), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), {}), 2) << "only the source and the earlier part";
}

// a ends without a line feed and b ends with one, so text mode's added line feeds show up in the
// merged bytes.
struct MergeTest : ::testing::Test {
  TempDir work;
  fs::path a = work.write("in/a.txt", "first");
  fs::path b = work.write("in/b.txt", "second\n");
};

TEST_F(MergeTest, ErrorsInOrderWriteNothing) {
  std::string in = (work / "in").string();
  struct Case {
    MergeParams params;
    std::string expected;
  };
  // B.TXT resolves beside the first input and matches b.txt once lower-cased; the dotted path
  // normalizes to a.txt. A trailing slash and the relative name sub both point at folders, so
  // creating the output fails. The sub folder is made below before any call runs.
  const Case cases[] = {
      {{{a.string()}, "", true}, "select at least two files to merge"},
      {{{a.string(), b.string()}, "", true}, "choose an output file"},
      {{{a.string(), b.string()}, "B.TXT", true}, "the output file must differ from the input files (b.txt)"},
      {{{a.string(), b.string()}, in + "/../in/./A.txt", true},
       "the output file must differ from the input files (a.txt)"},
      {{{a.string(), b.string()}, in + "/", true}, "cannot create " + in + "/: not a regular file"},
      {{{a.string(), b.string()}, "sub", true}, "cannot create sub: not a regular file"},
  };
  fs::create_directories(work / "in/sub");
  for (const auto& test : cases) {
    auto result = mergeFiles(scratchContext(), test.params);
    ASSERT_FALSE(result) << test.expected;
    EXPECT_EQ(result.error().message, test.expected);
  }
  EXPECT_EQ(readFile(a), "first");
  EXPECT_EQ(readFile(b), "second\n");
  // in still holds exactly a.txt, b.txt and sub, so no case left an output or a temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(work / "in"), {}), 3);
}

TEST_F(MergeTest, NeverOverAnInputThroughALink) {
  fs::create_symlink(b, work / "link.txt");
  fs::create_hard_link(a, work / "hard.txt");
  fs::create_directory_symlink(work / "in", work / "alias");
  // link.txt and hard.txt are caught by the device and inode check. alias/../in/b.txt normalizes
  // lexically to in/b.txt, and alias/a.txt is caught only through stat.
  for (auto out : {work / "link.txt", work / "hard.txt", work / "alias/../in/b.txt", work / "alias/a.txt"}) {
    auto result = mergeFiles(scratchContext(), {{a.string(), b.string()}, out.string(), true});
    ASSERT_FALSE(result) << out;
    EXPECT_TRUE(result.error().message.starts_with("the output file must differ from the input files (")) << out;
  }
  EXPECT_EQ(readFile(a), "first");
  EXPECT_EQ(readFile(b), "second\n");
}

TEST_F(MergeTest, RelativeOutputBesideTheFirstInputWithLineFeeds) {
  work.write("in/merged.txt", "an older merge that is replaced");
  // a appears twice, so an input may repeat. With text on, each input gets a line feed, giving
  // first\n, second\n\n and first\n. The older merged.txt is replaced.
  auto report = mergeFiles(scratchContext(), {{a.string(), b.string(), a.string()}, "merged.txt", true});
  ASSERT_TRUE(report) << report.error().message;
  auto out = (work / "in/merged.txt").string();
  EXPECT_EQ(readFile(out), "first\nsecond\n\nfirst\n");
  EXPECT_EQ(report->extra, out);
  ASSERT_EQ(report->done.size(), 3u);
  // A done entry serialises to just its path and to.
  EXPECT_EQ(bridge::toJson(report->done[1]).dump(), core::Json({{"path", b.string()}, {"to", out}}).dump());

  // Without text the inputs are joined directly, and ../ goes up from the first input's folder.
  auto up = mergeFiles(scratchContext(), {{a.string(), b.string()}, "../up.txt", false});
  ASSERT_TRUE(up);
  EXPECT_EQ(up->extra, (work / "up.txt").string());
  EXPECT_EQ(readFile(work / "up.txt"), "firstsecond\n");

  // An absolute output in folders that do not exist yet gets them created, and the inputs go in
  // the order given.
  auto binary =
      mergeFiles(scratchContext(), {{b.string(), a.string()}, (work / "new/deeper/joined.bin").string(), false});
  ASSERT_TRUE(binary);
  EXPECT_EQ(readFile(work / "new/deeper/joined.bin"), "second\nfirst");
}

TEST_F(MergeTest, UnreadableInputsFailAndTheRestIsMerged) {
  auto missing = (work / "in/missing.txt").string();
  // The missing file and the folder both fail when opened, so their messages come from the opening
  // step. Their partial failure does not stop the merge of a and b.
  auto report =
      mergeFiles(scratchContext(), {{a.string(), missing, (work / "in").string(), b.string()}, "out.txt", true});
  ASSERT_TRUE(report);
  EXPECT_EQ(readFile(work / "in/out.txt"), "first\nsecond\n\n");
  ASSERT_EQ(report->failed.size(), 2u);
  EXPECT_EQ(report->failed[0].error, "open " + missing + ": no such file or directory");
  EXPECT_EQ(report->failed[1].error, "read " + (work / "in").string() + ": not a regular file");
  EXPECT_EQ(report->done.size(), 2u);
}

TEST_F(MergeTest, AFailedWriteFailsTheCallAndKeepsTheEarlierOutput) {
  auto c = work.write("in/c.bin", bytes(2 << 20));
  auto out = work.write("in/out.bin", "an earlier merge");
  core::Result<core::Report> report;
  {
    // Two 2 MiB inputs go past the 3 MiB limit during the second input, so the call fails and the
    // committed earlier out.bin keeps its text.
    FileSizeLimit limit(3 << 20);
    report = mergeFiles(scratchContext(), {{c.string(), c.string()}, "out.bin", false});
  }
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message, "cannot write " + out.string() + ": file too large");
  EXPECT_EQ(readFile(out), "an earlier merge");
  // a, b, c.bin and out.bin are all that remain: the abandoned output left no staged file.
  EXPECT_EQ(std::distance(fs::directory_iterator(work / "in"), {}), 4) << "no temporary file is left";
}

TEST_F(MergeTest, FilesThatHideTheirSizeAreReadToTheEnd) {
  // /proc/version states a size of 0, so its bytes arrive only because the copier reads after the
  // kernel reports an end.
  auto report = mergeFiles(scratchContext(), {{"/proc/version", a.string()}, (work / "in/out.txt").string(), false});
  ASSERT_TRUE(report);
  EXPECT_EQ(readFile(work / "in/out.txt"), readFile("/proc/version") + "first");
}

TEST_F(MergeTest, BigInputsStreamThrough) {
  // More than five 1 MiB steps per input, with 17 bytes over, so the last step is short and one
  // copier streams both copies in turn.
  std::string big = bytes((5 << 20) + 17);
  auto c = work.write("in/c.bin", big);
  auto report = mergeFiles(scratchContext(), {{c.string(), c.string()}, "twice.bin", false});
  ASSERT_TRUE(report);
  EXPECT_EQ(readFile(work / "in/twice.bin"), big + big);
}

}  // namespace
}  // namespace corvalith::batch
