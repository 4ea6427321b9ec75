#include "internal/batch/tools/duplicates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "internal/batch/page_buffer.h"
#include "internal/batch/recycle.h"
#include "internal/batch/routines.h"
#include "internal/bridge/decode.h"
#include "internal/core/file_system.h"
#include "internal/core/hex.h"
#include "internal/core/time.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

// Files of at most this size are hashed from the first read alone; larger ones are compared
// by this much of their start before their whole content is read.
constexpr size_t kPrefixSize = 4096;
constexpr size_t kReadBufferSize = 1 << 20;
// Sets of same-size files with one start up to this size skip the fast hash.
constexpr size_t kCompareDirectly = 4;

// A fast 64-bit hash of a whole file (four multiply-rotate lanes over 32-byte blocks). It
// only sorts out files that cannot be equal; files with equal values are still compared
// byte for byte, so a collision costs time and never a wrong group.
class QuickHash {
 public:
  void update(const char* data, size_t length) {
    total_ += length;
    if (pendingLength_ > 0) {
      size_t take = std::min(length, sizeof pending_ - pendingLength_);
      std::memcpy(pending_ + pendingLength_, data, take);
      pendingLength_ += take;
      data += take;
      length -= take;
      if (pendingLength_ < sizeof pending_) return;
      block(pending_);
      pendingLength_ = 0;
    }
    for (; length >= 32; data += 32, length -= 32) block(data);
    std::memcpy(pending_, data, length);
    pendingLength_ = length;
  }
  uint64_t finish() const {
    uint64_t hash =
        std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) + std::rotl(lanes_[3], 18);
    hash ^= total_ * kPrime3;
    char tail[32] = {};
    std::memcpy(tail, pending_, pendingLength_);
    for (size_t i = 0; i < 32; i += 8) hash = round(hash, word(tail + i));
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
  }

 private:
  static constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
  static constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
  static constexpr uint64_t kPrime3 = 0x165667B19E3779F9ULL;
  static uint64_t word(const char* data) {
    uint64_t value;
    std::memcpy(&value, data, 8);
    return value;
  }
  static uint64_t round(uint64_t lane, uint64_t input) { return std::rotl(lane + input * kPrime2, 31) * kPrime1; }
  void block(const char* data) {
    for (int i = 0; i < 4; ++i) lanes_[i] = round(lanes_[i], word(data + 8 * i));
  }

  uint64_t lanes_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  char pending_[32] = {};
  size_t pendingLength_ = 0;
  uint64_t total_ = 0;
};

struct Candidate {
  std::string path;
  uint64_t size = 0;
  size_t prefixKey = 0;
  bool complete = false;  // prefixKey covers the whole content
  size_t tailKey = 0;
  uint64_t quick = 0;
  std::string hash;  // empty: not hashed, or not readable
  bool readable = true;
};

// One worker's tools: a read buffer and an MD5 context, reused for every file.
class Hasher {
 public:
  Hasher() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {}

  // Hashes the start; the whole file when it is no longer than the prefix.
  void prefix(Candidate& file) {
    reserve();
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      file.readable = false;
      return;
    }
    size_t filled = 0;
    bool atEnd = false;
    while (filled < kPrefixSize + 1) {
      ssize_t count =
          core::readRetrying(core::posixFileSystem(), fd, buffer_.chars() + filled, kPrefixSize + 1 - filled);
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
      // A regular file reads short only at its end: when that is the size it had a moment
      // ago, one more read to see the end is not needed.
      if (filled < kPrefixSize + 1 && filled == file.size) {
        atEnd = true;
        break;
      }
    }
    ::close(fd);
    std::string_view bytes(buffer_.chars(), std::min(filled, kPrefixSize));
    file.prefixKey = std::hash<std::string_view>{}(bytes);
    file.complete = atEnd;
  }

  // Hashes the last kPrefixSize bytes or a little more: copies that share their start most often differ at
  // their end (an appended line, a changed trailer), which costs one read to see.
  void tail(Candidate& file) {
    reserve();
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      file.readable = false;
      return;
    }
    // From the page boundary at or before the last kPrefixSize bytes: a copy between
    // equally aligned pages is the kernel's fast one.
    uint64_t from = (file.size - std::min<uint64_t>(file.size, kPrefixSize)) / kPageSize * kPageSize;
    size_t wanted = static_cast<size_t>(file.size - from);
    auto start = static_cast<off_t>(from);
    ssize_t filled = core::preadFull(core::posixFileSystem(), fd, buffer_.chars(), wanted, start);
    ::close(fd);
    if (filled < 0) {
      file.readable = false;
      return;
    }
    file.tailKey = std::hash<std::string_view>{}(std::string_view(buffer_.chars(), static_cast<size_t>(filled)));
  }

  // The whole content's MD5 into file.hash.
  void whole(Candidate& file) {
    EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr);
    if (stream(file, [&](const char* data, size_t length) { EVP_DigestUpdate(context_.get(), data, length); })) {
      file.hash = finish();
    }
  }

  // The whole content's QuickHash into file.quick.
  void quick(Candidate& file) {
    QuickHash hash;
    if (stream(file, [&](const char* data, size_t length) { hash.update(data, length); })) file.quick = hash.finish();
  }

  enum class Sameness { Equal, Different, FirstUnreadable, SecondUnreadable };

  // Reads both files side by side and stops at the first difference. With `firstHash`, the
  // first file's MD5 is taken on the way and kept there when the two are equal: a group's
  // digest then costs no read of its own.
  Sameness compare(const std::string& first, const std::string& second, std::string* firstHash = nullptr) {
    reserve();
    int a = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
    if (a < 0) return Sameness::FirstUnreadable;
    int b = ::open(second.c_str(), O_RDONLY | O_CLOEXEC);
    if (b < 0) {
      ::close(a);
      return Sameness::SecondUnreadable;
    }
    ::posix_fadvise(a, 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(b, 0, 0, POSIX_FADV_SEQUENTIAL);
    size_t half = buffer_.size() / 2;
    char* left = buffer_.chars();
    char* right = left + half;
    Sameness result = Sameness::Equal;
    if (firstHash) EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr);
    for (;;) {
      ssize_t gotLeft = core::readFull(core::posixFileSystem(), a, left, half);
      if (gotLeft < 0) {
        result = Sameness::FirstUnreadable;
        break;
      }
      ssize_t gotRight = core::readFull(core::posixFileSystem(), b, right, half);
      if (gotRight < 0) {
        result = Sameness::SecondUnreadable;
        break;
      }
      if (gotLeft != gotRight || std::memcmp(left, right, static_cast<size_t>(gotLeft)) != 0) {
        result = Sameness::Different;
        break;
      }
      if (gotLeft == 0) break;
      if (firstHash) EVP_DigestUpdate(context_.get(), left, static_cast<size_t>(gotLeft));
    }
    ::close(a);
    ::close(b);
    if (firstHash && result == Sameness::Equal) *firstHash = finish();
    return result;
  }

 private:
  void reserve() {
    if (buffer_.empty()) buffer_ = PageBuffer(kReadBufferSize);
  }

  // Reads the file from start to end through the buffer; false (and unreadable) on failure.
  template <class Sink>
  bool stream(Candidate& file, Sink&& sink) {
    reserve();
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      file.readable = false;
      return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    for (;;) {
      ssize_t count = core::readRetrying(core::posixFileSystem(), fd, buffer_.chars(), buffer_.size());
      if (count < 0) {
        file.readable = false;
        ::close(fd);
        return false;
      }
      if (count == 0) break;
      sink(buffer_.chars(), static_cast<size_t>(count));
    }
    ::close(fd);
    return true;
  }

  std::string finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    return core::hexEncode({reinterpret_cast<const char*>(digest), length});
  }

  PageBuffer buffer_;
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

void onAllCores(size_t count, const std::function<void(Hasher&, size_t)>& work) {
  std::vector<size_t> indexes(count);
  for (size_t i = 0; i < count; ++i) indexes[i] = i;
  onAllCores(indexes, work);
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

// A candidate's index in the list of files: the passes below narrow sets of them down.
using Members = std::vector<size_t>;

// Size pass. Links are passed over (a link and its target are one content, and deleting
// the target would break the link), and a file named twice (a folder and a file in it, or a
// hard link) counts once: it is not a copy of itself. Returns the regular files; `shared`
// gets those whose size another shares, in path order (neighbours on disk are read together).
std::vector<Candidate> gatherBySize(std::vector<std::string>& listed, Members& shared) {
  struct Entry {
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t size = 0;
  };
  std::vector<Entry> entries(listed.size());
  Members all(listed.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  onAllCores(all, [&](Hasher&, size_t i) {
    struct stat status;
    if (::lstat(listed[i].c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    entries[i] = {true, status.st_dev, status.st_ino, static_cast<uint64_t>(status.st_size)};
  });
  std::vector<Candidate> files;
  std::set<std::pair<dev_t, ino_t>> seen;
  std::unordered_map<uint64_t, Members> bySize;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].regular || !seen.emplace(entries[i].device, entries[i].inode).second) continue;
    bySize[entries[i].size].push_back(files.size());
    Candidate file;
    file.path = std::move(listed[i]);
    file.size = entries[i].size;
    files.push_back(std::move(file));
  }
  for (const auto& [size, members] : bySize) {
    if (members.size() > 1) shared.insert(shared.end(), members.begin(), members.end());
  }
  std::sort(shared.begin(), shared.end());
  return files;
}

// Head and tail pass: the start of every file that shares its size, then the ends of the
// larger files whose start matches another's, so that files which only share a start are
// most often told apart by one more small read. Returns the larger files by size and ends.
std::map<std::tuple<uint64_t, size_t, size_t>, Members> byEnds(std::vector<Candidate>& files, const Members& shared) {
  onAllCores(shared, [&](Hasher& hasher, size_t i) { hasher.prefix(files[i]); });
  std::map<std::pair<uint64_t, size_t>, Members> byStart;
  for (size_t i : shared) {
    if (files[i].readable && !files[i].complete) byStart[{files[i].size, files[i].prefixKey}].push_back(i);
  }
  Members tailFiles;
  for (const auto& [key, members] : byStart) {
    if (members.size() > 1) tailFiles.insert(tailFiles.end(), members.begin(), members.end());
  }
  std::sort(tailFiles.begin(), tailFiles.end());
  onAllCores(tailFiles, [&](Hasher& hasher, size_t i) { hasher.tail(files[i]); });
  std::map<std::tuple<uint64_t, size_t, size_t>, Members> out;
  for (size_t i : tailFiles) {
    if (files[i].readable) out[{files[i].size, files[i].prefixKey, files[i].tailKey}].push_back(i);
  }
  return out;
}

// A set of more than a few is first split by a fast hash of the whole content, so that many
// files which only share their ends are read once each instead of being compared in pairs; a
// small set is most often a set of copies, compared straight away.
std::vector<Members> setsToCompare(std::vector<Candidate>& files,
                                   const std::map<std::tuple<uint64_t, size_t, size_t>, Members>& sameEnds) {
  std::vector<Members> sets;
  Members quickFiles;
  for (const auto& [key, members] : sameEnds) {
    if (members.size() >= 2 && members.size() <= kCompareDirectly) sets.push_back(members);
    if (members.size() > kCompareDirectly) quickFiles.insert(quickFiles.end(), members.begin(), members.end());
  }
  std::sort(quickFiles.begin(), quickFiles.end());
  onAllCores(quickFiles, [&](Hasher& hasher, size_t i) { hasher.quick(files[i]); });
  std::map<std::tuple<uint64_t, size_t, uint64_t>, Members> byQuick;
  for (size_t i : quickFiles) {
    if (files[i].readable) byQuick[{files[i].size, files[i].prefixKey, files[i].quick}].push_back(i);
  }
  for (auto& [key, members] : byQuick) {
    if (members.size() > 1) sets.push_back(std::move(members));
  }
  return sets;
}

// Digest pass of the larger files. Every member of a set is compared byte for byte with the
// set's first file; those equal to it form a group, the others try again among themselves.
// Only one file of a group pays for MD5: identical content has one digest.
std::vector<Members> identicalGroups(std::vector<Candidate>& files, std::vector<Members> sets) {
  std::vector<Members> identical;
  while (!sets.empty()) {
    std::vector<std::pair<size_t, size_t>> pairs;  // (set, member position)
    for (size_t s = 0; s < sets.size(); ++s) {
      for (size_t m = 1; m < sets[s].size(); ++m) pairs.emplace_back(s, m);
    }
    std::vector<Hasher::Sameness> outcome(pairs.size());
    std::vector<std::string> firstHash(pairs.size());
    onAllCores(pairs.size(), [&](Hasher& hasher, size_t t) {
      const auto& set = sets[pairs[t].first];
      bool digest = pairs[t].second == 1;  // one digest of the first file per set is enough
      outcome[t] =
          hasher.compare(files[set[0]].path, files[set[pairs[t].second]].path, digest ? &firstHash[t] : nullptr);
    });
    std::vector<Members> again;
    for (size_t t = 0, s = 0; s < sets.size(); ++s) {
      Members same{sets[s][0]}, rest;
      bool firstReadable = true;
      if (!firstHash[t].empty()) files[sets[s][0]].hash = std::move(firstHash[t]);
      for (size_t m = 1; m < sets[s].size(); ++m, ++t) {
        switch (outcome[t]) {
          case Hasher::Sameness::Equal: same.push_back(sets[s][m]); break;
          case Hasher::Sameness::Different: rest.push_back(sets[s][m]); break;
          case Hasher::Sameness::FirstUnreadable:
            firstReadable = false;
            rest.push_back(sets[s][m]);
            break;
          case Hasher::Sameness::SecondUnreadable: break;
        }
      }
      if (firstReadable && same.size() > 1) identical.push_back(std::move(same));
      if (rest.size() > 1) again.push_back(std::move(rest));
    }
    sets = std::move(again);
  }
  onAllCores(identical.size(), [&](Hasher& hasher, size_t g) {
    // The first readable member gives the digest of all; the comparison may have taken it.
    for (size_t i : identical[g]) {
      if (files[i].hash.empty()) hasher.whole(files[i]);
      if (!files[i].hash.empty()) {
        for (size_t j : identical[g]) files[j].hash = files[i].hash;
        return;
      }
    }
  });
  return identical;
}

// Digest pass of the small files: by their MD5. A small file read whole above is digested
// only when another of its size had the same content there: most small files are alone with
// their content, and MD5 cost more than the fast key of the first read.
std::vector<Members> smallFileGroups(std::vector<Candidate>& files, const Members& shared) {
  std::map<std::pair<uint64_t, size_t>, Members> byContent;
  for (size_t i : shared) {
    if (files[i].readable && files[i].complete) byContent[{files[i].size, files[i].prefixKey}].push_back(i);
  }
  Members toDigest;
  for (const auto& [key, members] : byContent) {
    if (members.size() > 1) toDigest.insert(toDigest.end(), members.begin(), members.end());
  }
  std::sort(toDigest.begin(), toDigest.end());
  onAllCores(toDigest, [&](Hasher& hasher, size_t i) { hasher.whole(files[i]); });
  std::unordered_map<std::string, Members> byHash;
  for (size_t i : toDigest) {
    if (files[i].readable && !files[i].hash.empty()) byHash[files[i].hash].push_back(i);
  }
  std::vector<Members> groups;
  for (auto& [hash, members] : byHash) groups.push_back(std::move(members));
  return groups;
}

// Group pass: the report's groups with their counts, largest size × count first.
void addGroups(DuplicateReport& report, const std::vector<Candidate>& files, const std::vector<Members>& identical) {
  for (const auto& members : identical) {
    if (members.size() < 2 || files[members[0]].hash.empty()) continue;
    std::vector<std::string> groupPaths;
    for (size_t i : members) groupPaths.push_back(files[i].path);
    std::sort(groupPaths.begin(), groupPaths.end());
    struct stat status;
    if (::lstat(groupPaths.front().c_str(), &status) != 0) continue;
    DuplicateGroup group{files[members[0]].hash, std::move(groupPaths), static_cast<int64_t>(status.st_size)};
    int64_t surplus = static_cast<int64_t>(group.files.size()) - 1;
    report.duplicate_files += surplus;
    report.wasted_bytes += group.size * surplus;
    report.groups.push_back(std::move(group));
  }
  // The rest of the order only makes equal products repeatable.
  std::sort(report.groups.begin(), report.groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
    auto weight = [](const DuplicateGroup& g) { return g.size * static_cast<int64_t>(g.files.size()); };
    if (weight(a) != weight(b)) return weight(a) > weight(b);
    return a.files.front() < b.files.front();
  });
}

}  // namespace

core::Result<DuplicateReport> findDuplicatesIn(const std::vector<std::string>& paths, bool recursive) {
  auto listed = expandPaths(paths, recursive);
  if (!listed) return std::unexpected(listed.error());
  DuplicateReport report;
  report.total_files = static_cast<int64_t>(listed->size());
  Members shared;
  std::vector<Candidate> files = gatherBySize(*listed, shared);
  std::vector<Members> identical = identicalGroups(files, setsToCompare(files, byEnds(files, shared)));
  for (auto& group : smallFileGroups(files, shared)) identical.push_back(std::move(group));
  addGroups(report, files, identical);
  return report;
}

namespace {

// Only the files of groups are looked at again, so a scan of many unique files pays nothing.
core::Result<DuplicateReport> withModifiedTimes(core::Result<DuplicateReport> report) {
  if (!report) return report;
  for (auto& group : report->groups) {
    group.modified.clear();
    for (const auto& file : group.files) {
      std::error_code error;
      auto time = fs::last_write_time(file, error);
      group.modified.push_back(error ? std::string() : core::formatRFC3339(core::fromFileTime(time)));
    }
  }
  return report;
}

}  // namespace

core::Result<DuplicateReport> findDuplicates(const ToolContext&, const std::string& folder, bool recursive) {
  if (folder.empty()) return core::fail("no folder selected");
  return withModifiedTimes(findDuplicatesIn({folder}, recursive));
}

core::Result<DuplicateReport> findDuplicatesPaths(const ToolContext&, const std::vector<std::string>& paths,
                                                  bool recursive) {
  if (paths.empty()) return core::fail("no files or folders selected");
  return withModifiedTimes(findDuplicatesIn(paths, recursive));
}

core::Result<core::Report> deleteDuplicates(const ToolContext& context, const DeleteDuplicatesRequest& request) {
  auto surplus = surplusOf(request.groups);
  if (surplus.empty()) return core::fail("no duplicates selected");
  auto outcome = deleteToRecycleBin(context.platform, surplus);
  if (!outcome.status) return std::unexpected(outcome.status.error());
  outcome.report.tool = "dedupe";
  return outcome.report;
}

core::Result<core::Report> keepFirstAndDelete(const ToolContext& context, const std::vector<std::string>& paths) {
  auto outcome = deleteToRecycleBin(context.platform, paths);
  if (!outcome.status) return std::unexpected(outcome.status.error());
  return outcome.report;
}

core::Result<core::Report> deleteToRecycle(const ToolContext& context, const std::vector<std::string>& paths) {
  if (paths.empty()) return core::fail("select at least one file");
  return keepFirstAndDelete(context, paths);
}

}  // namespace corvalith::batch
