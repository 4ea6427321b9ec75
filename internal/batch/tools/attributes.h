// The attributes tool: read-only and hidden flags, the modification time (a fixed moment
// or a shift by whole days) and the creation time of many files, with each file's state
// captured first so that the undo journal can put it back.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/report.h"

namespace corvalith::batch {

struct ToolContext;

struct AttrParams {
  std::vector<std::string> paths{};
  std::optional<bool> read_only{};  // absent or null: leave
  std::optional<bool> hidden{};     // absent or null: leave
  std::string modified{};           // a time as timestampAt reads it; empty: no fixed time
  std::string created{};            // empty: leave
  int64_t shift_days = 0;           // only when `modified` is empty
  bool recursive = false;
};

core::Status fromJson(const core::Json& value, AttrParams& out);
core::Json toJson(const AttrParams& params);

// Records the undo entry "attrs" for the files whose changes all succeeded. A file whose
// change fails part-way is put back as it was and reported failed.
core::Result<core::Report> setAttributes(const ToolContext& context, const AttrParams& params);

}  // namespace corvalith::batch
