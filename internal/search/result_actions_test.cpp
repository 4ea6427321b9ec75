/*
 * Checks the result actions on real files in temporary folders: numbered names and kept structure
 * on copy, per-file failures, targets under a plain file, a copy cut short by a size limit, the
 * checks a move makes before it touches anything, refused empty or NUL paths, moving with a
 * journal and its failures, and the CSV export with its quoting. FakeRecorder keeps in memory the
 * steps a move began and finished, so each check can read them back.
 */
#include "internal/search/result_actions.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include "tests/support/isolated_home.h"
#include "tests/support/temp_dir.h"

namespace corvalith::search {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// Keeps the steps taken, in the order begun; fails where told to.
class FakeRecorder : public core::UndoRecorder {
 public:
  // With failStart set it fails as a journal that cannot be opened. Otherwise it keeps the name
  // and returns a session writing into this recorder.
  core::Result<std::unique_ptr<core::UndoSession>> BeginUndo(const std::string& name) override {
    if (failStart) return core::fail("disk full");
    tool = name;
    return std::unique_ptr<core::UndoSession>(new Session(*this));
  }
  bool failStart = false;
  bool failFinish = false;
  std::string tool;
  std::vector<core::UndoStep> begun;
  std::vector<core::UndoStep> steps;  // taken

 private:
  // begin appends to begun and returns the index, and done copies that step into steps. So steps
  // holds only the moves that completed, in order. finish returns the fixed id "move-42", or fails
  // when failFinish is set.
  struct Session : core::UndoSession {
    explicit Session(FakeRecorder& recorder) : owner(recorder) {}
    core::Result<size_t> begin(const core::UndoStep& step, int64_t) override {
      owner.begun.push_back(step);
      return owner.begun.size() - 1;
    }
    void done(size_t number) override { owner.steps.push_back(owner.begun[number]); }
    core::Result<std::string> finish() override {
      if (owner.failFinish) return core::fail("cannot complete the undo record: disk full");
      return std::string("move-42");
    }
    FakeRecorder& owner;
  };
};

TEST(CopySelection, NumbersATakenNameAndKeepsStructure) {
  TempDir dir;
  auto source = dir.write("src/Docs/2024/a.txt", "new");
  for (auto name : {"a.txt", "a (1).txt", "a (2).txt"}) dir.write(std::string("dest/") + name, name);

  // a.txt, a (1).txt and a (2).txt are taken, so the flat copy goes to a (3).txt and the taken
  // files keep their contents.
  auto report = CopySelection({source.string()}, (dir / "dest").string(), false).value();
  ASSERT_EQ(report.done.size(), 1u);
  EXPECT_EQ(report.done[0].to, (dir / "dest" / "a (3).txt").string());
  EXPECT_EQ(readFile(dir / "dest" / "a (3).txt"), "new");
  EXPECT_EQ(readFile(dir / "dest" / "a.txt"), "a.txt");

  auto kept = CopySelection({source.string()}, (dir / "backup").string(), true).value();
  // With keepStructure, the source's whole path below the root is rebuilt under backup. For
  // example, /t/src/Docs/2024/a.txt lands at backup/t/src/Docs/2024/a.txt.
  auto expected = dir / "backup" / source.relative_path();
  ASSERT_EQ(kept.done.size(), 1u) << kept.failed[0].error;
  EXPECT_EQ(kept.done[0].to, expected.string());
  EXPECT_EQ(readFile(expected), "new");
  EXPECT_EQ(kept.tool, "copy");
  // Only a move puts a journal id into extra.
  EXPECT_TRUE(kept.extra.empty());
}

TEST(CopySelection, FailuresArePerFileAndLeaveNothingBehind) {
  TempDir dir;
  auto good = dir.write("good.txt", "g");
  auto missing = (dir / "missing.txt").string();
  // Each file fails on its own line. The missing source fails at open; the good one fails at
  // create, since a flat copy makes no folder and "nowhere" does not exist.
  auto report = CopySelection({missing, good.string()}, (dir / "nowhere").string(), false).value();
  ASSERT_EQ(report.failed.size(), 2u);
  EXPECT_EQ(report.failed[0].error, "open " + missing + ": no such file or directory");
  EXPECT_EQ(report.failed[1].error,
            "create " + (dir / "nowhere" / "good.txt").string() + ": no such file or directory");

  // All 999 numbered names taken: that file fails and nothing is replaced.
  fs::create_directories(dir / "full");
  dir.write("full/good.txt", "old");
  // good.txt and good (1).txt to good (999).txt are all taken, so no name is free and the copy
  // fails without writing.
  for (int n = 1; n <= 999; ++n) dir.write("full/good (" + std::to_string(n) + ").txt", "old");
  auto full = CopySelection({good.string()}, (dir / "full").string(), false).value();
  ASSERT_EQ(full.failed.size(), 1u);
  EXPECT_EQ(full.failed[0].error,
            "no free name for " + (dir / "full" / "good.txt").string() + ": numbers 1 to 999 are all taken");
  EXPECT_EQ(readFile(dir / "full" / "good.txt"), "old");
  EXPECT_EQ(readFile(dir / "full" / "good (999).txt"), "old");
}

TEST(CopySelection, ATargetUnderAFileSaysItIsNoFolder) {
  TempDir dir;
  auto good = dir.write("good.txt", "g");
  auto plain = dir.write("plain.txt", "x");
  // Each case puts the target under plain.txt: as the destination itself, one level below it, or
  // as the first level of the rebuilt path with keepStructure. The folder named is the target's
  // parent, found not to be one either by stat or by ENOTDIR.
  struct Case {
    fs::path destination;
    bool keepStructure;
    fs::path notAFolder;
  } cases[] = {
      {plain, false, plain},
      {plain / "deeper", false, plain / "deeper"},
      {plain, true, plain / good.parent_path().relative_path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination.string() + (c.keepStructure ? " keeping structure" : ""));
    auto report = CopySelection({good.string()}, c.destination.string(), c.keepStructure).value();
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].error, "target folder is not a folder: " + c.notAFolder.string());
  }
  // The file posing as a folder is never written to.
  EXPECT_EQ(readFile(plain), "x");
}

TEST(CopySelection, AFailedCopyLeavesNoHalfWrittenTarget) {
  TempDir dir;
  auto big = dir.write("src/big.bin", std::string(300000, 'b'));
  // folder.txt is a directory, so copying it fails as a second entry; only the first entry's text
  // is checked.
  fs::create_directories(dir / "src" / "folder.txt");
  fs::create_directories(dir / "dest");
  // Writes past 100,000 bytes fail (EFBIG) while the limit holds: the copy breaks off half-way.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that the oversized write returns EFBIG instead of the signal ending the
  // process.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 100000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto report =
      CopySelection({big.string(), (dir / "src" / "folder.txt").string()}, (dir / "dest").string(), false).value();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  ASSERT_EQ(report.failed.size(), 2u);
  EXPECT_EQ(report.failed[0].error, "write " + (dir / "dest" / "big.bin").string() + ": file too large");
  // The half-written big.bin has been removed and nothing for folder.txt was left, so dest holds
  // no entry.
  EXPECT_TRUE(fs::is_empty(dir / "dest"));
}

TEST(MoveSelection, DestinationChecksTouchNothing) {
  TempDir dir;
  auto file = dir.write("a.txt", "a");
  dir.write("plain.txt", "x");
  fs::create_directories(dir / "locked");
  // When the lock cannot be held, the loop skips the not-writable case.
  testing::LockedFolder lock(dir / "locked");
  struct Case {
    std::string destination;
    std::string message;
  } cases[] = {
      {"", "choose a target folder"},
      {"  \t ", "choose a target folder"},
      {(dir / "missing").string(), "target folder is not accessible: " + (dir / "missing").string()},
      {" " + (dir / "plain.txt").string() + " ", "target folder is not accessible: " + (dir / "plain.txt").string()},
      {(dir / "locked").string() + "/", "target folder is not writable: " + (dir / "locked").string()},
  };
  // The padded plain.txt case shows the destination is trimmed before the stat. The locked case
  // ends in a slash and shows that the slash is dropped from the message.
  for (const auto& c : cases) {
    if (c.message.starts_with("target folder is not writable") && !lock.holds()) continue;
    FakeRecorder recorder;
    auto result = MoveSelection(&recorder, {file.string()}, c.destination, false);
    ASSERT_FALSE(result) << c.destination;
    EXPECT_EQ(result.error().message, c.message);
    // The source is still in place after every refused move.
    EXPECT_EQ(readFile(file), "a");
  }
}

TEST(ResultActions, EmptyDestinationsAndNulPathsAreRefusedBeforeAnythingMoves) {
  using namespace std::string_literals;
  TempDir dir;
  auto file = dir.write("canary.txt", "c");
  fs::create_directories(dir / "dest");
  std::string dest = (dir / "dest").string();
  // The s literal keeps the bytes after the NUL in the string, and the message shows the NUL as
  // \0.
  std::string nulPath = file.string() + "\0.bak"s;
  std::string nulMessage = "path contains a NUL character: \"" + file.string() + "\\0.bak\"";
  struct Case {
    std::vector<std::string> paths;
    std::string destination, error;
  } cases[] = {
      {{file.string()}, "", "choose a target folder"},
      {{file.string()}, " \t", "choose a target folder"},
      {{nulPath}, dest, nulMessage},
      {{file.string()}, dest + "\0x"s, "path contains a NUL character: \"" + dest + "\\0x\""},
  };
  // Each case goes through both copy and move, and dest must stay empty, so every refusal comes
  // before a target or a probe file is made.
  for (const auto& c : cases) {
    auto copied = CopySelection(c.paths, c.destination, false);
    ASSERT_FALSE(copied) << c.error;
    EXPECT_EQ(copied.error().message, c.error);
    FakeRecorder recorder;
    auto moved = MoveSelection(&recorder, c.paths, c.destination, false);
    ASSERT_FALSE(moved) << c.error;
    EXPECT_EQ(moved.error().message, c.error);
    EXPECT_EQ(readFile(file), "c");
    EXPECT_TRUE(fs::is_empty(dir / "dest"));
  }
  // A NUL in the output path is refused and no list.csv is created.
  auto exported = ExportCSV({}, (dir / "list.csv").string() + "\0.txt"s);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error().message, "path contains a NUL character: \"" + (dir / "list.csv").string() + "\\0.txt\"");
  EXPECT_FALSE(fs::exists(dir / "list.csv"));
}

TEST(MoveSelection, MovesRecordsAndReportsAnUnremovableSource) {
  TempDir dir;
  auto a = dir.write("src/a.txt", "aaa");
  auto stuck = dir.write("locked/stuck.txt", "sss");
  auto c = dir.write("src/c.txt", "ccc");
  fs::create_directories(dir / "dest");
  // A user's file with the probe's name makes the writability check try a numbered probe and leave
  // this file untouched.
  dir.write("dest/.cv-move-probe", "a user's file of that name");
  testing::LockedFolder lock(dir / "locked");
  if (!lock.holds()) GTEST_SKIP() << "cannot lock a folder here";

  FakeRecorder recorder;
  // stuck.txt sits in the locked folder, so its copy succeeds but removing the original fails; the
  // copy in dest is then removed again.
  auto report = MoveSelection(&recorder, {a.string(), stuck.string(), c.string()}, (dir / "dest").string(), false);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->tool, "move");
  ASSERT_EQ(report->done.size(), 2u);
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].path, stuck.string());
  EXPECT_TRUE(
      report->failed[0].error.starts_with("moved but could not remove the original: remove " + stuck.string() + ": "))
      << report->failed[0].error;
  EXPECT_EQ(readFile(stuck), "sss");
  EXPECT_FALSE(fs::exists(dir / "dest" / "stuck.txt"));
  EXPECT_EQ(readFile(dir / "dest" / "a.txt"), "aaa");
  EXPECT_EQ(readFile(dir / "dest" / "c.txt"), "ccc");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(readFile(dir / "dest" / ".cv-move-probe"), "a user's file of that name");

  EXPECT_EQ(report->extra, "move-42");
  EXPECT_EQ(recorder.tool, "move");
  // steps holds only finished moves, a and c, so index 1 is c; the step begun for stuck.txt never
  // got done.
  ASSERT_EQ(recorder.steps.size(), 2u);
  EXPECT_EQ(recorder.steps[1].from, c.string());
  EXPECT_EQ(recorder.steps[1].to, (dir / "dest" / "c.txt").string());
  EXPECT_EQ(recorder.steps[1].kind, "move");
}

TEST(MoveSelection, AFailedRecordingIsReportedNeverDropped) {
  TempDir dir;
  auto a = dir.write("a.txt", "a");
  fs::create_directories(dir / "dest");

  // No journal entry to be had: nothing moves, since nothing could be undone.
  FakeRecorder unstartable;
  unstartable.failStart = true;
  // Without a journal entry, nothing may move, so the source stays where it was.
  auto refused = MoveSelection(&unstartable, {a.string()}, (dir / "dest").string(), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "cannot record undo, nothing was moved: disk full");
  EXPECT_EQ(readFile(a), "a");

  // An entry that cannot be completed is a failed line of the report.
  FakeRecorder recorder;
  recorder.failFinish = true;
  auto report = MoveSelection(&recorder, {a.string()}, (dir / "dest").string(), false);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->done.size(), 1u);
  // No id is set when finish fails. The failure becomes a report line under the folder, while the
  // completed move stays in done.
  EXPECT_TRUE(report->extra.empty());
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].error, "cannot complete the undo record: disk full");
  // Moves the file back without a recorder, so a.txt exists again; a null recorder skips
  // journaling.
  auto unrecorded = MoveSelection(nullptr, {(dir / "dest" / "a.txt").string()}, dir.path().string(), false);
  ASSERT_TRUE(unrecorded);
  EXPECT_EQ(readFile(a), "a");
}

TEST(ExportCSV, WritesBomHeaderAndQuotedFields) {
  TempDir dir;
  // The time carries a quarter second, which the seconds format must drop (checked below).
  auto when = core::parseRFC3339("2024-03-05T14:30:15.25Z").value();
  std::vector<MatchResult> hits(2);
  auto hit = [&](std::string path, std::string name, int64_t size) {
    MatchResult out;
    out.path = path;
    out.name = name;
    out.dir = "/d";
    out.size = size;
    out.modified = when;
    return out;
  };
  // The first name is quoted for its comma and quotes, the second for its line feed. The carriage
  // return alone would not quote it.
  hits[0] = hit("/d/a, \"b\".txt", "a, \"b\".txt", 12);
  hits[1] = hit("/d/line\nbreak\r.txt", "line\nbreak\r.txt", 0);
  auto out = dir / "hits.csv";
  ASSERT_TRUE(ExportCSV(hits, out.string()));
  std::string stamp = core::formatRFC3339Seconds(when);
  EXPECT_EQ(readFile(out),
            "\xEF\xBB\xBF"
            "File name,Folder,Full path,Size (bytes),Modified\n"
            "\"a, \"\"b\"\".txt\",/d,\"/d/a, \"\"b\"\".txt\",12," +
                stamp +
                "\n"
                "\"line\nbreak\r.txt\",/d,\"/d/line\nbreak\r.txt\",0," +
                stamp + "\n");
  EXPECT_EQ(stamp.find('.'), std::string::npos);

  // An empty list still writes the mark and the header, replacing the file written above.
  ASSERT_TRUE(ExportCSV({}, out.string()));
  EXPECT_EQ(readFile(out),
            "\xEF\xBB\xBF"
            "File name,Folder,Full path,Size (bytes),Modified\n");

  // A missing parent folder fails at create, and the message names the target path.
  auto failed = ExportCSV({}, (dir / "no" / "such.csv").string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "create " + (dir / "no" / "such.csv").string() + ": no such file or directory");
}

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string in, out;
  } cases[] = {{"plain", "plain"},
               {"a,b", "\"a,b\""},
               {"say \"hi\"", "\"say \"\"hi\"\"\""},
               {"two\nlines", "\"two\nlines\""},
               {"cr\ronly", "cr\ronly"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(csvField(c.in), c.out) << c.in;
}

TEST(RelToBase, DropsTheRootAndNeverClimbsOut) {
  EXPECT_EQ(relToBase("/Docs/2024/a.docx"), fs::path("Docs/2024/a.docx"));
  // The ".." parts are resolved before the root is cut, so the path cannot climb above the folder
  // it is joined to.
  EXPECT_EQ(relToBase("/x/../../etc/passwd"), fs::path("etc/passwd"));
  // A relative path is first made absolute from the working folder.
  EXPECT_EQ(relToBase("../../a.txt"), (fs::current_path() / "../../a.txt").lexically_normal().relative_path());
}

}  // namespace
}  // namespace corvalith::search
