#include "internal/core/undo_recorder.h"

#include <optional>

#include <sys/stat.h>

#include "internal/core/unique_name.h"

namespace corvalith::core {

void makeFolders(const std::filesystem::path& folder, UndoSession* session) {
  std::vector<std::filesystem::path> missing;
  for (auto at = folder; !at.empty() && nothingAt(at); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    std::optional<size_t> step;
    if (session) {
      auto begun = session->begin({"", at->string(), "mkdir"}, -1);
      if (!begun) return;
      step = *begun;
    }
    // Made meanwhile by someone else, it is not this operation's to take away: the step
    // stays untaken and out of the finished entry.
    if (::mkdir(at->c_str(), 0777) != 0) return;
    if (step) session->done(*step);
  }
}

}  // namespace corvalith::core
