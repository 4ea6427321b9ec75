#include "internal/formats/zip_minizip.h"

namespace corvalith::formats::minizip {

core::Error zipError(std::string text) { return core::Error{"zip: " + std::move(text)}; }

bool emptyArchive(std::string_view bytes) {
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
  if (global.number_entry == 0) return {};
  int status = unzGoToFirstFile(unz);
  while (status == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    ZipEntry entry;
    entry.name.resize(info.size_filename);
    entry.extra.resize(info.size_file_extra);
    entry.comment.resize(info.size_file_comment);
    // minizip writes a terminating zero after the name when there is room; give it none.
    if (unzGetCurrentFileInfo64(unz, &info, entry.name.data(), info.size_filename, entry.extra.data(),
                                info.size_file_extra, entry.comment.data(), info.size_file_comment) != UNZ_OK) {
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
    if (unzGetFilePos64(unz, &position) != UNZ_OK) break;
    entry.directoryOffset = position.pos_in_zip_directory;
    entry.directoryIndex = position.num_of_file;
    entries.push_back(std::move(entry));
    status = unzGoToNextFile(unz);
  }
  if (status != UNZ_END_OF_LIST_OF_FILE) return std::unexpected(zipError("not a valid zip file"));
  return {};
}

}  // namespace corvalith::formats::minizip
