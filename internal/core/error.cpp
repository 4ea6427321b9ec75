/*
 * Builds user-facing messages from system error codes.
 */
#include "internal/core/error.h"

#include <cctype>
#include <cerrno>

namespace corvalith::core {

std::string reasonText(std::error_code code) {
  std::string text = code.message();
  // Lowers the first letter only when the second is not a capital too: "No such file" becomes "no
  // such file", while a leading two-capital word stays as it is.
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
      !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1])))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

Error systemError(std::string_view operation, const std::filesystem::path& path, std::error_code code) {
  std::string message(operation);
  message += ' ';
  message += path.string();
  message += ": ";
  message += reasonText(code);
  return Error{std::move(message)};
}

// Read this right after the failing call, since any later call may change errno.
std::error_code lastSystemError() { return {errno, std::generic_category()}; }

}  // namespace corvalith::core
