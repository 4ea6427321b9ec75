// PowerPoint 97–2003: the "PowerPoint Document" stream is a tree of records; slide and
// notes text lies in text atoms, UTF-16 (TextCharsAtom) or one byte a character
// (TextBytesAtom). The placeholder texts of the slide master and the notes master are left out.
#include <string>
#include <vector>

#include "internal/formats/legacy_bytes.h"
#include "internal/formats/legacy_office.h"
#include "internal/formats/ole_container.h"

namespace corvalith::formats {

namespace {

using legacy_detail::u16;
using legacy_detail::u32;

constexpr uint32_t kTextCharsAtom = 0x0FA0;
constexpr uint32_t kTextBytesAtom = 0x0FA8;
constexpr uint32_t kMainMaster = 0x03F8;
constexpr uint32_t kNotes = 0x03F0;
constexpr uint32_t kNotesAtom = 0x03F1;
constexpr size_t kHeader = 8;
constexpr size_t kMaxDepth = 32;
constexpr uint64_t kMaxStream = 512ull << 20;

// The text of an atom: a carriage return or vertical tab ends a paragraph or line.
std::string atomText(uint32_t type, std::string_view body) {
  std::string decoded;
  if (type == kTextCharsAtom) {
    legacy_detail::appendUtf16Le(decoded, body);
  } else {
    legacy_detail::appendLatin1(decoded, body);
  }
  std::string out;
  out.reserve(decoded.size() + 1);
  for (char c : decoded) {
    if (c == '\r' || c == '\v') {
      out += '\n';
    } else if (c == '\t' || static_cast<unsigned char>(c) >= 0x20) {
      out += c;
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

// The notes master is a notes container whose NotesAtom refers to no slide: id 0, or a
// master's id (those have the high bit set).
bool notesMaster(std::string_view body) {
  auto type = u16(body, 2);
  auto slide = u32(body, kHeader);
  return type && *type == kNotesAtom && slide && (*slide == 0 || (*slide & 0x80000000u) != 0);
}

struct Walk {
  const LegacyTextSink& emit;
  bool stopped = false;
  size_t atoms = 0;

  // The records of `data`, containers entered; false when a record's length runs past its
  // parent, which ends the walk of that parent.
  bool records(std::string_view data, size_t depth) {
    size_t at = 0;
    while (at + kHeader <= data.size() && !stopped) {
      uint32_t verInstance = *u16(data, at);
      uint32_t type = *u16(data, at + 2);
      uint32_t length = *u32(data, at + 4);
      at += kHeader;
      if (length > data.size() - at) return false;
      std::string_view body = data.substr(at, length);
      at += length;
      if ((verInstance & 0x0F) == 0x0F) {
        if (type == kMainMaster || (type == kNotes && notesMaster(body)) || depth >= kMaxDepth) continue;
        if (!records(body, depth + 1)) return false;
      } else if (type == kTextCharsAtom || type == kTextBytesAtom) {
        ++atoms;
        std::string text = atomText(type, body);
        if (!text.empty() && !emit(text)) stopped = true;
      }
    }
    return true;
  }
};

}  // namespace

core::Status pptText(std::string_view bytes, const LegacyTextSink& emit) {
  auto container = OleContainer::open(bytes);
  if (!container) return std::unexpected(container.error());
  auto stream = container->read("PowerPoint Document", kMaxStream);
  if (!stream) return core::fail("ppt: no PowerPoint Document stream");
  auto firstType = u16(*stream, 2);
  if (!firstType) return core::fail("ppt: empty document");
  Walk walk{emit};
  bool whole = walk.records(*stream, 0);
  if (!whole && walk.atoms == 0) return core::fail("ppt: damaged record");
  return {};
}

}  // namespace corvalith::formats
