#include "internal/batch/undo_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/batch/controller.h"
#include "internal/bridge/decode.h"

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
  return writeEntryFile(folder / (entry.id + ".json"), toJson(entry).dump(2), false);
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
    auto written = writeEntryFile(folder / (entry.id + ".json"), toJson(entry).dump(2), true);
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

}  // namespace corvalith::batch
