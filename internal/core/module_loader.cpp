/*
 * Finds the module file beside the running executable, opens it, looks up the named entry function
 * and returns the pointer that function yields. Each failure becomes an error that names the part,
 * and the same error is written to stderr before it is returned.
 */
#include "internal/core/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>

namespace corvalith::core {

Result<const void*> loadModule(const std::string& file, const char* entry, const std::string& what) {
  auto load = [&]() -> Result<const void*> {
    std::error_code error;
    // /proc/self/exe links to the running executable, so the folder does not depend on the current
    // directory.
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail("cannot load " + what + ": cannot find the program's own folder");
    std::filesystem::path path = executable.parent_path() / file;
    // RTLD_NOW: a module that cannot resolve a symbol fails here with the name, not later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail("cannot load " + what + ": " + dlerror());
    using Entry = const void* (*)();
    // The entry returns its table as an untyped pointer, which LazyModule casts to its Table type.
    auto function = reinterpret_cast<Entry>(dlsym(handle, entry));
    if (!function) return fail("cannot load " + what + ": " + path.string() + " has no entry point " + entry);
    return function();
  };
  auto loaded = load();
  // This prints once per load attempt; LazyModule's call_once makes that once per module.
  if (!loaded) std::cerr << "corvalith: " << loaded.error().message << "\n";
  return loaded;
}

}  // namespace corvalith::core
