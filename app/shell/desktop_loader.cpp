/*
 * Loads the desktop module from the running executable's folder, resolving all its symbols at once
 * and keeping them local to it, and returns the function table that its exported entry hands back.
 */
#include <dlfcn.h>

#include "app/shell/desktop_module.h"

namespace corvalith::app {

core::Result<const DesktopModule*> loadDesktopModule(platform::Platform& platform) {
  std::optional<std::filesystem::path> executable = platform.executablePath();
  if (!executable) return core::fail("cannot find the program's own folder to load the window");
  std::filesystem::path file = executable->parent_path() / kDesktopModuleFile;
  // Never unloaded: the window's threads and GTK's state live as long as the process.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return core::fail(std::string("cannot load the window: ") + dlerror());
  using Entry = const DesktopModule* (*)();
  // The entry is looked up by its unmangled C name and called as a function returning the table.
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kDesktopModuleEntry));
  if (!entry) return core::fail("cannot load the window: " + file.string() + " has no entry point");
  return entry();
}

}  // namespace corvalith::app
