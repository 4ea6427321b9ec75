// How the rewriting tools (text and spreadsheet replace, metadata cleaning, encoding
// conversion, Word highlight, Word and PDF stamping) write their results. A new version
// that goes over its input is undoable: the input's bytes are kept first as a backup of the
// tool's journal entry (never beside the user's file), the step is journaled ahead of the
// write, and undo puts the bytes back while the file is still as the tool left it.
// Thread-safety: one object per tool call.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/batch/undo_recording.h"
#include "internal/core/error.h"
#include "internal/core/report.h"

namespace corvalith::batch {

// The refusal of a call that would write over its inputs though overwriting was not chosen.
inline constexpr const char* kChooseOutput = "Choose an output folder, or tick Overwrite originals";

// Fails with kChooseOutput when neither overwriting nor an output folder was chosen: the
// outputs would then land on the inputs themselves.
core::Status checkOutputChoice(bool inPlace, const std::string& outDir);

class InPlaceWriter {
 public:
  // `inPlace`: whether the user chose to overwrite the inputs.
  InPlaceWriter(std::filesystem::path dataDir, std::string tool, bool inPlace);

  // Writes `bytes` as the new version of `input` at `target`. When `target` is `input`
  // itself (which needs `inPlace`), the journal entry is started on first use, the input's
  // current bytes are kept as a backup and the step is recorded before the file is
  // replaced. Without `inPlace` an output that would land on the input is refused.
  core::Status write(const std::string& input, const std::string& target, std::string_view bytes);

  // Turns the next piece of the input, as read, into the next piece of the output, which it
  // appends to `out`; `last` is set on a final, empty piece.
  using Transform = std::function<core::Status(std::string_view piece, bool last, std::string& out)>;
  // write() for a new version made piece by piece from the input, in memory bounded by the
  // piece size whatever the file's size. In place, the input's bytes become the backup in
  // the same pass, so the backup is exactly what the new version was made from. A failure
  // of the transform or of any read or write leaves the input untouched.
  core::Status writeTransformed(const std::string& input, const std::string& target, const Transform& transform);

  // Ends the journal entry, if one was started: its id goes into the report's `extra`, or
  // a failure to complete it into the report's failed list.
  void finish(core::Report& report);

 private:
  core::Status writeOver(const std::string& path, std::string_view bytes);
  core::Status transformOver(const std::string& path, const Transform& transform);

  std::filesystem::path dataDir_;
  std::string tool_;
  bool inPlace_;
  std::unique_ptr<UndoRecording> recording_;
};

}  // namespace corvalith::batch
