/*
 * Turns a selection of files and folders into a sorted file list, hashes file content with MD5,
 * reads typed timestamps and writes files through a synced replace. expandPaths checks the inputs
 * and walks folders with walkFolder and isFolder, which look at entries without following links.
 * It then sorts the list and, for Listing::Files, drops later names that reach the same device and
 * inode. timestampAt tries the strict local forms built on fixedDigits and hourDigits before RFC
 * 3339 and a bare date. No function keeps state between calls.
 */
#include "internal/batch/routines.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/file_descriptor.h"
#include "internal/core/file_io.h"
#include "internal/core/file_system.h"
#include "internal/core/hex.h"
#include "internal/core/path_check.h"
#include "internal/core/utf8.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

// The entry's type without following links; from the directory listing itself when the
// file system gives it (no stat per file), else from lstat.
bool isFolder(int folderFd, const dirent& entry, bool& known) {
  // known is cleared only when lstat fails, so the caller can tell "not a folder" from
  // "unreadable".
  known = true;
  // A link reports DT_LNK here, which counts as not a folder, so a link to a folder is listed and
  // not entered.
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
  // A separator is added only when missing, so "/a/" and "/a" both give "/a/name".
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  while (const dirent* entry = ::readdir(listing.get())) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    bool known = false;
    bool folderEntry = isFolder(::dirfd(listing.get()), *entry, known);
    // An entry whose type cannot be read is skipped, not failed.
    if (!known) continue;
    std::string path = prefix;
    path += name;
    if (!folderEntry) {
      out.push_back(std::move(path));
    } else if (recursive) {
      // Links are never entered, so recursion follows only real folder nesting.
      walkFolder(path, recursive, out);
    }
  }
}

}  // namespace

core::Result<std::vector<std::string>> expandPaths(const std::vector<std::string>& paths, bool recursive,
                                                   Listing listing) {
  // The inputs are checked before anything is touched, and that error is returned unchanged.
  if (auto checked = core::checkPaths(paths); !checked) return std::unexpected(checked.error());
  std::vector<std::string> out;
  for (const auto& path : paths) {
    std::error_code error;
    // symlink_status looks at a link itself, so a link given directly is listed as a path and not
    // walked.
    auto status = fs::symlink_status(path, error);
    if (error || status.type() == fs::file_type::not_found) {
      // A missing path sets no error code, so one is made to give "no such file or directory" in
      // the message.
      if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
      return core::fail("cannot access " + path + ": " + core::reasonText(error));
    }
    if (status.type() == fs::file_type::directory) {
      walkFolder(path, recursive, out);
    } else {
      out.push_back(path);
    }
  }
  // This is plain std::string order, byte by byte over the whole path: "/d/.hidden" precedes
  // "/d/a.txt" because '.' sorts before 'a'.
  std::sort(out.begin(), out.end());
  if (listing == Listing::Names) return out;
  // Identity, not spelling, decides: a second pass over one file would apply a change twice.
  std::set<std::pair<dev_t, ino_t>> seen;
  std::erase_if(out, [&](const std::string& path) {
    struct stat status;
    // stat follows links, so a link and its target share one identity; a path stat cannot read is
    // kept, not dropped.
    if (::stat(path.c_str(), &status) != 0) return false;
    // insert fails for an identity already seen, so on the sorted list the first spelling in byte
    // order survives.
    return !seen.insert({status.st_dev, status.st_ino}).second;
  });
  return out;
}

bool skipUnlessRegular(const std::string& path, core::Report& report) {
  struct stat status;
  // Returns false both for a regular file and when stat fails, leaving an unreadable path to the
  // tool's own error; links are followed, so a link to a regular file passes.
  if (core::fileSystem().stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return false;
  report.addSkipped(path, std::string(core::kNotRegularFile));
  return true;
}

core::Result<std::string> md5File(const fs::path& path) {
  // A pipe or device would block or never end: only regular files are hashed.
  auto opened = core::openRegularFile(path);
  if (!opened) return std::unexpected(opened.error());
  int fd = *opened;
  // The guard closes the descriptor on every return below, the read error included.
  core::FileDescriptor guard(fd);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
  // Left uninitialised: zeroing 1 MiB per file cost more than hashing a small file.
  constexpr size_t kBufferSize = 1 << 20;
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
  for (;;) {
    // The loop ends at a count of 0 at end of file; a negative count ends the hash with a read
    // error naming the path.
    ssize_t count = core::readRetrying(core::posixFileSystem(), fd, buffer.get(), kBufferSize);
    if (count < 0) {
      return std::unexpected(core::systemError("read", path, core::lastSystemError()));
    }
    if (count == 0) break;
    EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(count));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // length receives the digest's size, so only the used bytes of digest are hex-encoded.
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return core::hexEncode({reinterpret_cast<const char*>(digest), length});
}

namespace {

// Reads exactly `count` digits at `pos`; advances pos.
bool fixedDigits(std::string_view text, size_t& pos, size_t count, int& value) {
  // Checked first so a short text fails without reading past its end; on a later non-digit, value
  // is left partly built.
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    // For "0830" with count 4, value goes 0, 8, 83, 830.
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

// One or two digits, as an hour may be typed.
bool hourDigits(std::string_view text, size_t& pos, int& value) {
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  // At most two digits are taken, so "9:05" gives 9 and "14:30" gives 14; no range check is made
  // here.
  value = text[pos++] - '0';
  if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') value = value * 10 + (text[pos++] - '0');
  return true;
}

bool readDate(std::string_view text, size_t& pos, int& year, int& month, int& day) {
  // Any missing separator or non-digit fails the whole date, so "2024-3-5" is refused at the
  // month.
  return fixedDigits(text, pos, 4, year) && pos < text.size() && text[pos++] == '-' &&
         fixedDigits(text, pos, 2, month) && pos < text.size() && text[pos++] == '-' && fixedDigits(text, pos, 2, day);
}

// "YYYY-MM-DD H:MM[:SS]" in local time.
std::optional<core::TimePoint> dateAndTime(std::string_view text, bool withSeconds) {
  size_t pos = 0;
  // second starts at 0, so the form without seconds yields a whole minute.
  int year, month, day, hour, minute, second = 0;
  if (!readDate(text, pos, year, month, day)) return std::nullopt;
  if (pos >= text.size() || text[pos++] != ' ') return std::nullopt;
  if (!hourDigits(text, pos, hour) || pos >= text.size() || text[pos++] != ':' || !fixedDigits(text, pos, 2, minute)) {
    return std::nullopt;
  }
  if (withSeconds && (pos >= text.size() || text[pos++] != ':' || !fixedDigits(text, pos, 2, second))) {
    return std::nullopt;
  }
  // Leftover text rejects this form, which keeps "2024-03-05 14:30:15" from matching the form
  // without seconds.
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
  // Surrounding spaces are removed first, so " 2024-03-05 " is read as a date.
  std::string text = core::trimSpace(input);
  // The forms are tried in a fixed order: with seconds, without, RFC 3339, and last the bare date
  // at local midnight.
  if (auto time = dateAndTime(text, true)) return time;
  if (auto time = dateAndTime(text, false)) return time;
  if (auto time = core::parseRFC3339(text)) return time;
  return dateOnly(text);
}

core::Status writeFileSafe(const fs::path& path, std::string_view bytes) {
  std::error_code ignored;  // a folder that cannot be made shows up in the write's error
  // Only the folder chain is made here; the replace itself, with its rules on rights and read-only
  // files, is done by replaceFile with synced durability.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
  return core::replaceFile(path, bytes, core::Durability::Synced);
}

}  // namespace corvalith::batch
