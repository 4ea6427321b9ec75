// File attributes on Linux: read-only is the owner-write bit; hidden is a name listed in
// the folder's ".hidden" file (one name a line, honoured by the common file managers), and
// a name beginning with "." is hidden by itself. Times are set to the nanosecond.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/file_io.h"
#include "internal/core/file_system.h"
#include "internal/platform/linux/desktop.h"

namespace corvalith::platform::linuxdesktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHiddenList = ".hidden";

std::unexpected<core::Error> systemFailure(const char* operation, const fs::path& path) {
  return std::unexpected(core::systemError(operation, path, core::lastSystemError()));
}

// The path with "." and ".." resolved lexically and no trailing separator, so that its
// last element is the entry's own name.
fs::path entryPath(const fs::path& path) {
  fs::path absolute = fs::absolute(path).lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  return absolute;
}

core::Result<struct stat> statOf(const fs::path& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return systemFailure("stat", path);
  return status;
}

struct HiddenList {
  bool exists = false;
  mode_t mode = 0644;
  std::vector<std::string> lines;
};

core::Result<HiddenList> readHiddenList(const fs::path& listPath) {
  HiddenList out;
  int fd = ::open(listPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return out;
    return systemFailure("read", listPath);
  }
  struct stat status;
  if (::fstat(fd, &status) == 0) out.mode = status.st_mode & 07777;
  out.exists = true;
  std::string text;
  if (core::appendRest(core::posixFileSystem(), fd, text) < 0) {
    auto failure = systemFailure("read", listPath);
    ::close(fd);
    return failure;
  }
  ::close(fd);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool lineNames(const std::string& line, const std::string& name) {
  return line == name || (line.size() == name.size() + 1 && line.back() == '\r' && line.starts_with(name));
}

// Replaces the list by a complete new version (write beside it, then rename); an empty list
// removes the file.
core::Status writeHiddenList(const fs::path& listPath, const HiddenList& list) {
  if (list.lines.empty()) {
    if (list.exists && ::unlink(listPath.c_str()) != 0 && errno != ENOENT) return systemFailure("remove", listPath);
    return {};
  }
  std::string text;
  for (const auto& line : list.lines) text += line + "\n";
  // core/file_io keeps the list's rights and removes its temporary on every failure.
  return core::replaceFile(listPath, text, core::Durability::Synced);
}

struct timespec toTimespec(core::TimePoint time) {
  int64_t nanos = time.time_since_epoch().count();
  int64_t seconds = nanos / 1'000'000'000;
  int64_t rest = nanos % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    --seconds;
  }
  return {static_cast<time_t>(seconds), static_cast<long>(rest)};
}

}  // namespace

core::Result<bool> readOnly(const fs::path& path) {
  auto status = statOf(path);
  if (!status) return std::unexpected(status.error());
  return (status->st_mode & S_IWUSR) == 0;
}

core::Status setReadOnly(const fs::path& path, bool readOnly) {
  auto status = statOf(path);
  if (!status) return std::unexpected(status.error());
  mode_t mode = status->st_mode & 07777;
  mode_t wanted = readOnly ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  if (wanted != mode && ::chmod(path.c_str(), wanted) != 0) return systemFailure("chmod", path);
  return {};
}

core::Result<bool> hidden(const fs::path& path) {
  fs::path entry = entryPath(path);
  struct stat status;
  if (::lstat(entry.c_str(), &status) != 0) return systemFailure("stat", path);
  std::string name = entry.filename().string();
  if (name.starts_with(".")) return true;
  auto list = readHiddenList(entry.parent_path() / kHiddenList);
  if (!list) return std::unexpected(list.error());
  for (const auto& line : list->lines) {
    if (lineNames(line, name)) return true;
  }
  return false;
}

core::Status setHidden(const fs::path& path, bool hide) {
  fs::path entry = entryPath(path);
  struct stat status;
  if (::lstat(entry.c_str(), &status) != 0) return systemFailure("stat", path);
  std::string name = entry.filename().string();
  if (name.starts_with(".")) {
    if (hide) return {};
    return core::fail("unhide " + path.string() + ": a name beginning with \".\" is always hidden");
  }
  if (name.find('\n') != std::string::npos) {
    return core::fail("hide " + path.string() + ": a name with a line break cannot be listed in .hidden");
  }
  fs::path listPath = entry.parent_path() / kHiddenList;
  auto list = readHiddenList(listPath);
  if (!list) return std::unexpected(list.error());
  bool listed = false;
  std::vector<std::string> kept;
  for (const auto& line : list->lines) {
    if (lineNames(line, name)) {
      listed = true;
      if (hide) kept.push_back(line);
    } else {
      kept.push_back(line);
    }
  }
  if (listed == hide) return {};
  if (hide) kept.push_back(name);
  list->lines = std::move(kept);
  return writeHiddenList(listPath, *list);
}

core::Status setFileTimes(const fs::path& path, core::TimePoint access, core::TimePoint modification) {
  struct timespec times[2] = {toTimespec(access), toTimespec(modification)};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return systemFailure("set times", path);
  return {};
}

core::Status setCreationTime(const fs::path& path, core::TimePoint) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return systemFailure("set creation time", path);
  // Linux records a birth time but offers no call that sets it.
  return std::unexpected(
      core::systemError("set creation time", path, std::make_error_code(std::errc::operation_not_supported)));
}

}  // namespace corvalith::platform::linuxdesktop
