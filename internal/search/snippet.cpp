#include "internal/search/snippet.h"

#include "internal/core/utf8.h"
#include "internal/search/text_cleaning.h"
#include "internal/search/text_decoding.h"

namespace corvalith::search {

namespace {

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte position in `text` of the character that starts at byte `loweredPosition` of
// lowerText(text). The two agree unless a character before it changes its byte length when
// lower-cased (for example U+0130 or U+2C6F), which would otherwise shift the snippet off
// the match or past the end of the text.
size_t originalPosition(std::string_view text, size_t loweredPosition) {
  size_t pos = 0, lowered = 0;
  while (pos < text.size() && lowered < loweredPosition) {
    auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++pos;
      ++lowered;
      continue;
    }
    char32_t c = core::decodeNext(text, pos);
    std::string encoded;
    core::appendUtf8(encoded, core::lowerChar(c));
    lowered += encoded.size();
  }
  return pos;
}

}  // namespace

std::string trimSnippet(std::string_view text) {
  std::string trimmed = core::trimSpace(text);
  if (trimmed.size() <= kSnippetLength) return trimmed;
  std::string out(core::snapTail(trimmed, kSnippetLength));
  out += kEllipsis;
  return out;
}

std::string snippetInWindow(std::string_view text, std::string_view keyword, bool textBefore, size_t* matchAt) {
  if (matchAt) *matchAt = 0;
  if (keyword.empty() || text.empty()) return trimSnippet(text);
  std::string loweredText;
  lowerInto(text, loweredText);
  std::string loweredKeyword = core::lowerText(keyword);
  size_t found = findText(loweredText, loweredKeyword);
  if (found == std::string_view::npos) return trimSnippet(text);

  size_t i = originalPosition(text, found);
  if (matchAt) *matchAt = i;
  size_t start = i > kSnippetContext ? i - kSnippetContext : 0;
  while (start > 0 && continuationByte(text[start])) --start;
  size_t end = std::min(text.size(), i + loweredKeyword.size() + kSnippetContext);
  end = core::snapTailBytes(text, end);
  if (end < start) end = start;

  std::string out;
  out.reserve(end - start + 6);
  if (start > 0 || textBefore) out += kEllipsis;
  out.append(text.substr(start, end - start));
  if (end < text.size()) out += kEllipsis;
  return out;
}

std::string snippetAround(std::string_view text, std::string_view keyword) {
  return snippetInWindow(text, keyword, false, nullptr);
}

}  // namespace corvalith::search
