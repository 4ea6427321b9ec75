/*
 * Tests the file layer against real temporary folders. Replacement must keep rights and links, and
 * refusals must leave the file and no temporary. Concurrent or failing writes must leave one whole
 * version, copies keep metadata when asked, and reads refuse non-regular and too-large files.
 * Stdio streams must go through the file layer, and the sweep must remove only old temporaries of
 * its own. Failures are injected by installing a file system for a scope with ScopedFileSystem,
 * and temporariesIn checks afterwards that no name matching isOwnTemporaryName is left.
 */
#include "internal/core/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "internal/core/file_copy.h"
#include "internal/core/file_system.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_dir.h"

namespace corvalith::core {
namespace {

namespace fs = std::filesystem;
using testing::modeOf;
using testing::readFile;
using testing::TempDir;

// Names in the folder other than the ones the test made itself.
std::vector<std::string> temporariesIn(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // Only names shaped like this module's temporaries count, so the files a test wrote are not
    // reported.
    if (isOwnTemporaryName(name)) out.push_back(name);
  }
  return out;
}

TEST(ReplaceFile, KeepsTheRightsOfTheFileItReplaces) {
  TempDir dir;
  // Every mode has the owner's write bit, so none is refused as read-only; 0755 and 0700 check
  // that execute bits survive as well.
  for (mode_t mode : {0600, 0640, 0755, 0700}) {
    SCOPED_TRACE(mode);
    fs::path file = dir.write("file.txt", "old");
    ::chmod(file.c_str(), mode);
    ASSERT_TRUE(replaceFile(file, "new"));
    EXPECT_EQ(readFile(file), "new");
    // The temporary for an existing file is created 0600, and fchmod at commit restores the
    // recorded mode, so this holds even for bits a umask would strip.
    EXPECT_EQ(modeOf(file), mode);
  }
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

TEST(ReplaceFile, WritesThroughALinkAndKeepsTheLink) {
  TempDir dir;
  fs::path real = dir.write("real.txt", "old");
  fs::path link = dir / "link.txt";
  fs::create_symlink(real, link);
  // begin resolves the link, so the temporary is renamed over real.txt and link.txt stays a link.
  ASSERT_TRUE(replaceFile(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(real), "new");
}

TEST(ReplaceFile, RefusesReadOnlyFilesAndFolders) {
  TempDir dir;
  fs::path file = dir.write("locked.txt", "keep");
  ::chmod(file.c_str(), 0444);
  // 0444 lacks the owner's write bit, so begin refuses before creating a temporary; content and
  // mode stay as they were.
  auto written = replaceFile(file, "lost");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "write " + file.string() + ": the file is read-only");
  EXPECT_EQ(readFile(file), "keep");
  EXPECT_EQ(modeOf(file), 0444u);

  fs::create_directory(dir / "folder");
  // A folder is not a regular file, so the refusal reads "write <path>: not a regular file".
  auto folder = replaceFile(dir / "folder", "x");
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().message.find("not a regular file"), std::string::npos);
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

// Names an attacker or the user may have put beside the file are never opened or removed:
// the temporary is created exclusively under a fresh name.
TEST(ReplaceFile, LeavesPlantedAndLookalikeNamesAlone) {
  TempDir dir;
  fs::path victim = dir.write("victim.txt", "secret settings");
  fs::path file = dir.write("file.txt", "old");
  // Neither planted name matches isOwnTemporaryName, having no leading dot and no hex digits. The
  // temporary is opened with O_EXCL and O_NOFOLLOW under a random name, so neither planted name is
  // opened, followed or swept.
  fs::create_symlink(victim, dir / "file.txt.cv-tmp");
  fs::path own = dir.write("notes.txt.cv-tmp", "the user's own file");
  ASSERT_TRUE(replaceFile(file, "new"));
  ASSERT_TRUE(replaceFile(dir / "notes.txt", "other"));
  EXPECT_EQ(readFile(victim), "secret settings");
  EXPECT_EQ(readFile(own), "the user's own file");
  EXPECT_EQ(readFile(file), "new");
}

TEST(ReplaceFile, TwoWritersAtOnceEachLeaveAWholeVersion) {
  TempDir dir;
  fs::path file = dir.write("shared.txt", "start");
  // Distinct fill bytes make a mixed result detectable.
  const std::string first(1 << 20, 'a'), second(1 << 20, 'b');
  Status one, two;
  std::thread a([&] { one = replaceFile(file, first); });
  std::thread b([&] { two = replaceFile(file, second); });
  a.join();
  b.join();
  EXPECT_TRUE(one);
  EXPECT_TRUE(two);
  std::string content = readFile(file);
  // Each thread fills its own temporary and the later rename replaces the file whole, so the
  // content is one version, never a mix.
  EXPECT_TRUE(content == first || content == second);
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

// Every injected failure leaves the old content and rights, and no temporary.
TEST(ReplaceFile, AnyFailureLeavesTheOriginalWhole) {
  // Fails one chosen call with a chosen errno and forwards every other call to the real system
  // calls.
  struct Breaking : ForwardingFileSystem {
    int failing;  // which call fails: 0 open, 1 write, 2 fsync, 3 rename, 4 fchmod
    int code;
    Breaking(int which, int error) : ForwardingFileSystem(posixFileSystem()), failing(which), code(error) {}
    int open(const char* path, int flags, mode_t mode) override {
      // Only opens that create fail, so the temporary's creation is hit while opens without
      // O_CREAT, such as the folder's open for fsync, still work.
      if (failing == 0 && (flags & O_CREAT)) return fail();
      return target_.open(path, flags, mode);
    }
    ssize_t write(int fd, const void* data, size_t count) override {
      return failing == 1 ? fail() : target_.write(fd, data, count);
    }
    // fsync runs because replaceFile defaults to Durability::Synced.
    int fsync(int fd) override { return failing == 2 ? fail() : target_.fsync(fd); }
    int rename(const char* from, const char* to) override { return failing == 3 ? fail() : target_.rename(from, to); }
    // fchmod runs because begin recorded the rights of the file being replaced.
    int fchmod(int fd, mode_t mode) override { return failing == 4 ? fail() : target_.fchmod(fd, mode); }
    int fail() const {
      errno = code;
      return -1;
    }
  };
  struct Case {
    int call;
    int code;
    std::string reason;
  };
  // Each reason is searched for in the message. For the open case only the operation word is
  // expected, since that message reads "create <path>: permission denied".
  const std::vector<Case> cases = {
      {0, EACCES, "create"},
      {1, ENOSPC, "no space left on device"},
      {2, EIO, "input/output error"},
      {3, EXDEV, "invalid cross-device link"},
      {4, EPERM, "operation not permitted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TempDir dir;
    fs::path file = dir.write("file.txt", "original");
    ::chmod(file.c_str(), 0600);
    Breaking broken(c.call, c.code);
    Status written;
    {
      // The broken layer is installed only around the replaceFile call.
      ScopedFileSystem installed(broken);
      written = replaceFile(file, "replacement text");
    }
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find(c.reason), std::string::npos) << written.error().message;
    EXPECT_EQ(readFile(file), "original");
    // The target changes only by rename, so a failure at any earlier step leaves its content and
    // its 0600 mode.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(temporariesIn(dir.path()).empty());
  }
}

TEST(WriteNewFile, NeverReplacesAnything) {
  TempDir dir;
  fs::path file = dir.write("taken.txt", "mine");
  // writeNewFile uses CreateNew, so an existing file is refused at begin with EEXIST.
  auto written = writeNewFile(file, "other");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "create " + file.string() + ": file exists");
  EXPECT_EQ(readFile(file), "mine");
  ASSERT_TRUE(writeNewFile(dir / "fresh.txt", "new"));
  EXPECT_EQ(readFile(dir / "fresh.txt"), "new");
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

TEST(CopyFileNew, KeepsRightsAndTimesWhenAsked) {
  TempDir dir;
  fs::path source = dir.write("private.txt", "text");
  ::chmod(source.c_str(), 0600);
  // Access time, then modification time; the 123 nanoseconds check that sub-second precision is
  // carried over.
  struct timespec times[2] = {{1'000'000, 0}, {1'500'000'000, 123}};
  ::utimensat(AT_FDCWD, source.c_str(), times, 0);
  // Keep hands the source's stat, times included, to takeRightsOf, so commit sets the mode and
  // both times.
  ASSERT_TRUE(copyFileNew(source, dir / "copy.txt", CopyMetadata::Keep));
  struct stat copied;
  ASSERT_EQ(::stat((dir / "copy.txt").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mode & 07777, 0600u);
  EXPECT_EQ(copied.st_mtim.tv_sec, 1'500'000'000);
  EXPECT_EQ(copied.st_mtim.tv_nsec, 123);
}

TEST(ReadFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  TempDir dir;
  fs::path pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A named pipe, a character device and a folder. The pipe is opened non-blocking, so the test
  // does not hang waiting for a writer.
  for (const fs::path& path : {pipe, fs::path("/dev/zero"), dir.path()}) {
    SCOPED_TRACE(path);
    auto bytes = readFileLimited(path);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message, "read " + path.string() + ": not a regular file");
  }
  // copyFileNew fails in openRegularFile before any temporary exists, so no target appears.
  auto copied = copyFileNew(pipe, dir / "copy");
  ASSERT_FALSE(copied);
  EXPECT_FALSE(fs::exists(dir / "copy"));
}

TEST(ReadFile, RefusesTooLargeFilesBeforeReadingThem) {
  TempDir dir;
  fs::path sparse = dir / "sparse.txt";
  {
    int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // A 4 GiB sparse file: st_size is large though almost nothing is on disk, so only the size
    // check made before reading keeps this cheap.
    ASSERT_EQ(::ftruncate(fd, off_t{4} << 30), 0);
    ::close(fd);
  }
  auto bytes = readFileLimited(sparse, uint64_t{1} << 20);
  ASSERT_FALSE(bytes);
  // 4 GiB shifted right by 20 is 4096 MiB; the limit 1 << 20 prints as 1 MiB.
  EXPECT_EQ(bytes.error().message, "read " + sparse.string() + ": too large (4096 MiB, at most 1 MiB)");
  // readPrefix stops at count bytes whatever the file's size; the sparse region reads as zeros.
  auto prefix = readPrefix(sparse, 4096);
  ASSERT_TRUE(prefix);
  EXPECT_EQ(prefix->size(), 4096u);
}

// Libraries that read through stdio get the file layer underneath: reads and seeks work as
// on any stream, a failing read shows as a stream error, and a pipe is refused unopened.
TEST(ReadingStream, ReadsThroughTheFileSystem) {
  TempDir dir;
  fs::path file = dir.write("data.bin", "0123456789");
  auto stream = openReadingStream(file);
  ASSERT_TRUE(stream) << stream.error().message;
  char buffer[4] = {};
  // The seek goes through the cookie's seek: the end at 10 minus 4 gives offset 6.
  ASSERT_EQ(std::fseek(*stream, -4, SEEK_END), 0);
  EXPECT_EQ(std::ftell(*stream), 6);
  ASSERT_EQ(std::fread(buffer, 1, 4, *stream), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(std::fclose(*stream), 0);

  // The stream is opened with the faulty layer installed, so its read callback reaches the
  // injected fault.
  testing::FaultyFileSystem faulty(testing::Fault::ReadError);
  {
    ScopedFileSystem installed(faulty);
    auto failing = openReadingStream(file);
    // Opening still succeeds under this fault; only reads fail.
    ASSERT_TRUE(failing);
    EXPECT_EQ(std::fread(buffer, 1, 4, *failing), 0u);
    EXPECT_TRUE(std::ferror(*failing));
    // The injected read failure is expected to reach the caller through stdio as EIO.
    EXPECT_EQ(errno, EIO);
    std::fclose(*failing);
  }

  fs::path pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto refused = openReadingStream(pipe);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "read " + pipe.string() + ": not a regular file");
}

TEST(StaleTemporaries, OnlyOldOnesOfOurOwnAreRemoved) {
  TempDir dir;
  // Only the first two names match the pattern, and of those only old is backdated past the hour.
  fs::path old = dir.write(".report.txt.0123abcd.cv-tmp", "left by a crash");
  fs::path recent = dir.write(".report.txt.89abcdef.cv-tmp", "being written now");
  fs::path lookalike = dir.write(".report.txt.cv-tmp", "someone else's");
  fs::path user = dir.write("report.txt.0123abcd.cv-tmp", "a user's name");
  struct timespec twoHoursAgo[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  // Backdating the lookalike and the user's file shows they are kept because of their names, not
  // their age.
  for (const auto& path : {old, lookalike, user}) ::utimensat(AT_FDCWD, path.c_str(), twoHoursAgo, 0);
  removeStaleTemporaries(dir.path());
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(lookalike));
  EXPECT_TRUE(fs::exists(user));
}

TEST(FaultyFileSystem, DiskFullMidWriteLeavesNoTemporary) {
  TempDir dir;
  fs::path file = dir.write("file.txt", "original");
  testing::FaultyFileSystem faulty(testing::Fault::DiskFullMidWrite);
  ScopedFileSystem installed(faulty);
  // A 64 KiB write. The failure is expected to read as a full disk, and the destructor's discard
  // removes the temporary.
  auto written = replaceFile(file, std::string(1 << 16, 'x'));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("no space left on device"), std::string::npos);
  EXPECT_EQ(readFile(file), "original");
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

}  // namespace
}  // namespace corvalith::core
