#include "internal/batch/in_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include "internal/batch/file_bytes.h"
#include "internal/batch/routines.h"
#include "internal/core/utf8.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

core::Status checkOutputChoice(bool inPlace, const std::string& outDir) {
  if (!inPlace && core::trimSpace(outDir).empty()) return core::fail(kChooseOutput);
  return {};
}

namespace {

bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first, second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

InPlaceWriter::InPlaceWriter(fs::path dataDir, std::string tool, bool inPlace)
    : dataDir_(std::move(dataDir)), tool_(std::move(tool)), inPlace_(inPlace) {}

core::Status InPlaceWriter::write(const std::string& input, const std::string& target, std::string_view bytes) {
  if (!sameFile(input, target)) return writeFileSafe(target, bytes);
  if (!inPlace_) {
    return core::fail("the output " + target + " would overwrite its input: " + kChooseOutput);
  }
  return writeOver(input, bytes);
}

core::Status InPlaceWriter::writeOver(const std::string& path, std::string_view bytes) {
  if (!recording_) {
    auto started = UndoRecording::start(dataDir_, tool_);
    if (!started) return core::fail("cannot record undo, file left unchanged: " + started.error().message);
    recording_ = std::move(*started);
  }
  // The bytes on disk now are what undo must give back, whatever the tool read earlier.
  auto original = readFileBytes(path, FileKinds::RegularOnly);
  if (!original) return std::unexpected(original.error());
  auto backup = recording_->keepBackup(*original);
  if (!backup) return core::fail("cannot keep a backup, file left unchanged: " + backup.error().message);
  JournalStep step{path, *backup, "restore", std::nullopt,
                   FileState{static_cast<int64_t>(bytes.size()), 0, sha256Hex(bytes)}, sha256Hex(*original), false};
  auto number = recording_->begin(step);
  if (!number) {
    ::unlink(backup->c_str());
    return core::fail(number.error().message + "; file left unchanged");
  }
  if (auto written = writeFileSafe(path, bytes); !written) return written;
  recording_->done(*number);
  return {};
}

void InPlaceWriter::finish(core::Report& report) {
  if (!recording_) return;
  finishRecording(*recording_, report);
  recording_.reset();
}

}  // namespace corvalith::batch
