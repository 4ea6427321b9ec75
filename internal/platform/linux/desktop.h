// The Linux desktop facilities behind Platform: trash, default applications, the file
// manager, and file attributes. LinuxPlatform forwards to these.
// Thread-safety: all may be called from any thread; edits of a folder's ".hidden" list are
// serialised by the caller's lock.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/time.h"

namespace corvalith::platform::linuxdesktop {

core::Status moveToTrash(const std::vector<std::filesystem::path>& paths);
core::Status openWithDefault(const std::filesystem::path& path);
core::Status revealInFolder(const std::filesystem::path& path);
core::Status openURL(const std::string& url);

core::Result<bool> readOnly(const std::filesystem::path& path);
core::Status setReadOnly(const std::filesystem::path& path, bool readOnly);
core::Result<bool> hidden(const std::filesystem::path& path);
// Not thread-safe for two files of one folder: the caller holds a lock.
core::Status setHidden(const std::filesystem::path& path, bool hidden);
core::Status setFileTimes(const std::filesystem::path& path, core::TimePoint access, core::TimePoint modification);
core::Status setCreationTime(const std::filesystem::path& path, core::TimePoint creation);

}  // namespace corvalith::platform::linuxdesktop
