#include "internal/formats/zip.h"

#include <functional>

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/support/package_check.h"
#include "tests/support/temp_dir.h"

namespace corvalith::formats {
namespace {

using testing::TempDir;

ZipEntry header(std::string name, uint16_t method) {
  ZipEntry entry;
  entry.name = std::move(name);
  entry.method = method;
  return entry;
}

uint32_t crcOf(std::string_view data) {
  return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

struct Item {
  std::string name;
  std::string content;
};

std::vector<Item> readAll(ZipReader& reader) {
  std::vector<Item> out;
  for (const auto& entry : reader.entries()) {
    auto content = readZipEntry(reader, entry);
    EXPECT_TRUE(content) << entry.name << ": " << (content ? "" : content.error().message);
    out.push_back({entry.name, content ? *content : ""});
  }
  return out;
}

bool operator==(const Item& a, const Item& b) { return a.name == b.name && a.content == b.content; }

// A package with every kind of entry the tools meet: a directory, Deflate and stored
// entries, an empty file and two names that differ only in letter case.
std::string samplePackage() {
  auto writer = ZipWriter::create();
  EXPECT_TRUE(writer);
  ZipEntry deflated = header("word/document.xml", kZipDeflate);
  deflated.dosTime = 0x58a16c21;
  deflated.comment = "body";
  deflated.extra = std::string("\x55\x54\x05\x00\x01\x10\x20\x30\x40", 9);  // extended timestamp
  deflated.externalAttributes = 0x81a40000;
  deflated.versionMadeBy = 0x0314;
  EXPECT_TRUE(writer->addNew("word/", ""));
  EXPECT_TRUE(writer->add(deflated, "<document>Hello &amp; welcome</document>"));
  ZipEntry stored = header("media/image.bin", kZipStored);
  stored.dosTime = 0x58a16c21;
  EXPECT_TRUE(writer->add(stored, std::string("\x89PNG\r\n\x1a\n\0\0data", 14)));
  EXPECT_TRUE(writer->add(header("empty.txt", kZipDeflate), ""));
  EXPECT_TRUE(writer->add(header("A.xml", kZipDeflate), "upper"));
  EXPECT_TRUE(writer->add(header("a.xml", kZipDeflate), "lower"));
  auto bytes = writer->finish();
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

TEST(Zip, RebuiltPackageKeepsEntriesHeadersAndOrder) {
  TempDir dir;
  auto source = dir.write("in.docx", samplePackage());
  auto rebuilt = replaceZipEntry(source, "no/such/part.xml", "ignored");
  ASSERT_TRUE(rebuilt) << rebuilt.error().message;
  auto target = dir.write("out.docx", *rebuilt);

  auto before = ZipReader::open(source);
  auto after = ZipReader::open(target);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(readAll(*before), readAll(*after));

  const ZipEntry* body = after->find("word/document.xml");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->method, kZipDeflate);
  EXPECT_EQ(body->dosTime, 0x58a16c21u);
  EXPECT_EQ(body->comment, "body");
  EXPECT_EQ(body->extra, std::string("\x55\x54\x05\x00\x01\x10\x20\x30\x40", 9));
  EXPECT_EQ(body->externalAttributes, 0x81a40000u);
  EXPECT_EQ(body->versionMadeBy, 0x0314);

  const ZipEntry* folder = after->find("word/");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->dosTime, 0u);
  EXPECT_EQ(folder->uncompressedSize, 0u);
  EXPECT_EQ(after->find("empty.txt")->method, kZipDeflate);
  EXPECT_EQ(after->find("media/image.bin")->method, kZipStored);
  EXPECT_EQ(after->find("a.xml")->name, "a.xml");  // case-sensitive names stay apart

  auto check = testing::checkPackage(target, {"word/document.xml"});
  EXPECT_TRUE(check.ok) << check.output;
  std::vector<std::string> names;
  for (const auto& entry : before->entries()) names.push_back(entry.name);
  EXPECT_EQ(check.names, names);
}

TEST(Zip, ReplacedEntriesGetFreshChecksumsAndSizes) {
  TempDir dir;
  auto source = dir.write("in.docx", samplePackage());
  const std::string longer = "a longer replacement than the stored content ever was";
  struct Case {
    std::string name;
    uint16_t method;
  };
  for (const auto& c :
       {Case{"media/image.bin", kZipStored}, Case{"word/document.xml", kZipDeflate}, Case{"a.xml", kZipDeflate}}) {
    SCOPED_TRACE(c.name);
    auto rebuilt = replaceZipEntry(source, c.name, longer);
    ASSERT_TRUE(rebuilt) << rebuilt.error().message;
    auto target = dir.write("out.zip", *rebuilt);
    auto reader = ZipReader::open(target);
    ASSERT_TRUE(reader);
    const ZipEntry* entry = reader->find(c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->method, c.method);
    EXPECT_EQ(entry->crc32, crcOf(longer));
    EXPECT_EQ(entry->uncompressedSize, longer.size());
    if (c.method == kZipStored) {
      EXPECT_EQ(entry->compressedSize, longer.size());
    }
    EXPECT_EQ(reader->read(*entry).value_or(""), longer);
    // Only that name changed: its upper-case twin keeps its content.
    if (c.name == "a.xml") {
      EXPECT_EQ(reader->read(*reader->find("A.xml")).value_or(""), "upper");
    }
    auto check = testing::checkPackage(target);
    EXPECT_TRUE(check.ok) << check.output;
  }
}

TEST(Zip, ArchiveCommentIsNotCarriedOver) {
  TempDir dir;
  std::string bytes = samplePackage();
  // Give the end-of-directory record a comment.
  const std::string comment = "made elsewhere";
  ASSERT_EQ(bytes.substr(bytes.size() - 22, 4), "PK\x05\x06");
  bytes[bytes.size() - 2] = static_cast<char>(comment.size());
  bytes += comment;
  auto source = dir.write("in.zip", bytes);
  auto rebuilt = replaceZipEntry(source, "x", "");
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->substr(rebuilt->size() - 22, 4), "PK\x05\x06");
  EXPECT_EQ(rebuilt->substr(rebuilt->size() - 2), std::string("\0\0", 2));
}

// Offsets of the first local header and central directory record of `name`.
size_t centralRecord(const std::string& bytes, const std::string& name) {
  size_t pos = 0;
  while ((pos = bytes.find("PK\x01\x02", pos)) != std::string::npos) {
    if (bytes.compare(pos + 46, name.size(), name) == 0) return pos;
    pos += 4;
  }
  return std::string::npos;
}

TEST(Zip, DamagedOrUnsupportedEntriesFailToRead) {
  TempDir dir;
  const std::string good = samplePackage();
  struct Case {
    const char* label;
    std::function<void(std::string&)> damage;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"stored content changed", [](std::string& b) { b[b.find("data")] = 'D'; },
       "zip: checksum error in media/image.bin"},
      {"unknown method",
       [](std::string& b) {
         size_t central = centralRecord(b, "media/image.bin");
         b[central + 10] = 99;
         uint32_t local = static_cast<uint8_t>(b[central + 42]) | static_cast<uint8_t>(b[central + 43]) << 8 |
                          static_cast<uint8_t>(b[central + 44]) << 16;
         b[local + 8] = 99;
       },
       "zip: unsupported compression method 99 in media/image.bin"},
      {"encrypted", [](std::string& b) { b[centralRecord(b, "media/image.bin") + 8] |= 1; },
       "zip: encrypted entry media/image.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = good;
    c.damage(bytes);
    auto path = dir.write("damaged.zip", bytes);
    auto reader = ZipReader::open(path);
    ASSERT_TRUE(reader) << reader.error().message;
    auto content = reader->read(*reader->find("media/image.bin"));
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().message, c.error);
    auto rebuilt = replaceZipEntry(path, "word/document.xml", "x");
    ASSERT_FALSE(rebuilt);
    EXPECT_EQ(rebuilt.error().message, c.error);
  }
}

TEST(Zip, DamagedDeflateDataFails) {
  auto writer = ZipWriter::create();
  ASSERT_TRUE(writer);
  std::string text(4000, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
  ASSERT_TRUE(writer->add(header("part.xml", kZipDeflate), text));
  auto bytes = writer->finish();
  ASSERT_TRUE(bytes);
  // Flip bytes in the middle of the compressed stream.
  std::string damaged = *bytes;
  size_t start = 30 + 8;
  for (size_t i = start + 20; i < start + 40; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
  auto reader = ZipReader::fromBytes(damaged);
  ASSERT_TRUE(reader);
  auto content = reader->read(reader->entries().front());
  ASSERT_FALSE(content);
  EXPECT_TRUE(content.error().message.starts_with("zip: ")) << content.error().message;
}

TEST(Zip, OpeningSomethingElseFails) {
  TempDir dir;
  auto missing = ZipReader::open(dir / "missing.docx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + (dir / "missing.docx").string() + ": no such file or directory");
  auto text = ZipReader::open(dir.write("notes.docx", "just some text, not a package"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "zip: not a valid zip file");
  auto replaced = replaceZipEntry(dir / "notes.docx", "x", "y");
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message, "zip: not a valid zip file");
}

TEST(Zip, PrefixReadStopsAtTheLimit) {
  auto reader = ZipReader::fromBytes(samplePackage());
  ASSERT_TRUE(reader);
  const ZipEntry& body = *reader->find("word/document.xml");
  EXPECT_EQ(reader->readPrefix(body, 10).value_or(""), "<document>");
  EXPECT_EQ(reader->readPrefix(body, 1000).value_or(""), reader->read(body).value_or("-"));
  // The reader stays usable after a cut-short read.
  EXPECT_EQ(reader->read(*reader->find("A.xml")).value_or(""), "upper");
}

TEST(Zip, EmptyPackageAndContentInDirectoryEntry) {
  auto writer = ZipWriter::create();
  ASSERT_TRUE(writer);
  auto refused = writer->addNew("folder/", "content");
  ASSERT_FALSE(refused);
  auto bytes = writer->finish();
  ASSERT_TRUE(bytes);
  auto reader = ZipReader::fromBytes(*bytes);
  ASSERT_TRUE(reader) << reader.error().message;
  EXPECT_TRUE(reader->entries().empty());
}

}  // namespace
}  // namespace corvalith::formats
