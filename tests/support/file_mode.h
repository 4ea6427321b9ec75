// The permission bits tests compare after a tool has written a file.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvalith::testing {

// The bits of the entry itself (a link is not followed); a failure to look fails the test.
inline mode_t modeOf(const std::filesystem::path& path) {
  struct stat status;
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

}  // namespace corvalith::testing
