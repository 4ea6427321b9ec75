/*
 * Tests the CVENC1 container through its public calls: encryptFile and decryptFile on single
 * files, and encrypt and decrypt as whole tools with a ToolContext. Byte-level checks read written
 * containers with le32 and compare them with sealedOneByOne, a sequential OpenSSL AES-256-GCM
 * writer that is the reference for the parallel sealing. The CryptoContainer fixture encrypts one
 * 1,048,577-byte pattern once per suite, and its damage cases copy those bytes instead of paying
 * for a new key each time. A Python peer checks that another implementation reads and writes the
 * format, and platform or file-system fakes inject Recycle Bin refusals and a source that shrinks.
 */
#include "internal/batch/tools/crypto.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <openssl/evp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/batch/test_controller.h"
#include "internal/core/file_system.h"
#include "tests/support/temp_dir.h"

namespace corvalith::batch {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::readFile;
using testing::TempDir;

constexpr const char* kPassphrase = "correct horse battery";
// The header is 6 magic bytes, a 16-byte salt and a 4-byte cost, so the first length field is at
// 26.
constexpr size_t kRecord0 = kHeaderSize;                            // first record's length field
// A record is 4 length bytes, 12 nonce bytes and L sealed bytes, so after a full first chunk the
// second length field is at 26 + 16 + 1,048,576 + 16 = 1,048,634.
constexpr size_t kRecord1 = kRecord0 + 16 + kChunkSize + kTagSize;  // second record's length field

// Deterministic pseudo-random bytes from a linear congruential step, so each call of one size
// gives the same plaintext in every run. The unsigned arithmetic wraps modulo 2^32, and the cast
// keeps bits 16 to 23 of the state as each byte.
std::string pattern(size_t size) {
  std::string out(size, '\0');
  uint32_t state = 12345;
  for (auto& c : out) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 16);
  }
  return out;
}

uint32_t le32(const std::string& bytes, size_t at) {
  // Each char is cast to uint8_t first so that bytes of 0x80 and above are not sign-extended
  // before the shift. There is no bounds check, so callers keep at + 4 within the string.
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
         uint32_t(uint8_t(bytes[at + 3])) << 24;
}

void putLe32(std::string& bytes, size_t at, uint32_t value) {
  // Overwrites four bytes that must already exist, low byte first; for example, 32768 becomes 00
  // 80 00 00.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::vector<std::string> folderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorted so that checks for leftover temporary files do not depend on the directory iteration
  // order.
  std::sort(names.begin(), names.end());
  return names;
}

CryptoParams request(std::vector<std::string> paths, std::string passphrase) {
  CryptoParams params;
  params.paths = std::move(paths);
  params.passphrase = std::move(passphrase);
  return params;
}

// A context whose Recycle Bin refuses: the cases that use it never delete an original.
ToolContext noRecycle() {
  class NoTrash : public platform::ForwardingPlatform {
   public:
    NoTrash() : ForwardingPlatform(platform::systemPlatform()) {}
    core::Status moveToTrash(const std::vector<fs::path>& paths) override {
      // Fails with the first path, so an unexpected deletion shows up as an error instead of
      // removing a test file.
      return core::fail("unexpected recycle of " + paths.front().string());
    }
  };
  // A function-local static, so the platform object outlives each context this function returns.
  static NoTrash trash;
  return {scratchContext().dataDir, trash};
}

// One container of a two-chunk plaintext (1,048,577 bytes), shared by the tests that
// damage it: every key costs about a tenth of a second.
class CryptoContainer : public ::testing::Test {
 protected:
  // Runs once before the fixture's tests. One byte past a chunk gives two records, the second
  // sealing one byte with L = 17.
  static void SetUpTestSuite() {
    suiteDir_ = new TempDir();
    plaintext_ = new std::string(pattern(kChunkSize + 1));
    fs::path source = suiteDir_->write("plain.bin", *plaintext_);
    ASSERT_TRUE(encryptFile(source, *suiteDir_ / "plain.bin.cvenc", kPassphrase));
    container_ = new std::string(readFile(*suiteDir_ / "plain.bin.cvenc"));
  }
  static void TearDownTestSuite() {
    delete container_;
    delete plaintext_;
    delete suiteDir_;
  }

  static TempDir* suiteDir_;
  static std::string* plaintext_;
  static std::string* container_;
  // A fresh folder for each test. suiteDir_ is shared across the suite, so tests only read it.
  TempDir dir_;
};

TempDir* CryptoContainer::suiteDir_ = nullptr;
std::string* CryptoContainer::plaintext_ = nullptr;
std::string* CryptoContainer::container_ = nullptr;

// Zero bytes give a header with no records. Exactly one chunk gives one record with L = 1,048,576
// + 16 = 1,048,592, and one more byte adds a record with L = 1 + 16 = 17.
TEST(CryptoFormat, ChunkBoundariesGiveTheDocumentedRecords) {
  struct Case {
    size_t size;
    std::vector<uint32_t> lengths;
  };
  const Case cases[] = {
      {0, {}},
      {kChunkSize, {1048592}},
      {kChunkSize + 1, {1048592, 17}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string plain = pattern(c.size);
    fs::path source = dir.write("in-" + std::to_string(c.size), plain);
    fs::path sealed = dir / ("sealed-" + std::to_string(c.size));
    ASSERT_TRUE(encryptFile(source, sealed, kPassphrase));
    std::string bytes = readFile(sealed);

    ASSERT_GE(bytes.size(), kHeaderSize);
    EXPECT_EQ(bytes.substr(0, 6), "CVENC1");
    EXPECT_EQ(le32(bytes, 22), 32768u);
    std::vector<uint32_t> lengths;
    // Walks the records by their own length fields and advances 16 bytes for the length and nonce
    // plus L. Setting only byte 3 of the expected nonce is enough because the index stays below
    // 256 here.
    for (size_t at = kHeaderSize, index = 0; at < bytes.size(); ++index) {
      uint32_t length = le32(bytes, at);
      lengths.push_back(length);
      std::string nonce = bytes.substr(at + 4, 12);
      std::string expected(12, '\0');
      expected[3] = static_cast<char>(index);  // big-endian chunk index, then eight zeros
      EXPECT_EQ(nonce, expected) << "record " << index;
      at += 16 + length;
    }
    EXPECT_EQ(lengths, c.lengths);
    // For 1,048,577 bytes: 26 + (16 + 1,048,592) + (16 + 17) = 1,048,667.
    size_t total = kHeaderSize;
    for (uint32_t length : c.lengths) total += 16 + length;
    EXPECT_EQ(bytes.size(), total);

    fs::path back = dir / ("back-" + std::to_string(c.size));
    ASSERT_TRUE(decryptFile(sealed, back, kPassphrase));
    // Comparing with == inside EXPECT_TRUE keeps gtest from printing both megabyte-sized strings
    // on a mismatch.
    EXPECT_TRUE(readFile(back) == plain);
  }
}

// The container made one chunk after another with one cipher context, as the format
// describes it, the chunks `sizes` long (the last repeated to the end; this writer's own are
// all kChunkSize): the reference the parallel reading, sealing and writing must match.
std::string sealedOneByOne(const std::string& plain, const Salt& salt, const CryptoKey& key,
                           std::vector<size_t> sizes = {kChunkSize}) {
  // The four dots reserve the cost field, and putLe32 then overwrites them with 32768 at offset
  // 22.
  std::string out = "CVENC1" + std::string(reinterpret_cast<const char*>(salt.data()), salt.size()) + "....";
  putLe32(out, 22, 32768);
  // One context for the whole container: the key is set once, and each chunk's second init call
  // changes only the nonce.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
  for (size_t at = 0, index = 0; at < plain.size(); ++index) {
    // Uses sizes[index] while the index is in range and the last entry after that, clipped to the
    // bytes left; for example, {1000} over 5000 bytes gives five chunks of 1000.
    size_t n = std::min(sizes[std::min(index, sizes.size() - 1)], plain.size() - at);
    // Bytes 2 and 3 hold the low 16 bits of the index, big-endian; aggregate initialisation zeroes
    // the rest.
    unsigned char nonce[12] = {0, 0, static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    std::string sealed(n + kTagSize, '\0');
    auto* data = reinterpret_cast<unsigned char*>(sealed.data());
    int length = 0;
    EVP_EncryptInit_ex(context.get(), nullptr, nullptr, nullptr, nonce);
    EVP_EncryptUpdate(context.get(), data, &length, reinterpret_cast<const unsigned char*>(plain.data() + at),
                      static_cast<int>(n));
    // GCM's final step writes no bytes here, and the tag is then stored right after the n
    // ciphertext bytes, so sealed holds ciphertext followed by tag as the format lays out.
    EVP_EncryptFinal_ex(context.get(), data + n, &length);
    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, data + n);
    std::string head(4, '\0');
    // L counts the ciphertext and the tag: n + 16.
    putLe32(head, 0, static_cast<uint32_t>(n + kTagSize));
    out += head + std::string(reinterpret_cast<const char*>(nonce), sizeof nonce) + sealed;
    at += n;
  }
  return out;
}

// Containers chunked otherwise than this writer does are read record after record; one that
// differs only after full records, or has the size of this writer's layout, must not be
// taken for it.
TEST(CryptoFormat, ContainersChunkedOtherwiseDecrypt) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<size_t> sizes;
  };
  // The second case gives chunks of 1,048,576, 1,048,576, 1000 and 1,047,576. The third gives
  // 1,048,568, 1,048,552, 1,048,576 and 32. Both containers total 26 + 4 × 16 + 3,145,728 + 64 =
  // 3,145,882 bytes, the same as three full records plus one with L = 16.
  const Case cases[] = {
      {"small chunks", 5000, {1000}},
      {"a short record after full ones", 3 * kChunkSize, {kChunkSize, kChunkSize, 1000, kChunkSize}},
      // Records whose lengths add up to this writer's layout (three full records and a last
      // of 16 bytes) without being it; so do those of the case before.
      {"the size of a full layout", 3 * kChunkSize, {kChunkSize - 8, 8 + kChunkSize - 16 - 16, kChunkSize}},
  };
  TempDir dir;
  Salt salt{};
  // An all-zero salt is enough here, because these containers are built by sealedOneByOne and not
  // by this writer.
  auto key = deriveKey(kPassphrase, salt);
  ASSERT_TRUE(key);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plain = pattern(c.size);
    std::string container = sealedOneByOne(plain, salt, *key, c.sizes);
    fs::path source = dir.write("other.cvenc", container);
    ASSERT_TRUE(decryptFile(source, dir / "back", kPassphrase));
    EXPECT_TRUE(readFile(dir / "back") == plain);

    // Three bytes from the end lies inside the last record's 16-byte tag, so only the final record
    // fails its check, and the output must still not appear.
    container[container.size() - 3] ^= 0x40;  // the last tag
    source = dir.write("other.cvenc", container);
    // Removes the earlier successful output so that the existence check below concerns only the
    // failed call.
    fs::remove(dir / "back");
    auto status = decryptFile(source, dir / "back", kPassphrase);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "wrong passphrase or tampered file (GCM check failed)");
    EXPECT_FALSE(fs::exists(dir / "back"));
  }
}

// Many more chunks than threads, so every thread seals and opens several, out of order.
TEST(CryptoFormat, ParallelSealingGivesTheBytesOfSealingOneByOne) {
  TempDir dir;
  // Covers an empty file, an exact multiple of the chunk size, and 17 full chunks plus a partial
  // 18th.
  for (size_t size : {size_t{0}, 17 * kChunkSize, 17 * kChunkSize + 4321}) {
    SCOPED_TRACE(size);
    std::string plain = pattern(size);
    fs::path source = dir.write("plain", plain);
    ASSERT_TRUE(encryptFile(source, dir / "sealed", kPassphrase));
    std::string made = readFile(dir / "sealed");
    ASSERT_GE(made.size(), kHeaderSize);
    Salt salt;
    // The salt sits at bytes 6 to 21. Copying it lets the reference use the same key, so byte
    // equality shows that the parallel writer's records, nonces and placement match sequential
    // sealing.
    std::memcpy(salt.data(), made.data() + 6, salt.size());
    auto key = deriveKey(kPassphrase, salt);
    ASSERT_TRUE(key);
    EXPECT_TRUE(made == sealedOneByOne(plain, salt, *key));
    ASSERT_TRUE(decryptFile(dir / "sealed", dir / "back", kPassphrase));
    EXPECT_TRUE(readFile(dir / "back") == plain);
  }
}

// A file cut short by another program while it is encrypted: the size it had at the start
// can no longer be read, and no output appears.
TEST(CryptoFormat, AFileThatGotShorterWhileReadFails) {
  struct Truncated : core::ForwardingFileSystem {
    Truncated() : ForwardingFileSystem(core::posixFileSystem()) {}
    // Reads at or past 2 MiB report end of file, and reads crossing that point are clipped, so the
    // 5-chunk source seems to end at 2,097,152 bytes. Nothing other than pread changes here.
    ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override {
      if (offset >= static_cast<off_t>(2 * kChunkSize)) return 0;
      return ForwardingFileSystem::pread(fd, buffer, std::min<size_t>(count, 2 * kChunkSize - offset), offset);
    }
  } truncated;
  TempDir dir;
  fs::path source = dir.write("plain", pattern(5 * kChunkSize + 7));
  // The expected message relies on encryptFile reading through the file system installed while
  // `scoped` lives.
  core::ScopedFileSystem scoped(truncated);
  auto status = encryptFile(source, dir / "sealed", kPassphrase);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "read " + source.string() + ": the file got shorter while it was encrypted");
  // Only the source remains, so neither the output nor a temporary file was left behind.
  EXPECT_THAT(folderNames(dir.path()), ElementsAre("plain"));
}

TEST(CryptoFormat, EachEncryptionDrawsANewSalt) {
  TempDir dir;
  fs::path source = dir.write("a.txt", "same text");
  ASSERT_TRUE(encryptFile(source, dir / "one", kPassphrase));
  ASSERT_TRUE(encryptFile(source, dir / "two", kPassphrase));
  std::string one = readFile(dir / "one"), two = readFile(dir / "two");
  ASSERT_EQ(one.size(), two.size());
  // The salts at bytes 6 to 21 differ between the two runs. Since the nonces are fixed by chunk
  // index, only a different key can make the records differ, as the next check demands.
  EXPECT_NE(one.substr(6, 16), two.substr(6, 16));
  EXPECT_NE(one.substr(kHeaderSize), two.substr(kHeaderSize));
}

// 0 and 2,097,152 (read as 32768) and 16384 (used as stored) are shown by whole containers below.
TEST(CryptoKeys, CostsScryptRejectsFailTheKey) {
  Salt salt{};
  // These values lie inside 1 to 1,048,576, so they are used as stored. scrypt requires a power of
  // two greater than 1, so each fails with the stored value in the message.
  for (uint32_t stored : {1u, 3u, 1000u}) {
    auto key = deriveKeyWithN("passphrase", salt, stored);
    ASSERT_FALSE(key) << stored;
    EXPECT_EQ(key.error().message,
              "derive key: scrypt cost N = " + std::to_string(stored) + " is not a power of two greater than 1");
  }
}

// Every way a decryption can fail, each with a file already at the output path: the
// file keeps its content and nothing else is left in the folder.
TEST_F(CryptoContainer, FailedDecryptionLeavesExistingFileAndNoTrace) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    std::string passphrase;
    std::string error;
  };
  // cut keeps the first `size` bytes, flip toggles the lowest bit at one offset, and length
  // overwrites a 4-byte little-endian field.
  auto cut = [](size_t size) { return [size](std::string& bytes) { bytes.resize(size); }; };
  auto flip = [](size_t at) { return [at](std::string& bytes) { bytes[at] ^= 0x01; }; };
  auto length = [](size_t at, uint32_t value) {
    return [at, value](std::string& bytes) { putLe32(bytes, at, value); };
  };
  const std::string gcm = "wrong passphrase or tampered file (GCM check failed)";
  // A cut at a field boundary (0 or 6) expects "EOF", and one partway into a header field expects
  // "unexpected EOF". A flipped salt changes the key, and a flipped nonce byte no longer matches
  // the one used to seal, so both fail the GCM check. The value 1,048,593 is one above
  // kMaxSealedLength, and 15 leaves no room for a tag. The offset kRecord1 + 32 is the last byte
  // of the second record's tag, whose one byte of ciphertext sits at kRecord1 + 16.
  const Case cases[] = {
      {"wrong passphrase", [](std::string&) {}, "correct horse battery!", gcm},
      {"empty file", cut(0), kPassphrase, "EOF"},
      {"inside magic", cut(3), kPassphrase, "unexpected EOF"},
      {"magic only", cut(6), kPassphrase, "EOF"},
      {"inside salt", cut(15), kPassphrase, "unexpected EOF"},
      {"inside cost", cut(24), kPassphrase, "unexpected EOF"},
      {"bad magic", [](std::string& bytes) { bytes[5] = '2'; }, kPassphrase,
       "not a Corvalith-encrypted file (bad magic)"},
      {"inside first length", cut(kRecord0 + 3), kPassphrase, "file is truncated — data loss, cannot decrypt safely"},
      {"inside second length", cut(kRecord1 + 2), kPassphrase, "file is truncated — data loss, cannot decrypt safely"},
      {"inside nonce", cut(kRecord1 + 4 + 5), kPassphrase, "corrupt chunk — missing nonce"},
      {"inside first sealed data", cut(kRecord0 + 16 + 100), kPassphrase, "corrupt chunk — truncated ciphertext"},
      {"inside last tag", cut(kRecord1 + 16 + 10), kPassphrase, "corrupt chunk — truncated ciphertext"},
      {"length below 16", length(kRecord1, 15), kPassphrase, "corrupt chunk header — refusing to write garbage"},
      {"length above maximum", length(kRecord0, 1048593), kPassphrase,
       "corrupt chunk header — refusing to write garbage"},
      {"flipped salt", flip(10), kPassphrase, gcm},
      {"flipped first nonce", flip(kRecord0 + 4 + 11), kPassphrase, gcm},
      {"flipped first data", flip(kRecord0 + 16 + 500000), kPassphrase, gcm},
      {"flipped first tag", flip(kRecord1 - 1), kPassphrase, gcm},
      {"flipped second data", flip(kRecord1 + 16), kPassphrase, gcm},
      {"flipped second tag", flip(kRecord1 + 16 + 16), kPassphrase, gcm},
      {"stored cost 3", length(22, 3), kPassphrase,
       "derive key: scrypt cost N = 3 is not a power of two greater than 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Each case damages its own copy, so container_ stays intact for the later cases and tests.
    std::string damaged = *container_;
    c.damage(damaged);
    fs::path source = dir.write("plain.bin.cvenc", damaged);
    // The output path already holds a file, so every failure must leave it untouched.
    fs::path existing = dir.write("plain.bin", "the user's own copy");

    auto status = decryptFile(source, existing, c.passphrase);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, c.error);
    EXPECT_EQ(readFile(existing), "the user's own copy");
    // Exactly these two names: no temporary file survives a failure.
    EXPECT_THAT(folderNames(dir.path()), ElementsAre("plain.bin", "plain.bin.cvenc"));
  }
}

TEST_F(CryptoContainer, StoredCostOutsideTheRangeIsReadAs32768) {
  // Both values fall outside 1 to 1,048,576, so 32768 is used, which is the cost the container was
  // written with, and decryption succeeds.
  for (uint32_t stored : {0u, 2097152u}) {
    SCOPED_TRACE(stored);
    std::string bytes = *container_;
    putLe32(bytes, 22, stored);
    fs::path source = dir_.write("c.cvenc", bytes);
    ASSERT_TRUE(decryptFile(source, dir_ / "c", kPassphrase));
    EXPECT_TRUE(readFile(dir_ / "c") == *plaintext_);
  }
}

TEST_F(CryptoContainer, ReplacedOutputIsWholeAndEncryptionFailureLeavesNoTrace) {
  fs::path existing = dir_.write("plain.bin", "older content");
  fs::path source = dir_.write("plain.bin.cvenc", *container_);
  // A successful decryption replaces the older, shorter content completely.
  ASSERT_TRUE(decryptFile(source, existing, kPassphrase));
  EXPECT_TRUE(readFile(existing) == *plaintext_);

  // A source that cannot be read: the existing container beside it stays as it was.
  fs::create_directory(dir_ / "folder");
  // A symlink to a folder cannot be read as a file, so encryption fails at its read.
  fs::create_directory_symlink(dir_ / "folder", dir_ / "link");
  dir_.write("link.cvenc", "an older container");
  auto status = encryptFile(dir_ / "link", dir_ / "link.cvenc", kPassphrase);
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message, ::testing::StartsWith("read " + (dir_ / "link").string() + ": "));
  EXPECT_EQ(readFile(dir_ / "link.cvenc"), "an older container");
  // The folder, the link and the older container are all that remain besides the earlier files, so
  // no temporary output is left.
  EXPECT_THAT(folderNames(dir_.path()), ElementsAre("folder", "link", "link.cvenc", "plain.bin", "plain.bin.cvenc"));
}

// An independent reader and writer of the format, in Python: it decrypts our container,
// and writes one with N = 16384 and an empty last chunk (L = 16, which a reader accepts
// and our writer never makes) for us to decrypt.
constexpr const char* kPythonPeer = R"(import hashlib, struct, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

def key(passphrase, salt, n):
    return hashlib.scrypt(hashlib.sha256(passphrase.encode()).digest(), salt=salt, n=n, r=8, p=1,
                          maxmem=64 * 1024 * 1024, dklen=32)

def decrypt(path, passphrase, out):
    data = open(path, 'rb').read()
    assert data[:6] == b'CVENC1'
    salt, n = data[6:22], struct.unpack('<I', data[22:26])[0]
    aead, pos, plain = AESGCM(key(passphrase, salt, n)), 26, b''
    while pos < len(data):
        length = struct.unpack('<I', data[pos:pos + 4])[0]
        nonce = data[pos + 4:pos + 16]
        plain += aead.decrypt(nonce, data[pos + 16:pos + 16 + length], None)
        pos += 16 + length
    open(out, 'wb').write(plain)

def encrypt(path, passphrase, out, n):
    plain, salt = open(path, 'rb').read(), bytes(range(16))
    aead = AESGCM(key(passphrase, salt, n))
    records = b''
    chunks = [plain[start:start + (1 << 20)] for start in range(0, len(plain), 1 << 20)]
    for index, chunk in enumerate(chunks + [b'']):  # an empty last chunk: L = 16
        nonce = struct.pack('>I', index) + bytes(8)
        sealed = aead.encrypt(nonce, chunk, None)
        records += struct.pack('<I', len(sealed)) + nonce + sealed
    open(out, 'wb').write(b'CVENC1' + salt + struct.pack('<I', n) + records)

if sys.argv[1] == 'decrypt':
    decrypt(sys.argv[2], sys.argv[3], sys.argv[4])
else:
    encrypt(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
)";

// The first Python that has the cryptography module (Debian's python3-cryptography).
std::string pythonWithCryptography() {
  // std::system returns 0 only when the import succeeded, and the redirects discard its output.
  for (const char* candidate : {"python3", "/usr/bin/python3"}) {
    std::string command = std::string(candidate) + " -c 'import cryptography' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) return candidate;
  }
  return {};
}

TEST_F(CryptoContainer, IndependentImplementationReadsAndWritesTheFormat) {
  std::string python = pythonWithCryptography();
  // Fails instead of skipping, so a missing Python does not pass silently.
  ASSERT_FALSE(python.empty()) << "no python3 with the cryptography module; scripts/setup installs it";
  fs::path script = dir_.write("peer.py", kPythonPeer);
  auto run = [&](const std::string& arguments) {
    std::string command = python + " " + script.string() + " " + arguments;
    return std::system(command.c_str());
  };
  // The passphrase is wrapped in single quotes because it contains spaces.
  ASSERT_EQ(run("decrypt " + (suiteDir_->path() / "plain.bin.cvenc").string() + " '" + kPassphrase + "' " +
                (dir_ / "by-python").string()),
            0);
  EXPECT_TRUE(readFile(dir_ / "by-python") == *plaintext_);

  // The Python writer seals plain.bin from the suite folder, giving one full record, a one-byte
  // record and then the empty record.
  ASSERT_EQ(run("encrypt " + (suiteDir_->path() / "plain.bin").string() + " '" + kPassphrase + "' " +
                (dir_ / "from-python.cvenc").string() + " 16384"),
            0);
  std::string made = readFile(dir_ / "from-python.cvenc");
  EXPECT_EQ(le32(made, 22), 16384u);
  // The empty last record takes 4 + 12 + 16 = 32 bytes, so its length field starts 32 bytes from
  // the end and holds 16.
  EXPECT_EQ(le32(made, made.size() - 32), 16u);
  ASSERT_TRUE(decryptFile(dir_ / "from-python.cvenc", dir_ / "from-python", kPassphrase));
  EXPECT_TRUE(readFile(dir_ / "from-python") == *plaintext_);
}

TEST(CryptoTool, PassphraseChecksOfTheWholeCall) {
  TempDir dir;
  fs::path source = dir.write("a.txt", "text");
  struct Case {
    bool encrypting;
    std::string passphrase;
    std::string error;  // empty: accepted
  };
  // Encryption counts characters, not bytes, so "äöüäöüä" is 14 UTF-8 bytes but only 7 characters,
  // and it fails. Decryption only refuses an empty passphrase, so 7 characters are accepted.
  const Case cases[] = {
      {true, "1234567", "passphrase must be at least 8 characters"},
      {true, "äöüäöüä", "passphrase must be at least 8 characters"},  // 14 bytes, 7 characters
      {true, "äöüäöüäö", ""},
      {false, "", "enter the passphrase"},
      {false, "1234567", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.passphrase);
    // No paths: an accepted passphrase costs no key derivation here.
    CryptoParams params = request({}, c.passphrase);
    auto report = c.encrypting ? encrypt(noRecycle(), params) : decrypt(noRecycle(), params);
    if (c.error.empty()) {
      ASSERT_TRUE(report);
      EXPECT_EQ(report->tool, c.encrypting ? "encrypt" : "decrypt");
      EXPECT_THAT(report->done, IsEmpty());
    } else {
      ASSERT_FALSE(report);
      EXPECT_EQ(report.error().message, c.error);
    }
    // Checked after both accepted and refused calls, so the wipe happens on every return path the
    // cases reach.
    EXPECT_TRUE(params.passphrase.empty()) << "the passphrase is wiped after the call";
  }

  // A path that cannot be accessed fails the whole call during expansion instead of producing a
  // failed entry.
  CryptoParams missing = request({(dir / "missing").string()}, kPassphrase);
  auto report = encrypt(noRecycle(), missing);
  ASSERT_FALSE(report);
  EXPECT_THAT(report.error().message, ::testing::StartsWith("cannot access " + (dir / "missing").string() + ": "));
}

// A seven-character passphrase cannot encrypt through the tool, but opens a container
// made with it; the decrypted names follow the suffix rule, case-sensitively.
TEST(CryptoTool, DecryptNamesOutputsBySuffix) {
  TempDir dir;
  fs::path source = dir.write("plain", "hello");
  // encryptFile has no length rule, which is why a seven-character container can exist at all.
  ASSERT_TRUE(encryptFile(source, dir / "made", "seven77"));
  std::string container = readFile(dir / "made");
  fs::create_directory(dir / "in");
  for (const char* name : {"report.docx.cvenc", "notes.txt", "REPORT.CVENC", ".cvenc"}) {
    dir.write(std::string("in/") + name, container);
  }
  CryptoParams params = request({(dir / "in").string()}, "seven77");
  auto report = decrypt(noRecycle(), params);
  ASSERT_TRUE(report);
  EXPECT_THAT(report->failed, IsEmpty());
  std::vector<std::pair<std::string, std::string>> written;
  for (const auto& entry : report->done) {
    written.emplace_back(fs::path(entry.path).filename().string(), fs::path(entry.to).filename().string());
    EXPECT_EQ(fs::path(entry.to).parent_path(), dir / "in");
    EXPECT_EQ(readFile(entry.to), "hello");
  }
  // Only a name ending in ".cvenc" in exactly that case loses the suffix. ".cvenc" alone,
  // "REPORT.CVENC" and "notes.txt" each get ".out" instead. The entries come in byte order of the
  // names.
  EXPECT_THAT(written, ElementsAre(std::pair<std::string, std::string>{".cvenc", ".cvenc.out"},
                                   std::pair<std::string, std::string>{"REPORT.CVENC", "REPORT.CVENC.out"},
                                   std::pair<std::string, std::string>{"notes.txt", "notes.txt.out"},
                                   std::pair<std::string, std::string>{"report.docx.cvenc", "report.docx"}));
}

// Two sources of one name sent to one output folder, and a source whose container name
// is another source of the same call: no output replaces another or an unread source.
TEST(CryptoTool, EncryptNamingAndClashesInOneCall) {
  TempDir dir;
  fs::path first = dir.write("a/x.txt", "first");
  fs::path second = dir.write("b/x.txt", "second");
  // The second file is listed first, but the report lists a/x.txt first. The later one gets " (1)"
  // before the suffix, and the missing out/deep folder ends up holding both outputs.
  CryptoParams params = request({second.string(), first.string()}, kPassphrase);
  params.suffix = ".lock";
  params.out_dir = (dir / "out" / "deep").string();
  auto report = encrypt(noRecycle(), params);
  ASSERT_TRUE(report);
  EXPECT_THAT(report->failed, IsEmpty());
  ASSERT_EQ(report->done.size(), 2u);
  EXPECT_EQ(report->done[0].path, first.string());
  EXPECT_EQ(report->done[0].to, (dir / "out" / "deep" / "x.txt.lock").string());
  EXPECT_EQ(report->done[1].path, second.string());
  EXPECT_EQ(report->done[1].to, (dir / "out" / "deep" / "x.txt (1).lock").string());

  // "c" sorts before "c.cvenc": encrypting "c" must not replace the container that is read next.
  fs::path plain = dir.write("c", "plain");
  fs::path container = dir.write("c.cvenc", "an existing container");
  CryptoParams beside = request({plain.string(), container.string()}, kPassphrase);
  report = encrypt(noRecycle(), beside);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->done.size(), 2u);
  // The natural output of "c" is c.cvenc, which is another source in this call, so it becomes "c
  // (1).cvenc", and the container itself is sealed to c.cvenc.cvenc.
  EXPECT_EQ(report->done[0].to, (dir / "c (1).cvenc").string());
  EXPECT_EQ(report->done[1].to, (dir / "c.cvenc.cvenc").string());

  CryptoParams same = request({plain.string()}, kPassphrase);
  // With this suffix the output path is c/../c, the source itself, which gives a per-file failure
  // and not a whole-call error.
  same.suffix = "/../c";
  report = encrypt(noRecycle(), same);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].error,
            "the encrypted output would overwrite the source file — pick a different suffix or output folder");
}

TEST(CryptoTool, OriginalsGoToTheRecycleBinOnlyAfterSuccess) {
  TempDir dir;
  fs::path good = dir.write("good.txt", "fine");
  fs::path stuck = dir.write("stuck.txt", "fine too");
  fs::path bad = dir.write("zz.cvenc", "not a container");
  class StuckTrash : public platform::ForwardingPlatform {
   public:
    explicit StuckTrash(fs::path stuck) : ForwardingPlatform(platform::systemPlatform()), stuck_(std::move(stuck)) {}
    core::Status moveToTrash(const std::vector<fs::path>& paths) override {
      recycled.insert(recycled.end(), paths.begin(), paths.end());
      // Refuses only a call for exactly `stuck`, and removes any other path to stand in for a
      // successful move to the trash.
      if (paths == std::vector{stuck_}) return core::fail("file in use");
      for (const auto& path : paths) fs::remove(path);
      return {};
    }
    std::vector<fs::path> recycled;

   private:
    fs::path stuck_;
  } recycling{stuck};
  CryptoParams params = request({good.string(), stuck.string()}, kPassphrase);
  params.delete_original = true;
  auto report = encrypt({scratchContext().dataDir, recycling}, params);
  ASSERT_TRUE(report);
  // Both encryptions count as done. The refused deletion adds a failed entry for `stuck` on top of
  // its done entry.
  ASSERT_EQ(report->done.size(), 2u);
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].path, stuck.string());
  EXPECT_EQ(report->failed[0].error,
            "encrypted OK, but could not delete the original: "
            "delete failed (file in use) — files were not moved to the Recycle Bin");
  EXPECT_THAT(recycling.recycled, ElementsAre(good, stuck));
  EXPECT_FALSE(fs::exists(good));

  // Through the shared Recycle Bin operation, on a system whose trash refuses.
  class RefusingTrash : public platform::ForwardingPlatform {
   public:
    RefusingTrash() : ForwardingPlatform(platform::systemPlatform()) {}
    core::Status moveToTrash(const std::vector<fs::path>& paths) override {
      moved.insert(moved.end(), paths.begin(), paths.end());
      return core::fail("trash full");
    }
    std::vector<fs::path> moved;
  } trash;
  // zz.cvenc fails at its magic, so only the decrypted container is offered to the trash.
  CryptoParams back = request({bad.string(), (dir / "stuck.txt.cvenc").string()}, kPassphrase);
  back.delete_original = true;
  report = decrypt({scratchContext().dataDir, trash}, back);
  ASSERT_TRUE(report);
  EXPECT_THAT(trash.moved, ElementsAre(dir / "stuck.txt.cvenc"));
  ASSERT_EQ(report->done.size(), 1u);
  EXPECT_EQ(readFile(report->done[0].to), "fine too");
  ASSERT_EQ(report->failed.size(), 2u);
  // The deletion failure comes first and the bad magic second, in path order of their sources.
  EXPECT_EQ(report->failed[0].error,
            "decrypted OK, but could not delete the encrypted file: "
            "delete failed (trash full) — files were not moved to the Recycle Bin");
  EXPECT_EQ(report->failed[1].error, "not a Corvalith-encrypted file (bad magic)");
}

}  // namespace
}  // namespace corvalith::batch
