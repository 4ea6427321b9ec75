/*
 * Finds a free path by probing. nothingAt calls lstat and counts a path as free only when the
 * error is ENOENT; uniqueName tries the path itself, then "stem (n)ext" names built from
 * splitName.
 */
#include "internal/core/unique_name.h"

#include <cstdio>

#include <sys/stat.h>
#include <cerrno>

namespace corvalith::core {

NameParts splitName(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {name, ""};
  // "archive.tar.gz" splits into "archive.tar" and ".gz", so the candidates read "archive.tar
  // (1).gz".
  return {name.substr(0, dot), name.substr(dot)};
}

bool nothingAt(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::optional<std::filesystem::path> uniqueName(const std::filesystem::path& path, int firstNumber) {
  if (nothingAt(path)) return path;
  NameParts parts = splitName(path.filename().string());
  // This probes at most 1000 - firstNumber names.
  for (int n = firstNumber; n <= 999; ++n) {
    std::string name = parts.stem + " (" + std::to_string(n) + ")" + parts.extension;
    auto candidate = path.parent_path() / name;
    if (nothingAt(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace corvalith::core
