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
#include <vector>

#include "internal/batch/tool_context.h"
#include "internal/core/error.h"
#include "internal/core/json.h"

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
core::Status fromJson(const core::Json& value, CompareResult& out);
core::Json toJson(const CompareResult& result);

struct FileCompare {
  std::string left;
  std::string right;
  bool same_size = false;
  bool same_hash = false;
  std::string hash_left;   // empty unless the sizes are equal
  std::string hash_right;
  int64_t size_left = 0;
  int64_t size_right = 0;
  std::string modified_left;  // RFC 3339, whole seconds
  std::string modified_right;
  std::string text_left;  // empty unless text_avail
  std::string text_right;
  bool text_avail = false;
};

core::Status fromJson(const core::Json& value, FileCompare& out);
core::Json toJson(const FileCompare& compare);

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
