// The organize tool: moves files into group folders named after their kind or the year or
// month of their last change, never replacing a file that is already there.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/report.h"
#include "internal/core/time.h"

namespace corvalith::batch {

struct ToolContext;

struct OrganizeParams {
  std::vector<std::string> paths{};
  std::string group_by{};  // "type", "date-year" or "date-month"; anything else means "type"
  bool recursive = false;
  std::string target{};  // empty: each file's own folder
};

constexpr auto fieldsOf(std::type_identity<OrganizeParams>) {
  using R = OrganizeParams;
  return core::describe<R>("OrganizeParams", core::field("paths", &R::paths), core::field("group_by", &R::group_by),
                           core::field("recursive", &R::recursive), core::field("target", &R::target));
}

// Records the undo entry "organize" when at least one file moved.
core::Result<core::Report> organize(const ToolContext& context, const OrganizeParams& params);

// The group folder's name for a file name and its modification time.
std::string groupFolderName(std::string_view groupBy, const std::string& fileName, core::TimePoint modified);

}  // namespace corvalith::batch
