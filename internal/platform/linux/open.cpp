// Handing files and addresses to the desktop: the default application through GIO, and
// the file manager through its D-Bus interface org.freedesktop.FileManager1.
#include <sys/stat.h>

#include <gio/gio.h>

#include <memory>

#include "internal/platform/linux/desktop.h"

namespace corvalith::platform::linuxdesktop {

namespace fs = std::filesystem;

namespace {

// Deleters for std::unique_ptr, so each GLib allocation below is released on every return path,
// early failures included.
struct GFree {
  void operator()(void* pointer) const { g_free(pointer); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

// After this many milliseconds ShowItems fails, and revealInFolder then falls back to opening the
// folder.
constexpr int kFileManagerTimeoutMs = 5000;

// Rejects an empty path, or one with a NUL that the C string would cut short. The path is made
// absolute and lexically normal, e.g. "dir/./a b.txt" becomes "<cwd>/dir/a b.txt", and a trailing
// slash ("dir/" has no filename) is dropped through parent_path. lstat does not follow links, so a
// dangling link still counts as existing. Errors quote the caller's path, not the absolute one.
core::Result<fs::path> existingPath(const fs::path& path, const char* operation) {
  if (path.empty() || path.native().find('\0') != std::string::npos) {
    return core::fail(std::string(operation) + " " + path.string() + ": invalid argument");
  }
  fs::path absolute = fs::absolute(path).lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  struct stat status;
  if (::lstat(absolute.c_str(), &status) != 0) {
    return std::unexpected(core::systemError(operation, path, core::lastSystemError()));
  }
  return absolute;
}

core::Result<std::string> fileURI(const fs::path& absolute) {
  GError* raw = nullptr;
  std::unique_ptr<char, GFree> uri(g_filename_to_uri(absolute.c_str(), nullptr, &raw));
  if (!uri) {
    std::unique_ptr<GError, GErrorFree> error(raw);
    return core::fail(error->message);
  }
  return std::string(uri.get());
}

core::Status launchDefault(const std::string& uri) {
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
  std::unique_ptr<GError, GErrorFree> error(raw);
  // The launch can fail without setting an error, so raw may be null here and a message of its own
  // is used.
  return core::fail(raw ? error->message : "no application to open " + uri);
}

// ShowItems(as uris, s startup id) on the session bus.
core::Status showInFileManager(const std::string& uri) {
  GError* raw = nullptr;
  std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) {
    std::unique_ptr<GError, GErrorFree> error(raw);
    return core::fail(error->message);
  }
  // A one-element "as" array, sent with an empty startup id. g_variant_new consumes the builder,
  // and the call consumes the floating tuple.
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  std::unique_ptr<GVariant, GVariantUnref> reply(
      g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                  "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &raw));
  if (!reply) {
    std::unique_ptr<GError, GErrorFree> error(raw);
    return core::fail(error->message);
  }
  return {};
}

}  // namespace

core::Status openWithDefault(const fs::path& path) {
  auto absolute = existingPath(path, "open");
  if (!absolute) return std::unexpected(absolute.error());
  auto uri = fileURI(*absolute);
  if (!uri) return std::unexpected(uri.error());
  return launchDefault(*uri);
}

core::Status revealInFolder(const fs::path& path) {
  auto absolute = existingPath(path, "show");
  if (!absolute) return std::unexpected(absolute.error());
  auto uri = fileURI(*absolute);
  if (!uri) return std::unexpected(uri.error());
  // Any failure of the bus call, including the timeout or no owner of the name, leads to the
  // fallback below.
  if (showInFileManager(*uri)) return {};
  // No file manager answers on the bus: opening the folder still shows the file's place.
  auto folderURI = fileURI(absolute->parent_path());
  if (!folderURI) return std::unexpected(folderURI.error());
  return launchDefault(*folderURI);
}

core::Status openURL(const std::string& url) {
  if (url.find('\0') != std::string::npos || !g_uri_peek_scheme(url.c_str())) {
    return core::fail("not a web address: " + url);
  }
  return launchDefault(url);
}

}  // namespace corvalith::platform::linuxdesktop
