#include "internal/batch/output_claims.h"

#include <filesystem>

#include "internal/core/unique_name.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

std::string comparablePath(const std::string& path) {
  std::error_code ignored;
  fs::path absolute = fs::absolute(path, ignored);
  return (absolute.empty() ? fs::path(path) : absolute).lexically_normal().string();
}

OutputClaims::OutputClaims(const std::vector<std::string>& inputs, ClaimRules rules) : rules_(rules) {
  for (const auto& input : inputs) ++unread_[comparablePath(input)];
}

void OutputClaims::inputRead(const std::string& input) {
  auto it = unread_.find(comparablePath(input));
  if (it != unread_.end() && --it->second == 0) unread_.erase(it);
}

bool OutputClaims::taken(const std::string& key, const std::string& inputKey, bool overInput) const {
  return outputs_.contains(key) || ((!overInput || key != inputKey) && unread_.contains(key));
}

core::Result<std::string> OutputClaims::claim(const std::string& input, const std::string& wanted, bool overInput) {
  const std::string inputKey = comparablePath(input);
  const std::string wantedKey = comparablePath(wanted);
  // A file already at the destination (an earlier run's output, or the user's own) is
  // written over only where the tool says so; the input itself may be, when rewriting in
  // place.
  bool free = wantedKey == inputKey || rules_.existing == ExistingFile::Replace || core::nothingAt(wanted);
  if (!taken(wantedKey, inputKey, overInput) && free) {
    outputs_.insert(wantedKey);
    return wanted;
  }
  fs::path target(wanted);
  core::NameParts parts = core::splitName(target.filename().string());
  for (int n = rules_.firstNumber; n <= 999; ++n) {
    std::string candidate =
        (target.parent_path() / (parts.stem + " (" + std::to_string(n) + ")" + parts.extension)).string();
    std::string key = comparablePath(candidate);
    if (!taken(key, inputKey, overInput) && key != inputKey && core::nothingAt(candidate)) {
      outputs_.insert(key);
      return candidate;
    }
  }
  return core::fail("no free name for " + wanted);
}

core::Result<std::string> OutputClaims::claimDestination(const std::string& input, bool inPlace,
                                                         const std::string& outDir) {
  if (inPlace) return claim(input, input, true);
  fs::path file(input);
  fs::path folder = outDir.empty() ? file.parent_path() : fs::path(outDir);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(core::systemError("mkdir", folder, error));
  // Not in place, the input itself is as taken as any other: it is never written over.
  return claim(input, (folder / file.filename()).string(), false);
}

void OutputClaims::release(const std::string& output) { outputs_.erase(comparablePath(output)); }

}  // namespace corvalith::batch
