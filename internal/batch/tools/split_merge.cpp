/*
 * Splits one regular file into numbered parts and merges several files into one, both by streaming
 * bytes through a ChunkCopier. Each file to be written is staged as a PendingFile and committed
 * only once its bytes are all in, so a failure leaves no partial file under the target name.
 * splitFile checks the source and the mode, then fills one part after another and stops the report
 * at the first part it cannot make or finish. mergeFiles refuses any output that names or reaches
 * an input, appends the inputs in the order given, records inputs that cannot be opened as failed
 * entries, and fails the whole call on a read or write error partway through an input.
 */
#include "internal/batch/tools/split_merge.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include "internal/bridge/decode.h"
#include "internal/core/file_descriptor.h"
#include "internal/core/file_io.h"
#include "internal/core/file_system.h"
#include "internal/core/unique_name.h"
#include "internal/core/utf8.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

// One MiB, the most a single copy step moves and the size of the fallback buffer.
constexpr size_t kBufferSize = 1 << 20;

// Wraps an errno value as a portable std::error_code in the generic category.
std::error_code errnoCode(int code) { return {code, std::generic_category()}; }

// The folder part of a path, or "." for a bare name such as "log.txt", so a relative output lands
// in the working folder.
std::string folderOf(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? "." : parent.string();
}

// Loops until every byte is written, because a write may take fewer bytes than asked. A zero-size
// call returns success at once.
std::error_code writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t count = core::retryInterrupted([&] { return core::fileSystem().write(fd, data, size); });
    if (count < 0) return errnoCode(errno);
    if (count == 0) return errnoCode(EIO);  // no progress: retrying would never end
    data += count;
    size -= static_cast<size_t>(count);
  }
  return {};
}

// Moves bytes from one open file to another, at most 1 MiB a step. The kernel copies them
// without passing them through this process where it can; after its first refusal they go
// through the one buffer, where a failure is told apart as the read's or the write's.
class ChunkCopier {
 public:
  // Which side of a buffered step failed, so splitFile can blame the source or the part, and
  // mergeFiles can fail the read or abandon the write.
  enum class Side { Read, Write };
  struct Failure {
    Side side;
    std::error_code code;
  };

  // The bytes moved, 0 at the end of `in`, or the side that failed.
  std::expected<size_t, Failure> step(int in, int out, uint64_t limit) {
    // For example, with limit 500 a step moves at most 500 bytes, and with 3 MiB left it moves at
    // most 1 MiB.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kBufferSize, limit));
    // kernel_ starts true, and once false it never becomes true again within this copier.
    if (kernel_) {
      ssize_t count = core::retryInterrupted([&] { return core::fileSystem().copyFileRange(in, out, chunk); });
      // copy_file_range writes at the output descriptor's own offset, so the kernel path and the
      // buffered path append in the same place.
      if (count > 0) return static_cast<size_t>(count);
      // 0: the end, unless the file hides its size (as /proc files do): read to be sure.
      if (count < 0) kernel_ = false;
    }
    // The buffer is allocated only on the first buffered step, so copies done wholly by the kernel
    // never allocate it.
    if (buffer_.empty()) buffer_.resize(kBufferSize);
    ssize_t count = core::readRetrying(core::fileSystem(), in, buffer_.data(), chunk);
    if (count < 0) return std::unexpected(Failure{Side::Read, core::lastSystemError()});
    // If the read finds bytes after the kernel reported 0, the kernel path would keep missing
    // data, so every later step uses the buffer.
    if (count > 0) kernel_ = false;
    // A read of 0 bytes writes nothing and returns 0, which callers take as the end of the input.
    if (auto error = writeAll(out, buffer_.data(), static_cast<size_t>(count))) {
      return std::unexpected(Failure{Side::Write, error});
    }
    return static_cast<size_t>(count);
  }

 private:
  // Shared by every step of one copier, which is why splitFile and mergeFiles keep a single copier
  // for all their files.
  bool kernel_ = true;
  std::vector<char> buffer_;
};

// The absolute, clean path in lower case, for telling whether two names mean one file.
std::optional<std::string> comparablePath(const fs::path& path) {
  // Returns nothing when the path cannot be made absolute, and callers then skip the name
  // comparison.
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return std::nullopt;
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // Lower case makes names that differ only in case compare equal, so an output of B.TXT is
  // refused next to an input b.txt.
  return core::lowerText(text);
}

// The reason part of "<operation> <path>: <reason>".
std::string reasonOf(const core::Error& error) {
  // Takes the text after the last ": ", so "open /a/b: no such file or directory" gives "no such
  // file or directory"; a message without one is returned whole.
  size_t colon = error.message.rfind(": ");
  return colon == std::string::npos ? error.message : error.message.substr(colon + 2);
}

// Two stat results are one file when both device and inode match, which catches hard links and
// symbolic links alike.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void appendHex(std::string& out, char prefix, uint32_t value, int digits) {
  char buffer[16];
  // Writes a backslash, the prefix letter, then the value in zero-padded lowercase hex; \U with 8
  // digits is the longest, 10 characters plus the terminator, well within 16.
  std::snprintf(buffer, sizeof buffer, "\\%c%0*x", prefix, digits, value);
  out += buffer;
}

}  // namespace

std::string partName(const std::string& fileName, int64_t number) {
  core::NameParts parts = core::splitName(fileName);
  char digits[32];
  // %03lld pads to at least three digits without cutting longer numbers: 7 becomes 007, 1000 stays
  // 1000.
  std::snprintf(digits, sizeof digits, "%03lld", static_cast<long long>(number));
  return parts.stem + ".part" + digits + parts.extension;
}

std::string quotedText(std::string_view text) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    // A length of 0 means the byte here starts no valid UTF-8 character, so that one byte is
    // written as \xNN and scanning resumes at the next byte.
    size_t length = core::validCharLength(text, pos);
    if (length == 0) {
      appendHex(out, 'x', static_cast<unsigned char>(text[pos++]), 2);
      continue;
    }
    size_t start = pos;
    char32_t c = core::decodeNext(text, pos);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    bool printable = c == ' ' || (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_C_MASK | U_GC_Z_MASK)) == 0;
    if (printable) {
      out.append(text.substr(start, pos - start));
    } else if (c < 0x80) {
      appendHex(out, 'x', c, 2);
    } else if (c < 0x10000) {
      appendHex(out, 'u', c, 4);
    } else {
      appendHex(out, 'U', c, 8);
    }
  }
  out += '"';
  return out;
}

core::Result<core::Report> splitFile(const ToolContext&, const SplitParams& params) {
  if (params.path.empty()) return core::fail("no file selected");
  const fs::path source(params.path);
  struct stat status;
  // The regular-file check fills status, and its st_size later fixes how many bytes the parts must
  // hold.
  auto opened = core::openRegularFile(source, &status);
  if (!opened) return core::fail("cannot read " + params.path + ": " + reasonOf(opened.error()));
  core::FileDescriptor input(*opened);
  const std::string mode = params.mode.empty() ? "size" : params.mode;
  if (mode == "size") {
    // The source is checked before the mode, and the mode is matched exactly, so "Size" is an
    // unknown mode rather than "size".
    if (params.size < 1024) return core::fail("part size must be at least 1 KB");
  } else if (mode == "count") {
    if (params.count < 2) return core::fail("part count must be at least 2");
  } else {
    return core::fail("unknown split mode " + quotedText(mode));
  }
  const uint64_t total = static_cast<uint64_t>(status.st_size);
  // In count mode every part but the last holds total / count bytes, at least 1. For 10 bytes and
  // 3 parts that is 3 and 3, and the last takes the remaining 4; for 2 bytes and 5 parts it is 1
  // and 1, and the loop ends once the source runs out.
  const uint64_t partSize = mode == "size" ? static_cast<uint64_t>(params.size)
                                           : std::max<uint64_t>(total / static_cast<uint64_t>(params.count), 1);
  // Parts go beside the source unless out_dir is set.
  const fs::path outDir = params.out_dir.empty() ? fs::path(folderOf(source)) : fs::path(params.out_dir);
  std::error_code ignored;
  fs::create_directories(outDir, ignored);  // a failure shows up when the first part is made

  core::Report report;
  report.tool = "split";
  ChunkCopier copier;
  const std::string fileName = source.filename().string();
  uint64_t copied = 0;
  bool ended = false;
  // The loop ends when the stated size has been copied or a step finds the end of the source
  // early, so an empty source writes no part and reports 0 parts.
  for (int64_t number = 1; copied < total && !ended; ++number) {
    const fs::path part = outDir / partName(fileName, number);
    // Only the count-th part has no length limit and copies until the end of the source, which
    // absorbs the rounding remainder.
    const bool takesRest = mode == "count" && number >= params.count;
    const uint64_t length = takesRest ? std::numeric_limits<uint64_t>::max() : partSize;

    // Replace placement lets a new part take the place of an earlier file with the same name,
    // which stays until the commit.
    auto pending = core::PendingFile::begin(part, core::Placement::Replace, core::Durability::Cached);
    if (!pending) {
      report.addFailed(params.path, pending.error().message);
      return report;
    }
    uint64_t written = 0;
    std::optional<core::ResultEntry> failure;
    while (written < length) {
      // The limit passed is what the part still lacks, so no step copies past a part's end.
      auto count = copier.step(input.get(), pending->descriptor(), length - written);
      if (!count) {
        // A read failure is reported against the source and a write failure against the part, each
        // with its own operation name.
        bool reading = count.error().side == ChunkCopier::Side::Read;
        failure = core::ResultEntry{
            reading ? params.path : part.string(),
            {},
            core::systemError(reading ? "read" : "write", reading ? source : part, count.error().code).message,
            {}};
        break;
      }
      // Reaching the end early also stops the outer loop through ended.
      if (*count == 0) {
        ended = true;
        break;
      }
      written += *count;
      copied += *count;
    }
    // A part that received no bytes is not committed, so an early end of the source leaves no
    // empty part under a part name.
    if (!failure && written > 0) {
      if (auto committed = pending->commit(); !committed) {
        failure = core::ResultEntry{part.string(), {}, committed.error().message, {}};
      }
    }
    if (failure) {
      report.failed.push_back(std::move(*failure));
      return report;
    }
    if (written == 0) break;  // the source ended sooner than its size said: no empty part
    report.addDone(params.path, part.string());
  }
  // Set only on this path; a failure returns earlier and leaves extra empty.
  report.extra = std::to_string(report.done.size()) + " parts written to " + outDir.string();
  return report;
}

core::Result<core::Report> mergeFiles(const ToolContext&, const MergeParams& params) {
  if (params.paths.size() < 2) return core::fail("select at least two files to merge");
  if (params.out.empty()) return core::fail("choose an output file");
  fs::path output(params.out);
  // A relative output is resolved against the first input's folder, so "merged.txt" lands beside
  // it and "../up.txt" one folder above it.
  if (!output.is_absolute()) output = (fs::path(folderOf(params.paths.front())) / output).lexically_normal();

  auto refuse = [](const std::string& input) {
    return core::fail("the output file must differ from the input files (" + fs::path(input).filename().string() + ")");
  };
  // The text comparison catches the same path spelled with other case, dots or trailing slashes,
  // even when the output does not exist yet.
  if (auto outputKey = comparablePath(output)) {
    for (const auto& input : params.paths) {
      if (comparablePath(input) == outputKey) return refuse(input);
    }
  }
  // The same file under another name (a link, a hard link, another way to its folder).
  struct stat outputStatus;
  // When the output exists, stat follows links on both sides, so a symbolic link, a hard link or a
  // path through a linked folder is also refused.
  if (::stat(output.c_str(), &outputStatus) == 0) {
    for (const auto& input : params.paths) {
      struct stat inputStatus;
      if (::stat(input.c_str(), &inputStatus) == 0 && sameFile(inputStatus, outputStatus)) return refuse(input);
    }
  }
  std::error_code ignored;
  // Missing folders for the output are made up front; a failure shows up as the create error just
  // below.
  if (output.has_parent_path()) fs::create_directories(output.parent_path(), ignored);
  auto pending = core::PendingFile::begin(output, core::Placement::Replace, core::Durability::Cached);
  // Placing a directory at the output name fails here as "not a regular file".
  if (!pending) return core::fail("cannot create " + params.out + ": " + reasonOf(pending.error()));
  const int out = pending->descriptor();
  // A failed write to the output ends the merge without touching the file at its name.
  auto abandon = [&](std::error_code error) {
    return core::fail("cannot write " + output.string() + ": " + core::reasonText(error));
  };

  core::Report report;
  report.tool = "merge";
  ChunkCopier copier;
  for (const auto& inputPath : params.paths) {
    auto opened = core::openRegularFile(inputPath);
    if (!opened) {
      report.addFailed(inputPath, opened.error().message);
      continue;
    }
    core::FileDescriptor input(*opened);
    std::optional<std::string> readFailure;
    for (;;) {
      auto count = copier.step(input.get(), out, kBufferSize);
      // The output is shared by all inputs, so a failed write ends the whole call before the
      // commit, and any file at the output name stays untouched.
      if (!count && count.error().side == ChunkCopier::Side::Write) return abandon(count.error().code);
      if (!count) {
        // Inputs that could not be opened were skipped above; a read failure here comes after some
        // bytes may already have been appended.
        readFailure = core::systemError("read", inputPath, count.error().code).message;
        break;
      }
      if (*count == 0) break;
    }
    // Part of this input is already in the output: a merge without the rest of it would be
    // a damaged file, so none is written.
    if (readFailure) return core::fail("cannot merge into " + output.string() + ": " + *readFailure);
    // In text mode every input, the last included, is followed by one line feed, even when it
    // already ends with one.
    if (params.text) {
      if (auto error = writeAll(out, "\n", 1)) return abandon(error);
    }
    report.addDone(inputPath, output.string());
  }
  // Nothing could be read: an empty output would only pass for a merge.
  if (report.done.empty()) return report;
  // The output replaces any earlier file at its name only here, after every input has been
  // appended.
  if (auto committed = pending->commit(); !committed) {
    return core::fail("cannot write " + output.string() + ": " + reasonOf(committed.error()));
  }
  report.extra = output.string();
  return report;
}

}  // namespace corvalith::batch
