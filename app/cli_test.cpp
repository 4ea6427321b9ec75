#include <gtest/gtest.h>

#include <sstream>

#include "app/app.h"
#include "app/cli.h"
#include "internal/bridge/decode.h"
#include "internal/platform/platform.h"

namespace corvalith::app {
namespace {

struct Outcome {
  int code;
  std::string out, err;
};

Outcome call(const bridge::Registry& registry, std::vector<std::string> arguments) {
  std::ostringstream out, err;
  int code = runCall(registry, arguments, out, err);
  return {code, out.str(), err.str()};
}

TEST(CallCommand, PrintsResultsAndSetsExitCodes) {
  App application(platform::systemPlatform());
  bridge::Registry registry;
  application.registerMethods(registry);
  bridge::bind(registry, "Test", "Fail", {"text"},
               [](std::string text) -> core::Result<std::string> { return core::fail(text); });

  auto tools = call(registry, {"Batch.Tools"});
  EXPECT_EQ(tools.code, 0);
  auto parsed = core::Json::parse(tools.out);
  ASSERT_EQ(parsed.size(), 16u);
  EXPECT_EQ(parsed[0]["id"], "rename");
  EXPECT_EQ(parsed[15]["id"], "recycle");

  EXPECT_EQ(call(registry, {"App.AppVersion"}).out, "\"1.1.5\"\n");

  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string err;
  } cases[] = {
      {{"Test.Fail", "\"no folder selected\""}, 1, "no folder selected\n"},
      {{"Batch.Nope"}, 2, "unknown method Batch.Nope\n"},
      {{"Batch"}, 2, "method must be written as Object.Method: Batch\n"},
      {{"Test.Fail", "{broken"}, 2, "argument 1 is not valid JSON: {broken\n"},
      {{"Test.Fail", "3"}, 2, "argument 1 (text): expected text, got number\n"},
  };
  for (const auto& c : cases) {
    auto outcome = call(registry, c.arguments);
    EXPECT_EQ(outcome.code, c.code) << c.arguments[0];
    EXPECT_EQ(outcome.err, c.err) << c.arguments[0];
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(CommandLine, TakesTheFolderAfterSearch) {
  struct Case {
    std::vector<std::string> arguments;
    std::string folder;
  } cases[] = {
      {{"corvalith", "--search", "/home/ann/My Files"}, "/home/ann/My Files"},
      {{"corvalith", "--search", "--search", "/docs"}, "/docs"},
      {{"corvalith", "--search"}, ""},
      {{"corvalith", "--search", "--verbose"}, ""},
      {{"corvalith", "--search", "", "--search", "/x"}, "/x"},
      {{"corvalith", "/docs"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(commandLineFolder(c.arguments), c.folder);
}

}  // namespace
}  // namespace corvalith::app
