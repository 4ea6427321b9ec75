#include <gtest/gtest.h>

#include <stdexcept>

#include "internal/bridge/decode.h"
#include "internal/core/report.h"

namespace corvalith::bridge {

struct Sample {
  std::string folder;
  bool recursive = false;
  int64_t size = 0;
  std::vector<std::string> paths;
  std::optional<bool> hidden;
};

core::Status fromJson(const Json& value, Sample& out) {
  Fields fields(value);
  out.folder = fields.text("folder");
  out.recursive = fields.boolean("recursive");
  out.size = fields.integer("size");
  out.paths = fields.texts("paths");
  out.hidden = fields.optionalBoolean("hidden");
  return fields.status();
}

Json toJson(const Sample& sample) {
  return Json{{"folder", sample.folder}, {"recursive", sample.recursive}, {"size", sample.size},
              {"paths", sample.paths}, {"hidden", sample.hidden ? Json(*sample.hidden) : Json(nullptr)}};
}

namespace {

Registry sampleRegistry() {
  Registry registry;
  bind(registry, "Test", "Echo", {"sample"}, [](Sample sample) { return sample; });
  bind(registry, "Test", "Join", {"left", "right"},
       [](std::string left, std::string right) { return left + "+" + right; });
  bind(registry, "Test", "Nothing", {}, [] {});
  bind(registry, "Test", "Fail", {}, []() -> core::Result<std::string> { return core::fail("empty keyword"); });
  bind(registry, "Test", "Check", {}, []() -> core::Status { return {}; });
  bind(registry, "Test", "Report", {}, [] { return core::Report{"copy", {}, {}, {}, ""}; });
  bind(registry, "Test", "Throw", {}, []() -> std::string { throw std::runtime_error("invalid UTF-8 byte"); });
  bind(registry, "Test", "Maybe", {"flag"},
       [](bool flag) { return flag ? std::optional<std::string>("x") : std::nullopt; });
  return registry;
}

TEST(Registry, RecordsTakeZeroValuesForMissingKeys) {
  auto registry = sampleRegistry();
  auto result = registry.call("Test", "Echo", Json::parse(R"([{"folder":"/docs","hidden":false}])"));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->dump(), R"({"folder":"/docs","recursive":false,"size":0,"paths":[],"hidden":false})");
  // Null and absent arguments alike decode to zero values.
  auto empty = registry.call("Test", "Echo", Json::array());
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)["folder"], "");
  EXPECT_TRUE((*empty)["hidden"].is_null());
}

TEST(Registry, WrongTypesAreRejectedNamingArgumentAndKey) {
  auto registry = sampleRegistry();
  struct Case {
    const char* method;
    const char* args;
    const char* message;
  } cases[] = {
      {"Echo", R"([{"folder":3}])", "argument 1 (sample): key \"folder\": expected text, got number"},
      {"Echo", R"([{"size":1.5}])", "argument 1 (sample): key \"size\": expected whole number, got number"},
      {"Echo", R"([{"paths":["a",2]}])", "argument 1 (sample): key \"paths\": item 1: expected text, got number"},
      {"Echo", R"([{"hidden":"yes"}])", "argument 1 (sample): key \"hidden\": expected boolean, got text"},
      {"Echo", R"([[1]])", "argument 1 (sample): expected an object, got list"},
      {"Join", R"(["a", true])", "argument 2 (right): expected text, got boolean"},
      {"Join", R"(["a","b","c"])", "too many arguments: expected 2, got 3"},
  };
  for (const auto& c : cases) {
    auto result = registry.call("Test", c.method, Json::parse(c.args));
    ASSERT_FALSE(result) << c.args;
    EXPECT_EQ(result.error().kind, CallError::Kind::BadArguments);
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(Registry, ResultsErrorsAndUnknownMethods) {
  auto registry = sampleRegistry();
  EXPECT_EQ(*registry.call("Test", "Join", Json::parse(R"(["a","b"])")), "a+b");
  EXPECT_TRUE(core::isNoValue(*registry.call("Test", "Nothing", Json::array())));
  EXPECT_TRUE(core::isNoValue(*registry.call("Test", "Check", Json::array())));
  EXPECT_TRUE(registry.call("Test", "Maybe", Json::parse("[false]"))->is_null());
  EXPECT_EQ((*registry.call("Test", "Report", Json::array()))["tool"], "copy");

  auto failed = registry.call("Test", "Fail", Json::array());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CallError::Kind::Failed);
  EXPECT_EQ(failed.error().message, "empty keyword");

  // An exception ends only its own call.
  auto thrown = registry.call("Test", "Throw", Json::array());
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().kind, CallError::Kind::Failed);
  EXPECT_EQ(thrown.error().message, "internal error: invalid UTF-8 byte");

  for (auto [object, method] : {std::pair{"Test", "Nope"}, std::pair{"Nope", "Echo"}}) {
    auto unknown = registry.call(object, method, Json::array());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, CallError::Kind::UnknownMethod);
  }
  EXPECT_EQ(registry.methods().front(), "Test.Check");
}

}  // namespace
}  // namespace corvalith::bridge
