#include "internal/search/matching.h"
#include "internal/core/file_descriptor.h"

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
#include "internal/search/text_cleaning.h"
#include "internal/search/text_decoding.h"
#include "internal/search/walk.h"

namespace corvalith::search {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 27> kContentSearchable = {
    ".doc", ".docx", ".xls", ".xlsx", ".ppt",  ".pptx", ".pdf", ".txt", ".text", ".md", ".csv", ".log", ".ini", ".html",
    ".htm", ".xml",  ".json", ".js",  ".py",   ".java", ".c",   ".cpp", ".go",   ".ts", ".yaml", ".yml", ".rtf"};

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
  while (filled < size) {
    ssize_t got = ::read(fd, buffer + filled, size - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return filled > 0 ? static_cast<ssize_t>(filled) : -1;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(filled);
}

enum class TextRead {
  Folded,      // plain UTF-8 text, folded and searched
  NotPlain,    // anything else: the buffer holds the bytes extraction reads
  Unreadable,  // the file could not be opened or read
};

// A text file read in pieces, each folded and searched while it is still in the cache, as
// long as it looks like plain UTF-8 (no byte-order mark, not the UTF-16 shape) and is valid.
// Gives the same answer as decoding the first 4 MiB and folding them, in one pass over the
// bytes instead of three. Otherwise reads on, leaving in `buffers.bytes` what
// readExtractionBytes would have read.
TextRead readPlainText(const fs::path& path, MatchBuffers& buffers, std::string_view loweredKeyword,
                       std::string_view& text, FoldedFind& find) {
  constexpr size_t kFirstPiece = 64 * 1024, kPiece = 256 * 1024;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return TextRead::Unreadable;
  std::string& bytes = buffers.bytes;
  const size_t capacity = kTextLimit + 1;  // one more than a text can hold tells a longer file
  bytes.resize_and_overwrite(capacity, [](char*, size_t n) { return n; });
  size_t filled = 0;
  bool end = false, failed = false;
  auto readMore = [&](size_t want) {
    size_t target = std::min(capacity, filled + want);
    while (filled < target) {
      ssize_t got = ::read(file.get(), bytes.data() + filled, target - filled);
      if (got < 0) {
        if (errno == EINTR) continue;
        failed = true;
        return;
      }
      if (got == 0) {
        end = true;
        return;
      }
      filled += static_cast<size_t>(got);
    }
  };
  auto notPlain = [&]() {
    readMore(capacity);
    bytes.resize(filled);
    if (failed) return TextRead::Unreadable;
    if (bytes.size() > kTextLimit) bytes.resize(core::snapTailBytes(bytes, kTextLimit));
    return TextRead::NotPlain;
  };

  readMore(kFirstPiece);
  if (failed) return TextRead::Unreadable;
  std::string_view head(bytes.data(), filled);
  if (head.empty() || head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") ||
      head.starts_with("\xEF\xBB\xBF") || (head.size() >= 2 && looksLikeUtf16(head))) {
    return notPlain();
  }
  TextFolder folder(kTextLimit, loweredKeyword, buffers.folded);
  for (;;) {
    // A full 4 MiB read ends the text there, cut back to a character boundary.
    bool full = filled >= kTextLimit;
    bool last = end || full;
    std::string_view view(bytes.data(), full ? core::snapTailBytes(std::string_view(bytes.data(), kTextLimit), kTextLimit)
                                             : filled);
    folder.feed(view, last);
    if (folder.outcome() == FoldedFind::InvalidUtf8) return notPlain();
    if (last) {
      bytes.resize(filled);
      text = view;
      find = folder.outcome();
      return TextRead::Folded;
    }
    // Once the answer stands, the rest is only checked for validity: read it at once.
    readMore(folder.settled() ? capacity : kPiece);
    if (failed) return TextRead::Unreadable;
  }
}

}  // namespace

bool contentSearchable(std::string_view extension) {
  for (auto known : kContentSearchable)
    if (known == extension) return true;
  return false;
}

bool containsBytes(const fs::path& path, std::string_view keyword, MatchBuffers& buffers, const CancelCheck& cancelled) {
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
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return {result, false};

  result.path = utf8Text(path);
  result.name = utf8Text(path.filename());
  result.dir = utf8Text(path.parent_path());
  if (result.dir.empty()) result.dir = ".";
  result.size = static_cast<int64_t>(status.st_size);
  result.modified = core::TimePoint(std::chrono::seconds(status.st_mtim.tv_sec) +
                                    std::chrono::nanoseconds(status.st_mtim.tv_nsec));

  result.matchName = searchName_ && containsText(core::lowerText(result.name), loweredKeyword_);

  std::string extension = extensionOf(result.name);
  // Only regular files are read: a pipe or device named like a document would block or
  // never end.
  if (searchBody_ && contentSearchable(extension) && S_ISREG(status.st_mode)) {
    std::optional<std::string_view> text;
    FoldedFind find = FoldedFind::NotFound;
    TextRead read = TextRead::NotPlain;
    if (!hasExtractor(extension)) {
      std::string_view plain;
      read = readPlainText(path, buffers, loweredKeyword_, plain, find);
      if (read == TextRead::Folded) text = plain;
    } else if (readExtractionBytes(path, buffers.bytes)) {
      read = TextRead::NotPlain;
    } else {
      read = TextRead::Unreadable;
    }
    if (read == TextRead::NotPlain) {
      text = rawText(extension, buffers.bytes, buffers.decoded);
      if (text) find = foldedFind(*text, kTextLimit, loweredKeyword_, false, buffers.folded);
    }
    if (!text) {
      result.binaryHint = containsBytes(path, loweredKeyword_, buffers, cancelled);
      result.matchBody = result.binaryHint;
    } else {
      result.matchBody = find == FoldedFind::Found;
      if (result.matchBody) result.snippet = snippetOfRawText(*text, keyword_);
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
