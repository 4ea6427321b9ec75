/*
 * Drives runCall against a registry that holds App's and every controller's methods plus test-only
 * ones. It checks the printed output, the error text and the exit codes, and it also tests
 * start-up folder parsing.
 */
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

// Captures both streams, so a test can compare the exact text printed on each.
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
  // The batch tools list is expected to hold 16 entries, from rename to recycle.
  ASSERT_EQ(parsed.size(), 16u);
  EXPECT_EQ(parsed[0]["id"], "rename");
  EXPECT_EQ(parsed[15]["id"], "recycle");

  // A text result is printed as its JSON string followed by a newline.
  EXPECT_EQ(call(registry, {"App.AppVersion"}).out, "\"" + std::string(kAppVersion) + "\"\n");

  // Failures print nothing on the output stream. A failing method exits 1, while an unknown
  // method, a target without a dot, malformed JSON or an argument of the wrong type exits 2.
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

TEST(CallCommand, DeepNestingIsRefusedAndRawByteNamesRoundTrip) {
  bridge::Registry registry;
  std::string seen;
  bridge::bind(registry, "Test", "Echo", {"path"}, [&](std::string path) {
    seen = path;
    return path;
  });

  // 65000 levels of brackets exceed the parser's nesting limit, so the method is never called and
  // the error quotes only the first 200 characters.
  std::string deep = std::string(65000, '[') + std::string(65000, ']');
  auto refused = call(registry, {"Test.Echo", deep});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err, "argument 1 is not usable: JSON nested deeper than 256 levels: " + deep.substr(0, 200) + "\n");
  EXPECT_TRUE(seen.empty());

  // The escaped form goes in as the page sends it; the method sees the bytes, and the answer
  // is escaped the same way.
  auto echoed = call(registry, {"Test.Echo", "\"/tmp/caf\uf7e9.txt\""});
  // The method receives the raw byte, and the printed answer escapes it again, so the name
  // round-trips.
  EXPECT_EQ(echoed.code, 0) << echoed.err;
  EXPECT_EQ(seen, "/tmp/caf\xe9.txt");
  EXPECT_EQ(echoed.out, "\"/tmp/caf\xef\x9f\xa9.txt\"\n");
}

// A shorter copy of the command-line table in the app tests.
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
