#include "internal/formats/zip_stream.h"

#include <gtest/gtest.h>

#include "internal/formats/zip.h"

namespace corvalith::formats {
namespace {

ZipEntry header(std::string name, uint16_t method) {
  ZipEntry entry;
  entry.name = std::move(name);
  entry.method = method;
  return entry;
}

// Content past one piece, with bytes that differ from piece to piece so a lost or repeated
// piece shows.
std::string varied(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 65536) % 26);
  return out;
}

std::string package(const std::vector<std::pair<ZipEntry, std::string>>& items) {
  auto writer = ZipWriter::create();
  EXPECT_TRUE(writer);
  for (const auto& [entry, content] : items) EXPECT_TRUE(writer->add(entry, content));
  return writer->finish().value();
}

core::Result<std::string> streamed(ZipStreamReader& reader, const ZipEntry& entry, size_t& calls) {
  std::string out;
  calls = 0;
  auto status = reader.read(entry, [&](std::string_view piece) -> core::Status {
    EXPECT_LE(piece.size(), ZipStreamReader::kPieceSize);
    EXPECT_FALSE(piece.empty());
    ++calls;
    out.append(piece);
    return {};
  });
  if (!status) return std::unexpected(status.error());
  return out;
}

// Listing and content agree with the whole-entry reader, entry by entry, a name listed
// twice included.
TEST(ZipStreamReader, AgreesWithTheWholeEntryReader) {
  const std::string large = varied(3 * ZipStreamReader::kPieceSize + 17);
  std::string bytes = package({{header("word/document.xml", kZipDeflate), "<w>body</w>"},
                               {header("empty.xml", kZipDeflate), ""},
                               {header("large.xml", kZipDeflate), large},
                               {header("stored.bin", kZipStored), large},
                               {header("word/document.xml", kZipStored), "<w>again</w>"}});
  auto whole = ZipReader::fromBytes(bytes);
  auto reader = ZipStreamReader::open(bytes);
  ASSERT_TRUE(whole);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->entries().size(), whole->entries().size());
  for (size_t i = 0; i < whole->entries().size(); ++i) {
    const auto& entry = reader->entries()[i];
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.name, whole->entries()[i].name);
    size_t calls = 0;
    auto content = streamed(*reader, entry, calls);
    ASSERT_TRUE(content) << content.error().message;
    EXPECT_EQ(*content, whole->read(whole->entries()[i]).value());
    EXPECT_EQ(calls, (content->size() + ZipStreamReader::kPieceSize - 1) / ZipStreamReader::kPieceSize);
  }
  EXPECT_EQ(reader->peakHeld(), ZipStreamReader::kPieceSize);
}

TEST(ZipStreamReader, Failures) {
  EXPECT_EQ(ZipStreamReader::open("not a zip").error().message, "zip: not a valid zip file");
  auto empty = ZipStreamReader::open(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries().empty());

  // A stored entry with one byte changed: the pieces come, the checksum fails at the end.
  const std::string content = varied(2 * ZipStreamReader::kPieceSize);
  std::string bytes = package({{header("stored.bin", kZipStored), content}});
  bytes[bytes.find(content) + content.size() - 5] ^= 1;
  auto reader = ZipStreamReader::open(bytes);
  ASSERT_TRUE(reader);
  size_t calls = 0;
  auto damaged = streamed(*reader, reader->entries()[0], calls);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message, "zip: checksum error in stored.bin");

  // A sink's error stops the reading at once and comes back as it is.
  std::string good = package({{header("large.xml", kZipDeflate), content}});
  auto again = ZipStreamReader::open(good);
  ASSERT_TRUE(again);
  calls = 0;
  auto stopped = again->read(again->entries()[0], [&calls](std::string_view) -> core::Status {
    ++calls;
    return core::fail("enough");
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "enough");
  EXPECT_EQ(calls, 1u);

  ZipEntry unsupported = again->entries()[0];
  unsupported.method = 12;
  EXPECT_EQ(again->read(unsupported, [](std::string_view) { return core::Status{}; }).error().message,
            "zip: unsupported compression method 12 in large.xml");
}

}  // namespace
}  // namespace corvalith::formats
