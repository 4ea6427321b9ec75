// Sending files to the Recycle Bin (the freedesktop Trash on Linux): every deletion the
// batch tools make goes through here, so nothing is ever removed for good.
// Thread-safety: no state; call from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/report.h"
#include "internal/platform/platform.h"

namespace corvalith::batch {

// Moves all paths to the trash in one operation. An empty list succeeds at once. A path
// holding a NUL is refused before anything moves. On failure nothing has moved and the
// error reads "delete failed (<system code and description>) — files were not moved to the
// Recycle Bin".
core::Status recyclePaths(platform::Platform& platform, const std::vector<std::string>& paths);

// The "recycle" report around recyclePaths: one done entry per path with to "Recycle Bin",
// or one failed entry with an empty path and the error, returned together with the error.
struct RecycleOutcome {
  core::Report report;
  core::Status status;
};
RecycleOutcome deleteToRecycleBin(platform::Platform& platform, const std::vector<std::string>& paths);

}  // namespace corvalith::batch
