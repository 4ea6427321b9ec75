// ZIP packages (Office documents) read and rebuilt in memory. The reader lists entries in
// central-directory order and reads stored and Deflate content with its CRC-32 checked;
// the writer rebuilds a package entry by entry, keeping each source entry's header.
// Entry names are compared byte for byte. The archive comment is never carried over.
// Thread-safety: one ZipReader or ZipWriter is used by one thread at a time; separate
// objects share nothing, so any number may work at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"

namespace corvalith::formats {

inline constexpr uint16_t kZipStored = 0;
inline constexpr uint16_t kZipDeflate = 8;

// One entry's header as the central directory records it.
struct ZipEntry {
  std::string name;
  uint16_t method = kZipDeflate;
  uint16_t flags = 0;
  uint16_t versionMadeBy = 0;  // host system in the high byte: decides how externalAttributes read
  uint32_t dosTime = 0;        // DOS date in the high half, DOS time in the low half; 0 means none
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint32_t externalAttributes = 0;
  std::string comment;
  std::string extra;  // the central directory's extra field

  bool isDirectory() const { return !name.empty() && name.back() == '/'; }

  // Where the reader finds the entry again.
  uint64_t directoryOffset = 0;
  uint64_t directoryIndex = 0;
};

class ZipReader {
 public:
  // Opens a package file; a missing file gives the system's error, anything that is not a
  // ZIP archive "zip: not a valid zip file".
  static core::Result<ZipReader> open(const std::filesystem::path& path);
  // Opens a package held in memory.
  static core::Result<ZipReader> fromBytes(std::string bytes);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // Every entry in central-directory order; a name listed twice appears twice.
  const std::vector<ZipEntry>& entries() const;
  // The first entry of that exact name, or nullptr.
  const ZipEntry* find(std::string_view name) const;

  // The whole uncompressed content. Only stored and Deflate entries can be read; damaged
  // data, a size or CRC-32 that does not match the header, and encrypted entries fail.
  core::Result<std::string> read(const ZipEntry& entry);
  // At most `limit` bytes: the whole content (checked as read() checks it) when it is not
  // longer than `limit`, else its first `limit` bytes, which cannot be checksummed.
  core::Result<std::string> readPrefix(const ZipEntry& entry, uint64_t limit);

 private:
  struct State;
  explicit ZipReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Builds a new package in an in-memory buffer.
class ZipWriter {
 public:
  static core::Result<ZipWriter> create();

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // Adds an entry under `source`'s header:
  // - empty content and a name ending in "/": a directory entry carrying only the name;
  // - Deflate source: name, time, comment, extra data and attributes kept, content
  //   compressed afresh, CRC-32 and sizes computed from `content`;
  // - stored source: the same header, content stored as given, CRC-32 and sizes from
  //   `content` (for unchanged content these are the recorded values, as read() checked them).
  core::Status add(const ZipEntry& source, std::string_view content);
  // Adds a Deflate entry that carries only its name (no time, comment or extra data);
  // a name ending in "/" becomes a directory entry.
  core::Status addNew(std::string_view name, std::string_view content);
  // Writes the central directory and hands over the package's bytes. The writer is
  // finished afterwards, also when this fails.
  core::Result<std::string> finish();

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);
  core::Status addEntry(const ZipEntry& header, std::string_view content, bool keepHeader);
  std::unique_ptr<State> state_;
};

// The most one part of a package may inflate to when a tool holds it in memory.
inline constexpr uint64_t kMaxPartSize = uint64_t{256} << 20;

// The package routines the Office tools share. Reading refuses a part that inflates to
// more than kMaxPartSize with "zip: part <name> is too large (…)", before holding more.
core::Result<std::string> readZipEntry(ZipReader& reader, const ZipEntry& entry);
core::Status writeZipEntry(ZipWriter& writer, const ZipEntry& source, std::string_view content);
// The bytes of the package at `path` rebuilt with every entry named `name` holding
// `content`; with no such entry, the same package rebuilt unchanged. The file is not touched.
core::Result<std::string> replaceZipEntry(const std::filesystem::path& path, std::string_view name,
                                          std::string_view content);

}  // namespace corvalith::formats
