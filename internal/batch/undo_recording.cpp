#include "internal/batch/undo_recording.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/batch/controller.h"
#include "internal/core/file_system.h"
#include "internal/core/time.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

// A file created, renamed or removed in `folder` survives a power cut only once the folder
// itself is on disk.
core::Status syncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(core::systemError("open", folder, core::lastSystemError()));
  core::Status status;
  if (::fsync(fd) != 0) status = std::unexpected(core::systemError("fsync", folder, core::lastSystemError()));
  ::close(fd);
  return status;
}

// The backup folder and its entry in the journal's backups folder.
core::Status syncBackupFolders(const fs::path& folder) {
  if (auto synced = syncFolder(folder.parent_path()); !synced) return synced;
  return syncFolder(folder);
}

}  // namespace

core::Result<std::unique_ptr<UndoRecording>> UndoRecording::start(const fs::path& dataDir, const std::string& tool) {
  if (!journalToolName(tool)) return core::fail("record undo: not a tool name: " + tool);
  if (auto made = makeJournalFolders(dataDir); !made) return std::unexpected(made.error());
  UndoEntry entry;
  entry.tool = tool;
  entry.open = true;
  auto nanos = core::now().time_since_epoch().count();
  // Two recordings in the same nanosecond must not share a file: take the next free id.
  for (int attempt = 0; attempt < 1000; ++attempt, ++nanos) {
    entry.id = tool + "-" + std::to_string(nanos);
    // The log first, locked, so that an open entry is never seen without its writer's lock.
    fs::path log = stepLogPath(dataDir, entry.id);
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(core::systemError("open", log, core::lastSystemError()));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      auto error = core::systemError("lock", log, core::lastSystemError());
      ::close(fd);
      ::unlink(log.c_str());
      return std::unexpected(error);
    }
    entry.created_at = core::now();
    // The open entry and its log reach the disk before any step is taken, so that after a
    // power cut the operation is still listed and undoable.
    auto written = writeJournalFile(entryPath(dataDir, entry.id), dumpEntry(entry), true, true);
    if (written) {
      if (auto synced = syncFolder(log.parent_path()); !synced) written = synced;
      if (written) {
        if (auto synced = syncFolder(undoDir(dataDir)); !synced) written = synced;
      }
      if (!written) ::unlink(entryPath(dataDir, entry.id).c_str());
    }
    if (written) return std::unique_ptr<UndoRecording>(new UndoRecording(dataDir, std::move(entry), fd));
    bool taken = errno == EEXIST;
    ::close(fd);
    ::unlink(log.c_str());
    if (!taken) return std::unexpected(written.error());
  }
  return core::fail("record undo: no free journal id");
}

UndoRecording::UndoRecording(fs::path dataDir, UndoEntry entry, int logFd)
    : dataDir_(std::move(dataDir)), entry_(std::move(entry)), logFd_(logFd) {}

UndoRecording::~UndoRecording() {
  if (!finished_) (void)finish();
  if (logFd_ >= 0) ::close(logFd_);
}

core::Result<size_t> UndoRecording::begin(const JournalStep& step, std::optional<size_t> replacing) {
  if (finished_) return core::fail("record undo: the entry is complete");
  size_t number = replacing && *replacing < steps_.size() ? *replacing : steps_.size();
  // One write per record: a kill leaves whole lines and at most one cut line, never a mix.
  std::string line = dumpStepRecord(number, step);
  fs::path log = stepLogPath(dataDir_, entry_.id);
  if (auto written = core::writeAll(core::posixFileSystem(), logFd_, line.data(), line.size(), log); !written) {
    return core::fail("cannot record undo: " + written.error().message);
  }
  // On disk before the step is taken: a power cut after the step must find it in the log.
  if (::fdatasync(logFd_) != 0) {
    return core::fail("cannot record undo: " + core::systemError("fdatasync", log, core::lastSystemError()).message);
  }
  if (number == steps_.size()) {
    steps_.push_back(step);
    taken_.push_back(false);
  } else {
    steps_[number] = step;
    taken_[number] = false;
  }
  return number;
}

core::Result<size_t> UndoRecording::begin(const core::UndoStep& step, int64_t size) {
  JournalStep journal{step.from, step.to, step.kind, std::nullopt, std::nullopt, {}, false};
  if (size >= 0) journal.left = FileState{size, 0, {}};
  return begin(journal);
}

void UndoRecording::done(size_t number) {
  if (number >= steps_.size()) return;
  JournalStep& step = steps_[number];
  const std::string& where = step.kind == "attr" || step.kind == "restore" ? step.from : step.to;
  if (auto now = fileStateOf(where, false)) {
    std::string hash = step.left ? step.left->sha256 : std::string();
    step.left = FileState{now->size, now->mod_unix_nano, hash};
  }
  taken_[number] = true;
}

core::Result<std::string> UndoRecording::keepBackup(std::string_view bytes) {
  fs::path folder = backupDir(dataDir_, entry_.id);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(core::systemError("mkdir", folder, core::lastSystemError()));
  }
  fs::path path = folder / std::to_string(backups_++);
  if (auto written = writeJournalFile(path, bytes, true, true); !written) return std::unexpected(written.error());
  if (auto synced = syncBackupFolders(folder); !synced) {
    ::unlink(path.c_str());
    return std::unexpected(synced.error());
  }
  return path.string();
}

core::Result<core::PendingFile> UndoRecording::beginBackup() {
  fs::path folder = backupDir(dataDir_, entry_.id);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(core::systemError("mkdir", folder, core::lastSystemError()));
  }
  // The backup's own folder entry is synced by its commit; the folder's entry here.
  if (auto synced = syncFolder(folder.parent_path()); !synced) return std::unexpected(synced.error());
  auto file = core::PendingFile::begin(folder / std::to_string(backups_++), core::Placement::CreateNew,
                                       core::Durability::Synced);
  if (!file) return file;
  // Private to the user whatever the umask, as the backups written whole are.
  struct stat rights;
  if (core::fileSystem().fstat(file->descriptor(), &rights) != 0) {
    return std::unexpected(core::systemError("stat", file->target(), core::lastSystemError()));
  }
  rights.st_mode = S_IFREG | 0600;
  file->takeRightsOf(rights, false);
  return file;
}

core::Result<std::string> UndoRecording::finish() {
  if (finished_) return core::fail("record undo: the entry is complete");
  finished_ = true;
  UndoEntry complete = entry_;
  complete.open = false;
  for (size_t i = 0; i < steps_.size(); ++i) {
    if (taken_[i]) {
      complete.steps.push_back(steps_[i]);
    } else if (steps_[i].kind == "restore" && !steps_[i].backup_sha256.empty()) {
      ::unlink(steps_[i].to.c_str());  // the backup of a rewrite that did not happen
    }
  }
  if (complete.steps.empty()) {
    removeEntryFiles(dataDir_, entry_.id);
    return std::string();
  }
  if (auto written = appendUndoEntry(dataDir_, complete); !written) {
    // The open entry and its log stay: the entry is listed as interrupted and can be undone.
    return core::fail("cannot complete the undo record " + entry_.id + ": " + written.error().message);
  }
  // The complete entry must be on disk before the log it replaces goes: the other order
  // could leave, after a power cut, an open entry without the steps that were taken. When
  // the folder cannot be synced the log stays; beside a complete entry it is never read.
  if (syncFolder(undoDir(dataDir_))) ::unlink(stepLogPath(dataDir_, entry_.id).c_str());
  ::close(logFd_);
  logFd_ = -1;
  return entry_.id;
}

void finishRecording(UndoRecording& recording, core::Report& report) {
  auto id = recording.finish();
  if (id) {
    report.extra = *id;
  } else {
    report.extra = recording.id();
    report.addFailed(recording.entryFile().string(), id.error().message);
  }
}

}  // namespace corvalith::batch

namespace corvalith::batch {

core::Result<std::unique_ptr<core::UndoSession>> Controller::BeginUndo(const std::string& tool) {
  auto recording = UndoRecording::start(dataDir_.DataDir(), tool);
  if (!recording) return std::unexpected(recording.error());
  return std::unique_ptr<core::UndoSession>(std::move(*recording));
}

core::Result<std::string> Controller::recordUndo(const std::string& tool, const std::vector<JournalStep>& steps) {
  // The tool becomes part of a file name: only the journal's own form is taken.
  if (!journalToolName(tool)) return core::fail("record undo: not a tool name: " + tool);
  fs::path dataDir = dataDir_.DataDir();
  ::mkdir(undoDir(dataDir).c_str(), 0700);
  UndoEntry entry{{}, tool, core::now(), steps};
  auto nanos = core::now().time_since_epoch().count();
  // Two recordings in the same nanosecond must not share a file: take the next free id.
  for (int attempt = 0; attempt < 1000; ++attempt, ++nanos) {
    entry.id = tool + "-" + std::to_string(nanos);
    auto written = writeJournalFile(entryPath(dataDir, entry.id), dumpEntry(entry), true, false);
    if (written) return entry.id;
    if (errno != EEXIST) return std::unexpected(written.error());
  }
  return core::fail("record undo: no free journal id");
}

}  // namespace corvalith::batch
