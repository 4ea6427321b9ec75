/*
 * Reads a file's first bytes and turns bytes into UTF-8 text. detectEncoding decides the encoding
 * in a fixed order: byte-order marks, the UTF-16 guess, UTF-8 validity, then a legacy charset
 * whose decoding must pass tooManyReplacements. decodeTextInto applies that decision, viewing the
 * input where it is already UTF-8 and filling `storage` otherwise. readableText chains
 * readFilePrefix, a tail cut and decodeText.
 */
#include "internal/search/text_decoding.h"
#include "internal/core/file_descriptor.h"
#include "internal/core/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "internal/core/utf8.h"
#include "internal/formats/charset.h"
#include "internal/formats/charset_detect.h"

namespace corvalith::search {

namespace {

using core::FileDescriptor;

bool startsWith(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

}  // namespace

core::Status readFilePrefix(const std::filesystem::path& path, size_t limit, std::string& out) {
  out.clear();
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(core::systemError("open", path, core::lastSystemError()));
  // Grown without clearing: the read overwrites what is kept.
  out.resize_and_overwrite(limit, [](char*, size_t n) { return n; });
  ssize_t filled = core::readFull(core::posixFileSystem(), file.get(), out.data(), limit);
  // On a failed read `out` is emptied, so a caller never sees the unread buffer contents.
  if (filled < 0) {
    auto error = core::systemError("read", path, core::lastSystemError());
    out.clear();
    return std::unexpected(error);
  }
  // Shrinks the buffer to the bytes actually read, dropping the unwritten tail left by
  // resize_and_overwrite.
  out.resize(static_cast<size_t>(filled));
  return {};
}

std::string decodeUtf16(std::string_view bytes) {
  std::string out;
  if (bytes.size() < 2) return out;
  bool bigEndian = startsWith(bytes, "\xFE\xFF");
  size_t pos = startsWith(bytes, "\xFF\xFE") || bigEndian ? 2 : 0;
  // A rough size guess: 1000 bytes give 500 units and reserve 750 output bytes.
  out.reserve(bytes.size() / 2 * 3 / 2);
  auto unitAt = [&](size_t at) -> char32_t {
    auto b0 = static_cast<unsigned char>(bytes[at]);
    auto b1 = static_cast<unsigned char>(bytes[at + 1]);
    return bigEndian ? char32_t(b0) << 8 | b1 : char32_t(b1) << 8 | b0;
  };
  while (pos + 2 <= bytes.size()) {
    char32_t unit = unitAt(pos);
    pos += 2;
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit >= 0xD800 && unit <= 0xDFFF && pos + 2 <= bytes.size()) {
      char32_t next = unitAt(pos);
      pos += 2;
      if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
        // Combines the pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        core::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      } else {
        core::appendUtf8(out, core::kReplacementCharacter);
      }
    } else {
      core::appendUtf8(out, unit);  // a lone surrogate at the end becomes U+FFFD here
    }
  }
  return out;
}

bool tooManyReplacements(std::string_view text) {
  size_t all = 0, bad = 0;
  for (size_t pos = 0; pos < text.size();) {
    // ASCII bytes count as one character without decoding; decodeNext advances `pos` past longer
    // sequences.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else if (core::decodeNext(text, pos) == core::kReplacementCharacter) {
      ++bad;
    }
    ++all;
  }
  if (all == 0) return true;
  // True when more than 3 % are U+FFFD: with all = 300 and bad = 10, 900 < 1000 holds and 10 > 8,
  // so the text is rejected.
  return 3 * all < 100 * bad && bad > 8;
}

bool looksLikeUtf16(std::string_view bytes) {
  size_t end = std::min(bytes.size(), kUtf16GuessBytes);
  int zeros = 0;
  // Counts zero bytes at odd indexes, where little-endian UTF-16 puts the high byte of ASCII-range
  // characters.
  for (size_t i = 1; i < end; i += 2)
    if (bytes[i] == 0) ++zeros;
  return zeros > 200;
}

TextEncoding detectEncoding(std::string_view bytes, std::string* decoded) {
  if (bytes.size() >= 2 && startsWith(bytes, "\xFE\xFF")) return {TextEncoding::Utf16BigEndian};
  if (bytes.size() >= 2 && startsWith(bytes, "\xFF\xFE")) return {TextEncoding::Utf16};
  if (bytes.size() >= 3 && startsWith(bytes, "\xEF\xBB\xBF")) return {TextEncoding::Utf8WithMark};
  // The UTF-16 guess comes before the UTF-8 check, because text with many zero bytes can still
  // pass UTF-8 validation.
  if (bytes.size() >= 2 && looksLikeUtf16(bytes)) return {TextEncoding::Utf16};
  if (core::validUtf8(bytes)) return {TextEncoding::Utf8};

  // Only the first kCodePageGuessBytes are used for guessing, but the whole input is decoded.
  std::string charset = formats::detectLegacyCharset(bytes.substr(0, kCodePageGuessBytes));
  if (!charset.empty()) {
    auto text = formats::decodeCharset(charset, bytes, formats::OnInvalid::Replace);
    if (text && !tooManyReplacements(*text)) {
      if (decoded) *decoded = std::move(*text);
      return {TextEncoding::CodePage, charset};
    }
  }
  return {TextEncoding::None};
}

std::string_view decodeTextInto(std::string_view bytes, std::string& storage) {
  // Cleared first, so that after detectEncoding `storage` holds text only when a code page was
  // accepted.
  storage.clear();
  TextEncoding encoding = detectEncoding(bytes, &storage);
  switch (encoding.kind) {
    case TextEncoding::Utf16:
    case TextEncoding::Utf16BigEndian: storage = decodeUtf16(bytes); return storage;
    case TextEncoding::Utf8WithMark: return bytes.substr(3);
    case TextEncoding::Utf8: return bytes;
    case TextEncoding::CodePage: return storage;
    case TextEncoding::None: break;
  }
  return {};
}

std::string decodeText(std::string_view bytes) {
  std::string storage;
  std::string_view text = decodeTextInto(bytes, storage);
  // When the view lies in `storage`, that string is returned itself rather than copied from the
  // view.
  if (text.data() == storage.data() && !storage.empty()) return storage;
  return std::string(text);
}

core::Result<std::string> readableText(const std::filesystem::path& path) {
  std::string bytes;
  if (auto status = readFilePrefix(path, kTextLimit, bytes); !status) return std::unexpected(status.error());
  // A read that fills the limit may have split the last character, so the tail is cut back first.
  if (bytes.size() == kTextLimit) bytes.resize(core::snapTailBytes(bytes, bytes.size()));
  return decodeText(bytes);
}

}  // namespace corvalith::search
