/*
 * Turns each byte into two digits, high nibble first: byte 0x3C gives "3c", or "3C" with Upper.
 */
#include "internal/core/hex.h"

namespace corvalith::core {

std::string hexEncode(std::string_view bytes, HexDigits digits) {
  const char* table = digits == HexDigits::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = table[byte >> 4];
    out[2 * i + 1] = table[byte & 15];
  }
  return out;
}

}  // namespace corvalith::core
