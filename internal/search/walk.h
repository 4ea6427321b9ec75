// The folder walk of a search: lexical depth-first order, the depth rules, type groups.
// Thread-safety: no shared state; the walk runs on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalith::search {

// The extension of a name: from its last "." on, lower-cased; empty when it has none.
std::string extensionOf(std::string_view name);

// A predicate over file names keeping the type groups listed ("pdf", "text", "word",
// "excel", "powerpoint", compared after lower-casing). An empty list keeps every name; a
// list of only unknown groups keeps none.
std::function<bool(std::string_view name)> typeFilter(const std::vector<std::string>& groups);

// The number of path separators in `path` written relative to `folder`; 0 for the folder
// itself and when no relative form exists.
int folderDepth(const std::filesystem::path& folder, const std::filesystem::path& path);

// The path in its cleaned form: "." and ".." elements resolved lexically, separators
// single, no trailing separator (except for the root).
std::filesystem::path cleanPath(const std::filesystem::path& path);

// Walks `folder` depth-first, the entries of each folder in byte order of their names,
// and offers every file (anything that is not a folder; links are not followed) that the
// depth rules keep: folders deeper than maxDepth are not entered, and with maxDepth 1 only
// the files directly inside the folder are offered. Unreadable folders and entries are
// passed over; a folder that does not exist offers nothing. `cancelled` is asked before
// every entry; when it answers true the walk stops and returns false. `folder` may also
// name a file, which is then the one entry.
bool walkFolder(const std::filesystem::path& folder, int64_t maxDepth, const std::function<bool()>& cancelled,
                const std::function<void(const std::filesystem::path& path)>& offer);

}  // namespace corvalith::search
