#include "internal/batch/routines.h"

#include <algorithm>
#include <array>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/file_descriptor.h"
#include "internal/core/utf8.h"
#include "internal/core/path_check.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

// The entry's type without following links; from the directory listing itself when the
// file system gives it (no stat per file), else from lstat.
bool isFolder(int folderFd, const dirent& entry, bool& known) {
  known = true;
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat status;
  if (::fstatat(folderFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    known = false;
    return false;
  }
  return S_ISDIR(status.st_mode);
}

// Unreadable folders and entries whose type cannot be read are passed over.
void walkFolder(const std::string& folder, bool recursive, std::vector<std::string>& out) {
  struct CloseFolder {
    void operator()(DIR* listing) const { ::closedir(listing); }
  };
  std::unique_ptr<DIR, CloseFolder> listing(::opendir(folder.c_str()));
  if (!listing) return;
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  while (const dirent* entry = ::readdir(listing.get())) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    bool known = false;
    bool folderEntry = isFolder(::dirfd(listing.get()), *entry, known);
    if (!known) continue;
    std::string path = prefix;
    path += name;
    if (!folderEntry) {
      out.push_back(std::move(path));
    } else if (recursive) {
      walkFolder(path, recursive, out);
    }
  }
}

}  // namespace

core::Result<std::vector<std::string>> expandPaths(const std::vector<std::string>& paths, bool recursive) {
  if (auto checked = core::checkPaths(paths); !checked) return std::unexpected(checked.error());
  std::vector<std::string> out;
  for (const auto& path : paths) {
    std::error_code error;
    auto status = fs::symlink_status(path, error);
    if (error || status.type() == fs::file_type::not_found) {
      if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
      return core::fail("cannot access " + path + ": " + core::reasonText(error));
    }
    if (status.type() == fs::file_type::directory) {
      walkFolder(path, recursive, out);
    } else {
      out.push_back(path);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

core::Result<std::string> md5File(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(core::systemError("open", path, core::lastSystemError()));
  core::FileDescriptor guard(fd);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
  // Left uninitialised: zeroing 1 MiB per file cost more than hashing a small file.
  constexpr size_t kBufferSize = 1 << 20;
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
  for (;;) {
    ssize_t count = ::read(fd, buffer.get(), kBufferSize);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::systemError("read", path, core::lastSystemError()));
    }
    if (count == 0) break;
    EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(count));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

namespace {

// Reads exactly `count` digits at `pos`; advances pos.
bool fixedDigits(std::string_view text, size_t& pos, size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

// One or two digits, as an hour may be typed.
bool hourDigits(std::string_view text, size_t& pos, int& value) {
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  value = text[pos++] - '0';
  if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') value = value * 10 + (text[pos++] - '0');
  return true;
}

bool readDate(std::string_view text, size_t& pos, int& year, int& month, int& day) {
  return fixedDigits(text, pos, 4, year) && pos < text.size() && text[pos++] == '-' &&
         fixedDigits(text, pos, 2, month) && pos < text.size() && text[pos++] == '-' &&
         fixedDigits(text, pos, 2, day);
}

// "YYYY-MM-DD H:MM[:SS]" in local time.
std::optional<core::TimePoint> dateAndTime(std::string_view text, bool withSeconds) {
  size_t pos = 0;
  int year, month, day, hour, minute, second = 0;
  if (!readDate(text, pos, year, month, day)) return std::nullopt;
  if (pos >= text.size() || text[pos++] != ' ') return std::nullopt;
  if (!hourDigits(text, pos, hour) || pos >= text.size() || text[pos++] != ':' ||
      !fixedDigits(text, pos, 2, minute)) {
    return std::nullopt;
  }
  if (withSeconds && (pos >= text.size() || text[pos++] != ':' || !fixedDigits(text, pos, 2, second))) {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  return core::localTime(year, month, day, hour, minute, second);
}

std::optional<core::TimePoint> dateOnly(std::string_view text) {
  size_t pos = 0;
  int year, month, day;
  if (!readDate(text, pos, year, month, day) || pos != text.size()) return std::nullopt;
  return core::localTime(year, month, day);
}

}  // namespace

std::optional<core::TimePoint> timestampAt(std::string_view input) {
  std::string text = core::trimSpace(input);
  if (auto time = dateAndTime(text, true)) return time;
  if (auto time = dateAndTime(text, false)) return time;
  if (auto time = core::parseRFC3339(text)) return time;
  return dateOnly(text);
}

core::Status writeFileSafe(const fs::path& path, std::string_view bytes) {
  std::error_code ignored;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ignored);
  }
  fs::path temporary = path;
  temporary += ".cv-tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(core::systemError("open", temporary, core::lastSystemError()));
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      auto error = core::systemError("write", temporary, core::lastSystemError());
      ::close(fd);
      ::unlink(temporary.c_str());
      return std::unexpected(error);
    }
    written += static_cast<size_t>(count);
  }
  // The data must be on disk before the rename makes it the file's only content.
  bool synced = ::fsync(fd) == 0;
  bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    auto error = core::systemError("write", temporary, core::lastSystemError());
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    auto error = core::systemError("rename", temporary, core::lastSystemError());
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace corvalith::batch
