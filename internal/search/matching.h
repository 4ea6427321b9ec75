// Matching one file against a search: the name test, the body test on extracted text, and
// the raw byte scan for files whose text cannot be extracted.
// Thread-safety: a FileMatcher is read-only once built and may be shared by threads, each
// with its own MatchBuffers.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/search/records.h"
#include "internal/search/stream_match.h"

namespace corvalith::search {

// The raw byte scan reads the file in steps of this many bytes.
inline constexpr size_t kScanStep = 1048576;

// True when the body of a file with this (lower-cased) extension is examined.
bool contentSearchable(std::string_view extension);

// Memory one matching thread reuses from file to file, so a search allocates its large
// buffers once per thread.
struct MatchBuffers {
  StreamBuffers stream;  // the matcher's window of text
  std::string bytes;     // the first 4 MiB of a text file that is not UTF-8
  std::string decoded;   // text decoded from such a file
  std::string scan;      // one step of the raw byte scan plus the carried bytes
  std::string lowered;   // that step lower-cased
};

// The raw byte scan: whether the lower-cased bytes of the file contain the lower-cased
// keyword, read in 1 MiB steps with the last (keyword length − 1) bytes carried over, so
// memory stays the same for any file size. A file that cannot be opened does not match.
bool containsBytes(const std::filesystem::path& path, std::string_view loweredKeyword);
bool containsBytes(const std::filesystem::path& path, std::string_view loweredKeyword, MatchBuffers& buffers,
                   const CancelCheck& cancelled);

class FileMatcher {
 public:
  // `params` as validated by the search: keyword trimmed and not empty.
  explicit FileMatcher(const Params& params);

  // The hit record of a file and whether it is a hit.
  std::pair<MatchResult, bool> match(const std::filesystem::path& path, MatchBuffers& buffers,
                                     const CancelCheck& cancelled) const;

 private:
  std::string keyword_;  // trimmed, as typed
  std::string loweredKeyword_;
  bool searchName_;
  bool searchBody_;
};

// One file against the parameters (keyword trimmed here).
std::pair<MatchResult, bool> matchFile(const std::filesystem::path& path, const Params& params);

}  // namespace corvalith::search
