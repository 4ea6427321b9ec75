/*
 * Tests the environment override of the service address, which strings count as web addresses, and
 * that writePrivateFile replaces a file with mode 0600 and leaves no temporary behind, or on
 * failure leaves nothing at all.
 */
#include "internal/config/settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "internal/config/private_file.h"
#include "tests/support/temp_dir.h"

namespace corvalith::config {
namespace {

TEST(Settings, TheEnvironmentOverridesTheServiceAddress) {
  ::unsetenv(kServiceURLVariable);
  // The variable is unset first so the default shows; a value of only spaces falls back to it as
  // well.
  EXPECT_EQ(serviceBaseURL(), kDefaultServiceURL);
  ::setenv(kServiceURLVariable, " http://127.0.0.1:8080/ ", 1);
  EXPECT_EQ(serviceBaseURL(), "http://127.0.0.1:8080");
  ::setenv(kServiceURLVariable, "  ", 1);
  EXPECT_EQ(serviceBaseURL(), kDefaultServiceURL);
  ::unsetenv(kServiceURLVariable);
}

TEST(Settings, OnlyWebAddressesCount) {
  struct Case {
    const char* url;
    bool web;
  };
  // The rejected cases cover an empty host, a path where the host belongs, other schemes and an
  // embedded newline.
  const Case cases[] = {
      {"https://corvalith.example/download", true},
      {"HTTP://corvalith.example", true},
      {"http://", false},
      {"https:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:a@b.example", false},
      {"smb://server/share", false},
      {"https://a.example/\nrm -rf", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWebAddress(c.url), c.web) << c.url;
}

TEST(PrivateFile, ReplacesAWholeFileReadableByTheOwnerOnly) {
  testing::TempDir folder;
  auto path = folder.write("state.json", "old");
  ::chmod(path.c_str(), 0644);
  // With umask 0 the expected 0600 must come from writePrivateFile itself, not from the process
  // mask.
  mode_t previous = ::umask(0);
  auto written = writePrivateFile(path, "new");
  ::umask(previous);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(testing::readFile(path), "new");
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // Exactly one entry is left, so the temporary was renamed onto the target and not left beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(PrivateFile, AFailureNamesThePathAndLeavesNothing) {
  testing::TempDir folder;
  // A missing parent folder makes the first step, creating the temporary, fail, so no temporary
  // ever exists.
  auto missing = folder / "no-such-folder" / "state.json";
  auto written = writePrivateFile(missing, "x");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().message.starts_with("create " + missing.string())) << written.error().message;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 0);
}

}  // namespace
}  // namespace corvalith::config
