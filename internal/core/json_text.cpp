/*
 * Carries arbitrary bytes through JSON as private-use characters and back. dumpJson checks every
 * string and key with anyString and, only when one needs it, rebuilds the tree through mapStrings
 * with escapeBytes. parseJson bounds nesting first, then parses and reverses the mapping the same
 * way.
 */
#include "internal/core/json_text.h"

#include <algorithm>

#include "internal/core/utf8.h"

namespace corvalith::core {

namespace {

constexpr char32_t kEscapeFirst = 0xF780;  // stands for byte 0x80; U+F7FF for 0xFF
constexpr char32_t kEscapeLast = 0xF7FF;

// The escape range in UTF-8 is EF 9E 80..EF 9F BF.
bool isEscapeAt(std::string_view text, size_t pos) {
  // Three bytes must remain from pos. The third byte is checked only as a continuation byte, so
  // every sequence from EF 9E 80 to EF 9F BF matches.
  return pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xEF &&
         (static_cast<unsigned char>(text[pos + 1]) == 0x9E || static_cast<unsigned char>(text[pos + 1]) == 0x9F) &&
         (static_cast<unsigned char>(text[pos + 2]) & 0xC0) == 0x80;
}

// Byte 0xE9 becomes U+F780 + 0x69 = U+F7E9, which is written as EF 9F A9.
void appendEscaped(std::string& out, unsigned char byte) { appendUtf8(out, kEscapeFirst + (byte - 0x80)); }

// True for invalid UTF-8, or for valid text that already holds an escape-range character, which
// would otherwise be taken for an escape on the way back.
bool needsEscape(std::string_view bytes) {
  if (!validUtf8(bytes)) return true;
  for (size_t pos = bytes.find('\xEF'); pos != std::string_view::npos; pos = bytes.find('\xEF', pos + 1)) {
    if (isEscapeAt(bytes, pos)) return true;
  }
  return false;
}

bool hasEscape(std::string_view text) {
  for (size_t pos = text.find('\xEF'); pos != std::string_view::npos; pos = text.find('\xEF', pos + 1)) {
    if (isEscapeAt(text, pos)) return true;
  }
  return false;
}

// The deepest nesting of arrays and objects, stopping early once past `limit`.
int nestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // A backslash skips the character after it, so an escaped quote does not close the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '[' || c == '{') {
      // The count returns at the first bracket past the limit, so a million opening brackets cost
      // only 257 steps, and no closing bracket is needed.
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}')
      --depth;
  }
  return deepest;
}

template <class Test>
bool anyString(const Json& value, Test test) {
  // Keys are tested as well as string values; numbers, booleans and null never match.
  switch (value.type()) {
    case Json::value_t::string: return test(value.get_ref<const std::string&>());
    case Json::value_t::array:
      for (const auto& item : value) {
        if (anyString(item, test)) return true;
      }
      return false;
    case Json::value_t::object:
      for (const auto& [key, item] : value.items()) {
        if (test(key) || anyString(item, test)) return true;
      }
      return false;
    default: return false;
  }
}

template <class Transform>
Json mapStrings(const Json& value, Transform transform) {
  switch (value.type()) {
    case Json::value_t::string: return transform(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      Json out = Json::array();
      for (const auto& item : value) out.push_back(mapStrings(item, transform));
      return out;
    }
    case Json::value_t::object: {
      Json out = Json::object();
      // Keys go through the same transform as values, so escaped file names used as keys
      // round-trip too.
      for (const auto& [key, item] : value.items()) out[transform(key)] = mapStrings(item, transform);
      return out;
    }
    default: return value;
  }
}

}  // namespace

std::string escapeBytes(std::string_view bytes) {
  if (!needsEscape(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (size_t pos = 0; pos < bytes.size();) {
    size_t length = validCharLength(bytes, pos);
    if (length == 0 || (length == 3 && isEscapeAt(bytes, pos))) {
      // An invalid byte, or a genuine escape character whose three bytes are escaped one by one.
      size_t count = length == 0 ? 1 : 3;
      for (size_t i = 0; i < count; ++i) appendEscaped(out, static_cast<unsigned char>(bytes[pos + i]));
      pos += count;
    } else {
      out.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

std::string unescapeBytes(std::string_view text) {
  if (!hasEscape(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    if (isEscapeAt(text, pos)) {
      size_t next = pos;
      char32_t c = decodeNext(text, next);
      // Only a decoded character inside the escape range becomes a byte, for example U+F7E9
      // becomes 0xE9. Anything else falls through and is copied byte by byte.
      if (c >= kEscapeFirst && c <= kEscapeLast) {
        out += static_cast<char>(0x80 + (c - kEscapeFirst));
        pos = next;
        continue;
      }
    }
    out += text[pos++];
  }
  return out;
}

Result<Json> parseJson(std::string_view text) {
  if (nestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) return fail(kJsonTooDeep);
  Json value;
  try {
    value = Json::parse(text);
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
  // A value without escapes is returned as parsed, and the tree is not rebuilt.
  if (!anyString(value, [](const std::string& s) { return hasEscape(s); })) return value;
  return mapStrings(value, [](const std::string& s) { return unescapeBytes(s); });
}

std::string dumpJson(const Json& value, int indent) {
  // Strict: every string is valid UTF-8 after escaping, so nothing is replaced silently.
  if (!anyString(value, [](const std::string& s) { return needsEscape(s); })) {
    // When nothing needs escaping, the value is dumped as it is, with no copy of the tree.
    return value.dump(indent);
  }
  return mapStrings(value, [](const std::string& s) { return escapeBytes(s); }).dump(indent);
}

}  // namespace corvalith::core
