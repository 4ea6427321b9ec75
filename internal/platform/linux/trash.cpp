// Moving files to the freedesktop Trash through GIO. GIO picks the trash of the file's
// own volume (the home trash, or $topdir/.Trash/$uid or $topdir/.Trash-$uid), so a file is
// always renamed into it, never copied across volumes. GIO trashes one file at a time; to
// keep "one operation for the whole list", every path is checked first, and when a later
// file fails the ones already trashed are brought back.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>

#include <memory>
#include <set>
#include <utility>

#include "internal/platform/linux/desktop.h"

namespace corvalith::platform::linuxdesktop {

namespace fs = std::filesystem;

namespace {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct FolderClose {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

core::Error gioError(int code, const std::string& description) {
  return core::Error{"GIO error " + std::to_string(code) + ": " + description};
}

core::Error gioError(int systemCode, const fs::path& path, const char* operation) {
  return gioError(g_io_error_from_errno(systemCode),
                  core::systemError(operation, path, {systemCode, std::generic_category()}).message);
}

struct Trashed {
  fs::path original;
  dev_t device;
  ino_t inode;
};

// The folders a file of `original`'s volume can have been trashed into.
std::vector<fs::path> trashFolders(const fs::path& original) {
  std::vector<fs::path> out{fs::path(g_get_user_data_dir()) / "Trash"};
  struct stat status;
  fs::path top = original.parent_path();
  if (::stat(top.c_str(), &status) != 0) return out;
  dev_t device = status.st_dev;
  while (top.has_relative_path()) {
    struct stat parent;
    if (::stat(top.parent_path().c_str(), &parent) != 0 || parent.st_dev != device) break;
    top = top.parent_path();
  }
  std::string uid = std::to_string(::geteuid());
  out.push_back(top / ".Trash" / uid);
  out.push_back(top / (".Trash-" + uid));
  return out;
}

// Renames a trashed file back to where it came from and drops its .trashinfo; false when
// it cannot be found or moved.
bool bringBack(const Trashed& item) {
  for (const auto& trash : trashFolders(item.original)) {
    fs::path files = trash / "files";
    std::unique_ptr<DIR, FolderClose> folder(::opendir(files.c_str()));
    if (!folder) continue;
    while (dirent* entry = ::readdir(folder.get())) {
      struct stat status;
      if (::fstatat(::dirfd(folder.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (status.st_dev != item.device || status.st_ino != item.inode) continue;
      std::string name = entry->d_name;
      if (::renameat2(AT_FDCWD, (files / name).c_str(), AT_FDCWD, item.original.c_str(), RENAME_NOREPLACE) != 0) {
        return false;
      }
      ::unlink((trash / "info" / (name + ".trashinfo")).c_str());
      return true;
    }
  }
  return false;
}

}  // namespace

core::Status moveToTrash(const std::vector<fs::path>& paths) {
  // Check every path before anything moves: a missing file or a path GIO would cut short
  // at a NUL must not leave half of the list in the trash.
  std::vector<Trashed> pending;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const auto& path : paths) {
    const std::string& text = path.native();
    if (text.empty() || text.find('\0') != std::string::npos) {
      return std::unexpected(gioError(G_IO_ERROR_INVALID_ARGUMENT, "not a usable path: " + path.string()));
    }
    fs::path absolute = fs::absolute(path).lexically_normal();
    if (!absolute.has_filename()) absolute = absolute.parent_path();
    struct stat status;
    if (::lstat(absolute.c_str(), &status) != 0) return std::unexpected(gioError(errno, path, "trash"));
    // The same file twice goes once.
    if (seen.emplace(status.st_dev, status.st_ino).second) {
      pending.push_back({absolute, status.st_dev, status.st_ino});
    }
  }

  std::vector<Trashed> done;
  for (const auto& item : pending) {
    std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(item.original.c_str()));
    GError* raw = nullptr;
    if (g_file_trash(file.get(), nullptr, &raw)) {
      done.push_back(item);
      continue;
    }
    std::unique_ptr<GError, GErrorFree> error(raw);
    core::Error failure = gioError(error->code, error->message);
    size_t stranded = 0;
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      if (!bringBack(*it)) ++stranded;
    }
    if (stranded > 0) {
      failure.message += "; " + std::to_string(stranded) + " file(s) already in the trash could not be put back";
    }
    return std::unexpected(failure);
  }
  return {};
}

}  // namespace corvalith::platform::linuxdesktop
