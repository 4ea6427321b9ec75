/*
 * Checks that a NUL anywhere in a path is refused, with \0 shown in the message. Also checks that
 * checkFileName accepts ordinary and dot-leading names but refuses empty names, NULs, separators
 * and the two dot names, each with its exact message.
 */
#include "internal/core/path_check.h"

#include <gtest/gtest.h>

namespace corvalith::core {
namespace {

using namespace std::string_literals;

TEST(PathCheck, RefusesNulInPathsAndNamesThatLeaveTheFolder) {
  EXPECT_TRUE(checkPath("/home/u/caf\xe9.txt"));
  // The s suffix builds a std::string that keeps the bytes after the NUL; a plain literal would
  // stop at the NUL and pass the check.
  EXPECT_EQ(checkPath("/tmp/canary.txt\0.bak"s).error().message,
            "path contains a NUL character: \"/tmp/canary.txt\\0.bak\"");
  EXPECT_FALSE(checkPaths({"/a", "/b\0c"s}));
  EXPECT_TRUE(checkPaths({"/a", "/b"}));

  // An empty expected error marks a name that must be accepted.
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  } cases[] = {
      {"report.txt", ""},
      {"..hidden", ""},
      {".profile", ""},
      {"caf\xe9", ""},
      {"", "the new name is empty"},
      {"x\0y"s, "name contains a NUL character: \"x\\0y\""},
      {"../../../escaped", "name contains a path separator: \"../../../escaped\""},
      {"sub/name.txt", "name contains a path separator: \"sub/name.txt\""},
      {".", "name is not a file name: \".\""},
      {"..", "name is not a file name: \"..\""},
  };
  for (const auto& c : cases) {
    auto status = checkFileName(c.name);
    if (c.error.empty()) {
      EXPECT_TRUE(status) << c.name;
    } else {
      // ASSERT stops this case before reading error() from a status that succeeded.
      ASSERT_FALSE(status) << c.name;
      EXPECT_EQ(status.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace corvalith::core
