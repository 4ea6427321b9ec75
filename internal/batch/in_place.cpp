/*
 * Writes a tool's new version of a file, either to a separate target or over the input itself, and
 * makes the in-place case undoable through an UndoRecording. InPlaceWriter starts that recording
 * on its first in-place write and closes it in finish(). sameFile decides which case applies. Over
 * the input, writeOver keeps the current bytes as a backup, journals the step with begin(), and
 * marks it done() only after the write succeeds. writeTransformed and transformOver do the same
 * for streamed output: streamPass reads the input once in pieces, feeding the backup, the
 * transform and two SHA-256 hashes that go into the journal step. Calls on one object share the
 * recording, so every in-place write before finish() lands in one journal entry.
 */
#include "internal/batch/in_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <memory>
#include <optional>

#include "internal/batch/file_bytes.h"
#include "internal/batch/routines.h"
#include "internal/core/file_io.h"
#include "internal/core/file_system.h"
#include "internal/core/utf8.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

// Only no overwrite together with an outDir that is empty or only spaces fails; with inPlace set,
// outDir is not looked at.
core::Status checkOutputChoice(bool inPlace, const std::string& outDir) {
  if (!inPlace && core::trimSpace(outDir).empty()) return core::fail(kChooseOutput);
  return {};
}

namespace {

// Equal strings count as one file without touching the disk. Otherwise both paths must stat and
// share device and inode, so a hard link or another spelling of the input also matches, and stat
// follows symbolic links. If either stat fails, for example because the target does not exist yet,
// the paths count as different.
bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first, second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// 1 << 20 is 1,048,576 bytes: the one buffer streamPass reads into, which bounds its memory
// whatever the file's size.
constexpr size_t kPieceSize = 1 << 20;

// SHA-256 of bytes seen a piece at a time, as the journal records it (lower-case hex).
class RunningSha256 {
 public:
  // The context is set up for SHA-256 once here, and the unique_ptr hands it to EVP_MD_CTX_free
  // when the object goes.
  RunningSha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
  }
  void add(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }
  // Finalises the digest, so it is called once, after the last add(). Each byte becomes two
  // digits, high nibble first: 0xA7 gives "a7", and the 32-byte SHA-256 gives 64 characters.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
      out += kDigits[digest[i] >> 4];
      out += kDigits[digest[i] & 15];
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// What one streamed pass read and wrote.
struct PassResult {
  std::string inputSha256;
  std::string outputSha256;
  int64_t outputSize = 0;
};

// Reads `input` piece by piece, copying each piece to `backup` when given and the
// transform's output to `output`.
core::Result<PassResult> streamPass(const std::string& input, const InPlaceWriter::Transform& transform,
                                    core::PendingFile& output, core::PendingFile* backup) {
  auto opened = core::openRegularFile(input);
  if (!opened) return std::unexpected(opened.error());
  core::FileSystem& files = core::fileSystem();
  // Closes the input on every return, including the early ones after a failed read, backup write
  // or transform.
  struct Closer {
    core::FileSystem& files;
    int fd;
    ~Closer() { files.close(fd); }
  } closer{files, *opened};
  auto buffer = std::make_unique_for_overwrite<char[]>(kPieceSize);
  RunningSha256 inputHash, outputHash;
  PassResult result;
  std::string out;
  // Reads until a read returns 0, and that empty piece still goes through the transform with last
  // set before the loop ends. A 2.5 MiB file read in full pieces takes reads of 1 MiB, 1 MiB, 0.5
  // MiB and 0, so the transform runs four times and sees last only on the fourth.
  for (;;) {
    ssize_t count = core::readRetrying(files, *opened, buffer.get(), kPieceSize);
    if (count < 0) return std::unexpected(core::systemError("read", input, core::lastSystemError()));
    std::string_view piece(buffer.get(), static_cast<size_t>(count));
    inputHash.add(piece);
    if (backup) {
      if (auto kept = backup->write(piece); !kept) {
        return core::fail("cannot keep a backup, file left unchanged: " + kept.error().message);
      }
    }
    // out is reused across pieces and cleared first, since the transform appends to it.
    out.clear();
    if (auto made = transform(piece, count == 0, out); !made) return std::unexpected(made.error());
    // The output hash and size count exactly the bytes written, including anything the transform
    // emits for the final empty piece.
    outputHash.add(out);
    result.outputSize += static_cast<int64_t>(out.size());
    if (auto written = output.write(out); !written) return std::unexpected(written.error());
    if (count == 0) break;
  }
  result.inputSha256 = inputHash.hex();
  result.outputSha256 = outputHash.hex();
  return result;
}

}  // namespace

InPlaceWriter::InPlaceWriter(fs::path dataDir, std::string tool, bool inPlace)
    : dataDir_(std::move(dataDir)), tool_(std::move(tool)), inPlace_(inPlace) {}

// A target that is a different file is written directly with no journal entry; only a target that
// is the input needs inPlace_.
core::Status InPlaceWriter::write(const std::string& input, const std::string& target, std::string_view bytes) {
  if (!sameFile(input, target)) return writeFileSafe(target, bytes);
  if (!inPlace_) {
    return core::fail("the output " + target + " would overwrite its input: " + kChooseOutput);
  }
  return writeOver(input, bytes);
}

core::Status InPlaceWriter::writeOver(const std::string& path, std::string_view bytes) {
  // The recording starts on the first in-place write and is then shared by every later one until
  // finish().
  if (!recording_) {
    auto started = UndoRecording::start(dataDir_, tool_);
    if (!started) return core::fail("cannot record undo, file left unchanged: " + started.error().message);
    recording_ = std::move(*started);
  }
  // The bytes on disk now are what undo must give back, whatever the tool read earlier.
  auto original = readFileBytes(path, FileKinds::RegularOnly);
  if (!original) return std::unexpected(original.error());
  // keepBackup stores the original bytes and returns the backup's path, which the journal step
  // points at.
  auto backup = recording_->keepBackup(*original);
  if (!backup) return core::fail("cannot keep a backup, file left unchanged: " + backup.error().message);
  // The step pairs the backup with the new content's size and SHA-256 and with the original's
  // SHA-256, each computed from the very bytes kept and written.
  JournalStep step{path,
                   *backup,
                   "restore",
                   std::nullopt,
                   FileState{static_cast<int64_t>(bytes.size()), 0, sha256Hex(bytes)},
                   sha256Hex(*original),
                   false};
  auto number = recording_->begin(step);
  // When the step cannot be journaled, the backup is deleted before anything is written, so the
  // file keeps its bytes.
  if (!number) {
    ::unlink(backup->c_str());
    return core::fail(number.error().message + "; file left unchanged");
  }
  // A failed write returns before done(), leaving the step begun but not marked done.
  if (auto written = writeFileSafe(path, bytes); !written) return written;
  recording_->done(*number);
  return {};
}

core::Status InPlaceWriter::writeTransformed(const std::string& input, const std::string& target,
                                             const Transform& transform) {
  if (sameFile(input, target)) {
    if (!inPlace_) return core::fail("the output " + target + " would overwrite its input: " + kChooseOutput);
    return transformOver(input, transform);
  }
  std::error_code ignored;  // a folder that cannot be made shows up in the write's error
  // Creates the target's folder before the streamed write opens the file there.
  if (fs::path(target).has_parent_path()) fs::create_directories(fs::path(target).parent_path(), ignored);
  return core::writeStreamed(target, core::Placement::Replace, core::Durability::Synced,
                             [&](core::PendingFile& file) -> core::Status {
                               // A separate target gets no backup, so streamPass is given nullptr
                               // and no journal step is made.
                               auto pass = streamPass(input, transform, file, nullptr);
                               if (!pass) return std::unexpected(pass.error());
                               return {};
                             });
}

core::Status InPlaceWriter::transformOver(const std::string& path, const Transform& transform) {
  if (!recording_) {
    auto started = UndoRecording::start(dataDir_, tool_);
    if (!started) return core::fail("cannot record undo, file left unchanged: " + started.error().message);
    recording_ = std::move(*started);
  }
  // beginBackup gives a pending file that streamPass fills with the input's bytes as it reads
  // them, so the backup matches exactly what the transform consumed.
  auto backup = recording_->beginBackup();
  if (!backup) return core::fail("cannot keep a backup, file left unchanged: " + backup.error().message);
  // Set inside the callback only once begin() has succeeded; done() below dereferences it after a
  // successful write.
  std::optional<size_t> number;
  auto written = core::writeStreamed(
      path, core::Placement::Replace, core::Durability::Synced, [&](core::PendingFile& file) -> core::Status {
        auto pass = streamPass(path, transform, file, &*backup);
        if (!pass) return std::unexpected(pass.error());
        // The backup is committed only after the whole pass succeeded, so a failed read or
        // transform never reaches this commit.
        if (auto kept = backup->commit(); !kept) {
          return core::fail("cannot keep a backup, file left unchanged: " + kept.error().message);
        }
        // The step is on record, with the backup on disk, before the new version takes the
        // file's place.
        JournalStep step{path,
                         backup->target().string(),
                         "restore",
                         std::nullopt,
                         FileState{pass->outputSize, 0, pass->outputSha256},
                         pass->inputSha256,
                         false};
        auto begun = recording_->begin(step);
        if (!begun) {
          // The backup is already committed at this point, so it is removed through the file
          // system before failing.
          core::fileSystem().unlink(backup->target().c_str());
          return core::fail(begun.error().message + "; file left unchanged");
        }
        number = *begun;
        return {};
      });
  // A step begun but not taken has its backup removed when the recording finishes.
  if (!written) return written;
  recording_->done(*number);
  return {};
}

void InPlaceWriter::finish(core::Report& report) {
  // Without any in-place write there is no recording, and the report is left as it is.
  if (!recording_) return;
  finishRecording(*recording_, report);
  // Resetting lets a later in-place write on this object start a fresh recording.
  recording_.reset();
}

}  // namespace corvalith::batch
