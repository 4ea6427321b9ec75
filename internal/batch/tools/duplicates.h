// The duplicate finder: groups of files with identical content (by MD5), and the deletions
// that send the surplus copies to the Recycle Bin.
// Thread-safety: no shared state; each call may use both cores for hashing.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/batch/tool_context.h"
#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/report.h"
#include "internal/platform/platform.h"

namespace corvalith::batch {

struct DuplicateGroup {
  std::string hash;                // MD5, 32 lower-case hexadecimal digits
  std::vector<std::string> files;  // two or more, in byte-wise order
  int64_t size = 0;                // of one file
  // Each file's modification time (RFC 3339), in the order of `files`, empty where unreadable:
  // the page keeps the oldest of a group by default.
  std::vector<std::string> modified{};
};

struct DuplicateReport {
  std::vector<DuplicateGroup> groups;  // largest size × count first
  int64_t total_files = 0;             // files the expansion listed
  int64_t duplicate_files = 0;         // files that could go
  int64_t wasted_bytes = 0;
};

struct DeleteDuplicatesRequest {
  std::vector<DuplicateGroup> groups;  // only files is read
};

constexpr auto fieldsOf(std::type_identity<DuplicateGroup>) {
  using R = DuplicateGroup;
  return core::describe<R>("DuplicateGroup", core::field("hash", &R::hash), core::field("files", &R::files),
                           core::field("size", &R::size), core::field("modified", &R::modified, core::kOmitEmpty));
}
constexpr auto fieldsOf(std::type_identity<DuplicateReport>) {
  using R = DuplicateReport;
  return core::describe<R>(
      "DuplicateReport", core::field("groups", &R::groups), core::field("total_files", &R::total_files),
      core::field("duplicate_files", &R::duplicate_files), core::field("wasted_bytes", &R::wasted_bytes));
}
constexpr auto fieldsOf(std::type_identity<DeleteDuplicatesRequest>) {
  using R = DeleteDuplicatesRequest;
  return core::describe<R>("DeleteDuplicatesRequest", core::field("groups", &R::groups));
}

// The duplicate search over files and folders. Content is read only for files that share
// their exact size with another; a file whose first 4 KiB, or else whose last 4 KiB,
// differ from every file of its size is not read further. Larger files are grouped only
// when byte-for-byte identical, and one MD5 per group gives its hash. Links are not followed, and paths naming one file
// count once.
core::Result<DuplicateReport> findDuplicatesIn(const std::vector<std::string>& paths, bool recursive);

core::Result<DuplicateReport> findDuplicates(const ToolContext&, const std::string& folder, bool recursive);
core::Result<DuplicateReport> findDuplicatesPaths(const ToolContext&, const std::vector<std::string>& paths,
                                                  bool recursive);
// Keeps the first path of each group, sends the others to the Recycle Bin ("dedupe").
core::Result<core::Report> deleteDuplicates(const ToolContext& context, const DeleteDuplicatesRequest& request);
// Sends exactly the given paths ("recycle").
core::Result<core::Report> keepFirstAndDelete(const ToolContext& context, const std::vector<std::string>& paths);
core::Result<core::Report> deleteToRecycle(const ToolContext& context, const std::vector<std::string>& paths);

}  // namespace corvalith::batch
