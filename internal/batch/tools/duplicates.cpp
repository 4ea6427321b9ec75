#include "internal/batch/tools/duplicates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "internal/batch/recycle.h"
#include "internal/batch/routines.h"
#include "internal/bridge/decode.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

core::Json toJson(const DuplicateGroup& group) {
  core::Json out = core::Json::object();
  out["hash"] = group.hash;
  out["files"] = group.files;
  out["size"] = group.size;
  return out;
}

core::Json toJson(const DuplicateReport& report) {
  core::Json out = core::Json::object();
  core::Json groups = core::Json::array();
  for (const auto& group : report.groups) groups.push_back(toJson(group));
  out["groups"] = std::move(groups);
  out["total_files"] = report.total_files;
  out["duplicate_files"] = report.duplicate_files;
  out["wasted_bytes"] = report.wasted_bytes;
  return out;
}

core::Json toJson(const DeleteDuplicatesRequest& request) {
  core::Json groups = core::Json::array();
  for (const auto& group : request.groups) groups.push_back(toJson(group));
  return core::Json{{"groups", std::move(groups)}};
}

core::Status fromJson(const core::Json& value, DuplicateGroup& out) {
  bridge::Fields fields(value);
  out.hash = fields.text("hash");
  out.files = fields.texts("files");
  out.size = fields.integer("size");
  return fields.status();
}

core::Status fromJson(const core::Json& value, DuplicateReport& out) {
  bridge::Fields fields(value);
  out.groups = fields.records<DuplicateGroup>("groups");
  out.total_files = fields.integer("total_files");
  out.duplicate_files = fields.integer("duplicate_files");
  out.wasted_bytes = fields.integer("wasted_bytes");
  return fields.status();
}

core::Status fromJson(const core::Json& value, DeleteDuplicatesRequest& out) {
  bridge::Fields fields(value);
  out.groups = fields.records<DuplicateGroup>("groups");
  return fields.status();
}

namespace {

// Files of at most this size are hashed from the first read alone; larger ones are compared
// by this much of their start before their whole content is read.
constexpr size_t kPrefixSize = 4096;
constexpr size_t kReadBufferSize = 1 << 20;

struct Candidate {
  std::string path;
  uint64_t size = 0;
  size_t prefixKey = 0;
  std::string hash;  // empty: not hashed, or not readable
  bool readable = true;
};

// One worker's tools: a read buffer and an MD5 context, reused for every file.
class Hasher {
 public:
  Hasher() : buffer_(kReadBufferSize), context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {}

  // Hashes the start; the whole file when it is no longer than the prefix.
  void prefix(Candidate& file) {
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      file.readable = false;
      return;
    }
    size_t filled = 0;
    bool atEnd = false;
    while (filled < kPrefixSize + 1) {
      ssize_t count = ::read(fd, buffer_.data() + filled, kPrefixSize + 1 - filled);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        file.readable = false;
        ::close(fd);
        return;
      }
      if (count == 0) {
        atEnd = true;
        break;
      }
      filled += static_cast<size_t>(count);
    }
    ::close(fd);
    std::string_view bytes(buffer_.data(), std::min(filled, kPrefixSize));
    if (atEnd) {
      file.hash = digest(bytes);
    } else {
      file.prefixKey = std::hash<std::string_view>{}(bytes);
    }
  }

  void whole(Candidate& file) {
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      file.readable = false;
      return;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr);
    for (;;) {
      ssize_t count = ::read(fd, buffer_.data(), buffer_.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        file.readable = false;
        ::close(fd);
        return;
      }
      if (count == 0) break;
      EVP_DigestUpdate(context_.get(), buffer_.data(), static_cast<size_t>(count));
    }
    ::close(fd);
    file.hash = finish();
  }

 private:
  std::string digest(std::string_view bytes) {
    EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr);
    EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
    return finish();
  }
  std::string finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out(length * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
      out[2 * i] = hex[digest[i] >> 4];
      out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
  }

  std::vector<char> buffer_;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// Runs `work` over the indexes on every core; each worker keeps its own Hasher.
void onAllCores(const std::vector<size_t>& indexes, const std::function<void(Hasher&, size_t)>& work) {
  if (indexes.empty()) return;
  size_t workers = std::max(1u, std::thread::hardware_concurrency());
  workers = std::min(workers, indexes.size());
  std::atomic<size_t> next{0};
  auto run = [&] {
    Hasher hasher;
    for (size_t i = next++; i < indexes.size(); i = next++) work(hasher, indexes[i]);
  };
  std::vector<std::jthread> threads;
  for (size_t i = 1; i < workers; ++i) threads.emplace_back(run);
  run();
}

// All paths but the first of each group. A path that is also kept (a group naming one file
// twice) is never sent: it would take the kept copy with it.
std::vector<std::string> surplusOf(const std::vector<DuplicateGroup>& groups) {
  std::set<std::string> kept;
  for (const auto& group : groups) {
    if (!group.files.empty()) kept.insert(group.files.front());
  }
  std::vector<std::string> out;
  for (const auto& group : groups) {
    for (size_t i = 1; i < group.files.size(); ++i) {
      if (!kept.contains(group.files[i])) out.push_back(group.files[i]);
    }
  }
  return out;
}

}  // namespace

core::Result<DuplicateReport> findDuplicatesIn(const std::vector<std::string>& paths, bool recursive) {
  auto listed = expandPaths(paths, recursive);
  if (!listed) return std::unexpected(listed.error());
  DuplicateReport report;
  report.total_files = static_cast<int64_t>(listed->size());

  // Size pass. Links are passed over (a link and its target are one content, and deleting
  // the target would break the link), and a file named twice (a folder and a file in it,
  // or a hard link) counts once: it is not a copy of itself.
  std::vector<Candidate> files;
  std::map<std::pair<dev_t, ino_t>, size_t> seen;
  std::unordered_map<uint64_t, std::vector<size_t>> bySize;
  for (auto& path : *listed) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (!seen.emplace(std::pair{status.st_dev, status.st_ino}, files.size()).second) continue;
    bySize[static_cast<uint64_t>(status.st_size)].push_back(files.size());
    files.push_back({std::move(path), static_cast<uint64_t>(status.st_size), 0, {}, true});
  }

  // Hash pass, first over the start of every file that shares its size.
  std::vector<size_t> shared;
  for (const auto& [size, members] : bySize) {
    if (members.size() > 1) shared.insert(shared.end(), members.begin(), members.end());
  }
  onAllCores(shared, [&](Hasher& hasher, size_t i) { hasher.prefix(files[i]); });

  // Then the whole content of the larger files whose start matches another's.
  std::map<std::pair<uint64_t, size_t>, std::vector<size_t>> byStart;
  for (size_t i : shared) {
    if (files[i].readable && files[i].hash.empty()) byStart[{files[i].size, files[i].prefixKey}].push_back(i);
  }
  std::vector<size_t> wholeFiles;
  for (const auto& [key, members] : byStart) {
    if (members.size() > 1) wholeFiles.insert(wholeFiles.end(), members.begin(), members.end());
  }
  onAllCores(wholeFiles, [&](Hasher& hasher, size_t i) { hasher.whole(files[i]); });

  // Group pass.
  std::unordered_map<std::string, std::vector<std::string>> byHash;
  for (size_t i : shared) {
    if (files[i].readable && !files[i].hash.empty()) byHash[files[i].hash].push_back(files[i].path);
  }
  for (auto& [hash, members] : byHash) {
    if (members.size() < 2) continue;
    std::sort(members.begin(), members.end());
    struct stat status;
    if (::lstat(members.front().c_str(), &status) != 0) continue;
    DuplicateGroup group{hash, std::move(members), static_cast<int64_t>(status.st_size)};
    int64_t surplus = static_cast<int64_t>(group.files.size()) - 1;
    report.duplicate_files += surplus;
    report.wasted_bytes += group.size * surplus;
    report.groups.push_back(std::move(group));
  }
  // Largest size × count first; the rest of the order only makes equal products repeatable.
  std::sort(report.groups.begin(), report.groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
    auto weight = [](const DuplicateGroup& g) { return g.size * static_cast<int64_t>(g.files.size()); };
    if (weight(a) != weight(b)) return weight(a) > weight(b);
    return a.files.front() < b.files.front();
  });
  return report;
}

core::Result<DuplicateReport> FindDuplicates(const std::string& folder, bool recursive) {
  if (folder.empty()) return core::fail("no folder selected");
  return findDuplicatesIn({folder}, recursive);
}

core::Result<DuplicateReport> FindDuplicatesPaths(const std::vector<std::string>& paths, bool recursive) {
  if (paths.empty()) return core::fail("no files or folders selected");
  return findDuplicatesIn(paths, recursive);
}

core::Result<core::Report> DeleteDuplicates(platform::Platform& platform, const DeleteDuplicatesRequest& request) {
  auto surplus = surplusOf(request.groups);
  if (surplus.empty()) return core::fail("no duplicates selected");
  auto outcome = deleteToRecycleBin(platform, surplus);
  if (!outcome.status) return std::unexpected(outcome.status.error());
  outcome.report.tool = "dedupe";
  return outcome.report;
}

core::Result<core::Report> KeepFirstAndDelete(platform::Platform& platform, const std::vector<std::string>& paths) {
  auto outcome = deleteToRecycleBin(platform, paths);
  if (!outcome.status) return std::unexpected(outcome.status.error());
  return outcome.report;
}

core::Result<core::Report> DeleteToRecycle(platform::Platform& platform, const std::vector<std::string>& paths) {
  if (paths.empty()) return core::fail("select at least one file");
  return KeepFirstAndDelete(platform, paths);
}

}  // namespace corvalith::batch
