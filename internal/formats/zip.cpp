/*
 * Reads ZIP packages from a file or from bytes and builds new ones in a memory buffer, all through
 * minizip with I/O callbacks from zip_minizip. ZipReader lists the central directory once, at
 * open. Each read then seeks back to an entry by its recorded position, inflates it in 64 KiB
 * chunks and checks its CRC-32 and size. ZipWriter opens a minizip archive over a growing string
 * and adds entries one at a time; finish hands the string over, and after that the writer refuses
 * more work. replaceZipEntry chains the two: every entry is read under the part-size cap and
 * written back, with the named one given new content.
 */
#include "internal/formats/zip.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include "internal/core/file_io.h"
#include "internal/core/file_system.h"
#include "internal/formats/zip_minizip.h"

namespace corvalith::formats {

using minizip::emptyArchive;
using minizip::kLargestEmptyArchive;
using minizip::listEntries;
using minizip::memoryFunctions;
using minizip::zipError;

namespace {

// Bytes asked of minizip per unzReadCurrentFile call; a prefix read may overshoot its limit by up
// to this much before it is cut back.
constexpr size_t kReadChunk = 64 * 1024;
// Content is read into a buffer reserved from the header's size, but never more than this
// up front: a forged header must not make us allocate gigabytes before reading a byte.
constexpr uint64_t kMaxReserve = 64ull << 20;
// Header ID of the ZIP64 extended-information block inside an extra field.
constexpr uint16_t kZip64ExtraId = 0x0001;
// General-purpose flag bit 11, meaning the name is UTF-8; it is the only source flag the writer
// carries over.
constexpr uint16_t kUtf8NameFlag = 0x0800;
// Bit 0 of the general-purpose flags; entries with it set are refused, not decrypted.
constexpr uint16_t kEncryptedFlag = 0x0001;
// Version made by for fresh entries: high byte 0 (the DOS/FAT host) and low byte 20, spec version
// 2.0.
constexpr uint16_t kVersionMadeByFat20 = 20;

// The extra field without ZIP64 blocks: they describe the source's sizes and offsets, which
// the writer decides afresh.
std::string withoutZip64(std::string_view extra) {
  std::string out;
  size_t pos = 0;
  // Walks the little-endian id/size block headers. A block whose size runs past the end is clamped
  // to the end and, unless it is ZIP64, copied as is. Example: a 20-byte ZIP64 block (id 1, size
  // 16) followed by a 9-byte block with another id yields just those 9 bytes.
  while (pos + 4 <= extra.size()) {
    uint16_t id = static_cast<uint8_t>(extra[pos]) | static_cast<uint8_t>(extra[pos + 1]) << 8;
    uint16_t size = static_cast<uint8_t>(extra[pos + 2]) | static_cast<uint8_t>(extra[pos + 3]) << 8;
    size_t end = std::min(extra.size(), pos + 4 + size);
    if (id != kZip64ExtraId) out.append(extra.substr(pos, end - pos));
    pos = end;
  }
  // A malformed tail (fewer than four bytes) is kept as it was.
  out.append(extra.substr(pos));
  return out;
}

}  // namespace

// ---------------------------------------------------------------- reader

struct ZipReader::State {
  // Backs a reader made by fromBytes and is unused for one opened from a file.
  minizip::MemoryFile<std::string> memory;
  minizip::FileSource file;  // a package read from its file
  // Set only for a file-backed reader, so readFailure can name the file.
  std::filesystem::path path;
  // Null for an empty archive, which minizip would refuse; entries then stays empty.
  unzFile unz = nullptr;
  std::vector<ZipEntry> entries;

  // Closing here covers every early return in open and fromBytes, including a handle left set by a
  // failed openFileArchive.
  ~State() {
    if (unz) unzClose(unz);
  }
};

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

core::Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
  // minizip cannot say why opening failed; ask the system first so a missing or unreadable
  // file reports its own reason.
  auto opened = core::openRegularFile(path);
  if (!opened) return std::unexpected(opened.error());
  core::FileSystem& files = core::fileSystem();
  // One byte more than the largest empty archive (a 22-byte end record plus a 65 535-byte
  // comment), so any longer file reads as too long to be empty.
  std::string head(kLargestEmptyArchive + 1, '\0');
  ssize_t count = core::readRetrying(files, *opened, head.data(), head.size());
  // Saved before close, which may overwrite errno.
  int readError = errno;
  files.close(*opened);
  if (count < 0)
    return std::unexpected(core::systemError("read", path, std::error_code(readError, std::generic_category())));
  auto state = std::make_unique<State>();
  // An entry-less archive that minizip would refuse becomes a reader with no handle and no
  // entries.
  if (emptyArchive(std::string_view(head.data(), static_cast<size_t>(count)))) return ZipReader(std::move(state));
  if (auto archive = minizip::openFileArchive(state->file, path, state->unz, state->entries); !archive) {
    return std::unexpected(archive.error());
  }
  state->path = path;
  return ZipReader(std::move(state));
}

core::Result<ZipReader> ZipReader::fromBytes(std::string bytes) {
  auto state = std::make_unique<State>();
  if (emptyArchive(bytes)) return ZipReader(std::move(state));
  state->memory.data = std::move(bytes);
  zlib_filefunc64_def functions = memoryFunctions(&state->memory);
  // The name is ignored by the memory callbacks, whose open returns the MemoryFile itself.
  state->unz = unzOpen2_64("", &functions);
  if (!state->unz) return std::unexpected(zipError("not a valid zip file"));
  if (auto listed = listEntries(state->unz, state->entries); !listed) return std::unexpected(listed.error());
  return ZipReader(std::move(state));
}

const std::vector<ZipEntry>& ZipReader::entries() const { return state_->entries; }

// Linear scan in directory order, so with duplicate names the earlier entry wins.
const ZipEntry* ZipReader::find(std::string_view name) const {
  for (const auto& entry : state_->entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

core::Result<std::string> ZipReader::read(const ZipEntry& entry) {
  // A limit of the largest uint64 is never reached, so the whole content is read and checked.
  return readPrefix(entry, std::numeric_limits<uint64_t>::max());
}

core::Result<std::string> ZipReader::readPrefix(const ZipEntry& entry, uint64_t limit) {
  if (entry.method != kZipStored && entry.method != kZipDeflate) {
    return std::unexpected(
        zipError("unsupported compression method " + std::to_string(entry.method) + " in " + entry.name));
  }
  if (entry.flags & kEncryptedFlag) return std::unexpected(zipError("encrypted entry " + entry.name));
  // Seeks by the directory offset and index recorded by listEntries instead of searching by name,
  // so entries with the same name each reach their own data.
  unz64_file_pos position{entry.directoryOffset, entry.directoryIndex};
  if (unzGoToFilePos64(state_->unz, &position) != UNZ_OK) {
    return std::unexpected(zipError("cannot find entry " + entry.name));
  }
  if (unzOpenCurrentFile(state_->unz) != UNZ_OK) return std::unexpected(zipError("cannot open entry " + entry.name));

  std::string out;
  // Example: a header claiming 10 GiB, read with the default limit, reserves only 64 MiB; the
  // string still grows past that as real data arrives.
  out.reserve(static_cast<size_t>(std::min({entry.uncompressedSize, limit, kMaxReserve})));
  std::string chunk(kReadChunk, '\0');
  int failure = UNZ_OK;
  bool truncated = false;
  for (;;) {
    // Checked before each read. With limit 100 000, the first chunk leaves 65 536 bytes and the
    // second 131 072, so the loop stops; the extra bytes are cut at the end.
    if (out.size() >= limit) {
      truncated = true;
      break;
    }
    int count = unzReadCurrentFile(state_->unz, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (count < 0) {
      failure = count;
      break;
    }
    if (count == 0) break;
    out.append(chunk.data(), static_cast<size_t>(count));
  }
  // Closing checks the CRC-32 once the whole content was read.
  int closed = unzCloseCurrentFile(state_->unz);
  // A CRC mismatch from either the read or the close is a checksum error; the close's verdict
  // counts only when the read itself succeeded.
  if (failure == UNZ_CRCERROR || (failure == UNZ_OK && closed == UNZ_CRCERROR)) {
    return std::unexpected(zipError("checksum error in " + entry.name));
  }
  if (failure != UNZ_OK) {
    // For a file-backed reader, a recorded read errno gives the system's reason; otherwise the
    // damage message stands.
    return std::unexpected(minizip::readFailure(state_->file, state_->path, zipError("damaged data in " + entry.name)));
  }
  // A stopped read never reaches the end of the entry, so neither the CRC-32 nor the size can be
  // checked here.
  if (truncated) {
    out.resize(static_cast<size_t>(limit));
    return out;
  }
  // minizip stops at the recorded size and does not compare when the data ends early.
  if (out.size() != entry.uncompressedSize) return std::unexpected(zipError("damaged data in " + entry.name));
  // Catches any other close failure, after the size and CRC already matched.
  if (closed != UNZ_OK) return std::unexpected(zipError("damaged data in " + entry.name));
  return out;
}

// ---------------------------------------------------------------- writer

struct ZipWriter::State {
  // Grows as minizip writes; finish moves the bytes out.
  minizip::MemoryFile<std::string> memory;
  // Null once finished; the destructor closes only an unfinished archive and discards its result.
  zipFile zip = nullptr;

  ~State() {
    if (zip) zipClose(zip, nullptr);
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

core::Result<ZipWriter> ZipWriter::create() {
  auto state = std::make_unique<State>();
  zlib_filefunc64_def functions = memoryFunctions(&state->memory);
  // The file name is ignored; APPEND_STATUS_CREATE starts an empty archive at position 0.
  state->zip = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
  if (!state->zip) return std::unexpected(zipError("cannot start a package"));
  return ZipWriter(std::move(state));
}

core::Status ZipWriter::addEntry(const ZipEntry& header, std::string_view content, bool keepHeader) {
  if (!state_->zip) return std::unexpected(zipError("package already finished"));
  // A name ending in "/" with no content becomes a bare directory entry, and header data and
  // compression are dropped for it.
  const bool directory = content.empty() && header.isDirectory();
  if (header.isDirectory() && !content.empty()) {
    return std::unexpected(zipError("directory entry " + header.name + " cannot hold content"));
  }
  zip_fileinfo info{};
  std::string extra;
  const char* comment = nullptr;
  uLong versionMadeBy = kVersionMadeByFat20;
  uLong flags = 0;
  // Only a caller-supplied header that is not a directory keeps its time, attributes, comment,
  // extra field and versionMadeBy; other entries get minizip's defaults.
  if (keepHeader && !directory) {
    info.dosDate = header.dosTime;
    // minizip takes a zero dosDate as "use tmz_date"; this month makes that conversion
    // come out as zero too, so an entry without a time keeps none.
    if (header.dosTime == 0) info.tmz_date.tm_mon = UINT_MAX;
    info.external_fa = header.externalAttributes;
    // The same filtered bytes go to both the local and the central extra field below.
    extra = withoutZip64(header.extra);
    if (!header.comment.empty()) comment = header.comment.c_str();
    versionMadeBy = header.versionMadeBy;
    // Only the UTF-8 name bit passes on; the encryption bit and all other bits of the source are
    // dropped.
    flags = header.flags & kUtf8NameFlag;
  } else {
    // New entries and directories get a zero time through the same month trick.
    info.tmz_date.tm_mon = UINT_MAX;
  }
  // A stored source stays stored, and a directory is always stored at level 0.
  const bool deflate = !directory && header.method == kZipDeflate;
  // Content of 4 GiB minus one byte or more needs ZIP64 size fields; smaller entries are written
  // without them.
  const int zip64 = content.size() >= 0xffffffffull ? 1 : 0;
  // -MAX_WBITS asks zlib for raw Deflate without the zlib wrapper, as ZIP data requires; no
  // password is given, so nothing is encrypted.
  int status = zipOpenNewFileInZip4_64(state_->zip, header.name.c_str(), &info, extra.empty() ? nullptr : extra.data(),
                                       static_cast<uInt>(extra.size()), extra.empty() ? nullptr : extra.data(),
                                       static_cast<uInt>(extra.size()), comment, deflate ? Z_DEFLATED : 0,
                                       deflate ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                       Z_DEFAULT_STRATEGY, nullptr, 0, versionMadeBy, flags, zip64);
  if (status != ZIP_OK) return std::unexpected(zipError("cannot add entry " + header.name));
  size_t written = 0;
  while (written < content.size()) {
    // zipWriteInFileInZip takes an unsigned length, so content goes in pieces of at most 1 GiB;
    // content of 3.5 GiB takes four calls.
    size_t count = std::min<size_t>(content.size() - written, 1u << 30);
    if (zipWriteInFileInZip(state_->zip, content.data() + written, static_cast<unsigned>(count)) != ZIP_OK) {
      // Closes the half-written entry before reporting, so the handle is not left inside it.
      zipCloseFileInZip(state_->zip);
      return std::unexpected(zipError("cannot write entry " + header.name));
    }
    written += count;
  }
  if (zipCloseFileInZip(state_->zip) != ZIP_OK) return std::unexpected(zipError("cannot write entry " + header.name));
  return {};
}

core::Status ZipWriter::add(const ZipEntry& source, std::string_view content) {
  return addEntry(source, content, true);
}

core::Status ZipWriter::addNew(std::string_view name, std::string_view content) {
  ZipEntry header;
  header.name = std::string(name);
  header.method = kZipDeflate;
  return addEntry(header, content, false);
}

core::Result<std::string> ZipWriter::finish() {
  if (!state_->zip) return std::unexpected(zipError("package already finished"));
  int status = zipClose(state_->zip, nullptr);
  // Cleared before the status check, so a failed finish still counts as finished and the
  // destructor does not close the archive a second time.
  state_->zip = nullptr;
  if (status != ZIP_OK) return std::unexpected(zipError("cannot finish the package"));
  return std::move(state_->memory.data);
}

// ---------------------------------------------------------------- shared routines

core::Result<std::string> readZipEntry(ZipReader& reader, const ZipEntry& entry) {
  // Gives the cap in MiB in the message: a kMaxPartSize of 256 MiB prints as 256.
  auto tooLarge = [&] {
    return std::unexpected(zipError("part " + entry.name + " is too large (more than " +
                                    std::to_string(kMaxPartSize >> 20) + " MiB inflated)"));
  };
  // A declared size above the cap fails before anything is inflated.
  if (entry.uncompressedSize > kMaxPartSize) return tooLarge();
  // Read one byte past the limit: a declared size can lie, the inflated count cannot.
  auto bytes = reader.readPrefix(entry, kMaxPartSize + 1);
  // With the cap at 268 435 456 bytes, a 268 435 457-byte result shows that the header understated
  // the size.
  if (bytes && bytes->size() > kMaxPartSize) return tooLarge();
  return bytes;
}

core::Status writeZipEntry(ZipWriter& writer, const ZipEntry& source, std::string_view content) {
  return writer.add(source, content);
}

core::Result<std::string> replaceZipEntry(const std::filesystem::path& path, std::string_view name,
                                          std::string_view content) {
  auto reader = ZipReader::open(path);
  if (!reader) return std::unexpected(reader.error());
  auto writer = ZipWriter::create();
  if (!writer) return std::unexpected(writer.error());
  // Entries are rewritten in directory order. Each is read even when it is the one being replaced,
  // so a damaged or oversize entry anywhere fails the whole call.
  for (const auto& entry : reader->entries()) {
    auto bytes = readZipEntry(*reader, entry);
    if (!bytes) return std::unexpected(bytes.error());
    // Every entry with the name gets the new content under its old header; all others get their
    // own bytes back.
    auto added = entry.name == name ? writeZipEntry(*writer, entry, content) : writeZipEntry(*writer, entry, *bytes);
    if (!added) return std::unexpected(added.error());
  }
  return writer->finish();
}

}  // namespace corvalith::formats
