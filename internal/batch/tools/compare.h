// Two read-only comparisons: two folder trees by relative path, size and content; two files
// by size, modification time, MD5 and, when both are small, their extracted text.
// Nothing is written and no undo is recorded.
// Thread-safety: no shared state; call from any thread. Each call may walk and read on
// several threads of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/batch/tool_context.h"
#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"

namespace corvalith::batch {

struct CompareResult {
  std::vector<std::string> left_only;
  std::vector<std::string> right_only;
  std::vector<std::string> changed;  // content differs, or hashing failed
  std::vector<std::string> same;
  std::string root_left;
  std::string root_right;
};

// The four lists are null in JSON when empty; readers take null as empty.
constexpr auto fieldsOf(std::type_identity<CompareResult>) {
  using R = CompareResult;
  return core::describe<R>("CompareResult", core::field("left_only", &R::left_only, core::kNullWhenEmpty),
                           core::field("right_only", &R::right_only, core::kNullWhenEmpty),
                           core::field("changed", &R::changed, core::kNullWhenEmpty),
                           core::field("same", &R::same, core::kNullWhenEmpty), core::field("root_left", &R::root_left),
                           core::field("root_right", &R::root_right));
}

struct FileCompare {
  std::string left;
  std::string right;
  bool same_size = false;
  bool same_hash = false;
  std::string hash_left;  // empty unless the sizes are equal
  std::string hash_right;
  int64_t size_left = 0;
  int64_t size_right = 0;
  std::string modified_left;  // RFC 3339, whole seconds
  std::string modified_right;
  std::string text_left;  // empty unless text_avail
  std::string text_right;
  bool text_avail = false;
};

constexpr auto fieldsOf(std::type_identity<FileCompare>) {
  using R = FileCompare;
  return core::describe<R>("FileCompare", core::field("left", &R::left), core::field("right", &R::right),
                           core::field("same_size", &R::same_size), core::field("same_hash", &R::same_hash),
                           core::field("hash_left", &R::hash_left), core::field("hash_right", &R::hash_right),
                           core::field("size_left", &R::size_left), core::field("size_right", &R::size_right),
                           core::field("modified_left", &R::modified_left),
                           core::field("modified_right", &R::modified_right), core::field("text_left", &R::text_left),
                           core::field("text_right", &R::text_right), core::field("text_avail", &R::text_avail));
}

// Files larger than this get no text in CompareFiles.
inline constexpr uint64_t kCompareTextLimit = 2 * 1024 * 1024;

struct IndexedFile {
  uint64_t size = 0;
  bool regular = true;  // false for anything that must not be opened (a pipe, a device)
  uint64_t device = 0;  // with the inode, the file's identity: one file seen from both
  uint64_t inode = 0;   // sides (a link, a bind mount) is the same without a read
};

// Every non-directory entry below `root`, at every depth, by its path relative to the
// root (platform separators). Symbolic links to folders are not followed; a link to a
// file stands for that file. Unreadable entries, and a missing or unreadable root, are
// passed over. A root that is a file is one entry named ".".
std::map<std::string, IndexedFile> indexFolder(const std::filesystem::path& root);

// True when the two files hold the same bytes (so their MD5 hashes are equal). Reads
// both side by side and stops at the first block that differs.
core::Result<bool> sameContent(const std::filesystem::path& left, const std::filesystem::path& right);

// Fails with "choose both folders to compare" when either folder text is empty.
core::Result<CompareResult> compareFolders(const ToolContext&, const std::string& left, const std::string& right);

// Fails with "choose two files to compare" when either path is empty, with
// "cannot read <path>: <reason>" when a file cannot be examined, and with the read error
// itself when equal-sized files cannot be hashed.
core::Result<FileCompare> compareFiles(const ToolContext&, const std::string& left, const std::string& right);

}  // namespace corvalith::batch
