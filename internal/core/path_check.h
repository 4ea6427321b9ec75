// Paths and names that come from outside, checked before anything is touched. The system
// ends a path at its first NUL, so "a.txt\0.bak" would act on "a.txt" while every report
// names the longer text; and a separator or a dot name inside a new file name would put
// the file into another folder.
// Thread-safety: reentrant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"

namespace corvalith::core {

// Fails with "path contains a NUL character: ..." (the NUL written as \0).
Status checkPath(std::string_view path);
Status checkPaths(const std::vector<std::string>& paths);
// A single file name: not empty, no NUL, no path separator, not "." or "..".
Status checkFileName(std::string_view name);

}  // namespace corvalith::core
