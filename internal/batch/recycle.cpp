/*
 * Sends a list of paths to the platform's trash in one moveToTrash call, after refusing any path
 * that holds a NUL. recyclePaths produces the status, and deleteToRecycleBin turns it into a
 * "recycle" report: every path is marked done only after the single call succeeds, otherwise one
 * failed entry is added.
 */
#include "internal/batch/recycle.h"

namespace corvalith::batch {

namespace {

constexpr const char* kRecycleBin = "Recycle Bin";

std::string recycleFailure(const std::string& detail) {
  return "delete failed (" + detail + ") \u2014 files were not moved to the Recycle Bin";
}

}  // namespace

core::Status recyclePaths(platform::Platform& platform, const std::vector<std::string>& paths) {
  // An empty selection never reaches the system.
  if (paths.empty()) return {};
  std::vector<std::filesystem::path> list;
  list.reserve(paths.size());
  for (const auto& path : paths) {
    // A NUL would end the path early at the system call and name another file.
    if (path.find('\0') != std::string::npos) {
      // The copy shows each NUL as '?', so "x\0y" reads "x?y" in the message, and the call fails
      // before any path moves.
      std::string shown = path;
      for (auto& c : shown) {
        if (c == '\0') c = '?';
      }
      return core::fail(recycleFailure("invalid path, it holds a NUL character: " + shown));
    }
    list.emplace_back(path);
  }
  if (auto status = platform.moveToTrash(list); !status) return core::fail(recycleFailure(status.error().message));
  return {};
}

RecycleOutcome deleteToRecycleBin(platform::Platform& platform, const std::vector<std::string>& paths) {
  RecycleOutcome out;
  out.report.tool = "recycle";
  out.status = recyclePaths(platform, paths);
  if (!out.status) {
    // The error covers the whole list, so no single path is named.
    out.report.addFailed("", out.status.error().message);
    return out;
  }
  for (const auto& path : paths) out.report.addDone(path, kRecycleBin);
  return out;
}

}  // namespace corvalith::batch
