#include "internal/search/matching.h"
#include "internal/core/file_descriptor.h"
#include "internal/core/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "internal/core/utf8.h"
#include "internal/search/extraction.h"
#include "internal/search/snippet.h"
#include "internal/search/stream_decoding.h"
#include "internal/search/stream_match.h"
#include "internal/search/text_cleaning.h"
#include "internal/search/text_decoding.h"
#include "internal/search/walk.h"

namespace corvalith::search {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 27> kContentSearchable = {
    ".doc", ".docx", ".xls", ".xlsx", ".ppt",  ".pptx", ".pdf",  ".txt",  ".text",
    ".md",  ".csv",  ".log", ".ini",  ".html", ".htm",  ".xml",  ".json", ".js",
    ".py",  ".java", ".c",   ".cpp",  ".go",   ".ts",   ".yaml", ".yml",  ".rtf"};

std::string utf8Text(const fs::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool asciiOnly(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Lower-cases the ASCII letters of `text` in place, eight bytes at a time; other bytes stay.
void asciiLowerInPlace(char* text, size_t size) {
  constexpr uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, 8);
    uint64_t heptets = word & ~high;
    uint64_t atLeastA = heptets + (0x80 - 'A') * ones;
    uint64_t aboveZ = heptets + (0x7F - 'Z') * ones;
    word |= (atLeastA & ~aboveZ & ~word & high) >> 2;
    std::memcpy(text + i, &word, 8);
  }
  for (; i < size; ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
}

// U+0130 (C4 B0) to "i" and U+212A (E2 84 AA) to "k", in place.
void foldDottedIAndKelvin(std::string& text) {
  size_t out = 0;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == 0xC4 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB0) {
      text[out++] = 'i';
      i += 2;
    } else if (b == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x84 &&
               static_cast<unsigned char>(text[i + 2]) == 0xAA) {
      text[out++] = 'k';
      i += 3;
    } else {
      text[out++] = text[i++];
    }
  }
  text.resize(out);
}

using core::FileDescriptor;

// Fills `buffer` from the file as far as it goes; -1 on a read error.
ssize_t readFully(int fd, char* buffer, size_t size) {
  size_t filled = 0;
  ssize_t got = core::readFull(core::posixFileSystem(), fd, buffer, size, &filled);
  return got < 0 && filled > 0 ? static_cast<ssize_t>(filled) : got;
}

enum class BodyRead {
  Text,        // the file's text went through the matcher
  NoText,      // no text could be made out: the raw byte scan decides
  Unreadable,  // the file could not be opened or read
};

// Reads whole reads of at least one byte into the matcher until the file ends or the
// matcher has what it needs; false on a read error.
bool readRest(int fd, StreamMatcher& matcher) {
  while (matcher.wantsMore()) {
    char* room = matcher.reserve(kScanStep);
    ssize_t got = readFully(fd, room, kScanStep);
    if (got < 0) return false;
    matcher.commit(static_cast<size_t>(got));
    if (static_cast<size_t>(got) < kScanStep) break;
  }
  return true;
}

// A text file, all of it, through the matcher. The encoding is chosen from the first 4 MiB
// by decodeText's rules. UTF-8 text (the common case) goes from the read buffer straight
// into the matcher, which folds it in steps while it is still in the cache; a small file
// takes one read. Other encodings are decoded in pieces.
BodyRead readPlainText(const FileDescriptor& file, uint64_t size, MatchBuffers& buffers, StreamMatcher& matcher) {
  if (file.get() < 0) return BodyRead::Unreadable;
  // The size the walk saw decides: a file of up to 4 MiB takes one read and no second one to
  // find its end; of a longer one, one byte past 4 MiB tells there is more.
  const size_t want = std::min<uint64_t>(size, kTextLimit + 1);
  char* head = matcher.reserve(want);
  ssize_t got = readFully(file.get(), head, want);
  if (got < 0) return BodyRead::Unreadable;
  const bool atEnd = static_cast<size_t>(got) < want || size <= kTextLimit;
  std::string_view bytes(head, static_cast<size_t>(got));
  // What decodeText sees: the first 4 MiB, cut back to a character boundary.
  std::string_view decided = bytes.substr(0, std::min(bytes.size(), kTextLimit));
  if (!atEnd || decided.size() == kTextLimit) decided = decided.substr(0, core::snapTailBytes(decided, decided.size()));
  if (decided.empty()) return BodyRead::NoText;
  const bool plain = !decided.starts_with("\xFF\xFE") && !decided.starts_with("\xFE\xFF") &&
                     !decided.starts_with("\xEF\xBB\xBF") && !(decided.size() >= 2 && looksLikeUtf16(decided)) &&
                     validUtf8Text(decided);
  if (plain) {
    matcher.commit(static_cast<size_t>(got));
    if (!atEnd && !readRest(file.get(), matcher)) return BodyRead::Unreadable;
    matcher.finish();
    return BodyRead::Text;
  }

  // Not plain UTF-8: decide on the first 4 MiB as decodeText does, then decode in pieces.
  buffers.bytes.assign(bytes);
  matcher.reset();
  std::string_view first(buffers.bytes.data(), decided.size());
  if (atEnd) {
    std::string_view text = decodeTextInto(first, buffers.decoded);
    if (text.empty()) return BodyRead::NoText;
    matcher.feed(text);
    matcher.finish();
    return BodyRead::Text;
  }
  TextEncoding encoding = detectEncoding(first);
  if (encoding.kind == TextEncoding::None) return BodyRead::NoText;
  StreamDecoder decoder(encoding);
  decoder.decode(buffers.bytes, false, buffers.decoded);
  bool more = matcher.feed(buffers.decoded);
  std::string& piece = buffers.scan;
  while (more) {
    piece.resize_and_overwrite(kScanStep, [](char*, size_t n) { return n; });
    ssize_t read = readFully(file.get(), piece.data(), kScanStep);
    if (read < 0) return BodyRead::Unreadable;
    bool last = static_cast<size_t>(read) < kScanStep;
    decoder.decode(std::string_view(piece.data(), static_cast<size_t>(read)), last, buffers.decoded);
    more = matcher.feed(buffers.decoded);
    if (last) break;
  }
  matcher.finish();
  return BodyRead::Text;
}

// A document through its extractor into the matcher; NoText when it gave no text at all.
BodyRead readDocument(const fs::path& path, std::string_view extension, StreamMatcher& matcher,
                      const CancelCheck& cancelled) {
  TextSink sink{[&matcher](std::string_view piece) { return matcher.feed(piece); }};
  if (extension == ".pdf") sink.page = [&matcher](int page) { matcher.beginPage(page); };
  ExtractionLimits limits;
  limits.cancelled = &cancelled;
  auto status = streamDocumentText(path, extension, sink, limits);
  matcher.finish();
  if (!status && !matcher.found()) return BodyRead::NoText;
  return BodyRead::Text;
}

}  // namespace

bool contentSearchable(std::string_view extension) {
  for (auto known : kContentSearchable)
    if (known == extension) return true;
  return false;
}

bool containsBytes(const fs::path& path, std::string_view keyword, MatchBuffers& buffers,
                   const CancelCheck& cancelled) {
  if (keyword.empty()) return true;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  const size_t size = kScanStep + keyword.size();
  std::string& buffer = buffers.scan;
  buffer.resize_and_overwrite(size, [](char*, size_t n) { return n; });  // no clearing: reads fill it

  // For a keyword of ASCII characters, lower-casing only the step's ASCII letters finds
  // exactly what lower-casing the whole step as UTF-8 finds: ASCII bytes always decode as
  // themselves, everything else lower-cases to characters outside ASCII, except U+0130 and
  // U+212A, which become "i" and "k" (and, their first bytes never continuing a character,
  // always decode as such). Those two are folded to their letter where the keyword holds it.
  const bool asciiKeyword = asciiOnly(keyword);
  const bool keywordHasIK = keyword.find_first_of("ik") != std::string_view::npos;
  size_t carried = 0;
  for (;;) {
    if (cancelled && cancelled()) return false;
    ssize_t got = readFully(file.get(), buffer.data() + carried, size - carried);
    if (got <= 0) return false;
    bool atEnd = static_cast<size_t>(got) < size - carried;  // a short read is the end of the file
    size_t filled = carried + static_cast<size_t>(got);
    std::string_view step(buffer.data(), filled);
    if (!asciiKeyword) {
      lowerInto(step, buffers.lowered);
    } else {
      buffers.lowered.assign(step);
      asciiLowerInPlace(buffers.lowered.data(), buffers.lowered.size());
      if (keywordHasIK && (containsText(step, "\xC4\xB0") || containsText(step, "\xE2\x84\xAA"))) {
        foldDottedIAndKelvin(buffers.lowered);
      }
    }
    if (containsText(buffers.lowered, keyword)) return true;
    if (atEnd) return false;
    size_t keep = std::min(keyword.size() - 1, filled);
    std::memmove(buffer.data(), buffer.data() + filled - keep, keep);
    carried = keep;
  }
}

bool containsBytes(const fs::path& path, std::string_view loweredKeyword) {
  MatchBuffers buffers;
  return containsBytes(path, loweredKeyword, buffers, nullptr);
}

FileMatcher::FileMatcher(const Params& params)
    : keyword_(core::trimSpace(params.keyword)),
      loweredKeyword_(core::lowerText(keyword_)),
      searchName_(params.searchName),
      searchBody_(params.searchBody) {}

std::pair<MatchResult, bool> FileMatcher::match(const fs::path& path, MatchBuffers& buffers,
                                                const CancelCheck& cancelled) const {
  MatchResult result;
  std::string extension = extensionOf(utf8Text(path.filename()));
  const bool readBody = searchBody_ && contentSearchable(extension);
  // A file whose body is read is opened first and its status taken from the open file: one
  // path lookup instead of two. Without blocking, so a pipe named like a document is only
  // looked at, never waited on.
  FileDescriptor file(readBody ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1);
  struct stat status;
  if (file.get() >= 0 ? ::fstat(file.get(), &status) != 0 : ::stat(path.c_str(), &status) != 0) return {result, false};
  if (S_ISDIR(status.st_mode)) return {result, false};

  result.path = utf8Text(path);
  result.name = utf8Text(path.filename());
  result.dir = utf8Text(path.parent_path());
  if (result.dir.empty()) result.dir = ".";
  result.size = static_cast<int64_t>(status.st_size);
  result.modified =
      core::TimePoint(std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec));

  result.matchName = searchName_ && containsText(core::lowerText(result.name), loweredKeyword_);

  // Only regular files are read: a pipe or device named like a document would block or
  // never end.
  if (readBody && S_ISREG(status.st_mode)) {
    StreamMatcher matcher(keyword_, loweredKeyword_, buffers.stream, &cancelled);
    BodyRead read;
    if (hasExtractor(extension)) {
      (void)file.close();  // extractors open the file their own way
      read = readDocument(path, extension, matcher, cancelled);
    } else {
      read = readPlainText(file, static_cast<uint64_t>(status.st_size), buffers, matcher);
      (void)file.close();
    }
    if (read != BodyRead::Text) {
      result.binaryHint = containsBytes(path, loweredKeyword_, buffers, cancelled);
      result.matchBody = result.binaryHint;
    } else if (matcher.found()) {
      result.matchBody = true;
      result.snippet = matcher.snippet();
      result.page = matcher.page();
    }
  }
  bool hit = result.matchName || result.matchBody;
  return {std::move(result), hit};
}

std::pair<MatchResult, bool> matchFile(const fs::path& path, const Params& params) {
  MatchBuffers buffers;
  return FileMatcher(params).match(path, buffers, nullptr);
}

}  // namespace corvalith::search
