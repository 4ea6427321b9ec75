/*
 * Tests drive UndoRecording, mostly through the Controller's tool context and sometimes directly,
 * then check the journal files on disk and what Controller::Undo and UndoHistory make of them. A
 * recording cut short is made by forking a child that starts a recording, does its work, sends its
 * id back through a pipe and leaves with _exit without finish(), so its log lock goes with the
 * process and the entry reads as interrupted. Paths under data/undo are written out by hand, so
 * the assertions pin the journal's layout: entries as <id>.json, step logs under steps, backups
 * under backups/<id>.
 */
#include "internal/batch/undo_recording.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "internal/batch/controller.h"
#include "internal/batch/in_place.h"
#include "internal/batch/tools/rename.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::FixedDataDir;
using testing::readFile;
using testing::TempDir;

class UndoRecordingTest : public ::testing::Test {
 protected:
  // Built by hand rather than through entryPath, so a change of layout shows here.
  fs::path entryFile(const std::string& id) const { return dir / "data" / "undo" / (id + ".json"); }

  // Runs `work` in a child process that ends without finishing its recording, the way a
  // kill leaves it; returns the id the child recorded under.
  std::string inChildThatDies(const std::string& tool, const std::function<void(UndoRecording&)>& work) {
    // The pipe carries the child's id to the parent; the child's recording object never reaches
    // the parent.
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    // Exit code 2 means the recording could not start and 3 means the id could not be sent; the
    // parent expects 0.
    if (child == 0) {
      ::close(pipeFds[0]);
      auto recording = UndoRecording::start(data.DataDir(), tool);
      if (!recording) ::_exit(2);
      std::string id = (*recording)->id();
      work(**recording);
      if (::write(pipeFds[1], id.data(), id.size()) != static_cast<ssize_t>(id.size())) ::_exit(3);
      ::_exit(0);  // no destructor, no finish: the process is gone as after a kill
    }
    ::close(pipeFds[1]);
    // One read of up to 128 bytes takes the whole id, which is the tool name, a dash and a decimal
    // nanosecond count.
    char buffer[128];
    // If the child exits before writing, read returns 0 and an empty id comes back, which the
    // tests reject with ASSERT_FALSE(id.empty()).
    ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return count > 0 ? std::string(buffer, static_cast<size_t>(count)) : std::string();
  }

  // Declaration order matters: members are built in this order, data needs dir and the controller
  // needs data.
  TempDir dir;
  FixedDataDir data{dir / "data"};
  Controller controller{data, platform::systemPlatform()};
};

TEST_F(UndoRecordingTest, TheEntryIsWrittenAheadAndCompletedAtTheEnd) {
  auto a = dir.write("a.txt", "a");
  auto recording = controller.toolContext().beginRecording("rename");
  ASSERT_TRUE(recording);
  std::string id = (*recording)->id();
  // Before the first step: an open entry, listed as running (not interrupted).
  auto opened = parseEntry(readFile(entryFile(id)));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->open);
  EXPECT_EQ(fs::status(entryFile(id)).permissions(), fs::perms(0600));
  auto listed = controller.UndoHistory();
  ASSERT_EQ(listed.size(), 1u);
  // This process still holds the log's lock, so the entry counts as running, and the JSON carries
  // no interrupted key at all.
  EXPECT_FALSE(listed[0].interrupted);
  EXPECT_FALSE(toJson(listed[0]).contains("interrupted"));
  auto running = controller.Undo(id);
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error().message, "this operation is still running: undo it when it ends");

  auto moved = journaledMove(**recording, "rename", a, dir / "b.txt");
  ASSERT_TRUE(moved);
  // The step is in the log before finish.
  auto logged = controller.UndoHistory();
  ASSERT_EQ(logged[0].steps.size(), 1u);
  // The step is read back from the log alone, so it is shown unconfirmed until finish writes it
  // into the entry.
  EXPECT_TRUE(logged[0].steps[0].unconfirmed);

  auto finished = (*recording)->finish();
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished, id);
  auto complete = parseEntry(readFile(entryFile(id)));
  ASSERT_TRUE(complete);
  EXPECT_FALSE(complete->open);
  ASSERT_EQ(complete->steps.size(), 1u);
  EXPECT_FALSE(complete->steps[0].unconfirmed);
  ASSERT_TRUE(complete->steps[0].left);
  // done() read the size back from b.txt: one byte, the "a" written above.
  EXPECT_EQ(complete->steps[0].left->size, 1);
  // finish removes the step log once the complete entry is on disk and the undo folder is synced.
  EXPECT_FALSE(fs::exists(dir / "data" / "undo" / "steps" / (id + ".jsonl")));
  // A complete entry drops the open key instead of writing it as false.
  EXPECT_FALSE(readFile(entryFile(id)).contains("\"open\""));

  // A recording without a taken step leaves nothing behind.
  auto empty = controller.toolContext().beginRecording("rename");
  ASSERT_TRUE(empty);
  std::string emptyId = (*empty)->id();
  auto none = (*empty)->finish();
  ASSERT_TRUE(none);
  // No step was marked done, so finish removes the entry's files and returns "".
  EXPECT_EQ(*none, "");
  EXPECT_FALSE(fs::exists(entryFile(emptyId)));
}

TEST_F(UndoRecordingTest, AnOperationCutShortIsListedAsInterruptedAndUndoesWhatItDid) {
  std::vector<fs::path> files;
  for (int i = 0; i < 5; ++i)
    files.push_back(dir.write("in/f" + std::to_string(i) + ".txt", "content " + std::to_string(i)));
  // Three moves taken; the fourth journaled but cut off before the rename; a torn last line.
  fs::create_directories(dir / "out");
  // Steps 0 to 2 are moved and marked done; steps 3 and 4 are only begun, and f4 is copied but its
  // source is kept, so the disk holds a half-done move.
  std::string id = inChildThatDies("organize", [&](UndoRecording& recording) {
    for (int i = 0; i < 3; ++i) (void)journaledMove(recording, "move", files[i], dir / "out" / files[i].filename());
    (void)recording.begin(
        {files[3].string(), (dir / "out" / "f3.txt").string(), "move", std::nullopt, FileState{9, 0, {}}, {}, false});
    // A move by copy cut off after the copy, before its source was removed.
    (void)recording.begin(
        {files[4].string(), (dir / "out" / "f4.txt").string(), "move", std::nullopt, FileState{9, 0, {}}, {}, false});
    fs::copy_file(files[4], dir / "out" / "f4.txt");
  });
  ASSERT_FALSE(id.empty());
  fs::create_directories(dir / "out");
  {
    // The half record is added after the child's five whole ones; history must drop it, so five
    // steps are listed and not six.
    std::ofstream torn(dir / "data" / "undo" / "steps" / (id + ".jsonl"), std::ios::app);
    torn << "{\"n\": 4, \"step\": {\"from\": \"/x\"";
  }

  auto history = controller.UndoHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(history[0].interrupted);
  EXPECT_EQ(history[0].steps.size(), 5u);
  EXPECT_EQ(toJson(history[0])["interrupted"], true);
  EXPECT_FALSE(toJson(history[0]).contains("open"));

  // After undo every source holds its first content and out is empty, so the copy of f4 goes too,
  // while f3, never moved, is left as it was.
  ASSERT_TRUE(controller.Undo(id)) << controller.Undo(id).error().message;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(readFile(files[i]), "content " + std::to_string(i));
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  EXPECT_FALSE(fs::exists(entryFile(id)));
  EXPECT_TRUE(controller.UndoHistory().empty());
}

TEST_F(UndoRecordingTest, AnInterruptedRewriteIsPutBackFromItsBackup) {
  auto a = dir.write("a.txt", "original a");
  auto b = dir.write("b.txt", "original b");
  std::string id = inChildThatDies("replace", [&](UndoRecording& recording) {
    // What InPlaceWriter does per file, by hand, so the child can die between two steps.
    for (const auto& [path, bytes] : {std::pair{a, std::string("new a")}, std::pair{b, std::string("new b")}}) {
      // The backup is kept before the step is begun, as a restore step names the backup as its
      // target.
      auto backup = recording.keepBackup(readFile(path));
      // left holds the size and hash of the new bytes; backup_sha256 holds the hash of the bytes
      // as they were.
      auto number = recording.begin({path.string(), *backup, "restore", std::nullopt,
                                     FileState{static_cast<int64_t>(bytes.size()), 0, sha256Hex(bytes)},
                                     sha256Hex(readFile(path)), false});
      ASSERT_TRUE(number);
      if (path == a) std::ofstream(path, std::ios::trunc) << bytes;  // b is cut off before its write
    }
  });
  // a is put back from its backup; b was never written and keeps its original text. Undo also
  // removes the backups folder.
  ASSERT_TRUE(controller.Undo(id));
  EXPECT_EQ(readFile(a), "original a");
  EXPECT_EQ(readFile(b), "original b");
  EXPECT_FALSE(fs::exists(dir / "data" / "undo" / "backups" / id));
}

// Undo over files changed since the operation: each case changes one thing after the
// operation; undo must fail that file with the reason, keep the entry and the newer data.
TEST_F(UndoRecordingTest, UndoNeverDestroysNewerWork) {
  auto& platform = platform::systemPlatform();
  struct Case {
    const char* name;
    // Runs the operation on `file` (in dir); returns the entry id.
    std::function<std::string(const fs::path& file)> operate;
    // The change made afterwards; returns what the file must still hold.
    std::function<void(const fs::path& file)> change;
    // A prefix of the message, since Undo may add more after the reason.
    std::function<std::string(const fs::path& file)> expectedError;
    std::function<fs::path(const fs::path& file)> newerAt;  // where the newer data must stay
    std::string newer;
  };
  // report.extra carries the entry id that finishRecording put there.
  auto inPlace = [&](const fs::path& file) {
    InPlaceWriter writer(data.DataDir(), "encoding", true);
    EXPECT_TRUE(writer.write(file.string(), file.string(), "converted"));
    core::Report report;
    writer.finish(report);
    return report.extra;
  };
  auto renameTo = [&](const char* name) {
    // name is captured by value because the returned lambda outlives renameTo's call.
    return [&, name](const fs::path& file) {
      auto recording = controller.toolContext().beginRecording("rename");
      EXPECT_TRUE(journaledMove(**recording, "rename", file, file.parent_path() / name));
      return (*recording)->finish().value_or("");
    };
  };
  auto edit = [](const fs::path& file) { std::ofstream(file, std::ios::trunc) << "the user's edit, longer"; };
  const std::vector<Case> cases = {
      {"rewrite, then edited", inPlace, edit,
       [](const fs::path& file) { return "not restored: " + file.string() + " has changed since this operation"; },
       [](const fs::path& file) { return file; }, "the user's edit, longer"},
      {"rewrite, backup removed", inPlace, [&](const fs::path&) { fs::remove_all(dir / "data" / "undo" / "backups"); },
       [](const fs::path& file) { return "not restored: the backup of " + file.string() + " is missing"; },
       [](const fs::path& file) { return file; }, "converted"},
      {"rewrite, backup replaced", inPlace,
       [&](const fs::path&) {
         for (const auto& item : fs::recursive_directory_iterator(dir / "data" / "undo" / "backups")) {
           if (item.is_regular_file()) std::ofstream(item.path(), std::ios::trunc) << "not the original";
         }
       },
       [](const fs::path& file) { return "not restored: the backup of " + file.string() + " was replaced"; },
       [](const fs::path& file) { return file; }, "converted"},
      {"attributes, then edited",
       [&](const fs::path& file) {
         auto recording = controller.toolContext().beginRecording("attrs");
         struct stat status;
         ::stat(file.c_str(), &status);
         AttrState before{false, false, 1'600'000'000'000'000'000};
         auto number =
             (*recording)
                 ->begin({file.string(), file.string(), "attr", before, FileState{status.st_size, 0, {}}, {}, false});
         // The times change after begin, so done() records the new modification time; the later
         // edit then changes the size.
         EXPECT_TRUE(platform.setFileTimes(file, core::now(), core::now()));
         (*recording)->done(*number);
         return (*recording)->finish().value_or("");
       },
       edit,
       [](const fs::path& file) { return "not restored: " + file.string() + " has changed since this operation"; },
       [](const fs::path& file) { return file; }, "the user's edit, longer"},
      {"rename, then edited", renameTo("renamed.txt"),
       [&](const fs::path& file) { edit(file.parent_path() / "renamed.txt"); },
       [](const fs::path& file) {
         return "not moved back: " + (file.parent_path() / "renamed.txt").string() +
                " has changed since this operation";
       },
       [](const fs::path& file) { return file.parent_path() / "renamed.txt"; }, "the user's edit, longer"},
  };
  // Each case starts with empty work and undo folders, so no entry or backup carries over to the
  // next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "work");
    fs::remove_all(dir / "data" / "undo");
    auto file = dir.write("work/file.txt", "original");
    std::string id = c.operate(file);
    ASSERT_FALSE(id.empty());
    c.change(file);
    auto result = controller.Undo(id);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with(c.expectedError(file))) << result.error().message;
    EXPECT_EQ(readFile(c.newerAt(file)), c.newer);
    // A failed undo keeps its entry so it can be tried again.
    EXPECT_TRUE(fs::exists(entryFile(id)));
  }
}

TEST_F(UndoRecordingTest, ChainedRenamesGoBackNewestFirstOnly) {
  auto a = dir.write("a.txt", "the file");
  auto renameOnce = [&](const fs::path& from, const char* to) {
    auto recording = controller.toolContext().beginRecording("rename");
    EXPECT_TRUE(journaledMove(**recording, "rename", from, dir / to));
    return (*recording)->finish().value_or("");
  };
  std::string first = renameOnce(a, "b.txt");
  std::string second = renameOnce(dir / "b.txt", "c.txt");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());

  // The first rename's target b.txt was moved on by the second entry, so undoing the first alone
  // is refused and names the second.
  auto older = controller.Undo(first);
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error().message, "not moved back: " + (dir / "b.txt").string() +
                                       " was moved again by a later operation (" + second + "); undo that one first");
  EXPECT_TRUE(fs::exists(entryFile(first)));
  EXPECT_EQ(readFile(dir / "c.txt"), "the file");

  // Newest first: undoing the second puts b.txt back, and the first can then be undone.
  ASSERT_TRUE(controller.Undo(second));
  ASSERT_TRUE(controller.Undo(first));
  EXPECT_EQ(readFile(a), "the file");

  // Every file of an entry gone: that is no success.
  std::string lost = renameOnce(a, "d.txt");
  // With d.txt gone, no file of the entry is where it was left, so Undo must report failure and
  // not an empty success.
  fs::remove(dir / "d.txt");
  auto nothing = controller.Undo(lost);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, "nothing taken back: none of the files is where this operation left it");
}

}  // namespace
}  // namespace corvalith::batch
