// How modules other than the batch controller put steps into the undo journal.
#pragma once

#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"

namespace corvalith::core {

struct UndoStep {
  std::string from;  // the path before the operation
  std::string to;    // the path after it
  std::string kind;  // "move", "rename", "restore" (never "attr" here)
};

// Keys "from", "to", "kind"; missing keys and null read as empty text.
Status fromJson(const Json& value, UndoStep& out);
Json toJson(const UndoStep& step);

class UndoRecorder {
 public:
  virtual ~UndoRecorder() = default;
  // Records one journal entry for the steps; returns its id.
  virtual Result<std::string> RecordUndo(const std::string& tool, const std::vector<UndoStep>& steps) = 0;
};

}  // namespace corvalith::core
