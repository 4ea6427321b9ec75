/*
 * Connects minizip to the package code. It builds errors with the "zip: " prefix, supplies
 * stdio-backed I/O callbacks that keep the first failing read's errno, tests for an empty archive,
 * and lists the central directory as ZipEntry values. openFileArchive runs these in the order they
 * need: it builds the callbacks over the FileSource, opens the archive, then lists the entries.
 * Any failure passes through readFailure, so a recorded system error outranks the generic damage
 * message.
 */
#include "internal/formats/zip_minizip.h"

#include <cerrno>
#include <cstdio>

#include "internal/core/file_io.h"

namespace corvalith::formats::minizip {

core::Error zipError(std::string text) { return core::Error{"zip: " + std::move(text)}; }

zlib_filefunc64_def fileFunctions(FileSource* source) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = [](voidpf opaque, const void* name, int) -> voidpf {
    auto stream = core::openReadingStream(static_cast<const char*>(name));
    if (!stream) {
      // errno can be zero after a failed open; EIO keeps readError nonzero so that readFailure
      // still reports a system error.
      static_cast<FileSource*>(opaque)->readError = errno ? errno : EIO;
      return nullptr;
    }
    return *stream;
  };
  functions.zread_file = [](voidpf opaque, voidpf stream, void* buffer, uLong size) -> uLong {
    auto* file = static_cast<FILE*>(stream);
    size_t count = std::fread(buffer, 1, size, file);
    auto* owner = static_cast<FileSource*>(opaque);
    // Only a short read with the stream's error flag set counts. End of file alone records
    // nothing, and a later failure never replaces the first errno.
    if (count < size && std::ferror(file) && owner->readError == 0) owner->readError = errno ? errno : EIO;
    return static_cast<uLong>(count);
  };
  // The archive is only read, so every write reports zero bytes.
  functions.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
  functions.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T {
    off_t at = ::ftello(static_cast<FILE*>(stream));
    return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
  };
  functions.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) -> long {
    // Any origin other than SET or CUR is taken as END.
    int whence = origin == ZLIB_FILEFUNC_SEEK_SET ? SEEK_SET : origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR : SEEK_END;
    return ::fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
  };
  functions.zclose_file = [](voidpf, voidpf stream) -> int { return std::fclose(static_cast<FILE*>(stream)); };
  functions.zerror_file = [](voidpf, voidpf stream) -> int { return std::ferror(static_cast<FILE*>(stream)); };
  functions.opaque = source;
  return functions;
}

core::Error readFailure(const FileSource& source, const std::filesystem::path& path, core::Error otherwise) {
  if (source.readError == 0) return otherwise;
  return core::systemError("read", path, std::error_code(source.readError, std::generic_category()));
}

bool emptyArchive(std::string_view bytes) {
  // Checks the end-of-central-directory signature, then zero disk numbers, counts, directory size
  // and offset. The comment length must also account for exactly the remaining bytes: with a
  // 10-byte comment, only a 32-byte input qualifies.
  if (bytes.size() < 22 || !bytes.starts_with("PK\x05\x06")) return false;
  for (size_t i = 4; i < 20; ++i) {
    if (bytes[i] != 0) return false;
  }
  size_t commentLength = static_cast<uint8_t>(bytes[20]) | static_cast<uint8_t>(bytes[21]) << 8;
  return bytes.size() == 22 + commentLength;
}

core::Status listEntries(unzFile unz, std::vector<ZipEntry>& entries) {
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(unz, &global) != UNZ_OK) return std::unexpected(zipError("not a valid zip file"));
  // No entries means nothing to list, and the vector is left as passed.
  if (global.number_entry == 0) return {};
  int status = unzGoToFirstFile(unz);
  while (status == UNZ_OK) {
    unz_file_info64 info{};
    // This first call asks only for the lengths, so the buffers below can be sized exactly.
    if (unzGetCurrentFileInfo64(unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    ZipEntry entry;
    entry.name.resize(info.size_filename);
    entry.extra.resize(info.size_file_extra);
    entry.comment.resize(info.size_file_comment);
    // minizip writes a terminating zero after the name when there is room; give it none.
    if (unzGetCurrentFileInfo64(unz, &info, entry.name.data(), info.size_filename, entry.extra.data(),
                                info.size_file_extra, entry.comment.data(), info.size_file_comment) != UNZ_OK) {
      // Breaking leaves status at UNZ_OK, which the check after the loop reports as a damaged
      // archive.
      break;
    }
    entry.method = static_cast<uint16_t>(info.compression_method);
    entry.flags = static_cast<uint16_t>(info.flag);
    entry.versionMadeBy = static_cast<uint16_t>(info.version);
    entry.dosTime = static_cast<uint32_t>(info.dosDate);
    entry.crc32 = static_cast<uint32_t>(info.crc);
    entry.compressedSize = info.compressed_size;
    entry.uncompressedSize = info.uncompressed_size;
    entry.externalAttributes = static_cast<uint32_t>(info.external_fa);
    unz64_file_pos position{};
    // The directory position lets a reader return to this entry without scanning by name.
    if (unzGetFilePos64(unz, &position) != UNZ_OK) break;
    entry.directoryOffset = position.pos_in_zip_directory;
    entry.directoryIndex = position.num_of_file;
    entries.push_back(std::move(entry));
    status = unzGoToNextFile(unz);
  }
  // Only reaching the end of the list counts as success; entries already appended stay in the
  // vector even on failure.
  if (status != UNZ_END_OF_LIST_OF_FILE) return std::unexpected(zipError("not a valid zip file"));
  return {};
}

core::Status openFileArchive(FileSource& file, const std::filesystem::path& path, unzFile& unz,
                             std::vector<ZipEntry>& entries) {
  zlib_filefunc64_def functions = fileFunctions(&file);
  unz = unzOpen2_64(path.c_str(), &functions);
  if (!unz) return std::unexpected(readFailure(file, path, zipError("not a valid zip file")));
  if (auto listed = listEntries(unz, entries); !listed) return std::unexpected(readFailure(file, path, listed.error()));
  return {};
}

}  // namespace corvalith::formats::minizip
