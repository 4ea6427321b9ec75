// What the tools do with a user's files beyond their content: rights kept, links written
// through, read-only files refused, pipes and devices passed over without waiting, Office
// packages changed only in their text, and unreadable inputs reported, never stamped in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/batch/controller.h"
#include "internal/batch/test_controller.h"
#include "internal/batch/tools/crypto.h"
#include "internal/batch/tools/encoding.h"
#include "internal/batch/tools/replace_text.h"
#include "internal/batch/tools/split_merge.h"
#include "internal/batch/tools/stamp.h"
#include "internal/formats/package_check.h"
#include "internal/formats/zip.h"
#include "internal/platform/platform.h"
#include "internal/search/result_actions.h"
#include "tests/support/environment.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::modeOf;
using testing::readFile;
using testing::TempDir;

// Every test here rewrites in place, so in_place is always set; use_regex stays false unless the
// caller passes true.
ReplaceParams inPlace(std::vector<std::string> paths, std::string find, std::string replace, bool regex = false) {
  ReplaceParams params;
  params.paths = std::move(paths);
  params.find = std::move(find);
  params.replace = std::move(replace);
  params.use_regex = regex;
  params.in_place = true;
  return params;
}

TEST(InPlaceRewrite, KeepsRightsWritesThroughLinksAndRefusesReadOnlyFiles) {
  TempDir dir;
  auto secret = dir.write("secret.txt", "cat");
  auto script = dir.write("script.sh", "echo cat");
  auto locked = dir.write("locked.txt", "cat");
  auto real = dir.write("real.txt", "cat");
  ::chmod(secret.c_str(), 0600);
  ::chmod(script.c_str(), 0750);
  ::chmod(locked.c_str(), 0444);
  // The rewrite goes through link.txt; the checks below expect the link to remain a link and its
  // target's text to change.
  fs::create_symlink(real, dir / "link.txt");

  // All four files go in one call, so the read-only file's failure is reported alongside the
  // others' success rather than ending the run.
  auto report =
      replaceText(scratchContext(), inPlace({secret, script, locked, (dir / "link.txt").string()}, "cat", "dog"));
  ASSERT_TRUE(report);
  EXPECT_EQ(readFile(secret), "dog");
  EXPECT_EQ(modeOf(secret), 0600u);
  EXPECT_EQ(modeOf(script), 0750u);
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(readFile(real), "dog");
  // The 0444 file keeps both its text and its rights, and is the single failed entry, with the
  // reason named in its message.
  EXPECT_EQ(readFile(locked), "cat");
  EXPECT_EQ(modeOf(locked), 0444u);
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].error, "write " + locked.string() + ": the file is read-only");
}

TEST(InPlaceRewrite, PipesAndDevicesArePassedOverWithoutWaiting) {
  TempDir dir;
  auto pipe = dir / "pipe.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A FIFO with no writer and /dev/zero, which never ends, would each hang a reader; both must
  // come back as skipped entries.
  auto replaced = replaceText(scratchContext(), inPlace({pipe.string(), "/dev/zero"}, "a", "b"));
  ASSERT_TRUE(replaced);
  ASSERT_EQ(replaced->skipped.size(), 2u);
  for (const auto& entry : replaced->skipped) EXPECT_EQ(entry.note, "not a regular file") << entry.path;

  testing::FixedDataDir data{dir / "data"};
  Controller controller{data, platform::systemPlatform()};
  EncodingParams encoding;
  encoding.paths = {pipe.string()};
  encoding.to = "utf-8";
  encoding.in_place = true;
  auto converted = convertEncoding(controller.toolContext(), encoding);
  ASSERT_TRUE(converted);
  ASSERT_EQ(converted->skipped.size(), 1u);

  CryptoParams crypto;
  crypto.paths = {pipe.string()};
  crypto.passphrase = "correct horse";
  auto encrypted = encrypt(scratchContext(), crypto);
  ASSERT_TRUE(encrypted);
  ASSERT_EQ(encrypted->skipped.size(), 1u);

  // Unlike the per-file tools, split has one input, so a pipe fails the whole call instead of
  // becoming a skipped entry.
  auto split = splitFile(scratchContext(), {.path = pipe.string(), .size = 4096});
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error().message, "cannot read " + pipe.string() + ": not a regular file");
  // Merge lists each unusable input as failed and, with no input usable, reports nothing done.
  auto merged =
      mergeFiles(scratchContext(), {.paths = {pipe.string(), "/dev/zero"}, .out = (dir / "out.bin").string()});
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->failed.size(), 2u);
  EXPECT_TRUE(merged->done.empty());
}

TEST(InPlaceRewrite, OfficeReplaceTouchesOnlyTextAndKeepsThePackageReadable) {
  TempDir dir;
  fs::path docx = dir / "report.docx";
  fs::copy_file(testing::fixturesFolder() / "office/report.docx", docx);
  const std::string original = readFile(docx);

  // Matches only before the root element or between tags: nothing to change.
  for (const char* pattern : {"^", "(?m)^", "\\b"}) {
    SCOPED_TRACE(pattern);
    auto report = replaceText(scratchContext(), inPlace({docx.string()}, pattern, "- ", true));
    ASSERT_TRUE(report);
    ASSERT_EQ(report->skipped.size(), 1u);
    EXPECT_EQ(readFile(docx), original);
  }
  // White space between elements stays; white space inside words' text is replaced.
  auto report = replaceText(scratchContext(), inPlace({docx.string()}, "\\s+", "_", true));
  ASSERT_TRUE(report);
  ASSERT_EQ(report->done.size(), 1u);
  // The rewritten archive must still pass the package check before its XML is read back.
  EXPECT_TRUE(formats::checkPackage(readFile(docx)));
  auto reader = formats::ZipReader::open(docx);
  ASSERT_TRUE(reader);
  auto xml = formats::readZipEntry(*reader, *reader->find("word/document.xml"));
  ASSERT_TRUE(xml);
  // Inside a w:t run the white space was replaced, while the space after the element name in the
  // opening tag of w:document is still there.
  EXPECT_NE(xml->find("<w:t>Quarterly_report"), std::string::npos);
  EXPECT_NE(xml->find("<w:document "), std::string::npos);
}

TEST(CopiesAndOutputs, KeepTheRightsOfTheirSource) {
  TempDir dir;
  auto secret = dir.write("secret.txt", "private words");
  ::chmod(secret.c_str(), 0600);
  // Access and modification times are both set to 1,600,000,000 seconds, an old value the copy
  // must carry over.
  struct timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ::utimensat(AT_FDCWD, secret.c_str(), old, 0);

  fs::create_directory(dir / "copies");
  auto copied = search::CopySelection({secret.string()}, (dir / "copies").string(), false);
  ASSERT_TRUE(copied);
  ASSERT_EQ(copied->done.size(), 1u);
  struct stat status;
  ASSERT_EQ(::stat((dir / "copies/secret.txt").c_str(), &status), 0);
  // Only the permission bits (07777) are compared, leaving the file-type bits of st_mode out.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_mtim.tv_sec, 1'600'000'000);

  ASSERT_TRUE(encryptFile(secret, dir / "sealed.cvenc", "correct horse", Flush::Always));
  // The sealed container takes the 0600 of its source.
  EXPECT_EQ(modeOf(dir / "sealed.cvenc"), 0600u);
  ::chmod((dir / "sealed.cvenc").c_str(), 0640);
  ASSERT_TRUE(decryptFile(dir / "sealed.cvenc", dir / "opened.txt", "correct horse"));
  EXPECT_EQ(modeOf(dir / "opened.txt"), 0640u) << "decrypted output takes the container's rights";
}

TEST(Watermark, AnUnreadableImageFailsTheFileAndWritesNothing) {
  TempDir dir;
  fs::path docx = dir / "letter.docx";
  fs::copy_file(testing::fixturesFolder() / "stamp/letter.docx", docx);
  const std::string original = readFile(docx);
  fs::create_directory(dir / "image.png");  // exists, but no image can be read from it
  WatermarkParams params;
  params.paths = {docx.string()};
  params.type = "image";
  params.image_path = (dir / "image.png").string();
  params.in_place = true;
  auto report = applyWatermark(scratchContext(), params);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->done.empty());
  ASSERT_EQ(report->failed.size(), 1u);
  // The message nests the readFileBytes failure for a non-regular file inside the watermark's own
  // prefix.
  EXPECT_EQ(report->failed[0].error,
            "cannot read watermark image: read " + (dir / "image.png").string() + ": not a regular file");
  // The failure stops the file before anything is written, so the package keeps its bytes.
  EXPECT_EQ(readFile(docx), original);
}

}  // namespace
}  // namespace corvalith::batch
