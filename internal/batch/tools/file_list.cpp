/*
 * Writes a listing of a folder's files to one output file, as CSV or as plain text. exportList
 * checks the folder and output path, lists the containing folder when given a file, and picks the
 * format and default name. It then expands the folder with expandPaths, renders the paths with
 * listCsv or listText, and stores the result with writeFileSafe. Both renderers call factsOf once
 * per path.
 */
#include "internal/batch/tools/file_list.h"

#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

#include "internal/batch/routines.h"
#include "internal/bridge/decode.h"
#include "internal/core/path_check.h"
#include "internal/core/time.h"
#include "internal/search/result_actions.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

// What one line shows of a file; size 0 and no time when it cannot be examined.
struct FileFacts {
  std::string name;
  std::string folder;
  std::string size;
  std::string modified;
};

// Yields "." when the path has no parent, so "a.txt" gets folder "." rather than an empty field.
std::string folderOf(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? "." : parent.string();
}

// Size starts as "0" and the time as empty. stat is skipped when neither column is wanted, and a
// failed stat keeps these defaults rather than failing the list.
FileFacts factsOf(const std::string& file, const ListParams& params) {
  fs::path path(file);
  FileFacts facts{path.filename().string(), folderOf(path), "0", ""};
  if (!params.with_size && !params.with_date) return facts;
  struct stat status;
  if (::stat(file.c_str(), &status) != 0) return facts;
  if (params.with_size) facts.size = std::to_string(static_cast<long long>(status.st_size));
  if (params.with_date) {
    // Only whole seconds are kept and the format stops at minutes, so a time of 07:05:42 shows as
    // "07:05".
    auto time = core::TimePoint(std::chrono::seconds(status.st_mtim.tv_sec));
    core::LocalFields local = core::localFields(time);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", local.year, local.month, local.day, local.hour,
                  local.minute);
    facts.modified = buffer;
  }
  return facts;
}

}  // namespace

std::string listCsv(const std::vector<std::string>& files, const ListParams& params) {
  std::string out = "\xEF\xBB\xBF";
  out += "File name,Folder,Full path";
  if (params.with_size) out += ",Size (bytes)";
  if (params.with_date) out += ",Modified";
  out += '\n';
  for (const auto& file : files) {
    FileFacts facts = factsOf(file, params);
    // Only the three text fields go through csvField; size and date are added bare, since they
    // hold no commas or quotes.
    out += search::csvField(facts.name) + "," + search::csvField(facts.folder) + "," + search::csvField(file);
    if (params.with_size) out += "," + facts.size;
    if (params.with_date) out += "," + facts.modified;
    out += '\n';
  }
  return out;
}

std::string listText(const std::string& folder, const std::vector<std::string>& files, const ListParams& params) {
  std::string out = "Corvalith file list \u2014 " + folder + " \u2014 " + std::to_string(files.size()) + " file(s)\n";
  for (const auto& file : files) {
    FileFacts facts = factsOf(file, params);
    if (params.with_date) out += facts.modified + " ";
    if (params.with_size) {
      std::string size = facts.size;
      // Pads to 14 characters so the paths line up: "5" gets 13 spaces, then the separating space.
      // A longer number is written whole with no padding.
      if (size.size() < 14) size.append(14 - size.size(), ' ');
      out += size + " ";
    }
    out += file + "\n";
  }
  return out;
}

core::Result<core::Report> exportList(const ToolContext&, const ListParams& params) {
  if (params.folder.empty()) return core::fail("no folder selected");
  if (auto checked = core::checkPaths({params.folder, params.out_path}); !checked)
    return std::unexpected(checked.error());
  std::string folder = params.folder;
  struct stat status;
  // An existing file lists the folder that holds it; a path that cannot be stat'ed is kept as
  // given, for the listing step to report.
  if (::stat(folder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) folder = folderOf(folder);
  // Only the exact text "csv" selects CSV; "CSV" or any other value gives the text layout.
  std::string format = params.format.empty() ? "txt" : params.format;
  std::string outPath =
      params.out_path.empty() ? (fs::path(folder) / ("corvalith-list." + format)).string() : params.out_path;

  // The folder is expanded before anything is written, so a new default output file never appears
  // in its own list.
  auto files = expandPaths({folder}, params.recursive);
  if (!files) return std::unexpected(files.error());
  std::string bytes = format == "csv" ? listCsv(*files, params) : listText(folder, *files, params);
  if (auto written = writeFileSafe(outPath, bytes); !written) return std::unexpected(written.error());

  core::Report report;
  report.tool = "list";
  report.addDone(outPath, outPath, std::to_string(files->size()) + " files");
  return report;
}

}  // namespace corvalith::batch
