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
#include "internal/core/report.h"
#include "internal/core/time.h"

namespace corvalith::batch {

enum class Listing {
  Names,  // every name once by its spelling (tools that work on names: rename, organize, lists)
  Files,  // every file once: names reaching one file (given directly and through its folder,
          // a link, a hard link) are listed once, under the first (tools that change files)
};

// Files as given, folders walked (all levels with `recursive`); links are taken as
// entries and not followed; unreadable entries inside a folder are skipped. Sorted by
// byte order of the whole path; duplicates kept unless `listing` is Files. An unreadable
// input path fails the call with "cannot access <path>: <reason>".
core::Result<std::vector<std::string>> expandPaths(const std::vector<std::string>& paths, bool recursive,
                                                   Listing listing = Listing::Names);

// Adds `path` to the report's skipped entries with the note "not a regular file" when it
// is a pipe, device, socket or folder (links followed), and tells so; tools that read or
// rewrite content pass such entries over instead of blocking on them.
bool skipUnlessRegular(const std::string& path, core::Report& report);

// 32 lower-case hexadecimal digits of the file's MD5, streamed; anything but a regular file
// is refused with "read <path>: not a regular file".
core::Result<std::string> md5File(const std::filesystem::path& path);

// "2024-03-05 14:30:00", "2024-03-05 14:30", RFC 3339, or "2024-03-05" (local time unless
// an offset is given); nullopt when no form fits.
std::optional<core::TimePoint> timestampAt(std::string_view text);

// Replaces the file's whole content by `bytes` through core/file_io (a private temporary
// beside it, its rights kept, links written through, read-only files refused), making its
// folder first when missing.
core::Status writeFileSafe(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvalith::batch
