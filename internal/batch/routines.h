// Routines every batch tool shares: the page's selection to a file list, MD5 of a file,
// dates typed by the user, and replacing a file's content safely.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/time.h"

namespace corvalith::batch {

// Files as given, folders walked (all levels with `recursive`); links are taken as
// entries and not followed; unreadable entries inside a folder are skipped. Sorted by
// byte order of the whole path; duplicates kept. An unreadable input path fails the call
// with "cannot access <path>: <reason>".
core::Result<std::vector<std::string>> expandPaths(const std::vector<std::string>& paths, bool recursive);

// 32 lower-case hexadecimal digits of the file's MD5, streamed.
core::Result<std::string> md5File(const std::filesystem::path& path);

// "2024-03-05 14:30:00", "2024-03-05 14:30", RFC 3339, or "2024-03-05" (local time unless
// an offset is given); nullopt when no form fits.
std::optional<core::TimePoint> timestampAt(std::string_view text);

// Writes `bytes` to path + ".cv-tmp" and renames it over the path, so a reader never
// sees a half-written file at the path.
core::Status writeFileSafe(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvalith::batch
