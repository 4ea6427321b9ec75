// The attributes tool: read-only and hidden flags, the modification time (a fixed moment
// or a shift by whole days) and the creation time of many files, with each file's state
// captured first so that the undo journal can put it back.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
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

constexpr auto fieldsOf(std::type_identity<AttrParams>) {
  using R = AttrParams;
  return core::describe<R>("AttrParams", core::field("paths", &R::paths), core::field("read_only", &R::read_only),
                           core::field("hidden", &R::hidden), core::field("modified", &R::modified),
                           core::field("created", &R::created), core::field("shift_days", &R::shift_days),
                           core::field("recursive", &R::recursive));
}

// Records the undo entry "attrs" for the files whose changes all succeeded. A file whose
// change fails part-way is put back as it was and reported failed.
core::Result<core::Report> setAttributes(const ToolContext& context, const AttrParams& params);

}  // namespace corvalith::batch
