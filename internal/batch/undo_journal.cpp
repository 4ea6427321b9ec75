#include "internal/batch/undo_journal.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "internal/batch/controller.h"
#include "internal/batch/file_bytes.h"
#include "internal/batch/routines.h"
#include "internal/bridge/decode.h"
#include "internal/core/file_copy.h"
#include "internal/core/file_system.h"
#include "internal/core/hex.h"
#include "internal/core/json_text.h"
#include "internal/core/unique_name.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

core::Json toJson(const JournalStep& step) { return bridge::toJson<JournalStep>(step); }
core::Json toJson(const UndoEntry& entry) { return bridge::toJson<UndoEntry>(entry); }

core::Status fromJson(const core::Json& value, JournalStep& out) {
  bridge::Fields fields(value);
  out.from = fields.text("from");
  out.to = fields.text("to");
  out.kind = fields.text("kind");
  out.attr = fields.record<std::optional<AttrState>>("attr");
  out.left = fields.record<std::optional<FileState>>("left");
  // A file state stored without its size does not know it: zero would claim an empty file.
  if (out.left && !fields.raw("left")->contains("size")) out.left->size = -1;
  out.backup_sha256 = fields.text("backup_sha256");
  out.unconfirmed = fields.boolean("unconfirmed");
  return fields.status();
}

namespace {

// One step under `key`, read by the journal's own reader; absent or null is the zero step.
core::Status stepAt(const core::Json& object, const char* key, JournalStep& out) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  if (auto status = fromJson(*found, out); !status) {
    return core::fail("key \"" + std::string(key) + "\": " + status.error().message);
  }
  return {};
}

core::Status stepsAt(const core::Json& object, const char* key, std::vector<JournalStep>& out) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  auto atKey = [&](const std::string& message) { return core::fail("key \"" + std::string(key) + "\": " + message); };
  if (!found->is_array()) return atKey(std::string("expected a list, got ") + bridge::jsonTypeName(*found));
  for (size_t i = 0; i < found->size(); ++i) {
    JournalStep step;
    if (auto status = fromJson((*found)[i], step); !status) {
      return atKey("item " + std::to_string(i) + ": " + status.error().message);
    }
    out.push_back(std::move(step));
  }
  return {};
}

}  // namespace

core::Status fromJson(const core::Json& value, UndoEntry& out) {
  bridge::Fields fields(value);
  out.id = fields.text("id");
  out.tool = fields.text("tool");
  std::string created = fields.text("created_at");
  if (auto status = fields.status(); !status) return status;
  if (value.is_object()) {
    if (auto status = stepsAt(value, "steps", out.steps); !status) return status;
  }
  out.open = fields.boolean("open");
  out.interrupted = fields.boolean("interrupted");
  if (auto status = fields.status(); !status) return status;
  auto time = core::parseRFC3339(created);
  if (!time) return core::fail("created_at: not an RFC 3339 time: " + created);
  out.created_at = *time;
  return {};
}

namespace {

core::Result<core::Json> parseObject(std::string_view text, const char* what) {
  auto json = core::parseJson(text);
  if (!json) return std::unexpected(json.error());  // the parser's own message, or the depth refusal
  if (!json->is_object()) return core::fail(std::string(what) + ": expected an object, got " + json->type_name());
  return json;
}

}  // namespace

std::string dumpEntry(const UndoEntry& entry) {
  core::Json json = bridge::toJson<UndoEntry>(entry);
  json.erase("interrupted");  // judged when read, never stored
  if (entry.open) json["open"] = true;
  return core::dumpJson(json, 2);
}

core::Result<UndoEntry> parseEntry(std::string_view text) {
  auto json = parseObject(text, "undo record");
  if (!json) return std::unexpected(json.error());
  UndoEntry entry;
  if (auto status = fromJson(*json, entry); !status) return std::unexpected(status.error());
  entry.interrupted = false;  // never taken from a file: it is judged when the entry is read
  return entry;
}

// One line per step of the log: {"n": number, "step": {...}}.
std::string dumpStepRecord(size_t number, const JournalStep& step) {
  core::Json json = core::Json::object();
  json["n"] = number;
  JournalStep stored = step;
  stored.unconfirmed = false;
  json["step"] = bridge::toJson(stored);
  return core::dumpJson(json) + "\n";
}

core::Result<std::pair<size_t, JournalStep>> parseStepRecord(std::string_view line) {
  auto json = parseObject(line, "undo step record");
  if (!json) return std::unexpected(json.error());
  bridge::Fields fields(*json);
  int64_t number = fields.integer("n");
  if (auto status = fields.status(); !status) return std::unexpected(status.error());
  JournalStep step;
  if (auto status = stepAt(*json, "step", step); !status) return std::unexpected(status.error());
  if (number < 0) return core::fail("undo step record: negative step number");
  return std::pair{static_cast<size_t>(number), std::move(step)};
}

fs::path undoDir(const fs::path& dataDir) { return dataDir / "undo"; }
fs::path entryPath(const fs::path& dataDir, std::string_view id) {
  return undoDir(dataDir) / (std::string(id) + ".json");
}
fs::path stepLogPath(const fs::path& dataDir, std::string_view id) {
  return undoDir(dataDir) / "steps" / (std::string(id) + ".jsonl");
}
fs::path backupDir(const fs::path& dataDir, std::string_view id) {
  return undoDir(dataDir) / "backups" / std::string(id);
}

bool journalToolName(std::string_view tool) {
  if (tool.empty() || tool.size() > 32 || !(tool[0] >= 'a' && tool[0] <= 'z')) return false;
  return std::all_of(tool.begin(), tool.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

bool journalId(std::string_view id) {
  size_t dash = id.rfind('-');
  if (dash == std::string_view::npos || !journalToolName(id.substr(0, dash))) return false;
  std::string_view digits = id.substr(dash + 1);
  return !digits.empty() && digits.size() <= 20 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {}  // namespace

core::Status writeJournalFile(const fs::path& path, std::string_view text, bool exclusive, bool synced) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return std::unexpected(core::systemError("open", path, core::lastSystemError()));
  auto status = core::writeAll(core::posixFileSystem(), fd, text.data(), text.size(), path);
  if (status && synced && ::fsync(fd) != 0) {
    status = std::unexpected(core::systemError("fsync", path, core::lastSystemError()));
  }
  if (::close(fd) != 0 && status) status = std::unexpected(core::systemError("write", path, core::lastSystemError()));
  if (!status && exclusive) ::unlink(path.c_str());
  return status;
}

core::Status makeJournalFolders(const fs::path& dataDir) {
  for (const fs::path& folder : {undoDir(dataDir), undoDir(dataDir) / "steps", undoDir(dataDir) / "backups"}) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(core::systemError("mkdir", folder, core::lastSystemError()));
    }
  }
  return {};
}

core::Status appendUndoEntry(const fs::path& dataDir, const UndoEntry& entry) {
  if (!journalId(entry.id)) return core::fail("record undo: not a journal id: " + entry.id);
  (void)makeJournalFolders(dataDir);  // a failure shows up when the file is written
  // Written aside and renamed in, so a reader never meets half an entry under its name; the
  // temporary lies outside the listed folder, where a listing never takes it for an entry.
  fs::path temporary = undoDir(dataDir) / "steps" / (entry.id + ".json.tmp");
  if (auto written = writeJournalFile(temporary, dumpEntry(entry), false, true); !written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), entryPath(dataDir, entry.id).c_str()) != 0) {
    auto error = core::systemError("rename", temporary, core::lastSystemError());
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

void removeEntryFiles(const fs::path& dataDir, std::string_view id) {
  std::error_code ignored;
  fs::remove_all(backupDir(dataDir, id), ignored);
  ::unlink(stepLogPath(dataDir, id).c_str());
  ::unlink(entryPath(dataDir, id).c_str());
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return core::hexEncode({reinterpret_cast<const char*>(digest), length});
}

core::Result<FileState> fileStateOf(const fs::path& path, bool hash) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) {
    return std::unexpected(core::systemError("stat", path, core::lastSystemError()));
  }
  FileState state;
  state.size = status.st_size;
  state.mod_unix_nano = static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  if (hash) {
    auto bytes = readFileBytes(path, FileKinds::RegularOnly);
    if (!bytes) return std::unexpected(bytes.error());
    state.size = static_cast<int64_t>(bytes->size());
    state.sha256 = sha256Hex(*bytes);
  }
  return state;
}

namespace {

// Whether a recording process still holds the entry's step log: the writer keeps an
// exclusive lock on it for as long as it runs, and the system drops the lock when the
// process ends however it ends.
bool stillRecording(const fs::path& dataDir, std::string_view id) {
  int fd = ::open(stepLogPath(dataDir, id).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// The steps an unfinished entry's log holds, in step order; a later record of a number
// replaces an earlier one. A line cut short by the end of the process is ignored.
std::vector<JournalStep> loggedSteps(const fs::path& dataDir, std::string_view id) {
  auto text = readFileBytes(stepLogPath(dataDir, id), FileKinds::RegularOnly);
  if (!text) return {};
  std::map<size_t, JournalStep> steps;
  std::string_view rest(*text);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;  // no line end: the write never finished
    auto record = parseStepRecord(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    if (!record) continue;
    record->second.unconfirmed = true;
    steps[record->first] = std::move(record->second);
  }
  std::vector<JournalStep> out;
  out.reserve(steps.size());
  for (auto& [number, step] : steps) out.push_back(std::move(step));
  return out;
}

// Completes a read entry: an unfinished one gets its logged steps and, when nobody is
// writing it any more, the interrupted mark.
void completeRead(const fs::path& dataDir, UndoEntry& entry) {
  if (!entry.open) return;
  entry.steps = loggedSteps(dataDir, entry.id);
  entry.interrupted = !stillRecording(dataDir, entry.id);
}

// Moves `to` back to `from`. Never replaces a file that has taken `from` again since; a
// move across volumes goes back by copy and delete.
core::Status moveBack(const fs::path& from, const fs::path& to) {
  auto takenAgain = [&] {
    return core::fail("cannot move " + to.string() + " back: " + from.string() + " exists again");
  };
  std::error_code ignored;
  if (from.has_parent_path()) fs::create_directories(from.parent_path(), ignored);
  auto code = core::renameWithoutReplacing(to, from);
  if (!code) return {};
  if (code == std::errc::file_exists) return takenAgain();
  struct stat status;
  if (code != std::errc::cross_device_link || ::lstat(to.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::unexpected(core::systemError("rename", to, code));
  }
  if (auto copied = core::copyFileNew(to, from, core::CopyMetadata::Keep, core::CopyDurability::Synced); !copied) {
    if (!core::nothingAt(from)) return takenAgain();
    return copied;
  }
  if (::unlink(to.c_str()) != 0) {
    auto error = core::systemError("remove", to, core::lastSystemError());
    ::unlink(from.c_str());  // one copy stays, where the user last saw it
    return std::unexpected(error);
  }
  return {};
}

enum class Outcome { Undone, Gone, NotTaken };

// Whether two regular files hold the same bytes, read side by side.
bool sameBytes(const fs::path& a, const fs::path& b) {
  struct stat first, second;
  if (::lstat(a.c_str(), &first) != 0 || ::lstat(b.c_str(), &second) != 0 || !S_ISREG(first.st_mode) ||
      !S_ISREG(second.st_mode) || first.st_size != second.st_size ||
      (first.st_dev == second.st_dev && first.st_ino == second.st_ino)) {
    return false;
  }
  int fdA = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  int fdB = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  bool same = fdA >= 0 && fdB >= 0;
  std::vector<char> bufferA(1 << 20), bufferB(1 << 20);
  while (same) {
    ssize_t countA = core::readRetrying(core::posixFileSystem(), fdA, bufferA.data(), bufferA.size());
    if (countA <= 0) {
      same = countA == 0 && ::read(fdB, bufferB.data(), 1) == 0;
      break;
    }
    size_t got = 0;
    while (got < static_cast<size_t>(countA)) {
      ssize_t countB =
          core::readRetrying(core::posixFileSystem(), fdB, bufferB.data() + got, static_cast<size_t>(countA) - got);
      if (countB <= 0) break;
      got += static_cast<size_t>(countB);
    }
    same = got == static_cast<size_t>(countA) && std::equal(bufferA.begin(), bufferA.begin() + countA, bufferB.begin());
  }
  if (fdA >= 0) ::close(fdA);
  if (fdB >= 0) ::close(fdB);
  return same;
}

// How one undo goes: the steps of the entry and, read when first needed, the other entries
// (a file gone from where this entry left it may have been moved on by a later one).
class UndoRun {
 public:
  UndoRun(platform::Platform& platform, const fs::path& dataDir, const UndoEntry& entry)
      : platform_(platform), dataDir_(dataDir), entry_(entry) {}

  core::Result<Outcome> step(const JournalStep& step) {
    if (step.kind == "attr") return attr(step);
    if (step.kind == "restore") return restore(step);
    if (step.kind == "mkdir") return removeFolder(step);
    return move(step);
  }

 private:
  static bool matches(const FileState& now, const std::optional<FileState>& left, bool checkTime) {
    if (!left) return true;
    if (left->size >= 0 && now.size != left->size) return false;
    if (!left->sha256.empty() && !now.sha256.empty()) return now.sha256 == left->sha256;
    return !checkTime || left->mod_unix_nano == 0 || now.mod_unix_nano == left->mod_unix_nano;
  }

  static core::Error changed(const std::string& what, const std::string& path) {
    return {what + ": " + path + " has changed since this operation"};
  }

  core::Result<Outcome> attr(const JournalStep& step) {
    if (!step.attr) return Outcome::Undone;
    if (step.left) {
      auto now = fileStateOf(step.from, false);
      if (!now) return std::unexpected(now.error());
      // A step never confirmed may have stopped half-way: only the size tells an edit.
      if (!matches(*now, step.left, !step.unconfirmed)) return std::unexpected(changed("not restored", step.from));
    }
    if (auto status = restoreAttr(platform_, step.from, *step.attr); !status) return std::unexpected(status.error());
    return Outcome::Undone;
  }

  core::Result<Outcome> restore(const JournalStep& step) {
    if (step.backup_sha256.empty()) {  // a backup renamed over the file, as older entries have it
      if (core::nothingAt(step.to))
        return core::fail("not restored: the backup " + step.to + " of " + step.from + " is missing");
      if (::rename(step.to.c_str(), step.from.c_str()) != 0) {
        return std::unexpected(core::systemError("rename", step.to, core::lastSystemError()));
      }
      return Outcome::Undone;
    }
    if (core::nothingAt(step.from)) return step.unconfirmed ? Outcome::NotTaken : Outcome::Gone;
    auto now = fileStateOf(step.from, true);
    if (!now) return std::unexpected(now.error());
    if (now->sha256 == step.backup_sha256) return step.unconfirmed ? Outcome::NotTaken : Outcome::Undone;
    if (!matches(*now, step.left, false)) return std::unexpected(changed("not restored", step.from));
    auto backup = readFileBytes(step.to, FileKinds::RegularOnly);
    if (!backup) {
      return core::fail("not restored: the backup of " + step.from + " is missing (" + backup.error().message + ")");
    }
    if (sha256Hex(*backup) != step.backup_sha256) {
      return core::fail("not restored: the backup of " + step.from + " was replaced (" + step.to + ")");
    }
    if (auto written = writeFileSafe(step.from, *backup); !written) return std::unexpected(written.error());
    return Outcome::Undone;
  }

  // A folder the operation made goes when the files moved back out have left it empty; one
  // that holds anything else stays. It is not a file, so it counts for nothing.
  static Outcome removeFolder(const JournalStep& step) {
    ::rmdir(step.to.c_str());
    return Outcome::NotTaken;
  }

  core::Result<Outcome> move(const JournalStep& step) {
    if (step.unconfirmed && !core::nothingAt(step.from)) {
      // A move by copy cut off between the copy and the removal of its source leaves the
      // same bytes twice: the copy goes, the source stays where it was.
      if (step.kind == "move" && sameBytes(step.from, step.to)) ::unlink(step.to.c_str());
      return Outcome::NotTaken;
    }
    struct stat status;
    if (::lstat(step.to.c_str(), &status) != 0) {
      if (step.unconfirmed) return Outcome::NotTaken;
      if (auto later = laterMoveOf(step.to)) {
        return core::fail("not moved back: " + step.to + " was moved again by a later operation (" + *later +
                          "); undo that one first");
      }
      return Outcome::Gone;
    }
    if (step.left) {
      auto now = fileStateOf(step.to, false);
      if (!now) return std::unexpected(now.error());
      if (!matches(*now, step.left, true)) return std::unexpected(changed("not moved back", step.to));
    }
    if (auto moved = moveBack(step.from, step.to); !moved) return std::unexpected(moved.error());
    return Outcome::Undone;
  }

  // The id of a later entry that moved or renamed the file at `path` on.
  std::optional<std::string> laterMoveOf(const std::string& path) {
    if (!others_) others_ = allEntries();
    for (const auto& other : *others_) {
      if (other.id == entry_.id || other.created_at < entry_.created_at) continue;
      for (const auto& step : other.steps) {
        if ((step.kind == "move" || step.kind == "rename") && step.from == path) return other.id;
      }
    }
    return std::nullopt;
  }

  std::vector<UndoEntry> allEntries() const;

  platform::Platform& platform_;
  const fs::path& dataDir_;
  const UndoEntry& entry_;
  std::optional<std::vector<UndoEntry>> others_;
};

std::vector<UndoEntry> readAllEntries(const fs::path& dataDir) {
  std::vector<UndoEntry> entries;
  std::error_code error;
  fs::directory_iterator it(undoDir(dataDir), error), end;
  if (error) return entries;
  for (; it != end; it.increment(error)) {
    if (error) break;
    std::error_code statusError;
    if (it->is_directory(statusError)) continue;
    auto text = readFileBytes(it->path(), FileKinds::RegularOnly);
    if (!text) continue;
    auto entry = parseEntry(*text);
    if (!entry) continue;
    completeRead(dataDir, *entry);
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<UndoEntry> UndoRun::allEntries() const { return readAllEntries(dataDir_); }

}  // namespace

core::Result<UndoEntry> readUndoEntry(const fs::path& dataDir, const std::string& id) {
  fs::path file = entryPath(dataDir, id);
  if (!journalId(id)) {
    return core::fail("undo record not found: " +
                      core::systemError("open", file, std::make_error_code(std::errc::invalid_argument)).message);
  }
  auto text = readFileBytes(file, FileKinds::RegularOnly);
  if (!text) return core::fail("undo record not found: " + text.error().message);
  auto entry = parseEntry(*text);
  if (!entry) return std::unexpected(entry.error());
  completeRead(dataDir, *entry);
  return entry;
}

std::vector<UndoEntry> readUndoHistory(const fs::path& dataDir) {
  std::vector<UndoEntry> entries = readAllEntries(dataDir);
  std::sort(entries.begin(), entries.end(),
            [](const UndoEntry& a, const UndoEntry& b) { return a.created_at > b.created_at; });
  if (entries.size() > kUndoHistoryLength) entries.resize(kUndoHistoryLength);
  return entries;
}

core::Status undoEntry(platform::Platform& platform, const fs::path& dataDir, const std::string& id) {
  if (id.empty()) return core::fail("no operation id given");
  auto entry = readUndoEntry(dataDir, id);
  if (!entry) return std::unexpected(entry.error());
  if (entry->open && !entry->interrupted) return core::fail("this operation is still running: undo it when it ends");

  UndoRun run(platform, dataDir, *entry);
  std::optional<core::Error> first;
  size_t failures = 0, undone = 0, gone = 0;
  for (auto step = entry->steps.rbegin(); step != entry->steps.rend(); ++step) {
    auto outcome = run.step(*step);
    if (!outcome) {
      if (!first) first = outcome.error();
      ++failures;
    } else if (*outcome == Outcome::Undone) {
      ++undone;
    } else if (*outcome == Outcome::Gone) {
      ++gone;
    }
  }
  if (first) {
    if (failures > 1) first->message += " (and " + std::to_string(failures - 1) + " more files not taken back)";
    return std::unexpected(*first);
  }
  if (undone == 0 && gone > 0) {
    // Reporting success here would tell the user their files are back when none is.
    return core::fail("nothing taken back: none of the files is where this operation left it");
  }
  removeEntryFiles(dataDir, id);
  return {};
}

void pruneOldUndo(const fs::path& dataDir, core::TimePoint now) {
  auto expired = [&](const fs::path& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return false;
    core::TimePoint modified{std::chrono::seconds(status.st_mtim.tv_sec) +
                             std::chrono::nanoseconds(status.st_mtim.tv_nsec)};
    return now - modified > kUndoRetention;
  };
  auto list = [](const fs::path& folder) {
    std::vector<fs::directory_entry> out;
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) out.push_back(*it);
    return out;
  };
  for (const auto& item : list(undoDir(dataDir))) {
    std::error_code ignored;
    if (item.is_directory(ignored) || !expired(item.path())) continue;
    std::string name = item.path().filename().string();
    if (name.ends_with(".json") && journalId(name.substr(0, name.size() - 5))) {
      removeEntryFiles(dataDir, name.substr(0, name.size() - 5));
    } else {
      ::unlink(item.path().c_str());
    }
  }
  // Logs and backups whose entry is gone (an operation killed before its entry file was
  // written, a crash half-way through a removal) go once they are as old as an entry would.
  for (const auto& item : list(undoDir(dataDir) / "steps")) {
    std::string stem = item.path().stem().string();
    if (expired(item.path()) && core::nothingAt(entryPath(dataDir, stem))) ::unlink(item.path().c_str());
  }
  for (const auto& item : list(undoDir(dataDir) / "backups")) {
    std::string name = item.path().filename().string();
    if (expired(item.path()) && core::nothingAt(entryPath(dataDir, name))) {
      std::error_code ignored;
      fs::remove_all(item.path(), ignored);
    }
  }
}

core::Status restoreAttr(platform::Platform& platform, const fs::path& path, const AttrState& state) {
  if (auto status = platform.setReadOnly(path, state.read_only); !status) return status;
  if (!platform.hidden(path)) return core::fail("GetFileAttributes: invalid argument");
  if (auto status = platform.setHidden(path, state.hidden); !status) {
    return core::fail("SetFileAttributes: " + status.error().message);
  }
  core::TimePoint modified{std::chrono::nanoseconds(state.mod_unix_nano)};
  return platform.setFileTimes(path, modified, modified);
}

std::vector<UndoEntry> Controller::UndoHistory() {
  std::lock_guard lock(undoLock_);
  return readUndoHistory(dataDir_.DataDir());
}

core::Status Controller::Undo(const std::string& id) {
  std::lock_guard lock(undoLock_);
  return undoEntry(platform_, dataDir_.DataDir(), id);
}

}  // namespace corvalith::batch
