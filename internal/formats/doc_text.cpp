// Word 97–2003: the File Information Block names the table stream and where in it the piece
// table lies; each piece maps a run of character positions to bytes of the WordDocument
// stream, either 8-bit (windows-1252) or UTF-16.
#include <string>
#include <vector>

#include "internal/core/utf8.h"

#include "internal/formats/legacy_bytes.h"
#include "internal/formats/legacy_office.h"
#include "internal/formats/ole_container.h"

namespace corvalith::formats {

namespace {

using legacy_detail::u16;
using legacy_detail::u32;

constexpr uint32_t kWordIdent = 0xA5EC;
constexpr uint32_t kFlagEncrypted = 0x0100;
constexpr uint32_t kFlagTable1 = 0x0200;
// Offsets in the FIB of Word 97 and later.
constexpr size_t kFcClx = 0x01A2;
constexpr size_t kLcbClx = 0x01A6;
constexpr uint64_t kMaxStream = 512ull << 20;

// Word's markers inside the text stream.
constexpr char16_t kParagraph = 0x0D, kCell = 0x07, kLineBreak = 0x0B, kPageBreak = 0x0C, kColumnBreak = 0x0E;
constexpr char16_t kFieldBegin = 0x13, kFieldSeparator = 0x14, kFieldEnd = 0x15;

// Turns Word's characters into searchable text: breaks become "\n", a field shows its
// result and hides its code, other control characters go.
class WordText {
 public:
  explicit WordText(const LegacyTextSink& emit) : emit_(emit) {}

  void add(char32_t c) {
    if (c == kFieldBegin) {
      // The code of a field runs to its separator (or end when it has no result).
      fields_.push_back(true);
      return;
    }
    if (c == kFieldSeparator) {
      if (!fields_.empty()) fields_.back() = false;
      return;
    }
    if (c == kFieldEnd) {
      if (!fields_.empty()) fields_.pop_back();
      return;
    }
    if (fields_.size() > kMaxFieldDepth) fields_.resize(kMaxFieldDepth);
    for (bool inCode : fields_)
      if (inCode) return;
    if (c == kParagraph || c == kCell || c == kLineBreak || c == kPageBreak || c == kColumnBreak) {
      pending_ += '\n';
    } else if (c == '\t' || c >= 0x20) {
      core::appendUtf8(pending_, c == 0xA0 ? U' ' : c);
    }
  }
  // Hands the text so far on; false once the receiver wants no more.
  bool flush() {
    if (pending_.empty()) return true;
    bool more = emit_(pending_);
    pending_.clear();
    return more;
  }
  size_t pendingSize() const { return pending_.size(); }

 private:
  static constexpr size_t kMaxFieldDepth = 64;
  const LegacyTextSink& emit_;
  std::string pending_;
  std::vector<bool> fields_;
};

}  // namespace

core::Status docText(std::string_view bytes, const LegacyTextSink& emit) {
  auto container = OleContainer::open(bytes);
  if (!container) return std::unexpected(container.error());
  auto word = container->read("WordDocument", kMaxStream);
  if (!word) return core::fail("doc: no WordDocument stream");
  auto ident = u16(*word, 0);
  auto flags = u16(*word, 0x0A);
  if (!ident || *ident != kWordIdent || !flags) return core::fail("doc: not a Word 97 document");
  if (*flags & kFlagEncrypted) return core::fail("doc: the document is encrypted");
  auto fcClx = u32(*word, kFcClx);
  auto lcbClx = u32(*word, kLcbClx);
  if (!fcClx || !lcbClx || *lcbClx == 0) return core::fail("doc: no piece table");
  auto table = container->read((*flags & kFlagTable1) ? "1Table" : "0Table", kMaxStream);
  if (!table) return core::fail("doc: no table stream");
  if (*fcClx > table->size() || table->size() - *fcClx < *lcbClx) return core::fail("doc: piece table out of bounds");
  std::string_view clx = std::string_view(*table).substr(*fcClx, *lcbClx);

  // The Clx: property runs (0x01, 16-bit size) before the piece table (0x02, 32-bit size).
  size_t at = 0;
  std::string_view plc;
  while (at < clx.size()) {
    auto kind = static_cast<unsigned char>(clx[at]);
    if (kind == 0x01) {
      auto size = u16(clx, at + 1);
      if (!size) return core::fail("doc: damaged piece table");
      at += 3 + *size;
    } else if (kind == 0x02) {
      auto size = u32(clx, at + 1);
      if (!size || *size > clx.size() - (at + 5)) return core::fail("doc: damaged piece table");
      plc = clx.substr(at + 5, *size);
      break;
    } else {
      return core::fail("doc: damaged piece table");
    }
  }
  // n + 1 character positions, then n piece descriptors of 8 bytes.
  if (plc.size() < 4 || (plc.size() - 4) % 12 != 0) return core::fail("doc: damaged piece table");
  size_t pieces = (plc.size() - 4) / 12;
  std::string_view text(*word);
  WordText out(emit);
  for (size_t i = 0; i < pieces; ++i) {
    uint32_t start = *u32(plc, i * 4), end = *u32(plc, (i + 1) * 4);
    if (end <= start) continue;
    uint64_t count = end - start;
    uint32_t fc = *u32(plc, (pieces + 1) * 4 + i * 8 + 2);
    bool compressed = (fc & 0x40000000u) != 0;
    uint64_t offset = compressed ? (fc & 0x3FFFFFFFu) / 2 : (fc & 0x3FFFFFFFu);
    uint64_t length = compressed ? count : count * 2;
    if (offset > text.size() || text.size() - offset < length) return core::fail("doc: piece out of bounds");
    std::string_view piece = text.substr(offset, length);
    std::string decoded;
    if (compressed) {
      legacy_detail::appendCp1252(decoded, piece);
    } else {
      legacy_detail::appendUtf16Le(decoded, piece);
    }
    for (size_t pos = 0; pos < decoded.size();) {
      out.add(core::decodeNext(decoded, pos));
      if (out.pendingSize() >= 65536 && !out.flush()) return {};
    }
  }
  out.flush();
  return {};
}

}  // namespace corvalith::formats
