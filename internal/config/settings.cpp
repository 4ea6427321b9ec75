/*
 * String helpers for the service settings: trimming and slash stripping of base addresses, the
 * environment override with a fallback to the default, the User-Agent text, and a check that an
 * address is absolute http or https without control characters.
 */
#include "internal/config/settings.h"

#include <cctype>
#include <cstdlib>

namespace corvalith::config {

namespace {

// Casts to unsigned char first, because isspace on a negative char other than EOF is undefined.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the text side is lowered, so every prefix passed in must already be lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string normalizeBaseURL(std::string_view text) {
  // Trimming comes first so that a slash followed by spaces is still stripped, for example " x/ "
  // becomes "x".
  text = trim(text);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

std::string serviceBaseURL() {
  const char* value = std::getenv(kServiceURLVariable);
  // An unset variable and one that normalizes to empty both fall back to the compiled-in default.
  std::string overridden = value ? normalizeBaseURL(value) : std::string();
  return overridden.empty() ? std::string(kDefaultServiceURL) : overridden;
}

std::string userAgent(std::string_view appVersion) {
#ifdef _WIN32
  constexpr std::string_view system = "Windows";
#else
  constexpr std::string_view system = "Linux";
#endif
  return "Corvalith/" + std::string(appVersion) + " (" + std::string(system) + ")";
}

bool isWebAddress(std::string_view url) {
  std::string_view rest;
  if (startsWithNoCase(url, "https://")) {
    rest = url.substr(8);
  } else if (startsWithNoCase(url, "http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  // A host must follow; control characters never belong in an address handed on.
  if (rest.empty() || rest.front() == '/') return false;
  // The whole url is scanned, scheme included; any byte below 0x20, or 0x7f, rejects it.
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace corvalith::config
