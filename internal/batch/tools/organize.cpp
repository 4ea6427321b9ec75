/*
 * Moves each listed file into a group folder named after its extension or after the local year or
 * month of its modification time, placed under the target or, when the target is empty, beside the
 * file. organize checks the target, expands the paths and opens an undo recording before anything
 * moves, so a recording that cannot start leaves every file in place. For each file it reads the
 * time, builds and makes the group folder through the recording, and hands the move to
 * journaledMove, which picks a free numbered name instead of replacing. Files already at their
 * planned place are skipped, and a failing file is reported while the loop goes on.
 */
#include "internal/batch/tools/organize.h"

#include <array>
#include <cstdio>

#include <sys/stat.h>

#include "internal/batch/routines.h"
#include "internal/batch/tool_context.h"
#include "internal/batch/tools/rename.h"
#include "internal/batch/undo_recording.h"
#include "internal/bridge/decode.h"
#include "internal/core/path_check.h"
#include "internal/core/undo_recorder.h"
#include "internal/core/utf8.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

struct TypeGroup {
  std::string_view folder;
  std::string_view extensions;  // space-separated, each with its dot
};

constexpr std::array<TypeGroup, 9> kTypeGroups{{
    {"Pictures", ".jpg .jpeg .png .gif .bmp .tif .tiff .webp"},
    {"Word", ".doc .docx .rtf .odt"},
    {"Excel", ".xls .xlsx .csv"},
    {"PowerPoint", ".ppt .pptx"},
    {"PDF", ".pdf"},
    {"Text", ".txt .md .log .ini"},
    {"Archives", ".zip .rar .7z .tar .gz"},
    {"Audio", ".mp3 .wav .m4a .aac .flac"},
    {"Video", ".mp4 .mov .avi .mkv .wmv"},
}};

// Takes the text from the last dot, lower-cases it and compares it with each listed token in array
// order. "a.tar.gz" gives ".gz" and so "Archives"; ".gz" alone also counts as an extension here;
// "README" and "x." match nothing and give "Other".
std::string_view typeFolder(const std::string& fileName) {
  size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return "Other";
  std::string extension = core::lowerText(std::string_view(fileName).substr(dot));
  for (const auto& group : kTypeGroups) {
    std::string_view list = group.extensions;
    while (!list.empty()) {
      size_t space = list.find(' ');
      if (list.substr(0, space) == extension) return group.folder;
      // With no space left, the token just compared was the last one, so the list is emptied to
      // end the inner loop.
      list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
    }
  }
  return "Other";
}

// The file's modification time; a link is judged by what it points to, or by itself when
// that is gone.
core::Result<core::TimePoint> modificationTime(const fs::path& path) {
  struct stat status;
  // stat follows a link; when that fails, for example on a link whose target is gone, lstat reads
  // the link itself. The error is reported only when both fail.
  if (::stat(path.c_str(), &status) != 0 && ::lstat(path.c_str(), &status) != 0) {
    return std::unexpected(core::systemError("stat", path, core::lastSystemError()));
  }
  return core::TimePoint(std::chrono::seconds(status.st_mtim.tv_sec)) +
         std::chrono::nanoseconds(status.st_mtim.tv_nsec);
}

// Compares device and inode, read without following links. Any lstat failure, such as a planned
// path that does not exist yet, counts as a different file.
bool sameFile(const fs::path& a, const fs::path& b) {
  struct stat first, second;
  if (::lstat(a.c_str(), &first) != 0 || ::lstat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

// Only the exact lower-case values "date-year" and "date-month" group by date; anything else,
// including "Date-Month" or "", groups by type. Local fields decide the folder: 2023-12-31 23:30
// in New York gives "2023" or "2023-12".
std::string groupFolderName(std::string_view groupBy, const std::string& fileName, core::TimePoint modified) {
  if (groupBy == "date-year" || groupBy == "date-month") {
    core::LocalFields local = core::localFields(modified);
    char buffer[32];
    if (groupBy == "date-year") {
      std::snprintf(buffer, sizeof buffer, "%04d", local.year);
    } else {
      std::snprintf(buffer, sizeof buffer, "%04d-%02d", local.year, local.month);
    }
    return buffer;
  }
  return std::string(typeFolder(fileName));
}

core::Result<core::Report> organize(const ToolContext& context, const OrganizeParams& params) {
  if (auto checked = core::checkPath(params.target); !checked) return std::unexpected(checked.error());
  auto files = expandPaths(params.paths, params.recursive);
  if (!files) return std::unexpected(files.error());
  auto recording = context.beginRecording("organize");
  if (!recording) return core::fail("cannot record undo, nothing was moved: " + recording.error().message);
  core::Report report;
  report.tool = "organize";
  for (const auto& file : *files) {
    fs::path path(file);
    auto modified = modificationTime(path);
    if (!modified) {
      report.addFailed(file, modified.error().message);
      continue;
    }
    std::string name = path.filename().string();
    fs::path base = params.target.empty() ? path.parent_path() : fs::path(params.target);
    // lexically_normal removes "." and ".." so the planned path can be compared with the file's
    // own normalised path below.
    fs::path group = (base / groupFolderName(params.group_by, name, *modified)).lexically_normal();
    // The folder is made through the recording, so undo can take away the folders this run made.
    core::makeFolders(group, recording->get());
    fs::path planned = group / name;
    // The same file reached another way (".." in the target, a linked folder) is where it
    // belongs already; moving it would only give it a numbered name.
    if (planned == path.lexically_normal() || sameFile(planned, path)) {
      report.addSkipped(file, "already grouped");
      continue;
    }
    auto moved = journaledMove(**recording, "move", path, planned);
    if (!moved) {
      report.addFailed(file, moved.error().message);
      continue;
    }
    report.addDone(file, moved->string());
  }
  // When anything moved, report.extra carries the undo entry's name, as the tests check; a run
  // that moved nothing leaves it empty.
  finishRecording(**recording, report);
  return report;
}

}  // namespace corvalith::batch
