/*
 * Streams a ZIP package's entries to a caller's sink one piece at a time, so an entry is never
 * held whole. Caller bytes are viewed, not copied, and must outlive the reader. A file no larger
 * than the largest empty archive is read into memory; a larger one is read through stdio as
 * minizip seeks. After open lists the directory, read seeks to an entry by its recorded position
 * and hands each inflated piece of up to kPieceSize bytes to the sink through one reused buffer.
 * The CRC-32 and size are checked only after the last piece.
 */
#include "internal/formats/zip_stream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <minizip/unzip.h>

#include "internal/core/file_io.h"
#include "internal/formats/zip_minizip.h"

namespace corvalith::formats {

using minizip::emptyArchive;
using minizip::listEntries;
using minizip::zipError;

namespace {

constexpr uint16_t kEncryptedFlag = 0x0001;

}  // namespace

struct ZipStreamReader::State {
  std::string owned;  // a small package read from a file
  // Views either the caller's bytes or owned. State lives on the heap, so moving the reader leaves
  // the view valid.
  minizip::MemoryFile<std::string_view> source;
  minizip::FileSource file;  // a large package read from its file
  std::filesystem::path path;
  unzFile unz = nullptr;
  std::vector<ZipEntry> entries;
  std::string piece;  // the one piece of content held at a time
  // Largest piece handed to a sink so far, across all reads.
  size_t peakHeld = 0;

  ~State() {
    if (unz) unzClose(unz);
  }
};

ZipStreamReader::ZipStreamReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipStreamReader::ZipStreamReader(ZipStreamReader&&) noexcept = default;
ZipStreamReader& ZipStreamReader::operator=(ZipStreamReader&&) noexcept = default;
ZipStreamReader::~ZipStreamReader() = default;

core::Result<ZipStreamReader> ZipStreamReader::open(std::string_view bytes) {
  auto state = std::make_unique<State>();
  // An empty archive gets no handle, and read then reports "cannot find entry".
  if (emptyArchive(bytes)) return ZipStreamReader(std::move(state));
  state->source.data = bytes;
  zlib_filefunc64_def functions = minizip::memoryFunctions(&state->source);
  state->unz = unzOpen2_64("", &functions);
  if (!state->unz) return std::unexpected(zipError("not a valid zip file"));
  if (auto listed = listEntries(state->unz, state->entries); !listed) return std::unexpected(listed.error());
  return ZipStreamReader(std::move(state));
}

core::Result<ZipStreamReader> ZipStreamReader::openFile(const std::filesystem::path& path) {
  auto status = core::regularFileStatus(path);
  if (!status) return std::unexpected(status.error());
  // Example: a 30-byte file is read whole, while a 70 000-byte one exceeds 65 557 bytes and
  // streams from disk.
  if (static_cast<uint64_t>(status->st_size) <= minizip::kLargestEmptyArchive) {
    // Small enough to hold, and the empty-archive rule needs the bytes.
    auto bytes = core::readFileLimited(path, minizip::kLargestEmptyArchive);
    if (!bytes) return std::unexpected(bytes.error());
    auto state = std::make_unique<State>();
    state->owned = std::move(*bytes);
    if (emptyArchive(state->owned)) return ZipStreamReader(std::move(state));
    // Set only after owned holds its final contents, since the view points into it.
    state->source.data = state->owned;
    zlib_filefunc64_def functions = minizip::memoryFunctions(&state->source);
    state->unz = unzOpen2_64("", &functions);
    if (!state->unz) return std::unexpected(zipError("not a valid zip file"));
    if (auto listed = listEntries(state->unz, state->entries); !listed) return std::unexpected(listed.error());
    return ZipStreamReader(std::move(state));
  }
  // Larger packages are read from the file as entries are inflated, never held whole.
  auto state = std::make_unique<State>();
  if (auto opened = minizip::openFileArchive(state->file, path, state->unz, state->entries); !opened) {
    return std::unexpected(opened.error());
  }
  state->path = path;
  return ZipStreamReader(std::move(state));
}

const std::vector<ZipEntry>& ZipStreamReader::entries() const { return state_->entries; }

size_t ZipStreamReader::peakHeld() const { return state_->peakHeld; }

core::Status ZipStreamReader::read(const ZipEntry& entry, const ZipPieceSink& sink) {
  if (entry.method != kZipStored && entry.method != kZipDeflate) {
    return std::unexpected(
        zipError("unsupported compression method " + std::to_string(entry.method) + " in " + entry.name));
  }
  if (entry.flags & kEncryptedFlag) return std::unexpected(zipError("encrypted entry " + entry.name));
  State& state = *state_;
  unz64_file_pos position{entry.directoryOffset, entry.directoryIndex};
  // A reader over an empty archive has no handle to seek in.
  if (!state.unz || unzGoToFilePos64(state.unz, &position) != UNZ_OK) {
    return std::unexpected(zipError("cannot find entry " + entry.name));
  }
  if (unzOpenCurrentFile(state.unz) != UNZ_OK) return std::unexpected(zipError("cannot open entry " + entry.name));

  // Resized, not reserved, so minizip can write into it; the buffer is reused across reads.
  state.piece.resize(kPieceSize);
  uint64_t total = 0;
  int failure = UNZ_OK;
  // Stays a default-constructed success when the sink is never called, so empty content passes the
  // check after the loop.
  core::Status refused;
  for (;;) {
    int count = unzReadCurrentFile(state.unz, state.piece.data(), static_cast<unsigned>(state.piece.size()));
    if (count < 0) {
      failure = count;
      break;
    }
    if (count == 0) break;
    state.peakHeld = std::max(state.peakHeld, static_cast<size_t>(count));
    total += static_cast<uint64_t>(count);
    refused = sink(std::string_view(state.piece.data(), static_cast<size_t>(count)));
    // A sink error stops reading at once; the entry is still closed below before that error is
    // returned.
    if (!refused) break;
  }
  // Closing checks the CRC-32 once the whole content was read.
  int closed = unzCloseCurrentFile(state.unz);
  // The sink's error wins over every other check, since the content was not all read.
  if (!refused) return refused;
  // Pieces already delivered stay with the sink: a checksum or damage error arrives after them, so
  // a sink must treat its data as unconfirmed until read returns success.
  if (failure == UNZ_CRCERROR || (failure == UNZ_OK && closed == UNZ_CRCERROR)) {
    return std::unexpected(zipError("checksum error in " + entry.name));
  }
  if (failure != UNZ_OK) {
    return std::unexpected(minizip::readFailure(state.file, state.path, zipError("damaged data in " + entry.name)));
  }
  // minizip stops at the recorded size and does not compare when the data ends early.
  if (total != entry.uncompressedSize) return std::unexpected(zipError("damaged data in " + entry.name));
  // Catches any other close failure after the size matched.
  if (closed != UNZ_OK) return std::unexpected(zipError("damaged data in " + entry.name));
  return {};
}

}  // namespace corvalith::formats
