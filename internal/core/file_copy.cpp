#include "internal/core/file_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "internal/core/unique_name.h"

namespace corvalith::core {

namespace fs = std::filesystem;

namespace {

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int release() {
    int value = fd;
    fd = -1;
    return value;
  }
};

std::unexpected<Error> failure(const char* operation, const fs::path& path, int code = errno) {
  return std::unexpected(systemError(operation, path, {code, std::generic_category()}));
}

// A new, empty file with a name of its own beside `target` (a dot-name, so file managers
// keep it out of sight while it fills).
Result<std::pair<int, fs::path>> createTemporary(const fs::path& target) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    fs::path temporary = folder / (".cv-copy-" + std::string(suffix) + ".cv-tmp");
    int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, temporary};
    if (errno != EEXIST) return failure("create", target);
  }
  return failure("create", target, EEXIST);
}

}  // namespace

Result<uint64_t> copyWithProgress(int targetFd, int sourceFd, const fs::path& targetPath, const fs::path& sourcePath) {
  std::vector<char> buffer(kCopyBufferSize);
  uint64_t total = 0;
  for (;;) {
    ssize_t count = ::read(sourceFd, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return failure("read", sourcePath);
    }
    if (count == 0) return total;
    size_t written = 0;
    while (written < static_cast<size_t>(count)) {
      ssize_t step = ::write(targetFd, buffer.data() + written, static_cast<size_t>(count) - written);
      if (step < 0) {
        if (errno == EINTR) continue;
        return failure("write", targetPath);
      }
      written += static_cast<size_t>(step);
    }
    total += static_cast<uint64_t>(count);
  }
}

std::error_code renameWithoutReplacing(const fs::path& from, const fs::path& to) {
  auto code = [](int value) { return std::error_code(value, std::generic_category()); };
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return code(errno);
  // No atomic form here: the check and the rename are as close as they can be.
  if (!nothingAt(to)) return code(EEXIST);
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : code(errno);
}

Status renameNoReplace(const fs::path& from, const fs::path& to) {
  if (auto code = renameWithoutReplacing(from, to)) return std::unexpected(systemError("rename", from, code));
  return {};
}

Status copyFileNew(const fs::path& source, const fs::path& target, CopyMetadata metadata, CopyDurability durability) {
  Descriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.fd < 0) return failure("open", source);
  struct stat status;
  if (::fstat(input.fd, &status) != 0) return failure("stat", source);
  if (S_ISDIR(status.st_mode)) return failure("read", source, EISDIR);

  auto created = createTemporary(target);
  if (!created) return std::unexpected(created.error());
  Descriptor output(created->first);
  const fs::path& temporary = created->second;
  auto discard = [&](Error error) -> Status {
    ::close(output.release());
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };

  if (auto copied = copyWithProgress(output.fd, input.fd, target, source); !copied) return discard(copied.error());
  if (metadata == CopyMetadata::Keep) {
    ::fchmod(output.fd, status.st_mode & 07777);
    struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(output.fd, times);
  }
  if (durability == CopyDurability::Synced && ::fsync(output.fd) != 0) {
    return discard(systemError("write", target, lastSystemError()));
  }
  if (::close(output.release()) != 0) {
    auto error = systemError("write", target, lastSystemError());
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  // A hard link never replaces what is at the target; where links are not offered, the
  // rename without replacing does the same.
  if (::link(temporary.c_str(), target.c_str()) == 0) {
    ::unlink(temporary.c_str());
    return {};
  }
  int code = errno;
  if (code == EEXIST) {
    ::unlink(temporary.c_str());
    return failure("create", target, EEXIST);
  }
  if (code == EPERM || code == EOPNOTSUPP || code == EMLINK) {
    if (auto renamed = renameWithoutReplacing(temporary, target)) {
      ::unlink(temporary.c_str());
      return failure("create", target, renamed.value());
    }
    return {};
  }
  ::unlink(temporary.c_str());
  return failure("create", target, code);
}

}  // namespace corvalith::core
