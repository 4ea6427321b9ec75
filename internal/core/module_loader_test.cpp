#include "internal/core/module_loader.h"

#include <gtest/gtest.h>

namespace corvalith::core {
namespace {

struct Table {
  int (*answer)();
};

// A missing module is an error that names the part and the file, and is not looked for
// again at every call (a search would otherwise try once per document).
TEST(LazyModule, MissingModuleIsAClearRememberedError) {
  LazyModule<Table> module("corvalith-no-such-part.so", "corvalith_no_such_part", "the test part");
  auto first = module.table();
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().message.starts_with("cannot load the test part: ")) << first.error().message;
  EXPECT_NE(first.error().message.find("corvalith-no-such-part.so"), std::string::npos) << first.error().message;
  auto second = module.table();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, first.error().message);
}

}  // namespace
}  // namespace corvalith::core
