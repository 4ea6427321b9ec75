/*
 * Tests the undo journal and the Controller's undo path against a real temporary folder. They
 * cover the exact text and owner-only rights of entry files, the parsing of stored entries and
 * step records with their error messages, the taking back of moves, restores and attribute changes
 * (including steps skipped or refused), id checks, the history listing and pruning at start. Each
 * fixture test gets a fresh TempDir whose "data" folder a Controller reaches through FixedDataDir.
 * A test records an entry, changes the disk, then calls Undo, UndoHistory or Start and checks both
 * the files and the entry file. The format test works on text alone and needs no fixture.
 */
#include "internal/batch/undo_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "internal/batch/controller.h"
#include "internal/search/result_actions.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// Hands the Controller one fixed data folder, so every journal file lands inside the test's
// temporary folder.
struct FixedDataDir : core::DataDirProvider {
  fs::path folder;
  fs::path DataDir() const override { return folder; }
};

class UndoJournalTest : public ::testing::Test {
 protected:
  // Members are built in declaration order (dir, data, controller) before this body runs, so
  // data.folder is still empty while the Controller is constructed and is only filled in here.
  UndoJournalTest() {
    data.folder = dir / "data";
    fs::create_directories(data.folder);
  }

  // Moves each file into "moved/" and records one "move" entry, as a move of hits does.
  std::string moveAndRecord(const std::vector<std::string>& names) {
    std::vector<JournalStep> steps;
    fs::create_directories(dir / "moved");
    for (const auto& name : names) {
      auto from = dir / "src" / name;
      auto to = dir / "moved" / name;
      // Names may hold subfolders, such as "deep/a.txt", whose parent under moved/ must exist
      // before the rename.
      fs::create_directories(to.parent_path());
      fs::rename(from, to);
      steps.push_back({from.string(), to.string(), "move"});
    }
    // The files are already moved when the entry is recorded; a failed recording yields "" so
    // callers can check for it.
    auto id = controller.recordUndo("move", steps);
    EXPECT_TRUE(id);
    return id.value_or("");
  }
  // Hard-codes the layout "<data>/undo/<id>.json" that appendUndoEntry writes.
  fs::path entryFile(const std::string& id) const { return data.folder / "undo" / (id + ".json"); }
  // Backdates the last write time, which is the clock pruneOldUndo reads.
  void setAge(const fs::path& path, std::chrono::hours age) {
    auto when = core::now() - age;
    fs::last_write_time(path, core::toFileTime(when));
  }

  TempDir dir;
  FixedDataDir data;
  // The real platform, so every undo step acts on actual files.
  Controller controller{data, platform::systemPlatform()};
};

TEST_F(UndoJournalTest, EntryFileIsKeyOrderedJsonWithOwnerOnlyRights) {
  auto id = controller.recordUndo(
      "attrs", {{"/a", "/a", "attr", AttrState{true, false, 1700000000123456789}}, {"/b", "/c", "rename", {}}});
  ASSERT_TRUE(id);
  // "attrs-" is 6 characters, so everything after it must be digits.
  EXPECT_TRUE(id->starts_with("attrs-"));
  EXPECT_EQ(id->find_first_not_of("0123456789", 6), std::string::npos);
  std::string text = readFile(entryFile(*id));
  // The creation time depends on when the entry was recorded, so the expected text takes it from
  // the file itself.
  std::string created = core::Json::parse(text)["created_at"];
  // Two-space indentation, keys in the order fieldsOf declares them, all three attr fields even
  // when false, and no empty attr, left, backup_sha256, unconfirmed or "open" keys on a completed
  // entry.
  EXPECT_EQ(text, "{\n  \"id\": \"" + *id + "\",\n  \"tool\": \"attrs\",\n  \"created_at\": \"" + created +
                      "\",\n  \"steps\": [\n    {\n      \"from\": \"/a\",\n      \"to\": \"/a\",\n      \"kind\": "
                      "\"attr\",\n      \"attr\": {\n        \"read_only\": true,\n        \"hidden\": false,\n"
                      "        \"mod_unix_nano\": 1700000000123456789\n      }\n    },\n    {\n      \"from\": "
                      "\"/b\",\n      \"to\": \"/c\",\n      \"kind\": \"rename\"\n    }\n  ]\n}");
  // Matches the modes promised by appendUndoEntry: 0600 for the file, 0700 for the folder.
  EXPECT_EQ(fs::status(entryFile(*id)).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(data.folder / "undo").permissions(), fs::perms(0700));
}

// Files written by earlier runs must keep reading back the same, byte for byte when written
// again; the text is today's format with every optional part of a step present somewhere.
TEST(UndoJournalFormat, StoredEntriesAndStepRecordsReadBackUnchanged) {
  // Together the three steps use every optional step field: attr; a full left with backup_sha256;
  // and a left holding only size 0. "open" sits last, as the file-only key.
  const std::string entry =
      "{\n  \"id\": \"encrypt-1700000000000000000\",\n  \"tool\": \"encrypt\",\n"
      "  \"created_at\": \"2026-03-01T10:00:00.5Z\",\n  \"steps\": [\n"
      "    {\n      \"from\": \"/docs/a.txt\",\n      \"to\": \"/docs/a.txt\",\n      \"kind\": \"attr\",\n"
      "      \"attr\": {\n        \"read_only\": true,\n        \"hidden\": false,\n"
      "        \"mod_unix_nano\": 1700000000123456789\n      }\n    },\n"
      "    {\n      \"from\": \"/docs/b.txt\",\n      \"to\": \"/docs/b.txt\",\n      \"kind\": \"restore\",\n"
      "      \"left\": {\n        \"size\": 12,\n        \"mod_unix_nano\": 1700000000000000001,\n"
      "        \"sha256\": \"" +
      std::string(64, 'a') +
      "\"\n      },\n"
      "      \"backup_sha256\": \"" +
      std::string(64, 'b') +
      "\"\n    },\n"
      "    {\n      \"from\": \"/docs/c.txt\",\n      \"to\": \"/docs/c.enc\",\n      \"kind\": \"move\",\n"
      "      \"left\": {\n        \"size\": 0\n      }\n    }\n  ],\n  \"open\": true\n}";
  auto parsed = parseEntry(entry);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->id, "encrypt-1700000000000000000");
  // The half second ".5" survives the round trip without padding.
  EXPECT_EQ(core::formatRFC3339(parsed->created_at), "2026-03-01T10:00:00.5Z");
  EXPECT_TRUE(parsed->open);
  // The file has no "interrupted" key, so parsing alone leaves it false even though "open" is
  // true.
  EXPECT_FALSE(parsed->interrupted);
  ASSERT_EQ(parsed->steps.size(), 3u);
  EXPECT_TRUE(parsed->steps[0].attr->read_only);
  EXPECT_EQ(parsed->steps[0].attr->mod_unix_nano, 1700000000123456789);
  EXPECT_FALSE(parsed->steps[0].left);
  EXPECT_EQ(parsed->steps[1].left->size, 12);
  EXPECT_EQ(parsed->steps[1].backup_sha256, std::string(64, 'b'));
  // A stored size 0 stays 0, unlike a missing size, which reads as -1.
  EXPECT_EQ(parsed->steps[2].left->size, 0);
  // Byte-for-byte equal, "open" included. The next check compares the page's compact form, which
  // is the compact dump of the same text with the 12 characters of ,"open":true cut out.
  EXPECT_EQ(dumpEntry(*parsed), entry);

  // The page's form: no "open", and "interrupted" only when true.
  EXPECT_EQ(toJson(*parsed).dump(),
            core::Json::parse(entry).dump().replace(core::Json::parse(entry).dump().find(",\"open\":true"), 12, ""));

  // A file state written without a size does not know it; zero would claim an empty file.
  auto unsized = parseEntry(R"({"id":"x-1","tool":"x","created_at":"2024-01-01T00:00:00Z",)"
                            R"("steps":[{"from":"/a","to":"/b","kind":"move","left":{"mod_unix_nano":5}}]})");
  ASSERT_TRUE(unsized) << unsized.error().message;
  // "left" holds only mod_unix_nano here, so size falls back to the FileState default of -1.
  EXPECT_EQ(unsized->steps[0].left->size, -1);

  // A step record is one JSON line, {"n":..,"step":..}, and dumpStepRecord must reproduce it,
  // trailing newline included.
  const std::string record = R"({"n":3,"step":{"from":"/a","to":"/b","kind":"rename","left":{"size":4,"sha256":")" +
                             std::string(64, 'c') + "\"}}}\n";
  auto step = parseStepRecord(record);
  ASSERT_TRUE(step) << step.error().message;
  EXPECT_EQ(step->first, 3u);
  EXPECT_EQ(step->second.left->size, 4);
  EXPECT_EQ(dumpStepRecord(step->first, step->second), record);
  auto unsizedStep = parseStepRecord(R"({"n":1,"step":{"from":"/a","to":"/b","kind":"move","left":{}}})");
  ASSERT_TRUE(unsizedStep);
  // An empty "left" object also yields size -1.
  EXPECT_EQ(unsizedStep->second.left->size, -1);

  struct Bad {
    std::string text;
    std::string message;
  } bad[] = {
      {R"({"id":"x-1","tool":"x","created_at":"2024-01-01T00:00:00Z","steps":{}})",
       "key \"steps\": expected a list, got object"},
      {R"({"id":"x-1","tool":"x","created_at":"2024-01-01T00:00:00Z","steps":[{"kind":"move"},{"left":{"size":"1"}}]})",
       "key \"steps\": item 1: key \"left\": key \"size\": expected number, got text"},
      {R"({"id":5,"steps":7})", "key \"id\": expected text, got number"},
      {R"({"id":"x-1","tool":"x","created_at":"yesterday","steps":[]})", "created_at: not an RFC 3339 time: yesterday"},
  };
  // Messages name the chain of keys and, for lists, the 0-based item. Item 0 {"kind":"move"}
  // parses although it lacks from and to, so the error falls on item 1. In {"id":5,"steps":7} the
  // id is reported, not the steps.
  for (const auto& b : bad) {
    auto result = parseEntry(b.text);
    ASSERT_FALSE(result) << b.text;
    EXPECT_EQ(result.error().message, b.message);
  }
  auto badStep = parseStepRecord(R"({"n":1,"step":{"attr":{"hidden":1}}})");
  ASSERT_FALSE(badStep);
  // Step record errors are prefixed with the "step" key.
  EXPECT_EQ(badStep.error().message, "key \"step\": key \"attr\": key \"hidden\": expected boolean, got number");
}

TEST_F(UndoJournalTest, MovesGoBackAndTheEntryGoes) {
  std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
  for (const auto& name : names) dir.write("src/" + name, "content of " + name);
  std::string id = moveAndRecord(names);

  auto history = controller.UndoHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].steps.size(), 3u);

  ASSERT_TRUE(controller.Undo(id));
  for (const auto& name : names) {
    EXPECT_EQ(readFile(dir / "src" / name), "content of " + name);
    EXPECT_FALSE(fs::exists(dir / "moved" / name));
  }
  // A fully taken-back entry is deleted, so it drops out of the history.
  EXPECT_FALSE(fs::exists(entryFile(id)));
  EXPECT_TRUE(controller.UndoHistory().empty());

  auto again = controller.Undo(id);
  ASSERT_FALSE(again);
  // The second Undo fails when opening the entry file and carries the system's message.
  EXPECT_EQ(again.error().message,
            "undo record not found: open " + entryFile(id).string() + ": no such file or directory");
}

TEST_F(UndoJournalTest, AMoveOfHitsKeepingStructureTakesAwayTheFoldersItMade) {
  dir.write("src/deep/a.txt", "a");
  dir.write("src/b.txt", "b");
  fs::create_directories(dir / "out");  // the user's own target folder
  auto report = search::MoveSelection(&controller, {(dir / "src/deep/a.txt").string(), (dir / "src/b.txt").string()},
                                      (dir / "out").string(), true);
  ASSERT_TRUE(report) << report.error().message;
  ASSERT_EQ(report->done.size(), 2u);
  // With structure kept, files land under out/ at relToBase of their source folder.
  auto kept = dir / "out" / search::relToBase(dir / "src");
  EXPECT_EQ(readFile(kept / "deep/a.txt"), "a");

  // report->extra carries the id of the entry the move recorded. Undo removes the folders the move
  // made but keeps "out", which existed before.
  ASSERT_TRUE(controller.Undo(report->extra));
  EXPECT_EQ(readFile(dir / "src/deep/a.txt"), "a");
  EXPECT_EQ(readFile(dir / "src/b.txt"), "b");
  EXPECT_TRUE(fs::is_directory(dir / "out"));
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST_F(UndoJournalTest, NamesThatAreNotUtf8AreJournaledAndPutBack) {
  // Latin-1 "café", a cut Chinese character, and text that looks like the journal's escape.
  std::vector<std::string> names = {"caf\xe9.txt", "half \xe4\xb8.txt", "\xef\x9e\x80 private.txt"};
  for (const auto& name : names) dir.write("src/" + name, name);
  std::string id = moveAndRecord(names);
  ASSERT_FALSE(id.empty());
  // The recorded path equals the raw bytes of the name, so a name that is not UTF-8 survives the
  // trip through the entry text.
  EXPECT_EQ(controller.UndoHistory().at(0).steps.at(0).from, (dir / "src" / names[0]).string());
  ASSERT_TRUE(controller.Undo(id));
  for (const auto& name : names) EXPECT_EQ(readFile(dir / "src" / name), name);
}

TEST_F(UndoJournalTest, AFileDeletedSinceIsSkipped) {
  for (auto name : {"a.txt", "b.txt"}) dir.write(std::string("src/") + name, name);
  std::string id = moveAndRecord({"a.txt", "b.txt"});
  fs::remove(dir / "moved" / "a.txt");
  ASSERT_TRUE(controller.Undo(id));
  EXPECT_EQ(readFile(dir / "src" / "b.txt"), "b.txt");
  // The step whose moved file is gone is skipped without error, and the entry is still removed.
  EXPECT_FALSE(fs::exists(dir / "src" / "a.txt"));
  EXPECT_FALSE(fs::exists(entryFile(id)));
}

TEST_F(UndoJournalTest, ANameTakenAgainIsNeverReplaced) {
  for (auto name : {"a.txt", "b.txt"}) dir.write(std::string("src/") + name, name);
  std::string id = moveAndRecord({"a.txt", "b.txt"});
  dir.write("src/a.txt", "a newer file");

  auto result = controller.Undo(id);
  ASSERT_FALSE(result);
  // Undo refuses to overwrite a file now at the original name and reports it.
  EXPECT_EQ(result.error().message, "cannot move " + (dir / "moved" / "a.txt").string() +
                                        " back: " + (dir / "src" / "a.txt").string() + " exists again");
  EXPECT_EQ(readFile(dir / "src" / "a.txt"), "a newer file");
  EXPECT_EQ(readFile(dir / "moved" / "a.txt"), "a.txt");
  EXPECT_EQ(readFile(dir / "src" / "b.txt"), "b.txt");  // the other steps still ran
  // A refused step keeps the entry, so the undo can be run again.
  EXPECT_TRUE(fs::exists(entryFile(id)));

  // Once the way is clear the same entry finishes; the step already taken back is skipped.
  fs::rename(dir / "src" / "a.txt", dir / "elsewhere.txt");
  // The second run skips b.txt, which is already back, and finishes a.txt.
  ASSERT_TRUE(controller.Undo(id));
  EXPECT_EQ(readFile(dir / "src" / "a.txt"), "a.txt");
  EXPECT_FALSE(fs::exists(entryFile(id)));
}

TEST_F(UndoJournalTest, AVanishedFolderIsMadeAgain) {
  dir.write("src/deep/a.txt", "a");
  std::string id = moveAndRecord({"deep/a.txt"});
  // The folder is empty after the move, so it can be removed; Undo must make it again before
  // moving the file back.
  fs::remove(dir / "src" / "deep");
  ASSERT_TRUE(controller.Undo(id));
  EXPECT_EQ(readFile(dir / "src" / "deep" / "a.txt"), "a");
}

TEST_F(UndoJournalTest, AMoveAcrossVolumesGoesBackByCopy) {
  struct stat here, shm;
  // Runs only when /dev/shm is on a different device (st_dev) from the temporary folder.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second volume at /dev/shm";
  }
  // The process id keeps parallel test runs from sharing a file in /dev/shm.
  fs::path away = fs::path("/dev/shm") / ("cv-undo-" + std::to_string(::getpid()) + ".txt");
  auto from = dir.write("src/a.txt", "across");
  fs::permissions(from, fs::perms(0640), fs::perm_options::replace);
  // A rename cannot cross file systems, so the move is staged as copy plus remove, and Undo must
  // do the same in the other direction.
  fs::copy_file(from, away);
  fs::remove(from);
  auto id = controller.recordUndo("move", {{from.string(), away.string(), "move"}});
  ASSERT_TRUE(id);
  ASSERT_TRUE(controller.Undo(*id));
  EXPECT_EQ(readFile(from), "across");
  EXPECT_FALSE(fs::exists(away));
}

TEST_F(UndoJournalTest, AnOlderRestoreWhoseBackupIsGoneFailsLoudly) {
  auto file = dir.write("doc.txt", "converted");
  auto id = controller.recordUndo("encoding", {{file.string(), (dir / "doc.txt.cv-orig").string(), "restore"}});
  auto result = controller.Undo(*id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "not restored: the backup " + (dir / "doc.txt.cv-orig").string() + " of " + file.string() + " is missing");
  EXPECT_EQ(readFile(file), "converted");
  // The failed restore keeps the entry.
  EXPECT_TRUE(fs::exists(entryFile(*id)));
}

TEST_F(UndoJournalTest, RestorePutsTheBackupOverTheFile) {
  auto file = dir.write("doc.txt", "converted");
  auto backup = dir.write("doc.txt.cv-orig", "original");
  auto id = controller.recordUndo("encoding", {{file.string(), backup.string(), "restore"}});
  ASSERT_TRUE(controller.Undo(*id));
  EXPECT_EQ(readFile(file), "original");
  // The backup replaces the file and is gone afterwards.
  EXPECT_FALSE(fs::exists(backup));
}

TEST_F(UndoJournalTest, AttributesComeBack) {
  auto file = dir.write("f.txt", "x");
  auto& platform = platform::systemPlatform();
  AttrState before{false, false, 1'600'000'000'123'456'789};
  // Sets a known modification time before recording; a default TimePoint is passed for the access
  // time.
  ASSERT_TRUE(
      platform.setFileTimes(file, core::TimePoint{}, core::TimePoint{std::chrono::nanoseconds(before.mod_unix_nano)}));
  auto id = controller.recordUndo("attrs", {{file.string(), file.string(), "attr", before}});
  ASSERT_TRUE(platform.setReadOnly(file, true));
  ASSERT_TRUE(platform.setHidden(file, true));
  // Changes all three captured attributes so that Undo has something to put back.
  ASSERT_TRUE(platform.setFileTimes(file, core::now(), core::now()));

  ASSERT_TRUE(controller.Undo(*id));
  EXPECT_EQ(platform.readOnly(file), false);
  EXPECT_EQ(platform.hidden(file), false);
  struct stat status;
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // mod_unix_nano 1600000000123456789 splits into tv_sec 1600000000 and tv_nsec 123456789.
  EXPECT_EQ(status.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(status.st_mtim.tv_nsec, 123'456'789);
  // restoreAttr sets the access time from the same captured value.
  EXPECT_EQ(status.st_atim.tv_sec, 1'600'000'000);
}

TEST_F(UndoJournalTest, AFailedAttributeStepKeepsTheEntry) {
  auto gone = dir / "gone.txt";
  auto id = controller.recordUndo("attrs", {{gone.string(), gone.string(), "attr", AttrState{}}});
  auto result = controller.Undo(*id);
  ASSERT_FALSE(result);
  // The missing file makes the attribute step fail with the stat message, and the entry is kept.
  EXPECT_EQ(result.error().message, "stat " + gone.string() + ": no such file or directory");
  EXPECT_TRUE(fs::exists(entryFile(*id)));
}

TEST_F(UndoJournalTest, IdsAreCheckedAgainstTheJournalsOwnForm) {
  struct Case {
    std::string id;
    bool valid;
  } cases[] = {
      {"move-1", true},
      {"encoding-1700000000123456789", true},
      {"meta_x-0", true},
      {"", false},
      {"move-", false},
      {"-1", false},
      {"../move-1", false},
      {"move-1/..", false},
      {"Move-1", false},
      {"move-1x", false},
      {"move-123456789012345678901", false},
      {"mo ve-1", false},
      {"move-1.json", false},
      {std::string("move-1\0", 7), false},
  };
  // The test expects "_" in a tool name to pass. 19 digits pass while 21 are refused, and a 7-byte
  // string with an embedded NUL is refused.
  for (const auto& c : cases) EXPECT_EQ(journalId(c.id), c.valid) << c.id;

  // A tool name from the bridge becomes part of a file name: one that is not the journal's
  // own form is refused and nothing is written anywhere.
  for (const char* tool : {"../escaped", "a/b", "", "MOVE", "x y"}) {
    // The check comes before anything is written, even with no steps.
    auto id = controller.recordUndo(tool, {});
    ASSERT_FALSE(id) << tool;
    EXPECT_EQ(id.error().message, std::string("record undo: not a tool name: ") + tool);
  }
  // Neither a path built from the data folder nor one built from the temporary folder was made.
  EXPECT_FALSE(fs::exists(data.folder / "escaped-1.json"));
  EXPECT_FALSE(fs::exists(dir / "escaped"));
}

TEST_F(UndoJournalTest, BadIdsAndBadFiles) {
  EXPECT_EQ(controller.Undo("").error().message, "no operation id given");

  // An id is never a path: nothing outside the journal is read or deleted.
  dir.write("data/victim.json", R"({"id":"x","tool":"move","created_at":"2024-01-01T00:00:00Z","steps":[]})");
  // "../victim" fails the id check, so it is reported as not found and data/victim.json stays
  // untouched.
  auto escaped = controller.Undo("../victim");
  ASSERT_FALSE(escaped);
  EXPECT_TRUE(escaped.error().message.starts_with("undo record not found: ")) << escaped.error().message;
  EXPECT_TRUE(fs::exists(data.folder / "victim.json"));

  dir.write("data/undo/move-1.json", "{ not json");
  auto broken = controller.Undo("move-1");
  ASSERT_FALSE(broken);
  // Unreadable JSON fails with the parser's message and leaves the file in place.
  EXPECT_TRUE(broken.error().message.starts_with("[json.exception.parse_error")) << broken.error().message;
  EXPECT_TRUE(fs::exists(entryFile("move-1")));

  // 100000 open brackets are deeper than the 256-level limit, so parsing stops with its own
  // message.
  dir.write("data/undo/move-2.json", std::string(100000, '[') + std::string(100000, ']'));
  auto deep = controller.Undo("move-2");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "JSON nested deeper than 256 levels");
  EXPECT_TRUE(fs::exists(entryFile("move-2")));
}

TEST_F(UndoJournalTest, HistoryListsTheNewestTwentyAndSkipsStrayFiles) {
  // A missing journal folder is an empty history, not an error.
  EXPECT_TRUE(controller.UndoHistory().empty());  // no journal folder yet
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) {
    // Creation times rise with i, so entry 24 is the newest.
    UndoEntry entry{
        "rename-" + std::to_string(1000 + i), "rename", core::TimePoint{std::chrono::seconds(1'700'000'000 + i)}, {}};
    ASSERT_TRUE(appendUndoEntry(data.folder, entry));
    ids.push_back(entry.id);
  }
  dir.write("data/undo/notes.txt", "not an entry");
  dir.write("data/undo/half.json", "{\"id\": \"rename-");
  fs::create_directories(data.folder / "undo" / "folder.json");
  // A pipe named like an entry; opening it for reading must not block the history.
  ASSERT_EQ(::mkfifo((data.folder / "undo" / "pipe.json").c_str(), 0600), 0);  // never waited on

  auto history = controller.UndoHistory();
  ASSERT_EQ(history.size(), 20u);
  // Newest first: ids 1024 down to 1005, exactly 20 entries.
  for (size_t i = 0; i < history.size(); ++i) EXPECT_EQ(history[i].id, ids[24 - i]);
}

TEST_F(UndoJournalTest, StartPrunesFilesOlderThanFourteenDays) {
  auto old = controller.recordUndo("move", {});
  auto fresh = controller.recordUndo("move", {});
  auto stray = dir.write("data/undo/stray.txt", "x");
  auto youngStray = dir.write("data/undo/young.txt", "x");
  fs::create_directories(data.folder / "undo" / "sub");
  // 14*24+1 hours is one hour past kUndoRetention.
  setAge(entryFile(*old), std::chrono::hours(14 * 24 + 1));
  setAge(stray, std::chrono::hours(15 * 24));
  setAge(youngStray, std::chrono::hours(13 * 24));
  // The subfolder is 30 days old and must still survive pruning.
  setAge(data.folder / "undo" / "sub", std::chrono::hours(30 * 24));

  // An old entry's backups and step log go with it; backups and logs left without an entry
  // go once they are as old.
  auto oldBackup = dir.write("data/undo/backups/" + *old + "/0", "backup");
  auto orphanBackup = dir.write("data/undo/backups/move-5/0", "orphan");
  auto orphanLog = dir.write("data/undo/steps/move-6.jsonl", "");
  auto youngOrphan = dir.write("data/undo/backups/move-7/0", "young");
  // The age of the backup folder itself is set here, not that of its file "0".
  setAge(data.folder / "undo" / "backups" / "move-5", std::chrono::hours(15 * 24));
  setAge(orphanLog, std::chrono::hours(15 * 24));

  // Start prunes the journal against the current time.
  controller.Start({});
  EXPECT_FALSE(fs::exists(oldBackup));
  EXPECT_FALSE(fs::exists(orphanBackup));
  EXPECT_FALSE(fs::exists(orphanLog));
  // move-7 keeps its fresh time and is not yet orphaned for long enough.
  EXPECT_TRUE(fs::exists(youngOrphan));
  EXPECT_FALSE(fs::exists(entryFile(*old)));
  // An old file in the journal folder goes even if it is not an entry.
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_TRUE(fs::exists(entryFile(*fresh)));
  EXPECT_TRUE(fs::exists(youngStray));
  EXPECT_TRUE(fs::exists(data.folder / "undo" / "sub"));
}

TEST_F(UndoJournalTest, TwoRecordingsAtOnceNeverShareAFile) {
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ids.size(); ++i) {
    // A failed recording yields "", so two failures would show up as duplicates below.
    threads.emplace_back([&, i] { ids[i] = controller.recordUndo("move", {}).value_or(""); });
  }
  for (auto& thread : threads) thread.join();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  // All eight entries are listed, which is within the 20-entry history limit.
  EXPECT_EQ(controller.UndoHistory().size(), 8u);
}

}  // namespace
}  // namespace corvalith::batch
