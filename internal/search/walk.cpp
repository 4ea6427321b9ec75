#include "internal/search/walk.h"

#include <algorithm>
#include <array>
#include <utility>

#include "internal/core/utf8.h"

namespace corvalith::search {

namespace fs = std::filesystem;

namespace {

struct Group {
  std::string_view name;
  std::array<std::string_view, 7> extensions;
};

constexpr std::array<Group, 5> kGroups{{
    {"pdf", {".pdf"}},
    {"text", {".txt", ".text", ".md", ".csv", ".log", ".ini", ".rtf"}},
    {"word", {".doc", ".docx"}},
    {"excel", {".xls", ".xlsx"}},
    {"powerpoint", {".ppt", ".pptx"}},
}};

std::string utf8Name(const fs::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path join(const fs::path& base, const fs::path& name) { return base == "." ? name : base / name; }

}  // namespace

std::string extensionOf(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return core::lowerText(name.substr(dot));
}

std::function<bool(std::string_view)> typeFilter(const std::vector<std::string>& groups) {
  if (groups.empty()) return [](std::string_view) { return true; };
  std::vector<std::string_view> kept;
  for (const auto& group : groups) {
    std::string lower = core::lowerText(group);
    for (const auto& known : kGroups) {
      if (known.name != lower) continue;
      for (auto extension : known.extensions)
        if (!extension.empty()) kept.push_back(extension);
    }
  }
  return [kept = std::move(kept)](std::string_view name) {
    std::string extension = extensionOf(name);
    if (extension.empty()) return false;
    return std::find(kept.begin(), kept.end(), extension) != kept.end();
  };
}

fs::path cleanPath(const fs::path& path) {
  if (path.empty()) return ".";
  fs::path normal = path.lexically_normal();
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == fs::path::preferred_separator) text.pop_back();
  if (text.empty()) return ".";
  return fs::path(text);
}

int folderDepth(const fs::path& folder, const fs::path& path) {
  fs::path relative = cleanPath(path).lexically_relative(cleanPath(folder));
  if (relative.empty() || relative == ".") return 0;
  std::string text = relative.string();
  return static_cast<int>(std::count(text.begin(), text.end(), static_cast<char>(fs::path::preferred_separator)));
}

bool walkFolder(const fs::path& folder, int64_t maxDepth, const std::function<bool()>& cancelled,
                const std::function<void(const fs::path&)>& offer) {
  std::error_code error;
  const fs::path root = cleanPath(folder);
  if (cancelled()) return false;
  fs::file_status status = fs::status(folder, error);
  if (error) return true;  // a folder that does not exist yields nothing
  if (!fs::is_directory(status)) {
    // A file given as the folder is its own only entry; its parent is not the folder.
    if (maxDepth != 1) offer(folder);
    return true;
  }
  if (maxDepth < 0) return true;  // even the folder itself is too deep

  struct Entry {
    std::string name;  // UTF-8, for the byte order
    fs::path filename;
    bool isFolder;
  };
  struct Level {
    fs::path path;
    std::vector<Entry> entries;
    size_t next = 0;
  };
  auto readFolder = [&](const fs::path& path) {
    Level level{path, {}, 0};
    std::error_code readError;
    fs::directory_iterator it(path, readError), end;
    for (; !readError && it != end; it.increment(readError)) {
      // The listing's own entry types answer without a status call per entry; only where the
      // file system gives none is the entry looked at. Links are not followed.
      std::error_code typeError;
      bool link = it->is_symlink(typeError);
      bool isFolder = !typeError && !link && it->is_directory(typeError);
      if (typeError) continue;
      fs::path filename = it->path().filename();
      level.entries.push_back({utf8Name(filename), filename, isFolder});
    }
    std::sort(level.entries.begin(), level.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return level;
  };

  // Depth of a folder at nesting level n (a direct subfolder is level 1) is n - 1: its path
  // relative to the folder has n - 1 separators. With maxDepth 1 no file below the folder
  // itself is offered, so subfolders need not be read at all.
  std::vector<Level> stack;
  stack.push_back(readFolder(root));
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries.size()) {
      stack.pop_back();
      continue;
    }
    const Entry& entry = level.entries[level.next++];
    if (cancelled()) return false;
    fs::path path = join(level.path, entry.filename);
    if (entry.isFolder) {
      int64_t depth = static_cast<int64_t>(stack.size()) - 1;  // the entry is at level stack.size()
      if (maxDepth == 1 || depth > maxDepth) continue;
      stack.push_back(readFolder(path));
      continue;
    }
    if (maxDepth == 1 && stack.size() > 1) continue;
    offer(path);
  }
  return true;
}

}  // namespace corvalith::search
