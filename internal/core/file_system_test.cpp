/*
 * Checks that the read and write helpers keep going through EINTR and short transfers, and that a
 * failing read still reports the bytes that came before it. StutteringFileSystem wraps the POSIX
 * calls, interrupts every other call and caps each call at 3 bytes. The tests then compare the
 * helpers' counts and bytes against a ten-byte file.
 */
#include "internal/core/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "internal/core/file_descriptor.h"
#include "tests/support/temp_dir.h"

namespace corvalith::core {
namespace {

// Every other read is interrupted before it starts, and none returns more than 3 bytes, as a
// slow pipe under signals would; after `failAfter` bytes a read fails with EIO.
class StutteringFileSystem : public ForwardingFileSystem {
 public:
  explicit StutteringFileSystem(size_t failAfter = SIZE_MAX)
      : ForwardingFileSystem(posixFileSystem()), failAfter_(failAfter) {}
  ssize_t read(int fd, void* buffer, size_t count) override {
    // read, pread and pwrite share this one flag, so the calls alternate between interrupted and
    // real across all three. retryInterrupted repeats each interrupted call.
    if (interrupt_ = !interrupt_; interrupt_) {
      errno = EINTR;
      return -1;
    }
    // Only bytes served by read count here. With failAfter 6, two 3-byte reads pass and the next
    // real read fails.
    if (served_ >= failAfter_) {
      errno = EIO;
      return -1;
    }
    ssize_t got = ForwardingFileSystem::read(fd, buffer, std::min<size_t>(count, 3));
    if (got > 0) served_ += static_cast<size_t>(got);
    return got;
  }
  ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override {
    if (interrupt_ = !interrupt_; interrupt_) {
      errno = EINTR;
      return -1;
    }
    return ForwardingFileSystem::pread(fd, buffer, std::min<size_t>(count, 3), offset);
  }
  ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    if (interrupt_ = !interrupt_; interrupt_) {
      errno = EINTR;
      return -1;
    }
    return ForwardingFileSystem::pwrite(fd, buffer, std::min<size_t>(count, 3), offset);
  }

 private:
  bool interrupt_ = false;
  size_t served_ = 0;
  size_t failAfter_;
};

TEST(InterruptedIO, ReadsGoOnAfterSignalsAndShortReads) {
  testing::TempDir dir;
  auto path = dir.write("ten.txt", "0123456789");
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(file.get(), 0);

  StutteringFileSystem stuttering;
  char buffer[16] = {};
  // Eight bytes take real reads of 3, 3 and 2, each one after an interrupted try.
  EXPECT_EQ(readFull(stuttering, file.get(), buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(readFull(stuttering, file.get(), buffer, 8), 2);  // the end comes first
  EXPECT_EQ(std::string(buffer, 2), "89");

  ::lseek(file.get(), 0, SEEK_SET);
  std::string all = "kept:";
  // Reading again from the start, the 64 KiB buffer is still cut to 3-byte reads, and the prefix
  // stays in front.
  EXPECT_EQ(appendRest(stuttering, file.get(), all), 10);
  EXPECT_EQ(all, "kept:0123456789");

  EXPECT_EQ(preadFull(stuttering, file.get(), buffer, 16, 4), 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  // Offset 20 is past the ten-byte end, so the first pread returns 0 and fill stops there.
  EXPECT_EQ(preadFull(stuttering, file.get(), buffer, 4, 20), 0);

  FileDescriptor out(::open((dir.path() / "out.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_GE(out.get(), 0);
  // The ten bytes at offset 2 go out as pwrites of 3, 3, 3 and 1.
  ASSERT_TRUE(writeAllAt(stuttering, out.get(), "0123456789", 10, 2, dir.path() / "out.bin"));
  EXPECT_EQ(::lseek(out.get(), 0, SEEK_CUR), 0);  // the position stays
  EXPECT_EQ(preadFull(stuttering, out.get(), buffer, 16, 0), 12);
  // The two bytes before offset 2 were never written and read back as zeros.
  EXPECT_EQ(std::string(buffer, 12), std::string("\0\0", 2) + "0123456789");
}

TEST(InterruptedIO, AFailedReadIsReportedWithWhatCameBefore) {
  testing::TempDir dir;
  auto path = dir.write("ten.txt", "0123456789");
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(file.get(), 0);

  StutteringFileSystem failing(6);
  char buffer[16] = {};
  // It starts at 99 so that the check below shows readFull overwrote it.
  size_t filled = 99;
  EXPECT_EQ(readFull(failing, file.get(), buffer, 10, &filled), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(filled, 6u);

  ::lseek(file.get(), 0, SEEK_SET);
  StutteringFileSystem failingAgain(6);
  std::string all;
  EXPECT_EQ(appendRest(failingAgain, file.get(), all), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(all, "012345");

  // With fd -1, pread fails with EBADF, which is not retried, so fill returns -1 at once.
  EXPECT_EQ(preadFull(posixFileSystem(), -1, buffer, 4, 0), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace corvalith::core
