#include "internal/batch/output_claims.h"

#include <filesystem>

#include "internal/core/unique_name.h"

namespace corvalith::batch {

OutputClaims::OutputClaims(const std::vector<std::string>& inputs) : inputs_(inputs.begin(), inputs.end()) {}

core::Result<std::string> OutputClaims::claim(const std::string& input, const std::string& wanted, bool overInput) {
  auto taken = [&](const std::string& path) {
    return outputs_.contains(path) || ((!overInput || path != input) && inputs_.contains(path));
  };
  // A file already at the destination (an earlier run's output, or the user's own) is
  // never written over: only the input itself may be, when rewriting in place.
  if (!taken(wanted) && (wanted == input || core::nothingAt(wanted))) {
    outputs_.insert(wanted);
    return wanted;
  }
  std::filesystem::path target(wanted);
  core::NameParts parts = core::splitName(target.filename().string());
  for (int n = 2; n <= 999; ++n) {
    std::string candidate = (target.parent_path() / (parts.stem + " (" + std::to_string(n) + ")" + parts.extension)).string();
    if (!taken(candidate) && candidate != input && core::nothingAt(candidate)) {
      outputs_.insert(candidate);
      return candidate;
    }
  }
  return core::fail("no free name for " + wanted);
}

core::Result<std::string> OutputClaims::claimDestination(const std::string& input, bool inPlace,
                                                         const std::string& outDir) {
  if (inPlace) return claim(input, input, true);
  std::filesystem::path file(input);
  std::filesystem::path folder = outDir.empty() ? file.parent_path() : std::filesystem::path(outDir);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(core::systemError("mkdir", folder, error));
  // Not in place, the input itself is as taken as any other: it is never written over.
  return claim(input, (folder / file.filename()).string(), false);
}

}  // namespace corvalith::batch
