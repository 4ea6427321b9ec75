/*
 * Escapes and unescapes XML character data in one pass each. xmlUnescape copies text up to each
 * ampersand, tries the named references and then numericReference, and otherwise copies the
 * ampersand alone and resumes after it, so unrecognised references survive unchanged.
 */
#include "internal/formats/xml_escape.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "internal/core/utf8.h"

namespace corvalith::formats {

namespace {

std::string escape(std::string_view text, bool quotes) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (quotes) {
          out += "&quot;";
          break;
        }
        // Without quotes, the double quote drops into the default case and is copied as it stands;
        // the apostrophe always is.
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

constexpr std::array<std::pair<std::string_view, char>, 5> kNamedReferences{
    {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};

int digitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A numeric reference at text[0] ("&#..."): its length and number when it is well formed
// and the number fits a signed 32-bit value; nullopt otherwise.
std::optional<std::pair<size_t, int64_t>> numericReference(std::string_view text) {
  if (text.size() < 4 || text[0] != '&' || text[1] != '#') return std::nullopt;
  size_t pos = 2;
  int base = 10;
  // Only a lowercase x selects hexadecimal, so "&#X41;" finds no digits and is rejected, while hex
  // digits may be either case.
  if (text[pos] == 'x') {
    base = 16;
    ++pos;
  }
  size_t digitsStart = pos;
  int64_t value = 0;
  bool overflow = false;
  while (pos < text.size()) {
    int digit = digitValue(text[pos], base);
    if (digit < 0) break;
    value = value * base + digit;
    // Pinned at INT32_MAX, the value stays far from int64_t overflow however many digits follow,
    // as in "&#99999999999;".
    if (value > INT32_MAX) {
      overflow = true;
      value = INT32_MAX;  // keep scanning the digits without growing further
    }
    ++pos;
  }
  // Rejects "&#;", "&#x;", a reference cut off before its semicolon such as a trailing "&#12", and
  // any overflow; the returned length counts the semicolon.
  if (pos == digitsStart || pos >= text.size() || text[pos] != ';' || overflow) return std::nullopt;
  return std::pair{pos + 1, value};
}

}  // namespace

std::string xmlEscape(std::string_view text) { return escape(text, true); }

std::string xmlTextEscape(std::string_view text) { return escape(text, false); }

std::string xmlUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    std::string_view rest = text.substr(amp);
    bool decoded = false;
    // Names must match with their semicolon, so a trailing "a&amp" stays as written.
    for (const auto& [name, character] : kNamedReferences) {
      if (rest.starts_with(name)) {
        out += character;
        pos = amp + name.size();
        decoded = true;
        break;
      }
    }
    if (decoded) continue;
    if (auto reference = numericReference(rest)) {
      auto [length, number] = *reference;
      if (number >= 1 && number <= 0x10FFFF) {
        bool surrogate = number >= 0xD800 && number <= 0xDFFF;
        core::appendUtf8(out, surrogate ? core::kReplacementCharacter : static_cast<char32_t>(number));
        pos = amp + length;
        continue;
      }
    }
    // Only the ampersand is consumed, so the rest of an unrecognised reference such as "&nbsp;" is
    // copied as plain text by the next find.
    out += '&';
    pos = amp + 1;
  }
  return out;
}

}  // namespace corvalith::formats
