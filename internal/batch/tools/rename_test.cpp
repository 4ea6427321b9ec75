/*
 * Tests for the rename tool. transformName and titleCase are checked directly from case tables.
 * Fixture tests then go in two steps: renamePreview builds a RenamePlan from a folder, and
 * renameApply carries out a plan through the controller. The tests check the returned reports, the
 * files' names and contents afterwards, and the undo journal the controller keeps under the data
 * folder.
 */
#include "internal/batch/tools/rename.h"
#include "internal/bridge/decode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "internal/batch/controller.h"
#include "internal/batch/test_controller.h"
#include "internal/core/utf8.h"
#include "internal/platform/platform.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::FixedDataDir;
using testing::readFile;
using testing::TempDir;

// A work folder and a data folder for the journal, with a controller over them.
struct RenameTest : ::testing::Test {
  TempDir work, data;
  // Members are built in declaration order, so work and data already exist when the provider reads
  // data.path(), and the provider exists before the controller is built over it.
  FixedDataDir provider{data.path()};
  Controller controller{provider, platform::systemPlatform()};

  RenamePlan plan(RenameParams params) {
    // An empty path list stands for the whole work folder, so tests can call plan({}) or set only
    // the fields they care about.
    if (params.paths.empty()) params.paths = {work.path().string()};
    // The preview gets scratchContext() rather than the controller's tool context. Only
    // renameApply goes through the controller, whose journal the undo tests read.
    auto result = renamePreview(scratchContext(), params);
    EXPECT_TRUE(result) << result.error().message;
    // On failure an empty plan is returned, so the test goes on after the EXPECT failure instead
    // of dereferencing an error.
    return result ? *result : RenamePlan{};
  }
  std::vector<std::string> newNames(const RenameParams& params) {
    std::vector<std::string> names;
    // Names come back in plan order. The tests below show that this order is sorted by old name,
    // not by the order in which the files were written.
    for (const auto& item : plan(params).items) names.push_back(item.new_name);
    return names;
  }
  core::Report apply(const RenamePlan& plan) {
    auto report = renameApply(controller.toolContext(), plan);
    EXPECT_TRUE(report) << report.error().message;
    return report ? *report : core::Report{};
  }
};

struct TransformCase {
  const char* label;
  std::string stem;
  RenameParams params;
  // Passed by reference to transformName, which is expected to advance it by one when numbering is
  // on.
  int64_t counter;
  std::string expected;
};

TEST(TransformName, StepsApplyInOrder) {
  // Every case starts from step 1 and then applies its own changes, so the counter check after
  // each call can expect a plain +1.
  auto with = [](auto change) {
    RenameParams params;
    params.step = 1;
    change(params);
    return params;
  };
  // Traced examples: pad 2 turns 7 into "07", joined to the stem with "-". Letter case is applied
  // last, so it also reaches the prefix and suffix ("p_" becomes "P_"). With use_regex,
  // case_sensitive is not consulted, and "abc" leaves "ABC" alone. "$$" gives a literal dollar and
  // "${n}" the named group, so "v2" becomes "$2".
  const TransformCase cases[] = {
      {"numbered before the name with prefix and suffix", "report",
       with([](auto& p) { p.numbering = true, p.pad = 2, p.prefix = "P_", p.suffix = "_x"; }), 7, "P_07-report_x"},
      {"case reaches prefix, number and suffix", "report",
       with([](auto& p) { p.numbering = true, p.pad = 2, p.prefix = "p_", p.suffix = "_x", p.case_ = "UPPER"; }), 7,
       "P_07-REPORT_X"},
      {"number after the name, any letter case", "report",
       with([](auto& p) { p.numbering = true, p.num_position = "Suffix", p.num_separator = "_"; }), 3, "report_3"},
      {"longer numbers are not cut", "a", with([](auto& p) { p.numbering = true, p.pad = 2; }), 1234, "1234-a"},
      {"fold replace keeps the other letters", "ABCabcAbC-Zz", with([](auto& p) { p.find = "abc", p.replace = "x"; }),
       0, "xxx-Zz"},
      {"fold replace of a partial run", "ABCdef", with([](auto& p) { p.find = "abc", p.replace = "x"; }), 0, "xdef"},
      {"fold replace beyond ASCII", "ÄrgerÄ", with([](auto& p) { p.find = "ä", p.replace = "ae"; }), 0, "aergerae"},
      {"case-sensitive literal", "abcABC",
       with([](auto& p) { p.find = "abc", p.replace = "x", p.case_sensitive = true; }), 0, "xABC"},
      {"regular expression groups", "12-report",
       with([](auto& p) { p.find = R"((\d+)-(\w+))", p.replace = "$2_$1", p.use_regex = true; }), 0, "report_12"},
      {"named group and dollar", "v2",
       with([](auto& p) { p.find = R"(v(?P<n>\d))", p.replace = "$$${n}", p.use_regex = true; }), 0, "$2"},
      {"regex ignores case_sensitive", "ABC",
       with([](auto& p) { p.find = "abc", p.replace = "x", p.use_regex = true; }), 0, "ABC"},
      {"title case collapses white space", "my  old\treport", with([](auto& p) { p.case_ = "title"; }), 0,
       "My Old Report"},
      {"title case lowers the rest", "hELLO wORLD", with([](auto& p) { p.case_ = "Title"; }), 0, "Hello World"},
      {"lower case", "ÉTÉ Report", with([](auto& p) { p.case_ = "lower"; }), 0, "été report"},
      {"unknown case keeps letters", "MiXed", with([](auto& p) { p.case_ = "camel"; }), 0, "MiXed"},
  };
  for (const auto& test : cases) {
    int64_t counter = test.counter;
    std::optional<core::Matcher> matcher;
    // Only regex cases compile a matcher, and they dereference it unchecked, so their patterns
    // must compile. Literal and folded finds pass a null matcher and are still replaced.
    if (test.params.use_regex) matcher = *core::Matcher::compile(test.params.find);
    EXPECT_EQ(transformName(test.stem, test.params, matcher ? &*matcher : nullptr, counter), test.expected)
        << test.label;
    // The counter moves only when numbering is on, and once per call.
    EXPECT_EQ(counter, test.counter + (test.params.numbering ? 1 : 0)) << test.label;
  }
}

TEST(TitleCase, InvalidBytesStayAsTheyAre) {
  // The literal is split so that the "B" is not read as part of the \xff escape. The invalid byte
  // is kept, and the letter after it counts as inside the word, so it is lowered.
  EXPECT_EQ(titleCase("a\xff"
                      "B c"),
            "A\xff"
            "b C");
  // A name made only of white space collapses to an empty string.
  EXPECT_EQ(titleCase("  \t "), "");
}

TEST_F(RenameTest, NumberingPadsAndAdvancesOncePerFileInOrder) {
  // Written as c, a, b, but numbered a, b, c, since the plan is ordered by name.
  for (const char* name : {"c.txt", "a.txt", "b.txt"}) work.write(name, name);
  RenameParams params;
  params.numbering = true;
  params.start_at = 9;
  params.step = 1;
  params.pad = 3;
  // Start 9 with pad 3 gives "009", then "010" and "011".
  EXPECT_EQ(newNames(params), (std::vector<std::string>{"009-a.txt", "010-b.txt", "011-c.txt"}));
  // Pads of 0, 1 and a negative value all leave the numbers unpadded, since even "9" already has
  // one digit.
  for (int64_t pad : {0, 1, -4}) {
    params.pad = pad;
    EXPECT_EQ(newNames(params), (std::vector<std::string>{"9-a.txt", "10-b.txt", "11-c.txt"})) << pad;
  }
  params.pad = 0;
  params.start_at = -5;
  params.step = 0;  // taken as 1, and a negative start as 0
  EXPECT_EQ(newNames(params), (std::vector<std::string>{"0-a.txt", "1-b.txt", "2-c.txt"}));
  params.start_at = 0;
  // Step 5 from 0 gives 0, 5, 10.
  params.step = 5;
  EXPECT_EQ(newNames(params), (std::vector<std::string>{"0-a.txt", "5-b.txt", "10-c.txt"}));
}

TEST_F(RenameTest, ExtensionSplitAndNewExtension) {
  // Each kind of name tests the extension split. README has no extension. ".env" is all stem. Only
  // the last ".gz" of archive.tar.gz is split off.
  for (const char* name : {"README", ".env", "report.doc", "archive.tar.gz"}) work.write(name, name);
  RenameParams params;
  params.case_ = "upper";
  // Case reaches only the stem, so extensions keep their letters. The order is ASCII order of the
  // old names, where "." and capitals sort before lower-case letters.
  EXPECT_EQ(newNames(params), (std::vector<std::string>{".ENV", "README", "ARCHIVE.TAR.gz", "REPORT.doc"}));
  params.case_.clear();
  // The new extension gives the same result with or without its leading dot, replaces only the
  // last extension, and is added to a name without one.
  for (const char* extension : {"txt", ".txt"}) {
    params.new_extension = extension;
    EXPECT_EQ(newNames(params), (std::vector<std::string>{".env.txt", "README.txt", "archive.tar.txt", "report.txt"}))
        << extension;
  }
}

TEST_F(RenameTest, PreviewMarksUnchangedNamesAndTouchesNothing) {
  auto a = work.write("a.txt", "a");
  auto b = work.write("b.txt", "b");
  RenameParams params;
  params.find = "a";
  params.replace = "z";
  auto items = plan(params).items;
  ASSERT_EQ(items.size(), 2u);
  // An item whose name changes has no note key in its JSON. The unchanged b.txt keeps its own path
  // as new_path and carries the note "no change".
  EXPECT_EQ(
      bridge::toJson(items[0]).dump(),
      core::Json(
          {{"path", a.string()}, {"old_name", "a.txt"}, {"new_name", "z.txt"}, {"new_path", (work / "z.txt").string()}})
          .dump());
  EXPECT_EQ(bridge::toJson(items[1]).dump(), core::Json({{"path", b.string()},
                                                         {"old_name", "b.txt"},
                                                         {"new_name", "b.txt"},
                                                         {"new_path", b.string()},
                                                         {"note", "no change"}})
                                                 .dump());
  // Preview renames nothing on disk.
  EXPECT_TRUE(fs::exists(a));
  fs::create_directory(work / "empty");
  // An empty folder yields an empty item list, not an error.
  EXPECT_EQ(bridge::toJson(plan({.paths = {(work / "empty").string()}})).dump(), "{\"items\":[]}");
}

TEST_F(RenameTest, CallErrors) {
  work.write("a.txt", "a");
  // "(" is an unbalanced group and fails to compile as a regular expression.
  RenameParams params{.paths = {work.path().string()}, .find = "(", .use_regex = true};
  auto bad = renamePreview(scratchContext(), params);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("invalid regular expression: ")) << bad.error().message;
  params.paths = {(work / "missing").string()};
  // The find is cleared so that only the missing path can cause the error.
  params.find.clear();
  auto missing = renamePreview(scratchContext(), params);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "cannot access " + (work / "missing").string() + ": no such file or directory");
  // renameApply takes an optional plan, and an absent one is an error, not an empty report.
  auto none = renameApply(controller.toolContext(), std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no rename plan");
}

TEST_F(RenameTest, NothingToChangeRecordsNoUndo) {
  work.write("a.txt", "a");
  // Every item is unchanged, so all of them are skipped. No undo id is returned in extra, and no
  // undo folder is created under the data path.
  auto report = apply(plan({}));
  EXPECT_TRUE(report.done.empty());
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].note, "no change");
  EXPECT_TRUE(report.extra.empty());
  EXPECT_FALSE(fs::exists(undoDir(data.path())));
}

TEST_F(RenameTest, SecondFileOntoTheSamePlannedNameGetsANumber) {
  work.write("x1.txt", "one");
  work.write("x2.txt", "two");
  // Both x1.txt and x2.txt plan onto same.txt. The second, in plan order, gets " (2)" before the
  // extension.
  RenameParams params{.find = R"(x\d)", .replace = "same", .use_regex = true};
  auto report = apply(plan(params));
  ASSERT_EQ(report.done.size(), 2u);
  EXPECT_EQ(report.done[0].to, (work / "same.txt").string());
  EXPECT_EQ(report.done[1].to, (work / "same (2).txt").string());
  // The contents show which source ended up under which name.
  EXPECT_EQ(readFile(work / "same.txt"), "one");
  EXPECT_EQ(readFile(work / "same (2).txt"), "two");
}

TEST_F(RenameTest, CaseOnlyRenameNeedsNoNumber) {
  work.write("Report.TXT", "r");
  // Lowering touches only the stem, so the ".TXT" extension stays.
  auto items = plan({.case_ = "lower"}).items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].new_name, "report.TXT");
  // A rename that changes only the letter case is expected to keep its exact name, with no " (2)".
  auto report = apply({items});
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_EQ(report.done[0].to, (work / "report.TXT").string());
  EXPECT_EQ(readFile(work / "report.TXT"), "r");
}

TEST_F(RenameTest, CaseOnlyRenameNeverReplacesAnotherFile) {
  // Letter case makes two files here; the one at the new name stays.
  work.write("Report.txt", "upper");
  work.write("report.txt", "lower");
  // Item fields in order: path, old_name, new_name, new_path, note. Hand-made plans fill only path
  // and new_path.
  RenamePlan plan{{{(work / "Report.txt").string(), "", "", (work / "report.txt").string(), ""}}};
  auto report = apply(plan);
  ASSERT_EQ(report.done.size(), 1u);
  // The file already at report.txt is kept, so the moved file is numbered instead.
  EXPECT_EQ(report.done[0].to, (work / "report (2).txt").string());
  EXPECT_EQ(readFile(work / "report.txt"), "lower");
  EXPECT_EQ(readFile(work / "report (2).txt"), "upper");
}

// Plans the page could send back: chains, swaps and one file twice never lose a byte.
TEST_F(RenameTest, ChainsSwapsAndRepeatsKeepEveryFile) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> moves;
    std::map<std::string, std::string> expected;  // name → content afterwards
  };
  // Traces: in the chain, b still exists when a moves, so a becomes "b (2)" and then b moves to c.
  // In the swap, a becomes "b (2)", which frees "a" for b. When a is moved twice, the second move
  // finds a gone, so "d" never appears.
  const Case cases[] = {
      {"chain a→b, b→c", {{"a", "b"}, {"b", "c"}}, {{"b (2)", "a"}, {"c", "b"}}},
      {"swap", {{"a", "b"}, {"b", "a"}}, {{"b (2)", "a"}, {"a", "b"}}},
      {"one file twice", {{"a", "c"}, {"a", "d"}}, {{"c", "a"}, {"b", "b"}}},
      {"onto a later source", {{"b", "a"}, {"a", "c"}}, {{"a (2)", "b"}, {"c", "a"}}},
  };
  for (const auto& test : cases) {
    // Each case gets a fresh folder holding only a and b.
    TempDir folder;
    folder.write("a", "a");
    folder.write("b", "b");
    RenamePlan plan;
    for (const auto& [from, to] : test.moves) {
      plan.items.push_back({(folder / from).string(), from, to, (folder / to).string(), ""});
    }
    // The report is not checked here, since a failed item in one case is expected. The folder
    // listing below decides the result.
    apply(plan);
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      found[entry.path().filename().string()] = readFile(entry.path());
    }
    EXPECT_EQ(found, test.expected) << test.label;
  }
}

TEST_F(RenameTest, NoFreeNumberedNameFailsAndReplacesNothing) {
  work.write("a.txt", "source");
  work.write("b.txt", "taken");
  // Taking b (2) up to b (999) leaves no numbered name free for a.txt.
  for (int n = 2; n <= 999; ++n) work.write("b (" + std::to_string(n) + ").txt", "");
  RenamePlan plan{{{(work / "a.txt").string(), "", "", (work / "b.txt").string(), ""}}};
  auto report = apply(plan);
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].error,
            "no free name for " + (work / "b.txt").string() + ": the numbered names up to 999 are all taken");
  EXPECT_EQ(readFile(work / "a.txt"), "source");
  EXPECT_EQ(readFile(work / "b.txt"), "taken");
  // The failed move returns no undo id.
  EXPECT_TRUE(report.extra.empty());
}

TEST_F(RenameTest, FailedItemsDoNotStopTheOthers) {
  work.write("b.txt", "b");
  // The first source does not exist. Its failure is reported, and the second item is still carried
  // out.
  RenamePlan plan{{{(work / "gone.txt").string(), "", "", (work / "x.txt").string(), ""},
                   {(work / "b.txt").string(), "", "", (work / "y.txt").string(), ""}}};
  auto report = apply(plan);
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].error,
            "rename " + (work / "gone.txt").string() + " " + (work / "x.txt").string() + ": no such file or directory");
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_EQ(readFile(work / "y.txt"), "b");
}

TEST_F(RenameTest, NamesThatWouldLeaveTheFolderAreRefusedBeforeAnythingMoves) {
  using namespace std::string_literals;
  // work.write creates the nested folders for the path.
  work.write("deep/er/a.txt", "a");
  work.write("deep/er/b.txt", "b");
  fs::path folder = work / "deep/er";
  // The preview cases must fail while the plan is being built. The "s" literal keeps the embedded
  // NUL in the prefix, and the message shows it escaped as \0.
  struct PreviewCase {
    RenameParams params;
    std::string error;
  } previews[] = {
      {{.find = "a", .replace = "../../../escaped"},
       "rename " + (folder / "a.txt").string() + ": name contains a path separator: \"../../../escaped.txt\""},
      {{.prefix = "x\0y"s},
       "rename " + (folder / "a.txt").string() + ": name contains a NUL character: \"x\\0ya.txt\""},
  };
  for (auto& c : previews) {
    if (c.params.paths.empty()) c.params.paths = {folder.string()};
    auto planned = renamePreview(scratchContext(), c.params);
    if (c.error.empty()) {
      EXPECT_TRUE(planned) << planned.error().message;
      continue;
    }
    ASSERT_FALSE(planned);
    EXPECT_EQ(planned.error().message, c.error);
  }

  // Plans made elsewhere: one bad item refuses the whole plan, and no file moves.
  std::string a = (folder / "a.txt").string(), b = (folder / "b.txt").string();
  // Each plan starts with a valid move of b.txt before the bad item. b.txt staying in place proves
  // that every item is checked before any file moves.
  struct ApplyCase {
    std::string path, newPath, error;
  } applies[] = {
      {a, (folder / "../../../escaped").string(),
       "rename " + a + ": the new name must stay in the same folder: " + (folder / "../../../escaped").string()},
      {a, (work / "elsewhere.txt").string(),
       "rename " + a + ": the new name must stay in the same folder: " + (work / "elsewhere.txt").string()},
      {a, (folder / "x\0y"s).string(),
       "rename " + a + ": path contains a NUL character: \"" + folder.string() + "/x\\0y\""},
      {a + "\0.bak"s, (folder / "c.txt").string(),
       "rename " + a + "\0.bak"s + ": path contains a NUL character: \"" + a + "\\0.bak\""},
      {a, folder.string() + "/..", "rename " + a + ": name is not a file name: \"..\""},
      {a, folder.string() + "/", "rename " + a + ": the new name is empty"},
  };
  for (const auto& c : applies) {
    RenamePlan plan{{{b, "", "", (folder / "b2.txt").string(), ""}, {c.path, "", "", c.newPath, ""}}};
    auto result = renameApply(controller.toolContext(), plan);
    ASSERT_FALSE(result) << c.newPath;
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(readFile(folder / "a.txt"), "a");
    EXPECT_EQ(readFile(folder / "b.txt"), "b");
  }
  // No escaped file appears above the folder, and a refused plan leaves no undo entry.
  EXPECT_FALSE(fs::exists(work / "escaped"));
  EXPECT_TRUE(controller.UndoHistory().empty());
}

TEST_F(RenameTest, UndoPutsEveryNameBack) {
  work.write("one.txt", "1");
  work.write("two.txt", "2");
  work.write("sub/three.txt", "3");
  // Numbering starts at 0 and continues across folders when recursive: one, sub/three and two get
  // 0, 1 and 2, in path order.
  auto report = apply(plan({.paths = {work.path().string()}, .numbering = true, .recursive = true}));
  ASSERT_EQ(report.done.size(), 3u);
  ASSERT_FALSE(report.extra.empty());
  // extra holds the id of the undo entry, which the controller's Undo accepts below.
  EXPECT_TRUE(report.extra.starts_with("rename-"));
  auto history = controller.UndoHistory();
  ASSERT_EQ(history.size(), 1u);
  ASSERT_EQ(history[0].steps.size(), 3u);
  EXPECT_EQ(history[0].steps[0].from, (work / "one.txt").string());
  EXPECT_EQ(history[0].steps[0].kind, "rename");
  EXPECT_EQ(history[0].steps[1].to, (work / "sub/1-three.txt").string());

  // Undoing restores every original name and removes the entry from the history.
  ASSERT_TRUE(controller.Undo(report.extra));
  EXPECT_EQ(readFile(work / "one.txt"), "1");
  EXPECT_EQ(readFile(work / "two.txt"), "2");
  EXPECT_EQ(readFile(work / "sub/three.txt"), "3");
  EXPECT_FALSE(fs::exists(work / "0-one.txt"));
  EXPECT_TRUE(controller.UndoHistory().empty());
}

}  // namespace
}  // namespace corvalith::batch
