#include "internal/batch/undo_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "internal/batch/controller.h"
#include "internal/batch/file_bytes.h"
#include "internal/bridge/decode.h"
#include "internal/core/file_copy.h"
#include "internal/core/json_text.h"
#include "internal/core/unique_name.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

core::Json toJson(const AttrState& state) {
  core::Json out = core::Json::object();
  out["read_only"] = state.read_only;
  out["hidden"] = state.hidden;
  out["mod_unix_nano"] = state.mod_unix_nano;
  return out;
}

core::Json toJson(const JournalStep& step) {
  core::Json out = core::Json::object();
  out["from"] = step.from;
  out["to"] = step.to;
  out["kind"] = step.kind;
  if (step.attr) out["attr"] = toJson(*step.attr);
  return out;
}

core::Json toJson(const UndoEntry& entry) {
  core::Json out = core::Json::object();
  out["id"] = entry.id;
  out["tool"] = entry.tool;
  out["created_at"] = core::formatRFC3339(entry.created_at);
  core::Json steps = core::Json::array();
  for (const auto& step : entry.steps) steps.push_back(toJson(step));
  out["steps"] = std::move(steps);
  return out;
}

core::Status fromJson(const core::Json& value, AttrState& out) {
  bridge::Fields fields(value);
  out.read_only = fields.boolean("read_only");
  out.hidden = fields.boolean("hidden");
  out.mod_unix_nano = fields.integer("mod_unix_nano");
  return fields.status();
}

core::Status fromJson(const core::Json& value, JournalStep& out) {
  bridge::Fields fields(value);
  out.from = fields.text("from");
  out.to = fields.text("to");
  out.kind = fields.text("kind");
  out.attr = fields.record<std::optional<AttrState>>("attr");
  return fields.status();
}

core::Status fromJson(const core::Json& value, UndoEntry& out) {
  bridge::Fields fields(value);
  out.id = fields.text("id");
  out.tool = fields.text("tool");
  std::string created = fields.text("created_at");
  out.steps = fields.records<JournalStep>("steps");
  if (auto status = fields.status(); !status) return status;
  auto time = core::parseRFC3339(created);
  if (!time) return core::fail("created_at: not an RFC 3339 time: " + created);
  out.created_at = *time;
  return {};
}

fs::path undoDir(const fs::path& dataDir) { return dataDir / "undo"; }

namespace {

core::Status writeEntryFile(const fs::path& path, const std::string& text, bool exclusive) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return std::unexpected(core::systemError("open", path, core::lastSystemError()));
  size_t written = 0;
  while (written < text.size()) {
    ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      auto error = core::systemError("write", path, core::lastSystemError());
      ::close(fd);
      return std::unexpected(error);
    }
    written += static_cast<size_t>(count);
  }
  if (::close(fd) != 0) return std::unexpected(core::systemError("write", path, core::lastSystemError()));
  return {};
}

}  // namespace

core::Status appendUndoEntry(const fs::path& dataDir, const UndoEntry& entry) {
  fs::path folder = undoDir(dataDir);
  ::mkdir(folder.c_str(), 0700);  // a failure shows up when the file is written
  return writeEntryFile(folder / (entry.id + ".json"), core::dumpJson(toJson(entry), 2), false);
}

core::Result<std::string> Controller::recordUndo(const std::string& tool, const std::vector<JournalStep>& steps) {
  fs::path dataDir = dataDir_.DataDir();
  fs::path folder = undoDir(dataDir);
  ::mkdir(folder.c_str(), 0700);
  UndoEntry entry{{}, tool, core::now(), steps};
  auto nanos = core::now().time_since_epoch().count();
  // Two recordings in the same nanosecond must not share a file: take the next free id.
  for (int attempt = 0; attempt < 1000; ++attempt, ++nanos) {
    entry.id = tool + "-" + std::to_string(nanos);
    auto written = writeEntryFile(folder / (entry.id + ".json"), core::dumpJson(toJson(entry), 2), true);
    if (written) return entry.id;
    if (errno != EEXIST) return std::unexpected(written.error());
  }
  return core::fail("record undo: no free journal id");
}

core::Result<std::string> Controller::RecordUndo(const std::string& tool, const std::vector<core::UndoStep>& steps) {
  std::vector<JournalStep> journal;
  journal.reserve(steps.size());
  for (const auto& step : steps) journal.push_back({step.from, step.to, step.kind, std::nullopt});
  return recordUndo(tool, journal);
}

namespace {

// Ids are made by recordUndo from a tool name and digits; anything else (a path above all)
// must not choose which file is read and deleted.
bool plausibleId(const std::string& id) {
  return std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

core::Result<UndoEntry> parseEntry(const std::string& text) {
  auto parsed = core::parseJson(text);
  if (!parsed) return std::unexpected(parsed.error());  // the parser's own message, or the depth refusal
  core::Json& json = *parsed;
  if (!json.is_object()) return core::fail("undo record: expected an object, got " + std::string(json.type_name()));
  UndoEntry entry;
  if (auto status = fromJson(json, entry); !status) return std::unexpected(status.error());
  return entry;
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

core::Status undoStep(platform::Platform& platform, const JournalStep& step) {
  if (step.kind == "attr") {
    if (!step.attr) return {};
    return restoreAttr(platform, step.from, *step.attr);
  }
  struct stat status;
  if (::lstat(step.to.c_str(), &status) != 0) return {};  // gone since: nothing to take back
  if (step.kind == "restore") {
    // The backup replaces the changed file: that is the step's purpose.
    if (::rename(step.to.c_str(), step.from.c_str()) != 0) {
      return std::unexpected(core::systemError("rename", step.to, core::lastSystemError()));
    }
    return {};
  }
  return moveBack(step.from, step.to);
}

}  // namespace

std::vector<UndoEntry> readUndoHistory(const fs::path& dataDir) {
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
    if (entry) entries.push_back(std::move(*entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const UndoEntry& a, const UndoEntry& b) { return a.created_at > b.created_at; });
  if (entries.size() > kUndoHistoryLength) entries.resize(kUndoHistoryLength);
  return entries;
}

core::Status undoEntry(platform::Platform& platform, const fs::path& dataDir, const std::string& id) {
  if (id.empty()) return core::fail("no operation id given");
  fs::path file = undoDir(dataDir) / (id + ".json");
  if (!plausibleId(id)) {
    return core::fail("undo record not found: " +
                      core::systemError("open", file, std::make_error_code(std::errc::invalid_argument)).message);
  }
  auto text = readFileBytes(file, FileKinds::RegularOnly);
  if (!text) return core::fail("undo record not found: " + text.error().message);
  auto entry = parseEntry(*text);
  if (!entry) return std::unexpected(entry.error());

  core::Status first;
  for (auto step = entry->steps.rbegin(); step != entry->steps.rend(); ++step) {
    auto status = undoStep(platform, *step);
    if (!status && first) first = status;
  }
  if (first) ::unlink(file.c_str());
  return first;
}

void pruneOldUndo(const fs::path& dataDir, core::TimePoint now) {
  std::error_code error;
  fs::directory_iterator it(undoDir(dataDir), error), end;
  if (error) return;
  std::vector<fs::path> expired;
  for (; it != end; it.increment(error)) {
    if (error) break;
    struct stat status;
    if (::lstat(it->path().c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
    core::TimePoint modified{std::chrono::seconds(status.st_mtim.tv_sec) +
                             std::chrono::nanoseconds(status.st_mtim.tv_nsec)};
    if (now - modified > kUndoRetention) expired.push_back(it->path());
  }
  for (const auto& path : expired) ::unlink(path.c_str());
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
