#include "internal/batch/tools/compare.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "internal/batch/page_buffer.h"
#include "internal/batch/routines.h"
#include "internal/bridge/decode.h"
#include "internal/core/file_descriptor.h"
#include "internal/core/file_system.h"
#include "internal/core/time.h"
#include "internal/search/extraction.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

std::string joinRelative(const std::string& parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  std::string out = parent;
  out += static_cast<char>(fs::path::preferred_separator);
  out += name;
  return out;
}

IndexedFile indexedFile(const struct stat& status) {
  return {static_cast<uint64_t>(status.st_size), S_ISREG(status.st_mode), static_cast<uint64_t>(status.st_dev),
          static_cast<uint64_t>(status.st_ino)};
}

// Reads one folder whole and closes it before going deeper, so a deep tree holds one
// descriptor at a time.
void walkFolder(const std::string& folder, const std::string& relative, std::map<std::string, IndexedFile>& out) {
  DIR* directory = ::opendir(folder.c_str());
  if (!directory) return;
  int folderFd = ::dirfd(directory);
  std::vector<std::string> subfolders;
  while (const dirent* entry = ::readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR) {
      subfolders.emplace_back(name);
      continue;
    }
    struct stat status;
    if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      subfolders.emplace_back(name);
      continue;
    }
    if (S_ISLNK(status.st_mode)) {
      // A link stands for the file it names; a dangling link or one to a folder has no
      // file size and is left out.
      if (::fstatat(folderFd, entry->d_name, &status, 0) != 0 || S_ISDIR(status.st_mode)) continue;
    }
    out.emplace(joinRelative(relative, name), indexedFile(status));
  }
  ::closedir(directory);
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  for (const auto& name : subfolders) walkFolder(prefix + name, joinRelative(relative, name), out);
}

// The root joined with a relative path; "." is the root itself.
fs::path sidePath(const std::string& root, const std::string& relative) {
  if (relative == ".") return root;
  return fs::path(root) / relative;
}

// Reads two files side by side through one worker's buffers and stops at the first
// block that differs. A small file costs one read each side; a large one long sequential
// reads into page-aligned buffers, the two blocks small enough to stay in the processor's
// cache for the comparison.
class ContentComparer {
 public:
  enum class Outcome { Same, Different, LeftUnreadable, RightUnreadable };
  // `expected` is the size both files had when listed.
  Outcome compare(const fs::path& left, const fs::path& right, uint64_t expected, std::error_code* error = nullptr) {
    if (buffers_.empty()) buffers_ = PageBuffer(2 * kBlockSize);
    core::FileDescriptor a(::open(left.c_str(), O_RDONLY | O_CLOEXEC));
    if (a.get() < 0) return failed(Outcome::LeftUnreadable, error);
    core::FileDescriptor b(::open(right.c_str(), O_RDONLY | O_CLOEXEC));
    if (b.get() < 0) return failed(Outcome::RightUnreadable, error);
    if (expected > kBlockSize) {
      ::posix_fadvise(a.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
      ::posix_fadvise(b.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    char* leftData = buffers_.chars();
    char* rightData = leftData + kBlockSize;
    // One byte more than expected, so that a file that grew is seen in the same read.
    size_t block = static_cast<size_t>(std::min<uint64_t>(expected + 1, kBlockSize));
    uint64_t done = 0;
    for (;;) {
      ssize_t gotLeft = readBlock(a.get(), leftData, block, expected - std::min(done, expected));
      if (gotLeft < 0) return failed(Outcome::LeftUnreadable, error);
      ssize_t gotRight = readBlock(b.get(), rightData, block, expected - std::min(done, expected));
      if (gotRight < 0) return failed(Outcome::RightUnreadable, error);
      if (gotLeft != gotRight || std::memcmp(leftData, rightData, static_cast<size_t>(gotLeft)) != 0) {
        return Outcome::Different;
      }
      // A block that came back short ended both files.
      if (static_cast<size_t>(gotLeft) < block) return Outcome::Same;
      done += static_cast<uint64_t>(gotLeft);
    }
  }

 private:
  static constexpr size_t kBlockSize = 256 * 1024;

  static Outcome failed(Outcome outcome, std::error_code* error) {
    if (error) *error = core::lastSystemError();
    return outcome;
  }

  // Fills `length` bytes unless the file ends first; -1 on a read error. A regular file
  // reads short only at its end, so when a short read has brought what was left of the
  // listed size, no further read is spent to see the end.
  static ssize_t readBlock(int fd, char* data, size_t length, uint64_t left) {
    size_t filled = 0;
    while (filled < length) {
      ssize_t count = core::readRetrying(core::posixFileSystem(), fd, data + filled, length - filled);
      if (count < 0) {
        return -1;
      }
      if (count == 0) break;
      filled += static_cast<size_t>(count);
      if (filled < length && filled == left) break;
    }
    return static_cast<ssize_t>(filled);
  }

  PageBuffer buffers_;
};

// Runs `work` over 0 .. count - 1 on every core, in order of index (neighbours on disk are
// read together); each worker keeps its own comparer.
void onAllCores(size_t count, const std::function<void(ContentComparer&, size_t)>& work) {
  if (count == 0) return;
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  threads = std::min(threads, count);
  std::atomic<size_t> next{0};
  auto run = [&] {
    ContentComparer comparer;
    for (size_t i = next++; i < count; i = next++) work(comparer, i);
  };
  std::vector<std::jthread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
  run();
}

// MD5 of every path, spread over the processor's cores.
std::vector<core::Result<std::string>> hashAll(const std::vector<fs::path>& paths) {
  std::vector<std::optional<core::Result<std::string>>> slots(paths.size());
  onAllCores(paths.size(), [&](ContentComparer&, size_t i) { slots[i] = md5File(paths[i]); });
  std::vector<core::Result<std::string>> out;
  out.reserve(paths.size());
  for (auto& slot : slots) out.push_back(std::move(*slot));
  return out;
}

}  // namespace

std::map<std::string, IndexedFile> indexFolder(const fs::path& root) {
  std::map<std::string, IndexedFile> out;
  struct stat status;
  if (::stat(root.c_str(), &status) != 0) return out;
  if (S_ISDIR(status.st_mode)) {
    walkFolder(root.string(), "", out);
  } else {
    out.emplace(".", indexedFile(status));
  }
  return out;
}

core::Result<bool> sameContent(const fs::path& left, const fs::path& right) {
  struct stat status;
  uint64_t expected = ::stat(left.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
  ContentComparer comparer;
  std::error_code error;
  switch (comparer.compare(left, right, expected, &error)) {
    case ContentComparer::Outcome::Same: return true;
    case ContentComparer::Outcome::Different: return false;
    case ContentComparer::Outcome::LeftUnreadable: return std::unexpected(core::systemError("read", left, error));
    case ContentComparer::Outcome::RightUnreadable: return std::unexpected(core::systemError("read", right, error));
  }
  return false;
}

core::Result<CompareResult> compareFolders(const ToolContext&, const std::string& left, const std::string& right) {
  if (left.empty() || right.empty()) return core::fail("choose both folders to compare");
  CompareResult result;
  result.root_left = left;
  result.root_right = right;
  // The two sides are walked at once: each walk mostly waits on the file system.
  std::map<std::string, IndexedFile> leftIndex, rightIndex;
  {
    std::jthread rightWalk([&] { rightIndex = indexFolder(right); });
    leftIndex = indexFolder(left);
  }

  struct Pair {
    const std::string* relative;
    uint64_t size;
  };
  std::vector<Pair> pending;
  for (const auto& [relative, file] : leftIndex) {
    auto match = rightIndex.find(relative);
    if (match == rightIndex.end()) {
      result.left_only.push_back(relative);
    } else if (match->second.size != file.size || !file.regular || !match->second.regular) {
      // Only regular files are opened: reading a pipe could wait for ever.
      result.changed.push_back(relative);
    } else if (match->second.device == file.device && match->second.inode == file.inode) {
      result.same.push_back(relative);  // one file seen from both sides
    } else {
      pending.push_back({&relative, file.size});
    }
  }
  for (const auto& [relative, file] : rightIndex) {
    if (!leftIndex.contains(relative)) result.right_only.push_back(relative);
  }

  // Equal sizes are read side by side and stop at the first difference; a file that cannot
  // be read makes its pair changed.
  std::vector<char> same(pending.size(), 0);
  onAllCores(pending.size(), [&](ContentComparer& comparer, size_t i) {
    const std::string& relative = *pending[i].relative;
    same[i] = comparer.compare(sidePath(left, relative), sidePath(right, relative), pending[i].size) ==
              ContentComparer::Outcome::Same;
  });
  for (size_t i = 0; i < pending.size(); ++i) (same[i] ? result.same : result.changed).push_back(*pending[i].relative);

  for (auto* list : {&result.left_only, &result.right_only, &result.changed, &result.same}) {
    std::sort(list->begin(), list->end());
  }
  return result;
}

namespace {

struct FileFacts {
  int64_t size = 0;
  std::string modified;
};

core::Result<FileFacts> examine(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    return core::fail("cannot read " + path + ": " + core::systemError("stat", path, core::lastSystemError()).message);
  }
  auto modified = std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
  return FileFacts{static_cast<int64_t>(status.st_size), core::formatRFC3339Seconds(core::TimePoint(modified))};
}

}  // namespace

core::Result<FileCompare> compareFiles(const ToolContext&, const std::string& left, const std::string& right) {
  if (left.empty() || right.empty()) return core::fail("choose two files to compare");
  FileCompare result;
  result.left = left;
  result.right = right;
  auto leftFacts = examine(left);
  if (!leftFacts) return std::unexpected(leftFacts.error());
  auto rightFacts = examine(right);
  if (!rightFacts) return std::unexpected(rightFacts.error());
  result.size_left = leftFacts->size;
  result.size_right = rightFacts->size;
  result.same_size = result.size_left == result.size_right;
  result.modified_left = leftFacts->modified;
  result.modified_right = rightFacts->modified;

  if (result.same_size) {
    auto hashes = hashAll({left, right});
    if (!hashes[0]) return std::unexpected(hashes[0].error());
    if (!hashes[1]) return std::unexpected(hashes[1].error());
    result.hash_left = std::move(*hashes[0]);
    result.hash_right = std::move(*hashes[1]);
    result.same_hash = result.hash_left == result.hash_right;
  }

  auto small = [](int64_t size) { return static_cast<uint64_t>(size) <= kCompareTextLimit; };
  if (small(result.size_left) && small(result.size_right)) {
    // With their line breaks: the texts are shown and compared line by line.
    auto leftText = search::extractFileLines(left);
    if (!leftText.failed) {
      auto rightText = search::extractFileLines(right);
      if (!rightText.failed) {
        result.text_left = std::move(leftText.text);
        result.text_right = std::move(rightText.text);
        result.text_avail = true;
      }
    }
  }
  return result;
}

}  // namespace corvalith::batch
