// How modules other than the batch controller put steps into the undo journal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"

namespace corvalith::core {

struct UndoStep {
  std::string from;  // the path before the operation
  std::string to;    // the path after it
  std::string kind;  // "move", "rename", "restore", "mkdir" (never "attr" here)
};

constexpr auto fieldsOf(std::type_identity<UndoStep>) {
  using R = UndoStep;
  return describe<R>("UndoStep", field("from", &R::from), field("to", &R::to), field("kind", &R::kind));
}

// One operation's journal entry, written while the operation runs: a step is recorded
// before it is taken, so an operation cut short by a crash can still be taken back.
class UndoSession {
 public:
  virtual ~UndoSession() = default;
  // Records a step about to be taken; `size` is the size of the file it moves (-1 when not
  // known). Returns the step's number. A failure means the step must not be taken.
  virtual Result<size_t> begin(const UndoStep& step, int64_t size) = 0;
  // The step was taken.
  virtual void done(size_t number) = 0;
  // Completes the entry: its id, or an empty text when no step was taken (then no entry
  // is kept).
  virtual Result<std::string> finish() = 0;
};

class UndoRecorder {
 public:
  virtual ~UndoRecorder() = default;
  // Starts an entry that grows step by step as the operation runs.
  virtual Result<std::unique_ptr<UndoSession>> BeginUndo(const std::string& tool) = 0;
};

// Makes the folders missing down to `folder`. With a session, each is journaled as a
// "mkdir" step (`to` the folder) before it is made, so that undo can take it away once the
// files moved back out have left it empty. A folder that cannot be made is left for the
// caller's next step (the move into it) to report.
void makeFolders(const std::filesystem::path& folder, UndoSession* session);

}  // namespace corvalith::core
