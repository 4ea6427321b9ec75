#include "internal/search/stream_decoding.h"

#include "internal/core/utf8.h"
#include "internal/formats/charset.h"

namespace corvalith::search {

StreamDecoder::StreamDecoder(TextEncoding encoding) : encoding_(std::move(encoding)) {}

void StreamDecoder::decode(std::string_view bytes, bool final, std::string& out) {
  out.clear();
  std::string input = std::move(carry_);
  carry_.clear();
  input.append(bytes);
  std::string_view text(input);
  const bool first = !started_;
  started_ = true;
  switch (encoding_.kind) {
    case TextEncoding::None: return;
    case TextEncoding::Utf8:
    case TextEncoding::Utf8WithMark:
      if (first && encoding_.kind == TextEncoding::Utf8WithMark && text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
      out.assign(text);  // invalid bytes become U+FFFD when the text is cleaned
      return;
    case TextEncoding::Utf16:
    case TextEncoding::Utf16BigEndian: {
      const bool big = encoding_.kind == TextEncoding::Utf16BigEndian;
      if (first && (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))) text.remove_prefix(2);
      size_t usable = text.size() & ~size_t{1};
      if (!final && usable >= 2) {
        // A high surrogate at the end waits for its partner.
        size_t at = usable - 2;
        unsigned unit = big ? (static_cast<unsigned char>(text[at]) << 8) | static_cast<unsigned char>(text[at + 1])
                            : (static_cast<unsigned char>(text[at + 1]) << 8) | static_cast<unsigned char>(text[at]);
        if (unit >= 0xD800 && unit <= 0xDBFF) usable = at;
      }
      if (!final) carry_.assign(text.substr(usable));
      // decodeUtf16 reads big-endian only after its mark.
      std::string units = big ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
      units.append(text.substr(0, usable));
      out = decodeUtf16(units);
      return;
    }
    case TextEncoding::CodePage: {
      size_t usable = text.size();
      if (!final) {
        // Cut after a byte below 0x30: it never continues a character in the multi-byte code
        // pages, so the cut falls between characters.
        size_t cut = usable;
        while (cut > 0 && static_cast<unsigned char>(text[cut - 1]) >= 0x30 && usable - cut < 64) --cut;
        if (cut > 0 && static_cast<unsigned char>(text[cut - 1]) < 0x30) usable = cut;
        carry_.assign(text.substr(usable));
      }
      auto decoded = formats::decodeCharset(encoding_.charset, text.substr(0, usable), formats::OnInvalid::Replace);
      if (decoded) out = std::move(*decoded);
      return;
    }
  }
}

}  // namespace corvalith::search
