// One operation's journal entry while the operation runs. The entry file is written first,
// marked open; each step is appended to the entry's step log before it is taken; finish()
// rewrites the entry whole with the steps taken and drops the open mark. An operation killed
// half-way leaves an open entry whose log says what may have been done; undo looks at the
// disk for the rest. The log is held under an exclusive lock for as long as the recording
// lives, which is how a reader tells a running operation from an interrupted one.
// Thread-safety: one object per operation, used by one thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/batch/undo_journal.h"
#include "internal/core/error.h"
#include "internal/core/file_io.h"
#include "internal/core/report.h"
#include "internal/core/undo_recorder.h"

namespace corvalith::batch {

class UndoRecording final : public core::UndoSession {
 public:
  // Starts an entry for `tool` in the data folder's journal.
  static core::Result<std::unique_ptr<UndoRecording>> start(const std::filesystem::path& dataDir,
                                                            const std::string& tool);
  // A recording dropped without finish() is finished then; its failure goes unheard, so
  // tools call finish() themselves.
  ~UndoRecording() override;
  UndoRecording(const UndoRecording&) = delete;
  UndoRecording& operator=(const UndoRecording&) = delete;

  const std::string& id() const { return entry_.id; }
  std::filesystem::path entryFile() const { return entryPath(dataDir_, entry_.id); }

  // Records `step` before it is taken (its `left` holds what it is expected to leave, as
  // far as known). With `replacing`, the step takes the place of an earlier one that was
  // not taken (a retry under another name). Returns the step's number.
  core::Result<size_t> begin(const JournalStep& step, std::optional<size_t> replacing = std::nullopt);
  // The step was taken; what it left is read from the disk (size and modification time),
  // keeping the hash the step was begun with.
  void done(size_t number) override;
  // Keeps `bytes` as a new backup of this entry (mode 0600, on disk before this returns);
  // returns its path.
  core::Result<std::string> keepBackup(std::string_view bytes);
  // The same for a backup too large to hold: the caller streams it into the pending file
  // and commits it (mode 0600, on disk when the commit returns); target() is its path.
  core::Result<core::PendingFile> beginBackup();
  // Writes the entry complete; the id, or "" when no step was taken and nothing is kept.
  core::Result<std::string> finish() override;

  // core::UndoSession, for the search module's moves.
  core::Result<size_t> begin(const core::UndoStep& step, int64_t size) override;

 private:
  UndoRecording(std::filesystem::path dataDir, UndoEntry entry, int logFd);

  std::filesystem::path dataDir_;
  UndoEntry entry_;
  int logFd_ = -1;
  std::vector<JournalStep> steps_;
  std::vector<bool> taken_;
  size_t backups_ = 0;
  bool finished_ = false;
};

// Ends a tool's recording: puts the id into the report's `extra`, or, when the entry could
// not be completed, a failed line saying so (the entry then stays, listed as interrupted).
void finishRecording(UndoRecording& recording, core::Report& report);

}  // namespace corvalith::batch
