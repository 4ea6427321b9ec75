// Plain text from a file's bytes: byte-order marks, the UTF-16 guess, UTF-8, and the
// detected legacy charset (GB18030, a single-byte code page, Shift_JIS, EUC-KR, Big5). Also the 4 MiB limit every
// extraction keeps to. Thread-safety: no shared state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace corvalith::search {

// Bytes of a file handed to an extractor or decoded as text, and bytes of cleaned text.
inline constexpr size_t kTextLimit = 4194304;
// Bytes examined for the UTF-16 guess and at most for the legacy-charset guess.
inline constexpr size_t kUtf16GuessBytes = 512;
inline constexpr size_t kCodePageGuessBytes = 1048576;

// Reads at most `limit` bytes of the file into `out` (its capacity is reused). Fails only
// when the file cannot be opened or a read fails for another reason than its end.
core::Status readFilePrefix(const std::filesystem::path& path, size_t limit, std::string& out);

// UTF-16 to UTF-8: big-endian only after FE FF, else little-endian; a mark is skipped; a
// last odd byte is ignored; bad surrogate pairs become one U+FFFD each.
std::string decodeUtf16(std::string_view bytes);

// More than 3 % and more than 8 of the characters are U+FFFD, or there are none at all.
bool tooManyReplacements(std::string_view text);

// True when more than `threshold` of the first 512 bytes' odd positions hold zero: the
// shape of UTF-16 little-endian text in a Latin script.
bool looksLikeUtf16(std::string_view bytes);

// How the bytes of a text file are decoded, decided from its first bytes by the rules of
// decodeText.
struct TextEncoding {
  enum Kind { None, Utf8, Utf8WithMark, Utf16, Utf16BigEndian, CodePage } kind = None;
  std::string charset = {};  // for CodePage: the converter's name
};
// The encoding decodeText uses for `bytes`; a code page guess that decodes them puts the
// text in `decoded` when given.
TextEncoding detectEncoding(std::string_view bytes, std::string* decoded = nullptr);

// The text of the bytes, or empty when none can be made out. When the bytes are the text
// themselves (UTF-8, with or without mark) the result views `bytes`; otherwise it views
// `storage`, which receives the decoded text.
std::string_view decodeTextInto(std::string_view bytes, std::string& storage);
std::string decodeText(std::string_view bytes);

// The file's first 4 MiB decoded with decodeText (a full 4 MiB read cut back to a
// character boundary first); empty when no text could be made out.
core::Result<std::string> readableText(const std::filesystem::path& path);

}  // namespace corvalith::search
