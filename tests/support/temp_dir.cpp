/*
 * Creates a unique temporary folder for a test and removes it, with all its contents, when the
 * TempDir is destroyed. Tests write files below it with write and read them back with readFile.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvalith::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "corvalith-test-XXXXXX").string();
  // mkdtemp fills in the X characters of pattern in place, so pattern holds the created folder's
  // name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only files behind; make everything writable first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  // Every step here uses an error_code, so the destructor never throws.
  fs::remove_all(path_, ignored);
}

fs::path TempDir::write(std::string_view relative, std::string_view content) const {
  fs::path target = path_ / relative;
  fs::create_directories(target.parent_path());
  // trunc replaces any existing file of the same name.
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return target;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

fs::path fixturesFolder() {
  const char* source = std::getenv("CORVALITH_SOURCE_DIR");
  // The environment variable, when set, overrides the built-in default.
  return fs::path(source ? source : CORVALITH_SOURCE_DIR_DEFAULT) / "tests" / "fixtures";
}

}  // namespace corvalith::testing
