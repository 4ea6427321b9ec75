// What the package reader, writer and streaming reader share of minizip: a file in memory
// for its I/O callbacks, the empty-archive rule and the central-directory listing.
// Thread-safety: one file object per archive handle.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <minizip/ioapi.h>
#include <minizip/unzip.h>

#include "internal/core/error.h"
#include "internal/formats/zip.h"

namespace corvalith::formats::minizip {

core::Error zipError(std::string text);

// minizip refuses an archive without entries (only the end record, perhaps with a comment),
// which other writers produce and read without complaint.
bool emptyArchive(std::string_view bytes);
inline constexpr size_t kLargestEmptyArchive = 22 + 65535;

// Every entry of the open archive, in directory order; "not a valid zip file" on damage.
core::Status listEntries(unzFile unz, std::vector<ZipEntry>& entries);

// A package read from its file through core::FileSystem, so that a fault injected there
// reaches minizip as a failed read. `readError` keeps the first read's errno, because
// minizip itself can only say the archive is damaged.
struct FileSource {
  int readError = 0;
};

// minizip's I/O over the file named at open, with `source` as its opaque.
zlib_filefunc64_def fileFunctions(FileSource* source);

// The error for a package whose reading failed: the system's reason when a read failed,
// else `otherwise`.
core::Error readFailure(const FileSource& source, const std::filesystem::path& path, core::Error otherwise);
// Opens the package at `path` through `file` and lists its entries. On failure `unz` may
// still be set (its owner closes it); a read fault is named over the damage it caused.
core::Status openFileArchive(FileSource& file, const std::filesystem::path& path, unzFile& unz,
                             std::vector<ZipEntry>& entries);

// A seekable file in memory: over std::string it is also written (the writer's output),
// over std::string_view it is read only (a package held by the caller).
template <class Text>
struct MemoryFile {
  Text data;
  uint64_t position = 0;
};

template <class Text>
zlib_filefunc64_def memoryFunctions(MemoryFile<Text>* memory) {
  using File = MemoryFile<Text>;
  zlib_filefunc64_def functions{};
  functions.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
  functions.zread_file = [](voidpf, voidpf stream, void* buffer, uLong size) -> uLong {
    auto* file = static_cast<File*>(stream);
    if (file->position >= file->data.size()) return 0;
    uint64_t count = std::min<uint64_t>(size, file->data.size() - file->position);
    std::memcpy(buffer, file->data.data() + file->position, count);
    file->position += count;
    return static_cast<uLong>(count);
  };
  functions.zwrite_file = [](voidpf, voidpf stream, const void* buffer, uLong size) -> uLong {
    if constexpr (std::is_same_v<Text, std::string>) {
      auto* file = static_cast<File*>(stream);
      uint64_t end = file->position + size;
      if (end > file->data.size()) file->data.resize(end);
      std::memcpy(file->data.data() + file->position, buffer, size);
      file->position = end;
      return size;
    } else {
      (void)stream, (void)buffer, (void)size;
      return 0;
    }
  };
  functions.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T { return static_cast<File*>(stream)->position; };
  functions.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) -> long {
    auto* file = static_cast<File*>(stream);
    uint64_t base = 0;
    switch (origin) {
      case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
      case ZLIB_FILEFUNC_SEEK_CUR: base = file->position; break;
      case ZLIB_FILEFUNC_SEEK_END: base = file->data.size(); break;
      default: return -1;
    }
    uint64_t target = base + offset;
    // Readers never seek past the end; the writer only seeks back to patch local headers.
    if (target > file->data.size()) return -1;
    file->position = target;
    return 0;
  };
  functions.zclose_file = [](voidpf, voidpf) -> int { return 0; };
  functions.zerror_file = [](voidpf, voidpf) -> int { return 0; };
  functions.opaque = memory;
  return functions;
}

}  // namespace corvalith::formats::minizip
