/*
 * Converts text files between charsets and supplies the name-based decoder and encoder choice,
 * with the source detected from the file's head when no known name is given. `decoderFor` either
 * maps a name to a fixed charset or falls to `detect`, which checks byte-order marks, then UTF-8
 * validity of the first MiB, then the legacy detector. `convertEncoding` expands the paths, reads
 * each file's head to choose the source, and streams the file through a `StreamConverter` inside
 * an `InPlaceWriter`. The writer writes either a suffixed copy or the file itself, and `finish` is
 * called once after all files.
 */
#include "internal/batch/tools/encoding.h"

#include <algorithm>

#include "internal/batch/in_place.h"
#include "internal/batch/routines.h"
#include "internal/batch/tool_context.h"
#include "internal/bridge/decode.h"
#include "internal/core/file_io.h"
#include "internal/core/utf8.h"
#include "internal/formats/charset.h"
#include "internal/formats/charset_detect.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
// The detection sample is 1 MiB.
constexpr size_t kDetectionSample = 1 << 20;

std::string normalName(std::string_view name) { return core::asciiLower(core::trimSpace(name)); }

bool continuationByte(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The start of a UTF-8 character that the sample's end cut off: a lead byte and fewer
// continuation bytes than it announces.
bool cutCharacter(std::string_view tail) {
  // A cut character can leave at most 3 bytes, the first three of a 4-byte sequence, so longer
  // tails are real errors.
  if (tail.empty() || tail.size() > 3) return false;
  auto lead = static_cast<unsigned char>(tail[0]);
  // Lead bytes C0, C1 and F5 to FF give length 0 and never count as cut. For example, the tail E4
  // B8 has length 3, two bytes present and a continuation byte second, so it is cut.
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || tail.size() >= length) return false;
  return std::all_of(tail.begin() + 1, tail.end(),
                     [](char c) { return continuationByte(static_cast<unsigned char>(c)); });
}

// Whether the sample reads as UTF-8; when it is only the start of the file, its last
// character may be cut.
bool validUtf8Sample(std::string_view sample, bool cutShort) {
  size_t pos = 0;
  while (pos < sample.size()) {
    if (static_cast<unsigned char>(sample[pos]) < 0x80) {
      ++pos;
      continue;
    }
    size_t length = core::validCharLength(sample, pos);
    // An invalid sequence is forgiven only when the sample stops before the file's end and the
    // bytes from there to the sample's end form one cut character.
    if (length == 0) return cutShort && cutCharacter(sample.substr(pos));
    pos += length;
  }
  return true;
}

DecoderChoice detect(std::string_view bytes) {
  // Byte-order marks are checked on the whole input before sampling, and each detected mark is
  // dropped on decode.
  if (bytes.starts_with(kUtf8Mark)) return {Decoder("UTF-8", Decoder::Mark::DropUtf8), "UTF-8"};
  if (bytes.starts_with(kUtf16LeMark)) return {Decoder("UTF-16LE", Decoder::Mark::DropUtf16), "UTF-16LE"};
  if (bytes.starts_with(kUtf16BeMark)) return {Decoder("UTF-16BE", Decoder::Mark::DropUtf16), "UTF-16BE"};
  std::string_view sample = bytes.substr(0, kDetectionSample);
  // Text in Chinese, Cyrillic or Greek script written as UTF-8 has as many high bytes as
  // legacy text; only bytes that are not UTF-8 are given to the legacy detector.
  if (!validUtf8Sample(sample, sample.size() < bytes.size())) {
    std::string charset = formats::detectLegacyCharset(sample);
    // An empty result from the legacy detector falls through to assumed UTF-8.
    if (!charset.empty()) return {Decoder(charset, Decoder::Mark::Keep), charset + " (detected)"};
  }
  return {Decoder("UTF-8", Decoder::Mark::Keep), "UTF-8 (assumed)"};
}

}  // namespace

std::string_view Decoder::markIn(std::string_view bytes) const {
  // With `Mark::Keep` nothing is reported, so the mark stays in the bytes and decodes to U+FEFF.
  if (mark_ == Mark::DropUtf8 && bytes.starts_with(kUtf8Mark)) return bytes.substr(0, kUtf8Mark.size());
  // Either UTF-16 mark is dropped, whichever byte order the charset has.
  if (mark_ == Mark::DropUtf16 && (bytes.starts_with(kUtf16LeMark) || bytes.starts_with(kUtf16BeMark))) {
    return bytes.substr(0, 2);
  }
  return {};
}

core::Result<std::string> Decoder::decode(std::string_view bytes) const {
  bytes.remove_prefix(markIn(bytes).size());
  // Malformed input is replaced, not rejected, so decoding does not fail on bad bytes in the
  // source.
  return formats::decodeCharset(charset_, bytes, formats::OnInvalid::Replace);
}

core::Result<std::string> Encoder::encode(std::string_view text) const {
  // Unlike decoding, a character the target lacks fails the whole text, and the error is returned
  // without a mark.
  auto bytes = formats::encodeCharset(charset_, text, formats::OnInvalid::Fail);
  if (!bytes) return bytes;
  return mark_ + *bytes;
}

DecoderChoice decoderFor(std::string_view name, std::string_view bytes) {
  std::string key = normalName(name);
  if (key == "gbk") return {Decoder("GBK", Decoder::Mark::Keep), "GBK"};
  if (key == "gb18030") return {Decoder("GB18030", Decoder::Mark::Keep), "GB18030"};
  if (key == "latin1" || key == "latin-1" || key == "iso-8859-1") {
    return {Decoder("ISO-8859-1", Decoder::Mark::Keep), "Latin-1"};
  }
  // An explicitly named UTF-16 keeps any mark in the data as U+FEFF; only detection drops it.
  if (key == "utf-16be" || key == "utf16be") return {Decoder("UTF-16BE", Decoder::Mark::Keep), "UTF-16BE"};
  if (key == "utf-16le" || key == "utf16le") return {Decoder("UTF-16LE", Decoder::Mark::Keep), "UTF-16LE"};
  if (key == "utf8-sig" || key == "utf-8-sig") return {Decoder("UTF-8", Decoder::Mark::DropUtf8), "UTF-8"};
  return detect(bytes);
}

EncoderChoice encoderFor(std::string_view name) {
  std::string key = normalName(name);
  if (key == "gbk") return {Encoder("GBK", ""), "GBK"};
  if (key == "gb18030") return {Encoder("GB18030", ""), "GB18030"};
  if (key == "latin1" || key == "latin-1") return {Encoder("ISO-8859-1", ""), "Latin-1"};
  // UTF-16 targets always get their byte-order mark; UTF-8 gets one only for the "-sig" names.
  if (key == "utf-16be" || key == "utf16be") return {Encoder("UTF-16BE", std::string(kUtf16BeMark)), "UTF-16BE"};
  if (key == "utf-16le" || key == "utf16le") return {Encoder("UTF-16LE", std::string(kUtf16LeMark)), "UTF-16LE"};
  if (key == "utf8-sig" || key == "utf-8-sig") return {Encoder("UTF-8", std::string(kUtf8Mark)), "UTF-8 with BOM"};
  return {Encoder("UTF-8", ""), "UTF-8"};
}

std::string insertBeforeExtension(const std::string& path, std::string_view suffix) {
  // Only '/' separates folders here. For example, in "dir.v2/notes" the last dot is at 3, before
  // the name start at 7, so the result is "dir.v2/notes.UTF-8". A leading-dot name like ".bashrc"
  // gives ".UTF-8.bashrc".
  size_t nameStart = path.find_last_of('/');
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < nameStart) return path + std::string(suffix);
  return path.substr(0, dot) + std::string(suffix) + path.substr(dot);
}

core::Result<core::Report> convertEncoding(const ToolContext& context, const EncodingParams& params) {
  if (params.to.empty()) return core::fail("choose a target encoding");
  auto files = expandPaths(params.paths, params.recursive, Listing::Files);
  if (!files) return std::unexpected(files.error());
  // A file listed twice (directly and through its folder) is converted once: a second pass
  // would replace its backup with the already converted bytes, and undo could no longer
  // bring the original back.
  files->erase(std::unique(files->begin(), files->end()), files->end());
  const EncoderChoice target = encoderFor(params.to);
  std::string suffix = params.out_suffix;
  if (suffix.empty()) {
    // The default suffix is the target's display name with spaces removed, e.g. "UTF-8 with BOM"
    // becomes ".UTF-8withBOM".
    suffix = "." + target.displayName;
    std::erase(suffix, ' ');
  }

  core::Report report;
  report.tool = "encoding";
  // Converted in place, a file stays one: the name given with the suffix is a new file.
  InPlaceWriter writer(context.dataDir, "encoding", params.in_place);
  for (const auto& path : *files) {
    if (skipUnlessRegular(path, report)) continue;
    // The source is decided from the head of the file, as detection only looks that far.
    auto prefix = core::readPrefix(path, kDetectionSample + 1);
    if (!prefix) {
      report.addFailed(path, prefix.error().message);
      continue;
    }
    const DecoderChoice source = decoderFor(params.from, *prefix);
    auto converter = formats::StreamConverter::open(source.decoder.charset(), target.encoder.charset());
    if (!converter) {
      report.addFailed(path, converter.error().message);
      continue;
    }
    // The source mark's length is measured on the head; the pieces then drop that many bytes. This
    // works even when a piece is shorter than the mark.
    size_t markLeft = source.decoder.markIn(*prefix).size();
    bool first = true;
    auto convert = [&](std::string_view piece, bool last, std::string& out) -> core::Status {
      // The target mark is written exactly once, before the first converted bytes.
      if (first) out += target.encoder.mark();
      first = false;
      size_t dropped = std::min(markLeft, piece.size());
      piece.remove_prefix(dropped);
      markLeft -= dropped;
      auto converted = converter->convert(piece, last, out);
      if (converted) return {};
      // The prefix tells which side failed, "decode: " for bytes invalid in the source or "encode:
      // " for characters the target lacks, matching the messages promised for `convertEncoding`.
      const char* stage = converted.error().stage == formats::StreamConverter::Stage::Decode ? "decode: " : "encode: ";
      return core::fail(stage + converted.error().error.message);
    };
    // In place, the output path is the source itself; otherwise it is a new sibling file named
    // with the suffix.
    std::string written = params.in_place ? path : insertBeforeExtension(path, suffix);
    if (auto saved = writer.writeTransformed(path, written, convert); !saved) {
      report.addFailed(path, saved.error().message);
      continue;
    }
    // Each done entry carries a label such as "GBK (detected) → UTF-8", built from both display
    // names.
    report.addDone(path, written, source.displayName + " \u2192 " + target.displayName);
  }
  // `finish` gets the report only after every file has been tried.
  writer.finish(report);
  return report;
}

}  // namespace corvalith::batch
