// Free names for a path that is taken, by the pattern "%s (%d)%s" (stem, number, extension).
#pragma once

#include <filesystem>
#include <optional>

namespace corvalith::core {

// Splits a file name at its last "."; a name with no "." has no extension, and a name
// whose only dot leads ("".env") has an empty stem.
struct NameParts {
  std::string stem;
  std::string extension;  // with its dot
};
NameParts splitName(const std::string& name);

// The path itself when nothing exists there, else the first free "stem (n)ext" for
// n = firstNumber ... 999 in the same folder; nullopt when all are taken. A path whose
// status cannot be read counts as taken.
std::optional<std::filesystem::path> uniqueName(const std::filesystem::path& path, int firstNumber = 1);

// True when nothing at all (not even a dangling link) exists at the path.
bool nothingAt(const std::filesystem::path& path);

}  // namespace corvalith::core
