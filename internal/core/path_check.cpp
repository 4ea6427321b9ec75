/*
 * Validates paths and new file names that come from outside. A refusal is a failed Status whose
 * message quotes the text, with each NUL written as \0.
 */
#include "internal/core/path_check.h"

namespace corvalith::core {

namespace {

// The text with each NUL shown as \0, so the message says what was refused.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out + "\"";
}

bool isSeparator(char c) {
#ifdef _WIN32
  // On Windows both slash kinds separate folders, so a name holding either is refused.
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

Status checkPath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail("path contains a NUL character: " + quoted(path));
  return {};
}

Status checkPaths(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    // Returns the first failing path's status; the paths after it are not checked.
    if (auto status = checkPath(path); !status) return status;
  }
  return {};
}

Status checkFileName(std::string_view name) {
  // The empty check comes first, so an empty name gets its own message.
  if (name.empty()) return fail("the new name is empty");
  if (name.find('\0') != std::string_view::npos) return fail("name contains a NUL character: " + quoted(name));
  for (char c : name) {
    if (isSeparator(c)) return fail("name contains a path separator: " + quoted(name));
  }
  // Only the exact dot names are refused; "..hidden" and ".profile" pass.
  if (name == "." || name == "..") return fail("name is not a file name: " + quoted(name));
  return {};
}

}  // namespace corvalith::core
