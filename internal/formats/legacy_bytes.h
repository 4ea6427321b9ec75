// Bounds-checked little-endian reads and the UTF-8 output shared by the legacy Office
// readers. Not for use outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvalith::formats::legacy_detail {

// A little-endian integer at `offset`, or nullopt when it does not lie inside `data`.
inline std::optional<uint32_t> readLe(std::string_view data, size_t offset, size_t width) {
  if (offset > data.size() || data.size() - offset < width) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint32_t(static_cast<unsigned char>(data[offset + i])) << (8 * i);
  return value;
}
inline std::optional<uint32_t> u16(std::string_view data, size_t offset) { return readLe(data, offset, 2); }
inline std::optional<uint32_t> u32(std::string_view data, size_t offset) { return readLe(data, offset, 4); }

// Appends one UTF-16 code unit sequence's worth of text: `units` holds little-endian code
// units; an unpaired surrogate becomes U+FFFD.
void appendUtf16Le(std::string& out, std::string_view units);
// Appends bytes each standing for the character of that number (U+0000–U+00FF).
void appendLatin1(std::string& out, std::string_view bytes);
// Appends windows-1252 bytes (Word's compressed pieces).
void appendCp1252(std::string& out, std::string_view bytes);

}  // namespace corvalith::formats::legacy_detail
