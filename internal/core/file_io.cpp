/*
 * Writes a user's file by creating a randomly named temporary beside it, filling it, and then at
 * commit giving it the recorded rights, optionally syncing it, closing it and renaming it onto the
 * target; any failure unlinks the temporary. PendingFile::begin resolves a link, checks the
 * existing target, sweeps stale temporaries from the folder once per process and opens the
 * temporary. write, writeAt or copyFrom fill it, and commit or the destructor ends it. Reads open
 * only regular files without blocking, and readUpTo caps how much they take. Every system call
 * goes through fileSystem().
 */
#include "internal/core/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "internal/core/file_system.h"

namespace corvalith::core {

namespace fs = std::filesystem;

namespace {

// Reads move through one 1 MiB heap buffer, so a copy of any size uses bounded memory.
constexpr size_t kBufferSize = 1 << 20;
constexpr std::string_view kTemporarySuffix = ".cv-tmp";
// Matches the %08x format in temporaryBeside, which prints eight digits for a 32-bit value.
constexpr int kHexDigits = 8;
// Leaves room for the dot, the hex digits and the suffix within a 255-byte name.
constexpr size_t kNameRoom = 200;
// A temporary whose modification time is more than this old counts as left behind.
constexpr auto kStaleAfter = std::chrono::hours(1);

// The default argument reads errno at the call, so callers whose close may overwrite errno save it
// first and pass it in, as openRegularFile and readUpTo do.
std::unexpected<Error> systemFailure(std::string_view operation, const fs::path& path, int code = errno) {
  return std::unexpected(systemError(operation, path, {code, std::generic_category()}));
}

// Same "<operation> <path>: <reason>" shape as systemError, but with a fixed reason instead of the
// system's text, so refusal wording stays exact.
std::unexpected<Error> refusal(std::string_view operation, const fs::path& path, std::string_view reason) {
  return fail(std::string(operation) + " " + path.string() + ": " + std::string(reason));
}

fs::path temporaryBeside(const fs::path& target) {
  // One generator per thread, seeded once, so concurrent writers never share its state.
  thread_local std::mt19937 random{std::random_device{}()};
  // Cut to 200 bytes, the longest name is 1 + 200 + 1 + 8 + 7 = 217 bytes.
  std::string name = target.filename().string().substr(0, kNameRoom);
  char digits[kHexDigits + 1];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
  // For "notes.txt" this gives ".notes.txt.0123abcd.cv-tmp" in the same folder, so the later
  // rename stays within one file system.
  return target.parent_path() / ("." + name + "." + digits + std::string(kTemporarySuffix));
}

// The sweep runs once per folder and process: enough to clear what an earlier crash left,
// without listing a folder again for every file written into it.
void sweepOnce(const fs::path& folder) {
  static std::mutex lock;
  static std::set<std::string> swept;
  {
    std::lock_guard guard(lock);
    // insert returns false for a folder already listed. The lock covers only the set, so the
    // listing runs outside it.
    if (!swept.insert(folder.string()).second) return;
  }
  removeStaleTemporaries(folder);
}

}  // namespace

bool isOwnTemporaryName(std::string_view name) {
  constexpr size_t kTail = 1 + kHexDigits + kTemporarySuffix.size();
  // Needs a leading dot, at least one name byte, then the 16-byte tail of a dot, eight hex digits
  // and ".cv-tmp": at least 18 bytes, as in ".a.0123abcd.cv-tmp".
  if (name.size() < 2 + kTail || name[0] != '.' || !name.ends_with(kTemporarySuffix)) return false;
  // dot indexes the dot before the digits. For ".report.txt.cv-tmp" (18 bytes) it is 2, where 'e'
  // stands, so that name is rejected.
  size_t dot = name.size() - kTail;
  if (name[dot] != '.') return false;
  for (size_t i = dot + 1; i < dot + 1 + kHexDigits; ++i) {
    char c = name[i];
    // Only lowercase hex, as %08x writes it.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void removeStaleTemporaries(const fs::path& folder) {
  std::error_code error;
  // An empty path means the current folder; a folder that cannot be listed ends the sweep quietly.
  fs::directory_iterator listing(folder.empty() ? fs::path(".") : folder, error);
  if (error) return;
  auto now = std::chrono::system_clock::now();
  FileSystem& files = fileSystem();
  for (const auto& entry : listing) {
    std::string name = entry.path().filename().string();
    if (!isOwnTemporaryName(name)) continue;
    struct stat status;
    // lstat, so a link with a matching name is never followed; only regular files are considered.
    if (files.lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    // Whole seconds only, which is enough against an hour.
    auto modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    if (now - modified > kStaleAfter) files.unlink(entry.path().c_str());
  }
}

// Settles the real target and whether it exists, checks it, then creates the temporary. Rights
// taken here from an existing target are what commit applies unless takeRightsOf replaces them.
Result<PendingFile> PendingFile::begin(const fs::path& requested, Placement placement, Durability durability) {
  FileSystem& files = fileSystem();
  PendingFile file;
  file.placement_ = placement;
  file.durability_ = durability;
  file.target_ = requested;

  struct stat status;
  bool exists = files.lstat(requested.c_str(), &status) == 0;
  // Any lstat failure other than a missing file ends here with the system's reason.
  if (!exists && errno != ENOENT) return systemFailure("open", requested);
  if (exists && S_ISLNK(status.st_mode)) {
    // For CreateNew any link in the way is reported as "file exists".
    if (placement == Placement::CreateNew) return systemFailure("create", requested, EEXIST);
    // Writing through the link keeps the link and changes the file it names.
    std::error_code error;
    // Resolves the links along the path, so the content lands in the file the link names and
    // target() reports that path.
    fs::path resolved = fs::weakly_canonical(fs::absolute(requested), error);
    if (error) return std::unexpected(systemError("open", requested, error));
    file.target_ = resolved;
    exists = files.lstat(resolved.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) return systemFailure("open", resolved);
  }
  if (exists) {
    if (placement == Placement::CreateNew) return systemFailure("create", requested, EEXIST);
    if (!S_ISREG(status.st_mode)) return refusal("write", requested, kNotRegularFile);
    // Only the owner's write bit is checked: a 0444 file is refused before any temporary exists.
    if ((status.st_mode & S_IWUSR) == 0) return refusal("write", requested, kReadOnlyFile);
    // Kept for commit, so replacing a 0640 file leaves a 0640 file.
    file.rights_ = status;
    file.haveRights_ = true;
  }

  fs::path folder = file.target_.parent_path();
  // Runs after the checks, so a refused write never lists the folder.
  sweepOnce(folder.empty() ? fs::path(".") : folder);
  // An existing file's content stays private to its owner until its own rights are set.
  mode_t mode = exists ? 0600 : 0666;
  // O_EXCL with O_NOFOLLOW means an existing name, a link included, is never opened. A clash draws
  // new digits, up to 100 times, before EEXIST is reported.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path temporary = temporaryBeside(file.target_);
    int fd = files.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      file.fd_ = fd;
      file.temporary_ = std::move(temporary);
      return file;
    }
    // Any error other than a name clash, such as a folder without write permission, is final.
    if (errno != EEXIST) return systemFailure("create", requested);
  }
  return systemFailure("create", requested, EEXIST);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      placement_(other.placement_),
      durability_(other.durability_),
      haveRights_(other.haveRights_),
      withTimes_(other.withTimes_),
      rights_(other.rights_) {
  // A moved-from path is not guaranteed empty; clearing it stops the other object's destructor
  // from unlinking the temporary now owned here.
  other.temporary_.clear();
}

PendingFile::~PendingFile() { discard(); }

// Repeatable: both fields are reset, so a later call from the destructor does nothing.
void PendingFile::discard() {
  FileSystem& files = fileSystem();
  if (fd_ >= 0) files.close(std::exchange(fd_, -1));
  if (!temporary_.empty()) files.unlink(temporary_.c_str());
  temporary_.clear();
}

Status PendingFile::write(std::string_view bytes) {
  // After a commit, successful or failed, the descriptor is -1 and writes fail with EBADF.
  if (fd_ < 0) return systemFailure("write", target_, EBADF);
  return writeAll(fileSystem(), fd_, bytes.data(), bytes.size(), target_);
}

Status PendingFile::writeAt(uint64_t offset, std::string_view bytes) {
  if (fd_ < 0) return systemFailure("write", target_, EBADF);
  return writeAllAt(fileSystem(), fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset), target_);
}

// Reads from the source's current offset to end of file. Read errors name the source path; write
// errors name the target.
Result<uint64_t> PendingFile::copyFrom(int sourceFd, const fs::path& sourcePath) {
  FileSystem& files = fileSystem();
  auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  uint64_t total = 0;
  for (;;) {
    ssize_t count = readRetrying(files, sourceFd, buffer.get(), kBufferSize);
    if (count < 0) return systemFailure("read", sourcePath);
    if (count == 0) return total;
    if (auto written = write({buffer.get(), static_cast<size_t>(count)}); !written) {
      return std::unexpected(written.error());
    }
    total += static_cast<uint64_t>(count);
  }
}

// Replaces whatever begin recorded. Times are applied only with withTimes, so a Fresh copy keeps
// the current time.
void PendingFile::takeRightsOf(const struct stat& status, bool withTimes) {
  rights_ = status;
  haveRights_ = true;
  withTimes_ = withTimes;
}

Status PendingFile::commit() {
  FileSystem& files = fileSystem();
  if (fd_ < 0) return systemFailure("write", target_, EBADF);
  // Every failure from here on goes through discard, which closes the descriptor if it is still
  // open and unlinks the temporary, leaving the target untouched.
  auto failed = [&](std::unexpected<Error> error) -> Status {
    discard();
    return error;
  };
  if (haveRights_) {
    struct stat own;
    // Only root may give a file away; anyone else keeps the file as theirs.
    if (files.fstat(fd_, &own) == 0 && (own.st_uid != rights_.st_uid || own.st_gid != rights_.st_gid)) {
      // Its result is not checked; the mode below is set either way.
      files.fchown(fd_, rights_.st_uid, rights_.st_gid);
    }
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the type bits of
    // st_mode.
    if (files.fchmod(fd_, rights_.st_mode & 07777) != 0) return failed(systemFailure("write", target_));
    if (withTimes_) {
      // Access time first, then modification time, the order futimens takes.
      struct timespec times[2] = {rights_.st_atim, rights_.st_mtim};
      if (files.futimens(fd_, times) != 0) return failed(systemFailure("write", target_));
    }
  }
  // The data is on disk before the rename, so after a crash the target holds either the old file
  // or the whole new one.
  if (durability_ == Durability::Synced && files.fsync(fd_) != 0) return failed(systemFailure("write", target_));
  // Checked because a delayed write error may show only here. fd_ is already -1, so discard will
  // not close it again.
  if (files.close(std::exchange(fd_, -1)) != 0) return failed(systemFailure("write", target_));
  if (placement_ == Placement::Replace) {
    // rename swaps the name in one step: readers see the old or the new file, never a mix. Two
    // writers each rename their own temporary, and the later one wins.
    if (files.rename(temporary_.c_str(), target_.c_str()) != 0) return failed(systemFailure("write", target_));
  } else if (files.renameNoReplace(temporary_.c_str(), target_.c_str()) != 0) {
    // Fails with EEXIST when something took the target's name after begin, read as "create
    // <target>: file exists".
    return failed(systemFailure("create", target_));
  }
  // Cleared so the destructor's discard unlinks nothing after success.
  temporary_.clear();
  if (durability_ == Durability::Synced) {
    // The rename itself is durable only once the folder is.
    fs::path folder = target_.parent_path();
    // An empty parent means the current folder; a folder that cannot be opened is passed over.
    int folderFd = files.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folderFd >= 0) {
      files.fsync(folderFd);
      files.close(folderFd);
    }
  }
  return {};
}

Status writeStreamed(const fs::path& target, Placement placement, Durability durability,
                     const std::function<Status(PendingFile&)>& fill) {
  auto file = PendingFile::begin(target, placement, durability);
  if (!file) return std::unexpected(file.error());
  // On a fill failure the PendingFile goes out of scope here, and its destructor removes the
  // temporary.
  if (auto filled = fill(*file); !filled) return filled;
  return file->commit();
}

Status replaceFile(const fs::path& target, std::string_view bytes, Durability durability) {
  return writeStreamed(target, Placement::Replace, durability, [&](PendingFile& file) { return file.write(bytes); });
}

Status writeNewFile(const fs::path& target, std::string_view bytes, Durability durability) {
  return writeStreamed(target, Placement::CreateNew, durability, [&](PendingFile& file) { return file.write(bytes); });
}

Result<int> openRegularFile(const fs::path& path, struct stat* statusOut) {
  FileSystem& files = fileSystem();
  // Non-blocking, so opening a named pipe returns at once instead of waiting for a writer.
  int fd = files.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return systemFailure("open", path);
  struct stat status;
  // The type is checked on the open descriptor, so the file checked is the file read.
  if (files.fstat(fd, &status) != 0) {
    // Saved before close, which may overwrite errno.
    int code = errno;
    files.close(fd);
    return systemFailure("read", path, code);
  }
  if (!S_ISREG(status.st_mode)) {
    files.close(fd);
    return refusal("read", path, kNotRegularFile);
  }
  if (statusOut) *statusOut = status;
  return fd;
}

Result<FILE*> openReadingStream(const fs::path& path) {
  auto opened = openRegularFile(path);
  if (!opened) return std::unexpected(opened.error());
  // The descriptor rides in the cookie's pointer; it is all the stream needs.
  void* cookie = reinterpret_cast<void*>(static_cast<intptr_t>(*opened));
  // Unpacks the integer again; used only to close the file when fopencookie itself fails.
  auto descriptor = [](void* self) { return static_cast<int>(reinterpret_cast<intptr_t>(self)); };
  cookie_io_functions_t functions{};
  functions.read = [](void* self, char* buffer, size_t size) -> ssize_t {
    return readRetrying(fileSystem(), static_cast<int>(reinterpret_cast<intptr_t>(self)), buffer, size);
  };
  // fseek and ftell go through the file layer's seek, and the new position is written back for
  // stdio.
  functions.seek = [](void* self, off64_t* offset, int whence) -> int {
    off_t at = fileSystem().seek(static_cast<int>(reinterpret_cast<intptr_t>(self)), *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
  };
  // fclose calls this, closing the descriptor the stream holds.
  functions.close = [](void* self) -> int {
    return fileSystem().close(static_cast<int>(reinterpret_cast<intptr_t>(self)));
  };
  // A read-only binary stream; no write function is set.
  FILE* stream = ::fopencookie(cookie, "rb", functions);
  if (!stream) {
    int code = errno;
    fileSystem().close(descriptor(cookie));
    return systemFailure("open", path, code);
  }
  return stream;
}

Result<struct stat> regularFileStatus(const fs::path& path) {
  struct stat status;
  // stat follows links, unlike begin's lstat, so a link to a regular file passes.
  if (fileSystem().stat(path.c_str(), &status) != 0) return systemFailure("open", path);
  if (!S_ISREG(status.st_mode)) return refusal("read", path, kNotRegularFile);
  return status;
}

Error tooLarge(const fs::path& path, uint64_t size, uint64_t limit) {
  // Rounds up to whole MiB: 1 byte reports 1 MiB, and 4 GiB reports 4096.
  auto mebibytes = [](uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); };
  return Error{"read " + path.string() + ": too large (" + mebibytes(size) + " MiB, at most " + mebibytes(limit) +
               " MiB)"};
}

namespace {

// With refuseLarger, anything over limit is rejected (readFileLimited); without it, reading stops
// at limit bytes (readPrefix).
Result<std::string> readUpTo(const fs::path& path, uint64_t limit, bool refuseLarger) {
  FileSystem& files = fileSystem();
  struct stat status;
  auto opened = openRegularFile(path, &status);
  if (!opened) return std::unexpected(opened.error());
  int fd = *opened;
  auto size = static_cast<uint64_t>(status.st_size);
  // Checked before any read, so a huge sparse file costs only the fstat.
  if (refuseLarger && size > limit) {
    files.close(fd);
    return std::unexpected(tooLarge(path, size, limit));
  }
  std::string out;
  // Reserves no more than limit, so a kNoLimit read reserves exactly the reported size.
  out.reserve(static_cast<size_t>(std::min(size, limit)));
  auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  for (;;) {
    size_t want = kBufferSize;
    // For a prefix each read asks only for what remains: with a count of 4096 the first read wants
    // 4096 bytes, the next wants 0, and the loop ends.
    if (!refuseLarger) want = static_cast<size_t>(std::min<uint64_t>(want, limit - out.size()));
    if (want == 0) break;
    ssize_t count = readRetrying(files, fd, buffer.get(), want);
    if (count < 0) {
      int code = errno;
      files.close(fd);
      return systemFailure("read", path, code);
    }
    if (count == 0) break;
    out.append(buffer.get(), static_cast<size_t>(count));
    // A file that grows while it is read is held to the same limit.
    if (refuseLarger && out.size() > limit) {
      files.close(fd);
      return std::unexpected(tooLarge(path, out.size(), limit));
    }
  }
  files.close(fd);
  return out;
}

}  // namespace

Result<std::string> readFileLimited(const fs::path& path, uint64_t limit) { return readUpTo(path, limit, true); }

Result<std::string> readPrefix(const fs::path& path, size_t count) { return readUpTo(path, count, false); }

}  // namespace corvalith::core
