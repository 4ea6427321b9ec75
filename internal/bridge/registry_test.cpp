/*
 * Exercises binding, decoding and encoding through a Registry built by sampleRegistry. The tests
 * cover zero values for missing keys, rejection messages that name the argument, key and item, and
 * the mapping of results and exceptions to CallError kinds. They also check that unknown keys are
 * ignored when asked, that Report JSON round-trips, and the TypeScript names made for records and
 * methods. The records Sample, Outer and OtherSample are described locally so that decode and
 * toJson can walk their fields.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "internal/bridge/decode.h"
#include "internal/core/report.h"

namespace corvalith::bridge {

// Covers one field of each decoded kind: text, boolean, integer, list and an optional tri-state.
struct Sample {
  std::string folder;
  bool recursive = false;
  int64_t size = 0;
  std::vector<std::string> paths;
  std::optional<bool> hidden;
};

// The order of the fields here is the key order that toJson writes, as checked in the Echo test.
constexpr auto fieldsOf(std::type_identity<Sample>) {
  using R = Sample;
  return core::describe<R>("Sample", core::field("folder", &R::folder), core::field("recursive", &R::recursive),
                           core::field("size", &R::size), core::field("paths", &R::paths),
                           core::field("hidden", &R::hidden));
}

// Nests a record and a list of records so that rejection paths gain several prefixes.
struct Outer {
  Sample inner;
  std::vector<Sample> list;
};

constexpr auto fieldsOf(std::type_identity<Outer>) {
  using R = Outer;
  return core::describe<R>("Outer", core::field("inner", &R::inner), core::field("list", &R::list));
}

// A second record that calls itself "Sample" on the page.
struct OtherSample {
  std::string name;
};

// Describes a second record under the page name "Sample", so registering both counts as a clash.
constexpr auto fieldsOf(std::type_identity<OtherSample>) {
  using R = OtherSample;
  return core::describe<R>("Sample", core::field("name", &R::name));
}

namespace {

// Each bound lambda returns a different kind of value: a record, text, nothing, a failing Result,
// a Status, a Report, an exception, an integer and an optional.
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
  bind(registry, "Test", "Nest", {"outer"}, [](Outer outer) { return int64_t(outer.list.size()); });
  bind(registry, "Test", "Maybe", {"flag"},
       [](bool flag) { return flag ? std::optional<std::string>("x") : std::nullopt; });
  return registry;
}

TEST(Registry, RecordsTakeZeroValuesForMissingKeys) {
  auto registry = sampleRegistry();
  auto result = registry.call("Test", "Echo", Json::parse(R"([{"folder":"/docs","hidden":false}])"));
  ASSERT_TRUE(result);
  // Keys left out decode to zero values. hidden stays false, not null, because the optional holds
  // a value.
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
      // A misspelt key is refused instead of decoding as a zero value, at any depth.
      {"Echo", R"([{"folder":"/docs","recursiv":true}])", "argument 1 (sample): unknown key \"recursiv\""},
      {"Nest", R"([{"inner":{"sizes":1}}])", "argument 1 (outer): key \"inner\": unknown key \"sizes\""},
      {"Nest", R"([{"list":[{},{"x":1}]}])", "argument 1 (outer): key \"list\": item 1: unknown key \"x\""},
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
  // Both a void lambda and a successful Status encode as core::noValue().
  EXPECT_TRUE(core::isNoValue(*registry.call("Test", "Nothing", Json::array())));
  EXPECT_TRUE(core::isNoValue(*registry.call("Test", "Check", Json::array())));
  // false picks std::nullopt, which is encoded as JSON null.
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
  // Methods within an object come out sorted, and Check sorts first among the nine bound names.
  EXPECT_EQ(registry.methods().front(), "Test.Check");
}

// Files we stored and answers of online services may carry keys of other versions.
TEST(Decode, IgnoringUnknownKeysStillChecksKnownOnes) {
  Outer outer;
  // The unknown keys "later" and "more" are skipped at both depths, yet inner.folder is still
  // decoded.
  ASSERT_TRUE(decode(Json::parse(R"({"inner":{"folder":"/a","later":1},"more":[]})"), outer, UnknownKeys::Ignore));
  EXPECT_EQ(outer.inner.folder, "/a");
  auto wrong = decode(Json::parse(R"({"inner":{"folder":2,"later":1}})"), outer, UnknownKeys::Ignore);
  ASSERT_FALSE(wrong);
  // Each record level adds its own key prefix, which gives two "key" segments here.
  EXPECT_EQ(wrong.error().message, "key \"inner\": key \"folder\": expected text, got number");
}

// Reads stored reports with unknown keys ignored and turns a failed Status into an error Result.
core::Result<core::Report> readReport(const Json& value) {
  core::Report report;
  if (auto status = decode(value, report, UnknownKeys::Ignore); !status) return std::unexpected(status.error());
  return report;
}

TEST(ReportJson, LeavesOutEmptyFieldsAndKeepsKeyOrder) {
  core::Report report;
  report.tool = "rename";
  report.addDone("/a.txt", "/b.txt");
  report.addFailed("/c.txt", "open /c.txt: permission denied");
  report.addSkipped("/d.txt", "no change");
  // Keys follow the description order. The empty extra field is left out of the output.
  EXPECT_EQ(toJson(report).dump(), R"({"tool":"rename","done":[{"path":"/a.txt","to":"/b.txt"}],)"
                                   R"("failed":[{"path":"/c.txt","error":"open /c.txt: permission denied"}],)"
                                   R"("skipped":[{"path":"/d.txt","note":"no change"}]})");
  report.extra = "rename-1";
  EXPECT_EQ(toJson(report)["extra"], "rename-1");
}

TEST(ReportJson, ReaderAcceptsNullListsAndRoundTrips) {
  // Lists that are null decode as empty, and a missing list does too.
  auto parsed = readReport(Json::parse(R"({"tool":"copy","done":null,"failed":null})"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->tool, "copy");
  EXPECT_TRUE(parsed->done.empty() && parsed->failed.empty() && parsed->skipped.empty());

  core::Report report{"merge", {{"/x", "/y", "", "note"}}, {}, {}, "3 parts"};
  auto again = readReport(toJson(report));
  ASSERT_TRUE(again);
  // Compares encoded forms, so any field that decode and toJson handle differently would show
  // here.
  EXPECT_EQ(toJson(*again), toJson(report));
  // A number where text is expected still fails even under UnknownKeys::Ignore.
  EXPECT_FALSE(readReport(Json::parse(R"({"tool":1})")));
}

TEST(TypeScript, NamesRecordsAndMethods) {
  auto registry = sampleRegistry();
  TypeScript ts;
  auto methods = registry.typed(ts);
  auto echo = std::find_if(methods.begin(), methods.end(), [](const auto& m) { return m.method == "Echo"; });
  ASSERT_NE(echo, methods.end());
  // Record arguments are typed as Partial because missing keys decode to zero values.
  EXPECT_EQ(echo->types.arguments, std::vector<std::string>{"Partial<Sample>"});
  EXPECT_EQ(echo->types.result, "Sample");
  EXPECT_EQ(ts.interfaces().at("Sample"),
            "export interface Sample {\n  folder: string;\n  recursive: boolean;\n  size: number;\n"
            "  paths: string[];\n  hidden: boolean | null;\n}\n");
  auto report = ts.interfaces().at("Report");
  EXPECT_NE(report.find("  done: ResultEntry[];\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  extra?: string;\n"), std::string::npos) << report;
  auto maybe = std::find_if(methods.begin(), methods.end(), [](const auto& m) { return m.method == "Maybe"; });
  // An optional result becomes a union with null.
  EXPECT_EQ(maybe->types.result, "string | null");
  auto check = std::find_if(methods.begin(), methods.end(), [](const auto& m) { return m.method == "Check"; });
  // A Status result is named "void".
  EXPECT_EQ(check->types.result, "void");
}

TEST(TypeScript, TwoRecordsOfOneNameAreAClash) {
  TypeScript ts;
  EXPECT_EQ(ts.type<Sample>(), "Sample");
  EXPECT_EQ(ts.type<std::vector<Sample>>(), "Sample[]");
  EXPECT_TRUE(ts.clashes().empty());
  // OtherSample's description reuses the name "Sample", so the second record is reported as a
  // clash.
  ts.type<OtherSample>();
  EXPECT_EQ(ts.clashes(), std::vector<std::string>{"Sample"});
}

}  // namespace
}  // namespace corvalith::bridge
