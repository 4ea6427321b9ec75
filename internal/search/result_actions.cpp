#include "internal/search/result_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "internal/core/file_copy.h"
#include "internal/core/file_io.h"
#include "internal/core/path_check.h"
#include "internal/core/time.h"
#include "internal/core/undo_recorder.h"
#include "internal/core/unique_name.h"
#include "internal/core/utf8.h"

namespace corvalith::search {

namespace fs = std::filesystem;

namespace {

enum class Layout { Flat, KeepStructure };

// Where one file goes: a free name in the folder, or an error for the file.
// With keep-structure, the folders it needs are made, journaled in `session` when there is one.
core::Result<fs::path> targetFor(const std::string& source, const fs::path& destination, Layout layout,
                                 core::UndoSession* session = nullptr) {
  fs::path clean = fs::absolute(fs::path(source)).lexically_normal();
  if (!clean.has_filename()) clean = clean.parent_path();
  fs::path target;
  if (layout == Layout::KeepStructure) {
    target = destination / relToBase(clean);
    core::makeFolders(target.parent_path(), session);  // a folder not made shows up in the copy's error
  } else {
    target = destination / clean.filename();
  }
  auto free = core::uniqueName(target);
  if (!free) {
    // Under something that is not a folder no name is ever free: say that, not "all taken".
    struct stat folder;
    fs::path parent = target.parent_path();
    if (::stat(parent.c_str(), &folder) == 0 ? !S_ISDIR(folder.st_mode) : errno == ENOTDIR) {
      return core::fail("target folder is not a folder: " + parent.string());
    }
    return core::fail("no free name for " + target.string() + ": numbers 1 to 999 are all taken");
  }
  return *free;
}

core::Status copyTo(const std::string& source, const fs::path& target, core::CopyDurability durability) {
  // A copy keeps the original's rights and times: a private file stays private.
  return core::copyFileNew(source, target, core::CopyMetadata::Keep, durability);
}

// Writes a probe file into the folder and removes it again. The fixed name is used when it
// is free; a file of that name already there is left alone and a numbered probe is tried.
bool folderIsWritable(const fs::path& folder) {
  static std::atomic<unsigned> counter{0};
  fs::path probe = folder / kMoveProbe;
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return true;
    }
    if (errno != EEXIST) return false;
    probe = folder / (std::string(kMoveProbe) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  }
  return false;
}

}  // namespace

fs::path relToBase(const fs::path& path) {
  return fs::absolute(path).lexically_normal().relative_path();  // root name and root directory removed
}

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

core::Result<core::Report> CopySelection(const std::vector<std::string>& paths, const std::string& destination,
                                         bool keepStructure) {
  // An empty destination would copy into the process's working folder.
  if (core::trimSpace(destination).empty()) return core::fail("choose a target folder");
  if (auto checked = core::checkPaths(paths); !checked) return std::unexpected(checked.error());
  if (auto checked = core::checkPath(destination); !checked) return std::unexpected(checked.error());
  core::Report report;
  report.tool = "copy";
  Layout layout = keepStructure ? Layout::KeepStructure : Layout::Flat;
  for (const auto& path : paths) {
    auto target = targetFor(path, destination, layout);
    if (!target) {
      report.addFailed(path, target.error().message);
      continue;
    }
    if (auto copied = copyTo(path, *target, core::CopyDurability::Cached); !copied) {
      report.addFailed(path, copied.error().message);
      continue;
    }
    report.addDone(path, target->string());
  }
  return report;
}

core::Result<core::Report> MoveSelection(core::UndoRecorder* recorder, const std::vector<std::string>& paths,
                                         const std::string& destination, bool keepStructure) {
  std::string trimmed = core::trimSpace(destination);
  if (trimmed.empty()) return core::fail("choose a target folder");
  if (auto checked = core::checkPaths(paths); !checked) return std::unexpected(checked.error());
  if (auto checked = core::checkPath(destination); !checked) return std::unexpected(checked.error());
  fs::path folder = fs::path(trimmed).lexically_normal();
  if (folder.has_parent_path() && !folder.has_filename() && folder != folder.root_path()) {
    folder = folder.parent_path();  // "x/" reads as "x"
  }
  struct stat status;
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return core::fail("target folder is not accessible: " + folder.string());
  }
  if (!folderIsWritable(folder)) return core::fail("target folder is not writable: " + folder.string());

  // Each move is journaled before it is made, so a move cut short can still be undone.
  std::unique_ptr<core::UndoSession> session;
  if (recorder) {
    auto started = recorder->BeginUndo("move");
    if (!started) return core::fail("cannot record undo, nothing was moved: " + started.error().message);
    session = std::move(*started);
  }
  core::Report report;
  report.tool = "move";
  Layout layout = keepStructure ? Layout::KeepStructure : Layout::Flat;
  for (const auto& path : paths) {
    auto target = targetFor(path, folder, layout, session.get());
    if (!target) {
      report.addFailed(path, target.error().message);
      continue;
    }
    std::optional<size_t> step;
    if (session) {
      struct stat source;
      int64_t size = ::lstat(path.c_str(), &source) == 0 ? static_cast<int64_t>(source.st_size) : -1;
      auto begun = session->begin({path, target->string(), "move"}, size);
      if (!begun) {
        report.addFailed(path, begun.error().message);
        continue;
      }
      step = *begun;
    }
    // The copy is on disk before its original goes.
    if (auto copied = copyTo(path, *target, core::CopyDurability::Synced); !copied) {
      report.addFailed(path, copied.error().message);
      continue;
    }
    if (::unlink(path.c_str()) != 0) {
      auto error = core::systemError("remove", path, core::lastSystemError());
      ::unlink(target->c_str());
      report.addFailed(path, "moved but could not remove the original: " + error.message);
      continue;
    }
    report.addDone(path, target->string());
    if (step) session->done(*step);
  }
  if (session) {
    // A record that cannot be completed is said, never dropped: the entry stays, listed as
    // interrupted, and can still be undone.
    auto id = session->finish();
    if (id) {
      report.extra = *id;
    } else {
      report.addFailed(folder.string(), id.error().message);
    }
  }
  return report;
}

core::Status ExportCSV(const std::vector<MatchResult>& results, const std::string& outputPath) {
  if (auto checked = core::checkPath(outputPath); !checked) return checked;
  std::string text = "\xEF\xBB\xBF";
  text += kCsvHeader;
  for (const auto& hit : results) {
    text += csvField(hit.name) + "," + csvField(hit.dir) + "," + csvField(hit.path) + "," + std::to_string(hit.size) +
            "," + csvField(core::formatRFC3339Seconds(hit.modified)) + "\n";
  }
  // Written beside the target and renamed over it, so a failure never leaves half a file.
  return core::replaceFile(outputPath, text, core::Durability::Cached);
}

core::Status OpenFile(platform::Platform& platform, const std::string& path) {
  if (auto checked = core::checkPath(path); !checked) return checked;
  return platform.openWithDefault(path);
}

core::Status RevealInFolder(platform::Platform& platform, const std::string& path) {
  if (auto checked = core::checkPath(path); !checked) return checked;
  return platform.revealInFolder(path);
}

}  // namespace corvalith::search
