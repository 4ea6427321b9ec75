/*
 * Checks the file list export against exact output bytes, default output names, the returned
 * report and its error messages. The fixture lists the temp folder work and pins each file's
 * modification time with setModified, so the dates are known. The layout cases write their output
 * under elsewhere, which keeps the output file out of the listing.
 */
#include "internal/batch/tools/file_list.h"
#include "internal/bridge/decode.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

#include "internal/batch/test_controller.h"
#include "internal/core/time.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// The time count is divided down to whole seconds for both access and modification time. The 42
// seconds must vanish from the expected text, since the listing shows minutes only.
void setModified(const fs::path& path, int year, int month, int day, int hour, int minute) {
  auto nanos = core::localTime(year, month, day, hour, minute, 42)->time_since_epoch().count();
  struct timespec times[2] = {{nanos / 1'000'000'000, 0}, {nanos / 1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct FileListTest : ::testing::Test {
  TempDir work, elsewhere;
  std::string dir = work.path().string();

  // The listed folder holds "a,b.txt" (5 bytes), "q\"x.txt" (0 bytes) and "sub/long.bin".
  void fill() {
    // The comma and quote in the names exercise CSV quoting. The file under sub appears only in
    // recursive lists, and its 89012 bytes use five of the fourteen size columns.
    setModified(work.write("a,b.txt", "hello"), 2024, 3, 9, 7, 5);
    setModified(work.write("q\"x.txt", ""), 2023, 12, 31, 23, 59);
    setModified(work.write("sub/long.bin", std::string(89012, 'x')), 2024, 1, 2, 0, 0);
  }
  // On failure the error is recorded and an empty Report is returned, so the calling test can go
  // on checking.
  core::Report run(const ListParams& params) {
    auto report = exportList(scratchContext(), params);
    EXPECT_TRUE(report) << report.error().message;
    return report ? *report : core::Report{};
  }
};

TEST_F(FileListTest, LayoutsByteForByte) {
  fill();
  struct Case {
    const char* label;
    ListParams params;
    std::string expected;
  };
  // The cases cover both layouts with each column choice; an empty format and "text" both give the
  // text layout. The non-recursive cases leave out sub/long.bin and count two files.
  const Case cases[] = {
      {"csv with size and date",
       {dir, true, "", "csv", true, true},
       "\xEF\xBB\xBF"
       "File name,Folder,Full path,Size (bytes),Modified\n"
       "\"a,b.txt\"," +
           dir + ",\"" + dir +
           "/a,b.txt\",5,2024-03-09 07:05\n"
           "\"q\"\"x.txt\"," +
           dir + ",\"" + dir +
           "/q\"\"x.txt\",0,2023-12-31 23:59\n"
           "long.bin," +
           dir + "/sub," + dir + "/sub/long.bin,89012,2024-01-02 00:00\n"},
      {"csv names only, not recursive",
       {dir, false, "", "csv", false, false},
       "\xEF\xBB\xBF"
       "File name,Folder,Full path\n"
       "\"a,b.txt\"," +
           dir + ",\"" + dir +
           "/a,b.txt\"\n"
           "\"q\"\"x.txt\"," +
           dir + ",\"" + dir + "/q\"\"x.txt\"\n"},
      {"text with size and date",
       {dir, true, "", "txt", true, true},
       "Corvalith file list \u2014 " + dir +
           " \u2014 3 file(s)\n"
           "2024-03-09 07:05 5" +
           std::string(13, ' ') + " " + dir + "/a,b.txt\n" + "2023-12-31 23:59 0" + std::string(13, ' ') + " " + dir +
           "/q\"x.txt\n" + "2024-01-02 00:00 89012" + std::string(9, ' ') + " " + dir + "/sub/long.bin\n"},
      {"text with size only",
       {dir, false, "", "", true, false},
       "Corvalith file list \u2014 " + dir +
           " \u2014 2 file(s)\n"
           "5" +
           std::string(13, ' ') + " " + dir +
           "/a,b.txt\n"
           "0" +
           std::string(13, ' ') + " " + dir + "/q\"x.txt\n"},
      {"text with date only",
       {dir, false, "", "text", false, true},
       "Corvalith file list \u2014 " + dir +
           " \u2014 2 file(s)\n"
           "2024-03-09 07:05 " +
           dir +
           "/a,b.txt\n"
           "2023-12-31 23:59 " +
           dir + "/q\"x.txt\n"},
  };
  for (const auto& test : cases) {
    ListParams params = test.params;
    // Every case writes the same path outside the listed folder, so each run replaces the previous
    // output and no listing includes it.
    params.out_path = (elsewhere / "out" / "list").string();
    auto report = run(params);
    EXPECT_EQ(readFile(params.out_path), test.expected) << test.label;
    ASSERT_EQ(report.done.size(), 1u);
    EXPECT_EQ(report.done[0].path, params.out_path);
    EXPECT_EQ(report.done[0].to, params.out_path);
  }
}

// A 14-digit size fills the column exactly, so only the single separating space follows it. The
// sparse file holds no data, and the test is skipped where the file system refuses that size.
TEST_F(FileListTest, FourteenDigitsFillTheColumn) {
  auto big = work.write("big", "");
  std::error_code error;
  fs::resize_file(big, 12345678901234, error);  // sparse
  if (error) GTEST_SKIP() << "this file system holds no file that large: " << error.message();
  run({dir, false, "", "", true, false});
  EXPECT_EQ(readFile(work / "corvalith-list.txt"),
            "Corvalith file list \u2014 " + dir + " \u2014 1 file(s)\n12345678901234 " + dir + "/big\n");
}

// An empty folder still yields the CSV header or the text title line, and the report note reads "0
// files".
TEST_F(FileListTest, EmptyFolderDefaultNamesAndTheNote) {
  auto csv = run({dir, false, "", "csv", true, true});
  EXPECT_EQ(readFile(work / "corvalith-list.csv"),
            "\xEF\xBB\xBF"
            "File name,Folder,Full path,Size (bytes),Modified\n");
  EXPECT_EQ(
      bridge::toJson(csv).dump(),
      core::Json({{"tool", "list"},
                  {"done",
                   {{{"path", dir + "/corvalith-list.csv"}, {"to", dir + "/corvalith-list.csv"}, {"note", "0 files"}}}},
                  {"failed", core::Json::array()},
                  {"skipped", core::Json::array()}})
          .dump());

  // Removing the CSV output keeps the folder empty for the text run.
  fs::remove(work / "corvalith-list.csv");
  auto text = run({dir, false, "", "", false, false});
  EXPECT_EQ(readFile(work / "corvalith-list.txt"), "Corvalith file list \u2014 " + dir + " \u2014 0 file(s)\n");
  EXPECT_EQ(text.done[0].note, "0 files");

  // Upper-case CSV is the text layout under its own name; the earlier list is listed now.
  auto upper = run({dir, false, "", "CSV", false, false});
  // The default name keeps the format's case. The one file counted is the .txt list from the
  // previous run; this run's own output does not exist yet when the folder is expanded.
  EXPECT_EQ(upper.done[0].path, dir + "/corvalith-list.CSV");
  EXPECT_EQ(upper.done[0].note, "1 files");
  EXPECT_EQ(readFile(work / "corvalith-list.CSV"),
            "Corvalith file list \u2014 " + dir + " \u2014 1 file(s)\n" + dir + "/corvalith-list.txt\n");
}

// Naming a file lists its whole folder and puts the default output there, next to that file.
TEST_F(FileListTest, AFolderThatNamesAFileListsItsFolder) {
  auto a = work.write("a.txt", "a");
  work.write("b.txt", "b");
  auto report = run({a.string(), false, "", "", false, false});
  EXPECT_EQ(report.done[0].path, dir + "/corvalith-list.txt");
  EXPECT_EQ(readFile(work / "corvalith-list.txt"),
            "Corvalith file list \u2014 " + dir + " \u2014 2 file(s)\n" + dir + "/a.txt\n" + dir + "/b.txt\n");
}

TEST_F(FileListTest, Errors) {
  auto none = exportList(scratchContext(), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no folder selected");
  // Brace-initialising ListParams with one path sets only the folder.
  auto missing = exportList(scratchContext(), {dir + "/missing"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "cannot access " + dir + "/missing: no such file or directory");
  // An output that cannot be written fails the call and leaves what was there.
  auto locked = work.write("out.txt", "earlier");
  ::chmod(locked.c_str(), 0444);
  // The third field is the output path; the read-only file must make the write fail and keep its
  // old content.
  auto unwritable = exportList(scratchContext(), {dir, false, dir + "/out.txt"});
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().message, "write " + dir + "/out.txt: the file is read-only");
  EXPECT_EQ(readFile(work / "out.txt"), "earlier");

  // A NUL would cut the output path short: "out.txt\0.csv" must not write over "out.txt".
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL inside the std::string; a plain literal would end the text
  // at the NUL.
  auto cut = exportList(scratchContext(), {dir, false, dir + "/out.txt\0.csv"s});
  ASSERT_FALSE(cut);
  // The message shows the NUL as the two characters \0.
  EXPECT_EQ(cut.error().message, "path contains a NUL character: \"" + dir + "/out.txt\\0.csv\"");
  EXPECT_EQ(readFile(work / "out.txt"), "earlier");
}

}  // namespace
}  // namespace corvalith::batch
