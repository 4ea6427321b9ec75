// Entries of a ZIP package held in memory, inflated in pieces of fixed size and handed to
// a consumer as they come, so an entry is never held whole however far it inflates. Opens,
// lists and checks entries as ZipReader does (same errors, same acceptance), without
// copying the package.
// Thread-safety: one reader is used by one thread at a time; separate readers share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/formats/zip.h"

namespace corvalith::formats {

// Receives an entry's content in order; an error stops the reading and is passed on.
using ZipPieceSink = std::function<core::Status(std::string_view piece)>;

class ZipStreamReader {
 public:
  static constexpr size_t kPieceSize = 64 * 1024;

  // Opens a package whose bytes stay alive and unchanged for the reader's lifetime. Anything
  // that is not a ZIP archive fails with "zip: not a valid zip file".
  static core::Result<ZipStreamReader> open(std::string_view bytes);
  // Opens a package file; its content is read from the file as entries are inflated, so a
  // package of any size takes the same memory.
  static core::Result<ZipStreamReader> openFile(const std::filesystem::path& path);

  ZipStreamReader(ZipStreamReader&&) noexcept;
  ZipStreamReader& operator=(ZipStreamReader&&) noexcept;
  ~ZipStreamReader();

  // Every entry in central-directory order; a name listed twice appears twice.
  const std::vector<ZipEntry>& entries() const;

  // Inflates the entry into `sink`, at most kPieceSize bytes a call. Only stored and Deflate
  // entries can be read; damaged data, a size or CRC-32 that does not match the header
  // (known once the last piece is delivered) and encrypted entries fail.
  core::Status read(const ZipEntry& entry, const ZipPieceSink& sink);

  // The most content bytes the reader held at once, over all reads: the measure that
  // content is streamed, not gathered.
  size_t peakHeld() const;

 private:
  struct State;
  explicit ZipStreamReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corvalith::formats
