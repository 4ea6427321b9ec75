// The file list export: the files of a folder, with size and modification time when
// asked, written as CSV or plain text in one safe write.
// Thread-safety: no shared state; call from any thread.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "internal/batch/tool_context.h"
#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/report.h"

namespace corvalith::batch {

struct ListParams {
  std::string folder{};
  bool recursive = false;
  std::string out_path{};  // empty: "corvalith-list." and the format, in the listed folder
  std::string format{};    // "csv" for CSV, anything else for text; empty means "txt"
  bool with_size = false;
  bool with_date = false;
};

constexpr auto fieldsOf(std::type_identity<ListParams>) {
  using R = ListParams;
  return core::describe<R>("ListParams", core::field("folder", &R::folder), core::field("recursive", &R::recursive),
                           core::field("out_path", &R::out_path), core::field("format", &R::format),
                           core::field("with_size", &R::with_size), core::field("with_date", &R::with_date));
}

core::Result<core::Report> exportList(const ToolContext&, const ListParams& params);

// The output's bytes for files already listed (name, folder and path come from each path).
std::string listText(const std::string& folder, const std::vector<std::string>& files, const ListParams& params);
std::string listCsv(const std::vector<std::string>& files, const ListParams& params);

}  // namespace corvalith::batch
