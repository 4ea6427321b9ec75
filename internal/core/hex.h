// Bytes as hexadecimal text, two digits a byte: digests, tokens, PDF strings.
// Thread-safety: no state.
#pragma once

#include <string>
#include <string_view>

namespace corvalith::core {

enum class HexDigits { Lower, Upper };

std::string hexEncode(std::string_view bytes, HexDigits digits = HexDigits::Lower);

}  // namespace corvalith::core
