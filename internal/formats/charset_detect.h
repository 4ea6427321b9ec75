// Which legacy charset a text file is written in, when its bytes are neither UTF-8 nor
// UTF-16: the GB18030 family when the bytes read as plausible Chinese, otherwise the
// converter library's statistical detector choosing among the single-byte code pages
// (windows-125x, ISO-8859-x, KOI8-R) and Shift_JIS, EUC-KR and Big5.
// Thread-safety: every call opens its own detector; call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvalith::formats {

// At most this many leading bytes are examined.
inline constexpr size_t kCharsetSampleBytes = 65536;

// The converter-library name of the charset `bytes` are written in ("GB18030",
// "windows-1252", "KOI8-R", "Big5", …), or empty when they do not look like text at all
// (NUL bytes, many control bytes). The caller has already ruled out UTF-8 and UTF-16:
// valid UTF-8 must never be given here. Short text with no clear statistical signal is
// taken for windows-1252, whose letters are the commonest in such files.
std::string detectLegacyCharset(std::string_view bytes);

}  // namespace corvalith::formats
