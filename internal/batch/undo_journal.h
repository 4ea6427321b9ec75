// The undo journal's records: one entry per operation, one file per entry in the data
// folder's "undo" folder. The controller records, lists, undoes and prunes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/time.h"
#include "internal/platform/platform.h"

namespace corvalith::batch {

// A file's attribute state captured before a change, put back by undo.
struct AttrState {
  bool read_only = false;
  bool hidden = false;
  int64_t mod_unix_nano = 0;
};

struct JournalStep {
  std::string from;
  std::string to;
  std::string kind;  // "move", "rename", "restore", "attr"
  std::optional<AttrState> attr;
};

struct UndoEntry {
  std::string id;
  std::string tool;
  core::TimePoint created_at;
  std::vector<JournalStep> steps;
};

}  // namespace corvalith::batch

namespace corvalith::batch {

core::Json toJson(const AttrState& state);
core::Json toJson(const JournalStep& step);
core::Json toJson(const UndoEntry& entry);
core::Status fromJson(const core::Json& value, AttrState& out);
core::Status fromJson(const core::Json& value, JournalStep& out);
core::Status fromJson(const core::Json& value, UndoEntry& out);

// The journal folder inside a data folder.
std::filesystem::path undoDir(const std::filesystem::path& dataDir);

// Writes one entry file "<id>.json" (mode 0600) into the journal folder, creating the
// folder (mode 0700) when missing.
core::Status appendUndoEntry(const std::filesystem::path& dataDir, const UndoEntry& entry);

inline constexpr size_t kUndoHistoryLength = 20;
inline constexpr std::chrono::hours kUndoRetention{14 * 24};

// The newest entries first, at most kUndoHistoryLength; files that cannot be read or
// parsed (one still being written among them) are left out. The caller holds the undo lock.
std::vector<UndoEntry> readUndoHistory(const std::filesystem::path& dataDir);

// Takes one entry back, steps last to first; see Controller::Undo. The caller holds the
// undo lock.
core::Status undoEntry(platform::Platform& platform, const std::filesystem::path& dataDir, const std::string& id);

// Deletes every file in the journal folder last modified more than kUndoRetention before
// `now`; failures are ignored.
void pruneOldUndo(const std::filesystem::path& dataDir, core::TimePoint now);

// Puts a captured attribute state back: read-only, hidden, then access and modification
// time; the first failure ends it. The creation time is not touched.
core::Status restoreAttr(platform::Platform& platform, const std::filesystem::path& path, const AttrState& state);

}  // namespace corvalith::batch
