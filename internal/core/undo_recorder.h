// How modules other than the batch controller put steps into the undo journal.
#pragma once

#include <string>
#include <vector>

#include "internal/core/error.h"

namespace corvalith::core {

struct UndoStep {
  std::string from;  // the path before the operation
  std::string to;    // the path after it
  std::string kind;  // "move", "rename", "restore" (never "attr" here)
};

class UndoRecorder {
 public:
  virtual ~UndoRecorder() = default;
  // Records one journal entry for the steps; returns its id.
  virtual Result<std::string> RecordUndo(const std::string& tool, const std::vector<UndoStep>& steps) = 0;
};

}  // namespace corvalith::core
