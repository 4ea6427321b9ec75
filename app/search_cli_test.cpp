/*
 * Tests the terminal search. Parsing is checked on its own. Then a real Controller is run on a
 * temporary folder, and the tests check the printed lines, the exit codes, the error messages, and
 * that the JSON output equals the registry's Search result.
 */
#include "app/search_cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "internal/bridge/registry.h"
#include "internal/search/bindings.h"
#include "tests/support/temp_dir.h"

namespace corvalith::app {
namespace {

// Gives the controller the system temp folder as its data folder.
class TempData : public core::DataDirProvider {
 public:
  std::filesystem::path DataDir() const override { return std::filesystem::temp_directory_path(); }
};

TEST(SearchCommand, ParsesOptions) {
  auto command = parseSearchCommand(
      {"--json", "/docs", "-r", "--depth", "3", "report", "--types", "pdf, WORD,,text", "--no-name"});
  ASSERT_TRUE(command) << command.error().message;
  EXPECT_EQ(command->params.folder, "/docs");
  EXPECT_EQ(command->params.keyword, "report");
  EXPECT_TRUE(command->params.recursive);
  EXPECT_EQ(command->params.maxDepth, 3);
  // Groups are trimmed and keep their case, and the empty group between the commas is dropped.
  EXPECT_EQ(command->params.fileTypes, (std::vector<std::string>{"pdf", "WORD", "text"}));
  EXPECT_FALSE(command->params.searchName);
  EXPECT_TRUE(command->params.searchBody);
  EXPECT_TRUE(command->json);

  auto dashed = parseSearchCommand({"/docs", "--", "-r"});
  ASSERT_TRUE(dashed);
  EXPECT_EQ(dashed->params.keyword, "-r");
  EXPECT_FALSE(dashed->params.recursive);

  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"/docs", "x", "--depth"}, {"/docs", "x", "--depth", "two"}, {"/docs", "x", "--what"}, {"a", "b", "c"}}) {
    EXPECT_FALSE(parseSearchCommand(bad)) << bad.back();
  }
}

TEST(SearchCommand, OutputAndExitCodes) {
  testing::TempDir dir;
  dir.write("notes.txt", "first line\nthe Keyword here");
  dir.write("keyword-list.bin", "x");
  TempData data;
  search::Controller controller(data);

  std::ostringstream out, err;
  EXPECT_EQ(runSearchCommand(controller, {dir.path().string(), "KEYWORD"}, out, err, false), 0);
  // Matching ignores case: the .bin file matches by name only, and notes.txt matches by content,
  // with its snippet.
  EXPECT_EQ(out.str(), (dir / "keyword-list.bin").string() + "\tname\n" + (dir / "notes.txt").string() +
                           "\tcontent\tfirst line the Keyword here\n");  // a line break reads as a space
  EXPECT_EQ(err.str(), "");

  std::ostringstream none, noneErr;
  EXPECT_EQ(runSearchCommand(controller, {dir.path().string(), "absent"}, none, noneErr, false), 1);
  EXPECT_EQ(none.str(), "");

  std::ostringstream bad, badErr;
  // Turning both kinds off fails with 2, and the message comes from the search's own check.
  EXPECT_EQ(runSearchCommand(controller, {dir.path().string(), "x", "--no-name", "--no-content"}, bad, badErr, false),
            2);
  EXPECT_EQ(badErr.str(), "corvalith: select at least one of name / content search\n");
  std::ostringstream blank, blankErr;
  // No arguments at all parse fine, and then the search reports the empty folder.
  EXPECT_EQ(runSearchCommand(controller, {}, blank, blankErr, false), 2);
  EXPECT_EQ(blankErr.str(), "corvalith: no folder selected\n");
}

TEST(SearchCommand, JsonIsWhatTheBridgeReturns) {
  testing::TempDir dir;
  dir.write("a.txt", "alpha beta");
  TempData data;
  search::Controller controller(data);
  std::ostringstream out, err;
  ASSERT_EQ(runSearchCommand(controller, {dir.path().string(), "beta", "--json"}, out, err, false), 0);

  bridge::Registry registry;
  search::registerMethods(registry, controller);
  // The same search is run through the bridge with both kinds on, to compare with the --json
  // output.
  auto result = registry.call(
      "Search", "Search",
      core::Json::array(
          {{{"folder", dir.path().string()}, {"keyword", "beta"}, {"searchName", true}, {"searchBody", true}}}));
  ASSERT_TRUE(result);
  EXPECT_EQ(core::Json::parse(out.str()), *result);
}

}  // namespace
}  // namespace corvalith::app
