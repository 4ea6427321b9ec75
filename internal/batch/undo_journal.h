// The undo journal's records: one entry per operation, one file per entry in the data
// folder's "undo" folder. The controller records, lists, undoes and prunes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/json.h"
#include "internal/core/time.h"

namespace corvalith::batch {

// A file's attribute state captured before a change, put back by undo.
struct AttrState {
  bool read_only = false;
  bool hidden = false;
  int64_t mod_unix_nano = 0;
};

struct JournalStep {
  std::string from;
  std::string to;
  std::string kind;  // "move", "rename", "restore", "attr"
  std::optional<AttrState> attr;
};

struct UndoEntry {
  std::string id;
  std::string tool;
  core::TimePoint created_at;
  std::vector<JournalStep> steps;
};

}  // namespace corvalith::batch
