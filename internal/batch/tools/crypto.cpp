#include "internal/batch/tools/crypto.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "internal/batch/chunk_pipeline.h"
#include "internal/batch/output_claims.h"
#include "internal/batch/page_buffer.h"
#include "internal/batch/recycle.h"
#include "internal/batch/routines.h"
#include "internal/bridge/decode.h"
#include "internal/core/file_descriptor.h"
#include "internal/core/file_io.h"
#include "internal/core/file_system.h"
#include "internal/core/unique_name.h"
#include "internal/core/utf8.h"

namespace corvalith::batch {

namespace fs = std::filesystem;

CryptoKey::~CryptoKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

CryptoKey::CryptoKey(CryptoKey&& other) noexcept : bytes_(other.bytes_) {
  OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
}

CryptoKey& CryptoKey::operator=(CryptoKey&& other) noexcept {
  if (this != &other) {
    bytes_ = other.bytes_;
    OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
  }
  return *this;
}

bool CryptoKey::operator==(const CryptoKey& other) const {
  return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0;
}

namespace {

constexpr uint32_t kLargestStoredCost = 1 << 20;
constexpr uint64_t kScryptBlockFactor = 8;  // r
constexpr uint64_t kScryptParallelism = 1;  // p

void wipe(std::string& secret) {
  if (secret.capacity() > 0) OPENSSL_cleanse(secret.data(), secret.capacity());
  secret.clear();
}

// The newest OpenSSL error as text, or `fallback` when the library left none.
std::string openSslReason(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

core::Result<CryptoKey> scryptKey(std::string_view passphrase, const Salt& salt, uint64_t cost) {
  if (cost < 2 || (cost & (cost - 1)) != 0) {
    return core::fail("derive key: scrypt cost N = " + std::to_string(cost) + " is not a power of two greater than 1");
  }
  unsigned char digest[32];
  unsigned int digestLength = 0;
  if (EVP_Digest(passphrase.data(), passphrase.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1) {
    OPENSSL_cleanse(digest, sizeof digest);
    return core::fail("derive key: " + openSslReason("SHA-256 failed"));
  }
  // scrypt needs 128·r·(N + 2) bytes for its table plus 128·r·p for its blocks; the
  // library's default ceiling (32 MiB) would refuse the larger stored costs a reader accepts.
  uint64_t memory = 128 * kScryptBlockFactor * (cost + 2) + 128 * kScryptBlockFactor * kScryptParallelism + 4096;
  CryptoKey key;
  int ok = EVP_PBE_scrypt(reinterpret_cast<const char*>(digest), digestLength, salt.data(), salt.size(), cost,
                          kScryptBlockFactor, kScryptParallelism, memory, key.data(), CryptoKey::size());
  OPENSSL_cleanse(digest, sizeof digest);
  if (ok != 1) return core::fail("derive key: " + openSslReason("scrypt failed"));
  return key;
}

}  // namespace

core::Result<CryptoKey> deriveKey(std::string_view passphrase, const Salt& salt) {
  return scryptKey(passphrase, salt, kScryptCost);
}

core::Result<CryptoKey> deriveKeyWithN(std::string_view passphrase, const Salt& salt, uint32_t storedN) {
  uint32_t cost = storedN >= 1 && storedN <= kLargestStoredCost ? storedN : kScryptCost;
  return scryptKey(passphrase, salt, cost);
}

namespace {

// Reads until `size` bytes or the end of the file; the count read, or the system error.
// Through the file layer, so a failing read is met here as anywhere else.
std::expected<size_t, std::error_code> readUpTo(int fd, unsigned char* data, size_t size) {
  ssize_t count = core::readFull(core::fileSystem(), fd, data, size);
  if (count < 0) return std::unexpected(core::lastSystemError());
  return static_cast<size_t>(count);
}

// An output in the making (core/file_io): a private temporary beside the target, renamed
// over the target by commit() once complete; removed when the file fails.
class PendingOutput {
 public:
  static core::Result<PendingOutput> create(const fs::path& target) {
    auto file = core::PendingFile::begin(target, core::Placement::Replace, core::Durability::Cached);
    if (!file) return std::unexpected(file.error());
    struct stat existing;
    bool replacing = ::lstat(target.c_str(), &existing) == 0;
    return PendingOutput(std::move(*file), replacing);
  }

  // The output gets the rights of the file it was made from.
  void keepRightsOf(int sourceFd) {
    struct stat status;
    if (::fstat(sourceFd, &status) == 0) file_.takeRightsOf(status, false);
  }

  core::Status write(const unsigned char* data, size_t size) {
    return file_.write({reinterpret_cast<const char*>(data), size});
  }

  // With Flush::Always, or when a file is replaced, the data is on disk before the rename
  // makes it the only file at the target.
  core::Status commit(Flush flush) {
    if (flush == Flush::Always || replacing_) file_.setDurability(core::Durability::Synced);
    return file_.commit();
  }

 private:
  PendingOutput(core::PendingFile file, bool replacing) : file_(std::move(file)), replacing_(replacing) {}

  core::PendingFile file_;
  bool replacing_;
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-256-GCM under one key; each chunk sets only its nonce, so the key schedule is
// computed once per file. Freeing the context wipes the key schedule.
core::Result<CipherContext> gcmContext(const CryptoKey& key, bool encrypting) {
  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!context) return core::fail("cipher: " + openSslReason("out of memory"));
  int ok = encrypting ? EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr)
                      : EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  if (ok == 1) ok = EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr);
  if (ok == 1) {
    ok = encrypting ? EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nullptr)
                    : EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nullptr);
  }
  if (ok != 1) return core::fail("cipher: " + openSslReason("AES-256-GCM set-up failed"));
  return context;
}

void putLittleEndian32(unsigned char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t littleEndian32(const unsigned char* in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

core::Result<core::FileDescriptor> openSource(const fs::path& source) {
  auto fd = core::openRegularFile(source);
  if (!fd) return std::unexpected(fd.error());
  return core::FileDescriptor(*fd);
}

// Reads exactly `size` header bytes: "EOF" when none were there, "unexpected EOF" when some.
core::Status readHeaderField(int fd, const fs::path& source, unsigned char* data, size_t size) {
  auto count = readUpTo(fd, data, size);
  if (!count) return std::unexpected(core::systemError("read", source, count.error()));
  if (*count == 0) return core::fail("EOF");
  if (*count < size) return core::fail("unexpected EOF");
  return {};
}

}  // namespace

namespace {

constexpr size_t kRecordHead = 4 + kNonceSize;  // length field and nonce
constexpr size_t kFullRecord = kRecordHead + kChunkSize + kTagSize;
// How much of a chunk is sealed and written at a time (see encryptFile).
constexpr size_t kSealPiece = 64 * 1024;

// Where a chunk's bytes go in its slot. The kernel copies between a buffer and a file
// about twice as fast when both sit at the same offset within their pages, so plaintext
// lies on a page boundary (chunk i is at i MiB in the plain file) and each record at the
// offset within a page that it has in the container: every record before the last is
// full, so record i begins at kHeaderSize + i * kFullRecord.
constexpr size_t kPlainAt = kPageSize;  // after a page for the nonce (decryption)
constexpr size_t kRecordArea = kPlainAt + kChunkSize;
constexpr size_t kSlotSize = kRecordArea + kPageSize + kFullRecord;

size_t pageOffset(uint64_t filePosition) { return static_cast<size_t>(filePosition % kPageSize); }

// Chunks read ahead of the one being sealed and written: enough to keep the reader busy
// while the key is derived and to ride out uneven reads, and memory stays at a few MiB
// whatever the file's size.
constexpr size_t kPipelineSlots = 4;

}  // namespace

core::Status encryptFile(const fs::path& source, const fs::path& output, std::string_view passphrase, Flush flush) {
  auto input = openSource(source);
  if (!input) return std::unexpected(input.error());
  int fd = input->get();
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  Salt salt;
  if (RAND_bytes(salt.data(), salt.size()) != 1) {
    return core::fail("random source: " + openSslReason("no random bytes"));
  }
  // Each slot holds a chunk of plaintext and, sealed from it, its record (length, nonce,
  // data, tag). Reading starts now, while the key is derived.
  auto recordIn = [](const Chunk& chunk) {
    return chunk.data + kRecordArea + pageOffset(kHeaderSize + chunk.index * kFullRecord);
  };
  ChunkPipeline pipeline(kPipelineSlots, kSlotSize, [&](Chunk& chunk) -> core::Result<ChunkRead> {
    auto count = readUpTo(fd, chunk.data + kPlainAt, kChunkSize);
    if (!count) return std::unexpected(core::systemError("read", source, count.error()));
    chunk.length = *count;
    if (*count == 0) return ChunkRead::End;
    // A short read ends the file: nothing is left to read.
    return *count < kChunkSize ? ChunkRead::LastChunk : ChunkRead::Chunk;
  });

  auto key = deriveKey(passphrase, salt);
  if (!key) return std::unexpected(key.error());
  auto context = gcmContext(*key, true);
  if (!context) return std::unexpected(context.error());

  auto pending = PendingOutput::create(output);
  if (!pending) return std::unexpected(pending.error());
  pending->keepRightsOf(input->get());

  unsigned char header[kHeaderSize];
  std::memcpy(header, kContainerMagic.data(), kContainerMagic.size());
  std::memcpy(header + kContainerMagic.size(), salt.data(), salt.size());
  putLittleEndian32(header + kContainerMagic.size() + kSaltSize, kScryptCost);
  if (auto status = pending->write(header, sizeof header); !status) return status;

  // Sealed and written in pieces that are still in this core's cache when the kernel
  // copies them out: handing whole sealed chunks from other threads to the writer made
  // that copy several times slower than the sealing it would have spread. The last piece
  // goes out with the tag.
  CipherContext& cipher = *context;
  auto written = pipeline.run({}, [&](const Chunk& chunk) -> core::Status {
    size_t n = chunk.length;
    unsigned char* record = recordIn(chunk);
    unsigned char* nonce = record + 4;
    unsigned char* data = record + kRecordHead;
    const unsigned char* plain = chunk.data + kPlainAt;
    putLittleEndian32(record, static_cast<uint32_t>(n + kTagSize));
    auto index = static_cast<uint32_t>(chunk.index);
    nonce[0] = static_cast<unsigned char>(index >> 24);
    nonce[1] = static_cast<unsigned char>(index >> 16);
    nonce[2] = static_cast<unsigned char>(index >> 8);
    nonce[3] = static_cast<unsigned char>(index);
    std::memset(nonce + 4, 0, kNonceSize - 4);
    auto failed = [&] { return core::fail("encrypt " + source.string() + ": " + openSslReason("AES-256-GCM failed")); };
    if (EVP_EncryptInit_ex(cipher.get(), nullptr, nullptr, nullptr, nonce) != 1) return failed();
    size_t sent = 0;  // bytes of the record already written
    for (size_t offset = 0; offset < n; offset += kSealPiece) {
      int piece = static_cast<int>(std::min(kSealPiece, n - offset)), length = 0;
      if (EVP_EncryptUpdate(cipher.get(), data + offset, &length, plain + offset, piece) != 1) return failed();
      if (offset + static_cast<size_t>(piece) == n) break;
      size_t end = kRecordHead + offset + static_cast<size_t>(piece);
      if (auto status = pending->write(record + sent, end - sent); !status) return status;
      sent = end;
    }
    int tail = 0;
    if (EVP_EncryptFinal_ex(cipher.get(), data + n, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, data + n) != 1) {
      return failed();
    }
    return pending->write(record + sent, kRecordHead + n + kTagSize - sent);
  });
  if (!written) return written;
  return pending->commit(flush);
}

core::Status decryptFile(const fs::path& source, const fs::path& output, std::string_view passphrase, Flush flush) {
  auto input = openSource(source);
  if (!input) return std::unexpected(input.error());
  int fd = input->get();
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  unsigned char magic[kContainerMagic.size()];
  if (auto status = readHeaderField(fd, source, magic, sizeof magic); !status) return status;
  if (std::memcmp(magic, kContainerMagic.data(), sizeof magic) != 0) {
    return core::fail("not a Corvalith-encrypted file (bad magic)");
  }
  Salt salt;
  if (auto status = readHeaderField(fd, source, salt.data(), salt.size()); !status) return status;
  unsigned char cost[4];
  if (auto status = readHeaderField(fd, source, cost, sizeof cost); !status) return status;

  // Each slot holds one record's nonce and sealed data, and the plaintext opened from
  // them. Records are read ahead while the key is derived, but a chunk's plaintext
  // reaches the output only after its tag and every earlier one checked out.
  uint64_t position = kHeaderSize;  // the reader's place in the container
  ChunkPipeline pipeline(kPipelineSlots, kSlotSize, [&](Chunk& chunk) -> core::Result<ChunkRead> {
    unsigned char lengthField[4];
    auto count = readUpTo(fd, lengthField, sizeof lengthField);
    if (!count) return std::unexpected(core::systemError("read", source, count.error()));
    if (*count == 0) return ChunkRead::End;
    if (*count < sizeof lengthField) return core::fail("file is truncated — data loss, cannot decrypt safely");
    uint32_t length = littleEndian32(lengthField);
    if (length < kTagSize || length > kMaxSealedLength) {
      return core::fail("corrupt chunk header — refusing to write garbage");
    }
    count = readUpTo(fd, chunk.data, kNonceSize);
    if (!count) return std::unexpected(core::systemError("read", source, count.error()));
    if (*count < kNonceSize) return core::fail("corrupt chunk — missing nonce");
    position += kRecordHead;
    chunk.offset = kRecordArea + pageOffset(position);
    count = readUpTo(fd, chunk.data + chunk.offset, length);
    if (!count) return std::unexpected(core::systemError("read", source, count.error()));
    if (*count < length) return core::fail("corrupt chunk — truncated ciphertext");
    position += length;
    chunk.length = length;
    return ChunkRead::Chunk;
  });

  auto key = deriveKeyWithN(passphrase, salt, littleEndian32(cost));
  if (!key) return std::unexpected(key.error());
  auto context = gcmContext(*key, false);
  if (!context) return std::unexpected(context.error());

  auto pending = PendingOutput::create(output);
  if (!pending) return std::unexpected(pending.error());
  pending->keepRightsOf(input->get());

  // Opened on this thread, right before the plaintext is written: it is then still in
  // this core's cache for the kernel's copy.
  CipherContext& cipher = *context;
  auto written = pipeline.run({}, [&](const Chunk& chunk) -> core::Status {
    unsigned char* sealed = chunk.data + chunk.offset;
    unsigned char* plain = chunk.data + kPlainAt;
    size_t plainLength = chunk.length - kTagSize;
    int produced = 0, tail = 0;
    bool opened = EVP_DecryptInit_ex(cipher.get(), nullptr, nullptr, nullptr, chunk.data) == 1;
    if (opened && plainLength > 0) {
      opened = EVP_DecryptUpdate(cipher.get(), plain, &produced, sealed, static_cast<int>(plainLength)) == 1;
    }
    opened = opened && EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, sealed + plainLength) == 1 &&
             EVP_DecryptFinal_ex(cipher.get(), plain + plainLength, &tail) == 1;
    if (!opened) {
      ERR_clear_error();
      return core::fail("wrong passphrase or tampered file (GCM check failed)");
    }
    // Only now, with the tag checked, may the plaintext reach the output.
    return pending->write(plain, plainLength);
  });
  if (!written) return written;
  return pending->commit(flush);
}

namespace {

size_t codePoints(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) core::decodeNext(text, pos);
  return count;
}

struct Direction {
  const char* tool;
  const char* recycleFailure;
  core::Status (*run)(const fs::path&, const fs::path&, std::string_view, Flush);
};

core::Result<core::Report> runTool(platform::Platform& platform, CryptoParams& params, const Direction& direction,
                                   bool encrypting) {
  auto files = expandPaths(params.paths, params.recursive, Listing::Files);
  if (!files) return std::unexpected(files.error());

  core::Report report;
  report.tool = direction.tool;
  std::string suffix = params.suffix.empty() ? std::string(kDefaultSuffix) : params.suffix;
  // Outputs of one call must not replace each other, nor a file of the list that has not
  // been read yet: either would lose data without a word.
  OutputClaims claims(*files, {.firstNumber = 1, .existing = ExistingFile::Replace});
  for (const auto& file : *files) {
    claims.inputRead(file);
    if (skipUnlessRegular(file, report)) continue;
    fs::path source(file);
    std::string name = source.filename().string();
    std::string outputName;
    if (encrypting) {
      outputName = name + suffix;
    } else if (name.size() > suffix.size() && name.ends_with(suffix)) {
      outputName = name.substr(0, name.size() - suffix.size());
    } else {
      // Also for a file named just like the suffix: stripping it would leave no name.
      outputName = name + ".out";
    }
    fs::path output;
    if (!params.out_dir.empty()) {
      std::error_code ignored;  // the output's creation reports a missing folder
      fs::create_directories(params.out_dir, ignored);
      output = fs::path(params.out_dir) / outputName;
    } else if (encrypting) {
      output = fs::path(file + suffix);
    } else {
      output = source.parent_path() / outputName;
    }
    if (encrypting && comparablePath(output.string()) == comparablePath(file)) {
      report.addFailed(
          file, "the encrypted output would overwrite the source file — pick a different suffix or output folder");
      continue;
    }
    auto resolved = claims.claim(file, output.string(), false);
    if (!resolved) {
      report.addFailed(file, "no free name beside " + output.string() + " for a second output of that name");
      continue;
    }
    Flush flush = params.delete_original ? Flush::Always : Flush::WhenReplacing;
    if (auto status = direction.run(source, *resolved, params.passphrase, flush); !status) {
      claims.release(*resolved);
      report.addFailed(file, status.error().message);
      continue;
    }
    report.addDone(file, *resolved);
    if (params.delete_original) {
      if (auto status = deleteToRecycleBin(platform, {file}).status; !status)
        report.addFailed(file, direction.recycleFailure + status.error().message);
    }
  }
  return report;
}

// Wipes the passphrase however the call ends.
struct PassphraseWiper {
  std::string& passphrase;
  ~PassphraseWiper() { wipe(passphrase); }
};

}  // namespace

core::Result<core::Report> encrypt(const ToolContext& context, CryptoParams& params) {
  PassphraseWiper wiper{params.passphrase};
  if (codePoints(params.passphrase) < 8) return core::fail("passphrase must be at least 8 characters");
  static constexpr Direction direction{"encrypt", "encrypted OK, but could not delete the original: ", encryptFile};
  return runTool(context.platform, params, direction, true);
}

core::Result<core::Report> decrypt(const ToolContext& context, CryptoParams& params) {
  PassphraseWiper wiper{params.passphrase};
  if (params.passphrase.empty()) return core::fail("enter the passphrase");
  static constexpr Direction direction{"decrypt",
                                       "decrypted OK, but could not delete the encrypted file: ", decryptFile};
  return runTool(context.platform, params, direction, false);
}

}  // namespace corvalith::batch
