#include "internal/batch/tools/replace_text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

#include "internal/batch/file_bytes.h"
#include "internal/batch/in_place.h"
#include "internal/batch/output_claims.h"
#include "internal/batch/routines.h"
#include "internal/batch/tool_context.h"
#include "internal/batch/tools/encoding.h"
#include "internal/bridge/decode.h"
#include "internal/core/file_io.h"
#include "internal/core/utf8.h"
#include "internal/formats/charset.h"
#include "internal/formats/package_check.h"
#include "internal/formats/xml_escape.h"
#include "internal/formats/zip.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoMatches = "no matches";
constexpr std::string_view kNotText = "not a text file";
// How much of a file decides whether it is text before it is read whole.
constexpr size_t kDecisionPrefix = 64 * 1024;
// Four zero bytes hold a NUL character in any encoding the tool reads (UTF-16 text without
// one has at most two in a row), and no text file holds NUL characters.
constexpr std::string_view kNulRun{"\0\0\0\0", 4};

struct Span {
  size_t start;
  size_t end;
};

// Every match, leftmost first and non-overlapping, with the same empty-match rule as the
// matcher's own replace: an empty match right after the previous match is skipped.
std::vector<Span> matchSpans(const core::Matcher& matcher, std::string_view text) {
  std::vector<Span> spans;
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece match;
  size_t pos = 0;
  long lastEnd = -1;
  while (pos <= text.size()) {
    if (!matcher.regex().Match(whole, pos, text.size(), RE2::UNANCHORED, &match, 1)) break;
    size_t start = static_cast<size_t>(match.data() - text.data());
    size_t end = start + match.size();
    if (!(end == start && static_cast<long>(start) == lastEnd)) {
      spans.push_back({start, end});
      lastEnd = static_cast<long>(end);
    }
    if (end > pos) {
      pos = end;
    } else {
      if (pos >= text.size()) break;
      core::decodeNext(text, pos);
    }
  }
  return spans;
}

// Whether the span cuts a reference: an "&" whose run to the next ";" lies partly inside
// the span and partly outside. `lastAmpBefore` is the last "&" before the span, if any.
bool cutsReference(std::string_view xml, Span span, size_t lastAmpBefore) {
  if (lastAmpBefore != std::string_view::npos) {
    size_t semicolon = xml.find(';', lastAmpBefore);
    if (semicolon != std::string_view::npos && semicolon >= span.start) return true;
  }
  std::string_view inside = xml.substr(span.start, span.end - span.start);
  size_t lastAmpInside = inside.rfind('&');
  if (lastAmpInside != std::string_view::npos) {
    size_t semicolon = xml.find(';', span.start + lastAmpInside);
    if (semicolon != std::string_view::npos && semicolon >= span.end) return true;
  }
  return false;
}

// Whether a match starting after the tag at [lastLt, lastGt] lies in a text element's
// content (w:t, a:t, t: the only places Office keeps a document's words). Markup before the
// root element, white space between elements and empty elements are never text.
bool insideTextElement(std::string_view xml, size_t lastLt, size_t lastGt) {
  if (lastLt == std::string_view::npos || lastGt == std::string_view::npos || lastGt < lastLt) return false;
  std::string_view tag = xml.substr(lastLt + 1, lastGt - lastLt - 1);
  if (tag.empty() || tag.front() == '/' || tag.front() == '?' || tag.front() == '!' || tag.back() == '/') return false;
  std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n"));
  size_t colon = name.rfind(':');
  return (colon == std::string_view::npos ? name : name.substr(colon + 1)) == "t";
}

struct OfficeKind {
  std::string_view extension;
  bool (*searched)(std::string_view name);
};

constexpr std::array<OfficeKind, 3> kOfficeKinds{{
    {".docx", [](std::string_view name) { return name == "word/document.xml"; }},
    {".xlsx", [](std::string_view name) { return name == "xl/sharedStrings.xml"; }},
    {".pptx", [](std::string_view name) { return name.starts_with("ppt/slides/slide") && name.ends_with(".xml"); }},
}};

std::string lowerExtension(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : core::asciiLower(name.substr(dot));
}

constexpr std::array<std::string_view, 9> kBinarySignatures{{
    "%PDF-",                              // PDF
    "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1",   // legacy Office (compound file)
    "PK\x03\x04", "PK\x05\x06",           // ZIP and every format built on it
    "\x89PNG\r\n\x1A\n", "\xFF\xD8\xFF",  // PNG, JPEG
    "GIF87a", "GIF89a",                   // GIF
    "\x7F"
    "ELF",  // programs
}};

struct Settings {
  const ReplaceParams& params;
  const core::Matcher* matcher;  // null: the pattern did not compile, so nothing matches
  OutputClaims& claims;
  InPlaceWriter& writer;
};

// Where `path` is written: itself in place, else out_dir (or its own folder) with its name.
core::Result<std::string> destination(const Settings& settings, const std::string& path) {
  return settings.claims.claimDestination(path, settings.params.in_place, settings.params.out_dir);
}

std::string countNote(int count) { return std::to_string(count) + " replacement(s)"; }

int replaceLiteral(std::string& text, std::string_view find, std::string_view replacement) {
  std::string out;
  int count = 0;
  size_t copied = 0;
  for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + find.size())) {
    out.append(text, copied, at - copied);
    out.append(replacement);
    copied = at + find.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
  return count;
}

void replacePlain(const Settings& settings, const std::string& path, core::Report& report) {
  const ReplaceParams& params = settings.params;
  // Decided from the head first, so a huge binary file is passed over without reading it.
  auto prefix = core::readPrefix(path, kDecisionPrefix);
  if (!prefix) return report.addFailed(path, prefix.error().message);
  if (binarySignature(*prefix) || prefix->find(kNulRun) != std::string::npos) {
    return report.addSkipped(path, std::string(kNotText));
  }
  auto bytes = readFileBytes(path);
  if (!bytes) return report.addFailed(path, bytes.error().message);
  if (binarySignature(*bytes)) return report.addSkipped(path, std::string(kNotText));
  DecoderChoice source = decoderFor("", *bytes);
  auto text = source.decoder.decode(*bytes);
  if (!text) return report.addFailed(path, "decode: " + text.error().message);
  // No text file holds NUL characters; binary data does.
  if (text->find('\0') != std::string::npos) return report.addSkipped(path, std::string(kNotText));

  const std::string original = *text;
  int count = 0;
  if (params.use_regex || !params.case_sensitive || params.whole_word) {
    if (settings.matcher) count = settings.matcher->replaceAll(*text, params.replace, params.use_regex);
  } else {
    count = replaceLiteral(*text, params.find, params.replace);
  }
  if (count == 0) return report.addSkipped(path, std::string(kNoMatches));

  // Write back only text that was read correctly: the decoded text must encode to exactly
  // the bytes that were read. A wrong guess or damaged bytes would otherwise be written
  // out as replacement characters or garbled letters.
  auto again = formats::encodeCharset(source.decoder.charset(), original, formats::OnInvalid::Fail);
  if (!again || std::string(source.decoder.markIn(*bytes)) + *again != *bytes) {
    return report.addFailed(
        path, "decode: some bytes are not valid " + source.decoder.charset() + " text; the file was not changed");
  }

  std::string_view head = std::string_view(*bytes).substr(0, 2);
  std::string out;
  if (head == "\xFF\xFE" || head == "\xFE\xFF") {
    auto encoded = encoderFor("utf16le").encoder.encode(*text);
    if (!encoded) return report.addFailed(path, "encode: " + encoded.error().message);
    out = std::move(*encoded);
  } else {
    out = std::move(*text);
  }
  auto target = destination(settings, path);
  if (!target) return report.addFailed(path, target.error().message);
  if (auto written = settings.writer.write(path, *target, out); !written) {
    return report.addFailed(path, written.error().message);
  }
  report.addDone(path, *target, countNote(count));
}

void replaceOffice(const Settings& settings, const OfficeKind& kind, const std::string& path, core::Report& report) {
  auto reader = formats::ZipReader::open(path);
  if (!reader) return report.addFailed(path, reader.error().message);
  auto writer = formats::ZipWriter::create();
  if (!writer) return report.addFailed(path, writer.error().message);
  int total = 0;
  for (const auto& entry : reader->entries()) {
    auto content = formats::readZipEntry(*reader, entry);
    if (!content) return report.addFailed(path, content.error().message);
    if (settings.matcher && kind.searched(entry.name)) {
      total += replaceInXml(*content, *settings.matcher, settings.params.replace);
    }
    if (auto added = formats::writeZipEntry(*writer, entry, *content); !added) {
      return report.addFailed(path, added.error().message);
    }
  }
  // In place, a package without a match is left alone, as a text file without one is;
  // an output folder still receives its copy.
  if (total == 0 && settings.params.in_place) return report.addSkipped(path, std::string(kNoMatches));
  auto package = writer->finish();
  if (!package) return report.addFailed(path, package.error().message);
  // Unchanged, the file itself is left alone; a copy for an output folder is still made.
  if (total == 0 && settings.params.in_place) return report.addSkipped(path, std::string(kNoMatches));
  if (auto checked = formats::checkPackage(*package); !checked) return report.addFailed(path, checked.error().message);
  auto target = destination(settings, path);
  if (!target) return report.addFailed(path, target.error().message);
  if (auto written = settings.writer.write(path, *target, *package); !written) {
    return report.addFailed(path, written.error().message);
  }
  if (total == 0) return report.addSkipped(path, std::string(kNoMatches));
  report.addDone(path, *target, countNote(total));
}

}  // namespace

bool binarySignature(std::string_view bytes) {
  return std::any_of(kBinarySignatures.begin(), kBinarySignatures.end(),
                     [&](std::string_view signature) { return bytes.starts_with(signature); });
}

int replaceInXml(std::string& xml, const core::Matcher& matcher, std::string_view replacement) {
  std::vector<Span> spans = matchSpans(matcher, xml);
  if (spans.empty()) return 0;
  const std::string escaped = formats::xmlTextEscape(replacement);
  std::string out;
  size_t copied = 0;
  int kept = 0;
  // One forward scan keeps the last "<", ">" and "&" before each match start.
  size_t scanned = 0;
  size_t lastLt = std::string::npos, lastGt = std::string::npos, lastAmp = std::string::npos;
  for (const Span& span : spans) {
    for (; scanned < span.start; ++scanned) {
      char c = xml[scanned];
      if (c == '<') lastLt = scanned;
      if (c == '>') lastGt = scanned;
      if (c == '&') lastAmp = scanned;
    }
    if (span.start >= xml.size() || span.end == span.start) continue;
    std::string_view matched = std::string_view(xml).substr(span.start, span.end - span.start);
    if (!insideTextElement(xml, lastLt, lastGt) || matched.find_first_of("<>") != std::string_view::npos) continue;
    if (cutsReference(xml, span, lastAmp)) continue;
    out.append(xml, copied, span.start - copied);
    out += escaped;
    copied = span.end;
    ++kept;
  }
  if (kept == 0) return 0;
  out.append(xml, copied, std::string::npos);
  xml = std::move(out);
  return kept;
}

core::Result<ReplaceStart> startReplace(const std::vector<std::string>& paths, bool recursive,
                                        const core::MatcherOptions& options) {
  if (options.find.empty()) return core::fail("empty search text");
  if (options.useRegex) {
    if (auto compiled = core::Matcher::compile(options.find); !compiled) {
      return core::fail("invalid regular expression: " + compiled.error().message);
    }
  }
  auto files = expandPaths(paths, recursive, Listing::Files);
  if (!files) return std::unexpected(files.error());
  // A file listed twice (directly and through its folder) is changed once: a second pass
  // in place would replace inside its own replacements.
  files->erase(std::unique(files->begin(), files->end()), files->end());
  ReplaceStart start{std::move(*files), std::nullopt};
  if (auto built = core::Matcher::build(options)) start.matcher = std::move(*built);
  return start;
}

core::Result<core::Report> replaceText(const ToolContext& context, const ReplaceParams& params) {
  if (auto chosen = checkOutputChoice(params.in_place, params.out_dir); !chosen) return std::unexpected(chosen.error());
  auto start = startReplace(params.paths, params.recursive,
                            {params.find, params.use_regex, params.case_sensitive, params.whole_word});
  if (!start) return std::unexpected(start.error());
  auto& [files, matcher] = *start;
  OutputClaims claims(files);
  InPlaceWriter writer(context.dataDir, "replace", params.in_place);
  Settings settings{params, matcher ? &*matcher : nullptr, claims, writer};

  core::Report report;
  report.tool = "replace";
  for (const auto& path : files) {
    if (skipUnlessRegular(path, report)) continue;
    std::string extension = lowerExtension(path);
    auto office = std::find_if(kOfficeKinds.begin(), kOfficeKinds.end(),
                               [&](const OfficeKind& kind) { return kind.extension == extension; });
    if (office != kOfficeKinds.end()) {
      replaceOffice(settings, *office, path, report);
    } else {
      replacePlain(settings, path, report);
    }
  }
  writer.finish(report);
  return report;
}

}  // namespace corvalith::batch
