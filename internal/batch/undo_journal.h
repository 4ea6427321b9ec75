// The undo journal's records: one entry per operation, one file per entry in the data
// folder's "undo" folder. An entry is written before the operation's first step and grows
// as the steps are taken (undo_recording.h), so an operation cut short by a crash can still
// be taken back. The controller lists, undoes and prunes entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/time.h"
#include "internal/platform/platform.h"

namespace corvalith::batch {

// A file's attribute state captured before a change, put back by undo.
struct AttrState {
  bool read_only = false;
  bool hidden = false;
  int64_t mod_unix_nano = 0;
};

// What a step left at its `to` path (for "attr", at `from`): undo touches the file only
// while it is still so. Zero or empty fields are unknown and not checked.
struct FileState {
  int64_t size = -1;
  int64_t mod_unix_nano = 0;
  std::string sha256;  // rewritten files: 64 lower-case hexadecimal digits
};

struct JournalStep {
  std::string from;
  std::string to;
  std::string kind;  // "move", "rename", "restore", "attr", "mkdir" (a folder made at `to`)
  std::optional<AttrState> attr = {};
  std::optional<FileState> left = {};
  // "restore" steps whose backup is kept in the journal's own folder: the backup's hash, so
  // a backup that went missing or was replaced is noticed before it is put back.
  std::string backup_sha256 = {};
  // Written ahead of the step, but the operation ended before it could say the step was
  // taken: undo looks at the disk to see whether it was.
  bool unconfirmed = false;
};

struct UndoEntry {
  std::string id;
  std::string tool;
  core::TimePoint created_at;
  std::vector<JournalStep> steps;
  bool open = false;         // on disk: the operation has not completed (yet)
  bool interrupted = false;  // open, and nobody is writing it any more
};

// The descriptions give the written form and the page's types. Reading stays by hand
// (fromJson below): a stored file state without a size does not know it, and "open" is a
// key of the file only.
constexpr auto fieldsOf(std::type_identity<AttrState>) {
  return core::describe<AttrState>("JournalAttrState", core::field("read_only", &AttrState::read_only),
                                   core::field("hidden", &AttrState::hidden),
                                   core::field("mod_unix_nano", &AttrState::mod_unix_nano));
}
constexpr auto fieldsOf(std::type_identity<FileState>) {
  return core::describe<FileState>("JournalFileState", core::field("size", &FileState::size),
                                   core::field("mod_unix_nano", &FileState::mod_unix_nano, core::kOmitEmpty),
                                   core::field("sha256", &FileState::sha256, core::kOmitEmpty));
}
constexpr auto fieldsOf(std::type_identity<JournalStep>) {
  return core::describe<JournalStep>("JournalStep", core::field("from", &JournalStep::from),
                                     core::field("to", &JournalStep::to), core::field("kind", &JournalStep::kind),
                                     core::field("attr", &JournalStep::attr, core::kOmitEmpty),
                                     core::field("left", &JournalStep::left, core::kOmitEmpty),
                                     core::field("backup_sha256", &JournalStep::backup_sha256, core::kOmitEmpty),
                                     core::field("unconfirmed", &JournalStep::unconfirmed, core::kOmitEmpty));
}
// The entry as the page sees it: "interrupted" only when true; "open" is never shown.
constexpr auto fieldsOf(std::type_identity<UndoEntry>) {
  return core::describe<UndoEntry>(
      "UndoEntry", core::field("id", &UndoEntry::id), core::field("tool", &UndoEntry::tool),
      core::field("created_at", &UndoEntry::created_at), core::field("steps", &UndoEntry::steps),
      core::field("interrupted", &UndoEntry::interrupted, core::kOmitEmpty));
}

core::Json toJson(const JournalStep& step);
core::Json toJson(const UndoEntry& entry);
core::Status fromJson(const core::Json& value, JournalStep& out);
core::Status fromJson(const core::Json& value, UndoEntry& out);

// The one place where journal records become text and text becomes records.
std::string dumpEntry(const UndoEntry& entry);
core::Result<UndoEntry> parseEntry(std::string_view text);
std::string dumpStepRecord(size_t number, const JournalStep& step);
core::Result<std::pair<size_t, JournalStep>> parseStepRecord(std::string_view line);

// The journal folder inside a data folder, and the places of one entry's files in it.
std::filesystem::path undoDir(const std::filesystem::path& dataDir);
std::filesystem::path entryPath(const std::filesystem::path& dataDir, std::string_view id);
std::filesystem::path stepLogPath(const std::filesystem::path& dataDir, std::string_view id);
std::filesystem::path backupDir(const std::filesystem::path& dataDir, std::string_view id);

// Ids as the journal makes them: a tool name of lower-case letters, "-", and digits.
bool journalId(std::string_view id);
// Tool names usable in an id.
bool journalToolName(std::string_view tool);

// Writes one complete entry file "<id>.json" (mode 0600) into the journal folder, creating
// the folder (mode 0700) when missing; an existing file of that name is replaced whole.
core::Status appendUndoEntry(const std::filesystem::path& dataDir, const UndoEntry& entry);

// Journal files are owner-only and never written through a link; `exclusive` refuses an
// existing file (and removes what it wrote on failure); `synced` puts the bytes on disk.
core::Status writeJournalFile(const std::filesystem::path& path, std::string_view text, bool exclusive, bool synced);
// The journal folder with its "steps" and "backups" folders, mode 0700.
core::Status makeJournalFolders(const std::filesystem::path& dataDir);

// Removes an entry with its step log and backups; failures are ignored.
void removeEntryFiles(const std::filesystem::path& dataDir, std::string_view id);

inline constexpr size_t kUndoHistoryLength = 20;
inline constexpr std::chrono::hours kUndoRetention{14 * 24};

// Reads one entry with the steps its log holds when it never completed. Failures read
// "undo record not found: <system message>" or the parser's message.
core::Result<UndoEntry> readUndoEntry(const std::filesystem::path& dataDir, const std::string& id);

// The newest entries first, at most kUndoHistoryLength; files that cannot be read or
// parsed are left out. The caller holds the undo lock.
std::vector<UndoEntry> readUndoHistory(const std::filesystem::path& dataDir);

// Takes one entry back, steps last to first; see Controller::Undo. The caller holds the
// undo lock.
core::Status undoEntry(platform::Platform& platform, const std::filesystem::path& dataDir, const std::string& id);

// Deletes every entry file in the journal folder last modified more than kUndoRetention
// before `now`, with its log and backups, and logs and backups left without an entry for as
// long; failures are ignored.
void pruneOldUndo(const std::filesystem::path& dataDir, core::TimePoint now);

// Puts a captured attribute state back: read-only, hidden, then access and modification
// time; the first failure ends it. The creation time is not touched.
core::Status restoreAttr(platform::Platform& platform, const std::filesystem::path& path, const AttrState& state);

// The state of the file at `path` now (lstat; the hash only with `hash`).
core::Result<FileState> fileStateOf(const std::filesystem::path& path, bool hash);
// SHA-256 of bytes, as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace corvalith::batch
