// Parts of the program whose libraries are large (PDF, legacy Office, HTTP) live in modules
// beside the executable ("corvalith-pdf.so", ...) and are loaded the first time they are
// needed: linked in, their libraries cost most of a command-line call's start-up.
// Each module hands back one table of functions; the executable and its modules are built
// together, so the table is the whole contract. Test executables link the same code
// directly and never load a module.
// Thread-safety: LazyModule::table() and prepare() may be called from any thread; the module
// is loaded once and never unloaded, and a failed load is remembered (and said once on
// stderr, since a search that meets it falls back to scanning bytes and would otherwise
// hide it). A LazyModule that is prepared must never be destroyed (make it with new): the
// loading thread may still run at exit.
#pragma once

#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "internal/core/error.h"

namespace corvalith::core {

// Loads `file` from the executable's folder and returns what its entry function gives;
// `what` names the part in the error ("the PDF reader").
Result<const void*> loadModule(const std::string& file, const char* entry, const std::string& what);

template <class Table>
class LazyModule {
 public:
  LazyModule(const char* file, const char* entry, const char* what) : file_(file), entry_(entry), what_(what) {}
  LazyModule(const LazyModule&) = delete;
  LazyModule& operator=(const LazyModule&) = delete;

  Result<const Table*> table() {
    std::call_once(once_, [this] { loaded_ = loadModule(file_, entry_, what_); });
    if (!loaded_) return std::unexpected(loaded_.error());
    return static_cast<const Table*>(*loaded_);
  }

  // Starts loading on a thread of its own, once, so a caller that will need the module soon
  // has it loaded while it does other work; table() waits for a load under way.
  // A thread that cannot start only means the first table() call loads it.
  void prepare() {
    std::call_once(prepared_, [this] {
      try {
        std::thread([this] { (void)table(); }).detach();
      } catch (const std::system_error&) {
      }
    });
  }

 private:
  const char* file_;
  const char* entry_;
  const char* what_;
  std::once_flag once_;
  std::once_flag prepared_;
  Result<const void*> loaded_;
};

}  // namespace corvalith::core
