#include "internal/formats/zip_stream.h"

#include <algorithm>
#include <cstring>

#include <minizip/unzip.h>

namespace corvalith::formats {

namespace {

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflate = 8;
constexpr uint16_t kEncryptedFlag = 0x0001;

// The package bytes as a read-only seekable file for minizip's I/O callbacks.
struct MemorySource {
  std::string_view data;
  uint64_t position = 0;
};

voidpf ZCALLBACK sourceOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK sourceRead(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* source = static_cast<MemorySource*>(stream);
  if (source->position >= source->data.size()) return 0;
  uint64_t count = std::min<uint64_t>(size, source->data.size() - source->position);
  std::memcpy(buffer, source->data.data() + source->position, count);
  source->position += count;
  return static_cast<uLong>(count);
}

uLong ZCALLBACK sourceWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK sourceTell(voidpf, voidpf stream) { return static_cast<MemorySource*>(stream)->position; }

long ZCALLBACK sourceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* source = static_cast<MemorySource*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = source->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = source->data.size(); break;
    default: return -1;
  }
  uint64_t target = base + offset;
  if (target > source->data.size()) return -1;
  source->position = target;
  return 0;
}

int ZCALLBACK sourceClose(voidpf, voidpf) { return 0; }
int ZCALLBACK sourceError(voidpf, voidpf) { return 0; }

core::Error zipError(std::string text) { return core::Error{"zip: " + std::move(text)}; }

// minizip refuses an archive without entries (only the end record, perhaps with a comment),
// which other writers produce and read without complaint.
bool emptyArchive(std::string_view bytes) {
  if (bytes.size() < 22 || !bytes.starts_with("PK\x05\x06")) return false;
  for (size_t i = 4; i < 20; ++i) {
    if (bytes[i] != 0) return false;
  }
  size_t commentLength = static_cast<uint8_t>(bytes[20]) | static_cast<uint8_t>(bytes[21]) << 8;
  return bytes.size() == 22 + commentLength;
}

core::Status listEntries(unzFile unz, std::vector<ZipStreamEntry>& entries) {
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(unz, &global) != UNZ_OK) return std::unexpected(zipError("not a valid zip file"));
  if (global.number_entry == 0) return {};
  int status = unzGoToFirstFile(unz);
  while (status == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    ZipStreamEntry entry;
    entry.name.resize(info.size_filename);
    // minizip writes a terminating zero after the name when there is room; give it none.
    if (unzGetCurrentFileInfo64(unz, &info, entry.name.data(), info.size_filename, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      break;
    }
    entry.method = static_cast<uint16_t>(info.compression_method);
    entry.flags = static_cast<uint16_t>(info.flag);
    entry.uncompressedSize = info.uncompressed_size;
    unz64_file_pos position{};
    if (unzGetFilePos64(unz, &position) != UNZ_OK) break;
    entry.directoryOffset = position.pos_in_zip_directory;
    entry.directoryIndex = position.num_of_file;
    entries.push_back(std::move(entry));
    status = unzGoToNextFile(unz);
  }
  if (status != UNZ_END_OF_LIST_OF_FILE) return std::unexpected(zipError("not a valid zip file"));
  return {};
}

}  // namespace

struct ZipStreamReader::State {
  MemorySource source;
  unzFile unz = nullptr;
  std::vector<ZipStreamEntry> entries;
  std::string piece;  // the one piece of content held at a time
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
  if (emptyArchive(bytes)) return ZipStreamReader(std::move(state));
  state->source.data = bytes;
  zlib_filefunc64_def functions{};
  functions.zopen64_file = sourceOpen;
  functions.zread_file = sourceRead;
  functions.zwrite_file = sourceWrite;
  functions.ztell64_file = sourceTell;
  functions.zseek64_file = sourceSeek;
  functions.zclose_file = sourceClose;
  functions.zerror_file = sourceError;
  functions.opaque = &state->source;
  state->unz = unzOpen2_64("", &functions);
  if (!state->unz) return std::unexpected(zipError("not a valid zip file"));
  if (auto listed = listEntries(state->unz, state->entries); !listed) return std::unexpected(listed.error());
  return ZipStreamReader(std::move(state));
}

const std::vector<ZipStreamEntry>& ZipStreamReader::entries() const { return state_->entries; }

size_t ZipStreamReader::peakHeld() const { return state_->peakHeld; }

core::Status ZipStreamReader::read(const ZipStreamEntry& entry, const ZipPieceSink& sink) {
  if (entry.method != kStored && entry.method != kDeflate) {
    return std::unexpected(
        zipError("unsupported compression method " + std::to_string(entry.method) + " in " + entry.name));
  }
  if (entry.flags & kEncryptedFlag) return std::unexpected(zipError("encrypted entry " + entry.name));
  State& state = *state_;
  unz64_file_pos position{entry.directoryOffset, entry.directoryIndex};
  if (!state.unz || unzGoToFilePos64(state.unz, &position) != UNZ_OK) {
    return std::unexpected(zipError("cannot find entry " + entry.name));
  }
  if (unzOpenCurrentFile(state.unz) != UNZ_OK) return std::unexpected(zipError("cannot open entry " + entry.name));

  state.piece.resize(kPieceSize);
  uint64_t total = 0;
  int failure = UNZ_OK;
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
    if (!refused) break;
  }
  // Closing checks the CRC-32 once the whole content was read.
  int closed = unzCloseCurrentFile(state.unz);
  if (!refused) return refused;
  if (failure == UNZ_CRCERROR || (failure == UNZ_OK && closed == UNZ_CRCERROR)) {
    return std::unexpected(zipError("checksum error in " + entry.name));
  }
  if (failure != UNZ_OK) return std::unexpected(zipError("damaged data in " + entry.name));
  // minizip stops at the recorded size and does not compare when the data ends early.
  if (total != entry.uncompressedSize) return std::unexpected(zipError("damaged data in " + entry.name));
  if (closed != UNZ_OK) return std::unexpected(zipError("damaged data in " + entry.name));
  return {};
}

}  // namespace corvalith::formats
