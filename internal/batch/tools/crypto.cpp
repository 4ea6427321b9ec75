#include "internal/batch/tools/crypto.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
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
  core::PendingFile& file() { return file_; }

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

// A file to read from its start to its end: its descriptor and its size when opened.
struct Source {
  core::FileDescriptor fd;
  uint64_t size;
};

core::Result<Source> openSource(const fs::path& source) {
  struct stat status;
  auto fd = core::openRegularFile(source, &status);
  if (!fd) return std::unexpected(fd.error());
  ::posix_fadvise(*fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return Source{core::FileDescriptor(*fd), static_cast<uint64_t>(status.st_size)};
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

// Where a chunk's bytes go in a decryption slot. The kernel copies between a buffer and a
// file about twice as fast when both sit at the same offset within their pages, so
// plaintext lies on a page boundary (chunk i is at i MiB in the plain file) and each record
// at the offset within a page that it has in the container.
constexpr size_t kPlainAt = kPageSize;  // after a page for the nonce
constexpr size_t kRecordArea = kPlainAt + kChunkSize;
constexpr size_t kSlotSize = kRecordArea + kPageSize + kFullRecord;

size_t pageOffset(uint64_t filePosition) { return static_cast<size_t>(filePosition % kPageSize); }

// Records read ahead of the one being opened and written, in a container read record
// after record: enough to ride out uneven reads, and memory stays at a few MiB whatever
// the file's size.
constexpr size_t kPipelineSlots = 4;

}  // namespace

namespace {

// How much of a chunk is sealed before it is written: small enough to be still in the
// core's cache for the kernel's copy, large enough that the two writers rarely meet on
// the file's lock (64 KiB pieces cost a fifth more CPU time in that waiting).
constexpr size_t kSealPiece = 256 * 1024;
// Read ahead while the key is derived, for a file that is not in the page cache yet.
constexpr off_t kReadAheadWhileDeriving = 8 << 20;
// More threads than this gain nothing: the writes into one file queue on its lock.
constexpr unsigned kMostChunkThreads = 4;

void putNonce(unsigned char* nonce, uint32_t index) {
  nonce[0] = static_cast<unsigned char>(index >> 24);
  nonce[1] = static_cast<unsigned char>(index >> 16);
  nonce[2] = static_cast<unsigned char>(index >> 8);
  nonce[3] = static_cast<unsigned char>(index);
  std::memset(nonce + 4, 0, kNonceSize - 4);
}

// Where record `index` begins when every record before it is full, as this writer makes them.
uint64_t recordAt(uint64_t index) { return kHeaderSize + index * kFullRecord; }

// Work on one chunk by index, with the state of one thread.
using ChunkWork = std::function<core::Status(uint64_t index)>;

// Does chunks 0 ... count - 1 on up to one thread per core, the calling thread among them,
// each thread with the work `start` makes for it, in no particular order. The first failure
// stops the rest; the failure of the earliest chunk is the result, as if the chunks had been
// done one after another.
core::Status forEachChunk(uint64_t count, const std::function<core::Result<ChunkWork>()>& start) {
  if (count == 0) return {};
  std::atomic<uint64_t> next{0};
  std::atomic<bool> stopped{false};
  std::mutex lock;
  std::optional<std::pair<uint64_t, core::Error>> failure;
  auto fail = [&](uint64_t index, core::Error error) {
    std::lock_guard guard(lock);
    stopped.store(true);
    if (!failure || index < failure->first) failure.emplace(index, std::move(error));
  };
  auto work = [&] {
    core::Result<ChunkWork> chunkWork = core::fail("");
    try {
      chunkWork = start();
    } catch (const std::bad_alloc&) {
      chunkWork = core::fail("out of memory");
    }
    if (!chunkWork) return fail(0, chunkWork.error());
    for (;;) {
      uint64_t index = next.fetch_add(1);
      if (index >= count || stopped.load()) return;
      if (auto status = (*chunkWork)(index); !status) return fail(index, status.error());
    }
  };
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  auto threads = static_cast<size_t>(std::min<uint64_t>(std::min(cores, kMostChunkThreads), count));
  std::vector<std::jthread> helpers;
  for (size_t i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads: the calling thread still does every chunk left
    }
  }
  work();
  helpers.clear();  // joins
  if (failure) return std::unexpected(failure->second);
  return {};
}

// Seals chunk after chunk of one file, each written at its place in the container. The file
// is encrypted as long as it was when encryption began; one that got shorter meanwhile fails.
core::Result<ChunkWork> sealer(int source, const fs::path& sourcePath, uint64_t size, core::PendingFile& output,
                               const CryptoKey& key) {
  auto context = gcmContext(key, true);
  if (!context) return std::unexpected(context.error());
  auto state = std::make_shared<std::pair<CipherContext, PageBuffer>>(std::move(*context),
                                                                      PageBuffer(kChunkSize + kPageSize + kFullRecord));
  return [=, &sourcePath, &output](uint64_t index) -> core::Status {
    EVP_CIPHER_CTX* cipher = state->first.get();
    uint64_t from = index * kChunkSize;
    size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkSize, size - from));
    unsigned char* plain = state->second.data();
    ssize_t count = core::preadFull(core::fileSystem(), source, plain, n, static_cast<off_t>(from));
    if (count < 0) return std::unexpected(core::systemError("read", sourcePath, core::lastSystemError()));
    if (static_cast<size_t>(count) < n) {
      return core::fail("read " + sourcePath.string() + ": the file got shorter while it was encrypted");
    }
    // The record sits at the offset within a page that it has in the container, so its
    // writes are aligned copies.
    uint64_t at = recordAt(index);
    unsigned char* record = plain + kChunkSize + pageOffset(at);
    unsigned char* data = record + kRecordHead;
    putLittleEndian32(record, static_cast<uint32_t>(n + kTagSize));
    putNonce(record + 4, static_cast<uint32_t>(index));
    auto failed = [&] {
      return core::fail("encrypt " + sourcePath.string() + ": " + openSslReason("AES-256-GCM failed"));
    };
    if (EVP_EncryptInit_ex(cipher, nullptr, nullptr, nullptr, record + 4) != 1) return failed();
    size_t sent = 0;  // bytes of the record already written
    auto send = [&](size_t end) {
      auto status = output.writeAt(at + sent, {reinterpret_cast<const char*>(record + sent), end - sent});
      sent = end;
      return status;
    };
    for (size_t offset = 0; offset < n; offset += kSealPiece) {
      int piece = static_cast<int>(std::min(kSealPiece, n - offset)), length = 0;
      if (EVP_EncryptUpdate(cipher, data + offset, &length, plain + offset, piece) != 1) return failed();
      if (offset + static_cast<size_t>(piece) == n) break;  // the last piece goes out with the tag
      if (auto status = send(kRecordHead + offset + static_cast<size_t>(piece)); !status) return status;
    }
    int tail = 0;
    if (EVP_EncryptFinal_ex(cipher, data + n, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_GET_TAG, kTagSize, data + n) != 1) {
      return failed();
    }
    return send(kRecordHead + n + kTagSize);
  };
}

const std::string kGcmFailure = "wrong passphrase or tampered file (GCM check failed)";
// Not a message for the user: a record is not where and how this writer puts it.
const std::string kOtherLayout = "records laid out otherwise";

// Opens one record and checks its tag. `plain` holds the plaintext afterwards.
bool openRecord(EVP_CIPHER_CTX* cipher, const unsigned char* nonce, const unsigned char* sealed, size_t sealedLength,
                unsigned char* plain) {
  size_t plainLength = sealedLength - kTagSize;
  int produced = 0, tail = 0;
  bool opened = EVP_DecryptInit_ex(cipher, nullptr, nullptr, nullptr, nonce) == 1;
  if (opened && plainLength > 0) {
    opened = EVP_DecryptUpdate(cipher, plain, &produced, sealed, static_cast<int>(plainLength)) == 1;
  }
  // The tag is read, never written, through this call.
  opened = opened &&
           EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_TAG, kTagSize,
                               const_cast<unsigned char*>(sealed) + plainLength) == 1 &&
           EVP_DecryptFinal_ex(cipher, plain + plainLength, &tail) == 1;
  if (!opened) ERR_clear_error();
  return opened;
}

// The records of a container as this writer lays them out: all full but the last, whose
// sealed length follows from the file's size. None when the size allows no such layout.
struct RecordLayout {
  uint64_t records;
  uint32_t lastLength;
};

std::optional<RecordLayout> writersLayout(uint64_t size) {
  if (size < kHeaderSize) return std::nullopt;
  uint64_t body = size - kHeaderSize;
  uint64_t full = body / kFullRecord, rest = body % kFullRecord;
  if (rest == 0) return RecordLayout{full, static_cast<uint32_t>(kMaxSealedLength)};
  if (rest < kRecordHead + kTagSize) return std::nullopt;
  return RecordLayout{full + 1, static_cast<uint32_t>(rest - kRecordHead)};
}

// Opens record after record at the places `layout` gives them, and writes each plaintext at
// its place once its tag checked out. A record that is not as the layout says fails with
// kOtherLayout: the records before it were all full, so it is the first that differs.
core::Result<ChunkWork> opener(int source, const fs::path& sourcePath, const RecordLayout& layout,
                               core::PendingFile& output, const CryptoKey& key) {
  auto context = gcmContext(key, false);
  if (!context) return std::unexpected(context.error());
  auto state = std::make_shared<std::pair<CipherContext, PageBuffer>>(std::move(*context), PageBuffer(kSlotSize));
  return [=, &sourcePath, &output](uint64_t index) -> core::Status {
    uint64_t at = recordAt(index);
    uint32_t expected = index + 1 < layout.records ? static_cast<uint32_t>(kMaxSealedLength) : layout.lastLength;
    unsigned char* record = state->second.data() + kRecordArea + pageOffset(at);
    size_t wanted = kRecordHead + expected;
    ssize_t count = core::preadFull(core::fileSystem(), source, record, wanted, static_cast<off_t>(at));
    if (count < 0) return std::unexpected(core::systemError("read", sourcePath, core::lastSystemError()));
    if (static_cast<size_t>(count) < wanted || littleEndian32(record) != expected) return core::fail(kOtherLayout);
    unsigned char* plain = state->second.data() + kPlainAt;
    if (!openRecord(state->first.get(), record + 4, record + kRecordHead, expected, plain)) {
      return core::fail(kGcmFailure);
    }
    // Only now, with the tag checked, may the plaintext reach the output; in pieces, as
    // sealed records are, so that the threads' writes take turns on the file's lock.
    size_t length = expected - kTagSize;
    for (size_t offset = 0; offset < length; offset += kSealPiece) {
      size_t piece = std::min(kSealPiece, length - offset);
      auto status = output.writeAt(index * kChunkSize + offset, {reinterpret_cast<const char*>(plain + offset), piece});
      if (!status) return status;
    }
    return {};
  };
}

}  // namespace

core::Status encryptFile(const fs::path& source, const fs::path& output, std::string_view passphrase, Flush flush) {
  auto input = openSource(source);
  if (!input) return std::unexpected(input.error());
  int fd = input->fd.get();
  ::posix_fadvise(fd, 0, kReadAheadWhileDeriving, POSIX_FADV_WILLNEED);

  Salt salt;
  if (RAND_bytes(salt.data(), salt.size()) != 1) {
    return core::fail("random source: " + openSslReason("no random bytes"));
  }
  auto key = deriveKey(passphrase, salt);
  if (!key) return std::unexpected(key.error());

  auto pending = PendingOutput::create(output);
  if (!pending) return std::unexpected(pending.error());
  pending->keepRightsOf(fd);

  unsigned char header[kHeaderSize];
  std::memcpy(header, kContainerMagic.data(), kContainerMagic.size());
  std::memcpy(header + kContainerMagic.size(), salt.data(), salt.size());
  putLittleEndian32(header + kContainerMagic.size() + kSaltSize, kScryptCost);
  if (auto written = pending->write(header, sizeof header); !written) return written;

  // Every record before the last is full, so each chunk's record has a place known in
  // advance and the chunks are sealed and written on every core at once.
  uint64_t size = input->size;
  auto sealed = forEachChunk((size + kChunkSize - 1) / kChunkSize,
                             [&] { return sealer(fd, source, size, pending->file(), *key); });
  if (!sealed) return sealed;
  return pending->commit(flush);
}

namespace {

// Decrypts the records from the source's current position one after another, each read
// only once the one before it gave its length: for containers laid out otherwise than
// this writer does, and for damaged ones, whose first fault it names.
core::Status openInOrder(int fd, const fs::path& source, const fs::path& output, const CryptoKey& key, Flush flush) {
  // Each slot holds one record's nonce and sealed data, and the plaintext opened from
  // them. A chunk's plaintext reaches the output only after its tag and every earlier one
  // checked out.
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

  auto context = gcmContext(key, false);
  if (!context) return std::unexpected(context.error());
  auto pending = PendingOutput::create(output);
  if (!pending) return std::unexpected(pending.error());
  pending->keepRightsOf(fd);

  CipherContext& cipher = *context;
  auto written = pipeline.run({}, [&](const Chunk& chunk) -> core::Status {
    unsigned char* plain = chunk.data + kPlainAt;
    if (!openRecord(cipher.get(), chunk.data, chunk.data + chunk.offset, chunk.length, plain)) {
      return core::fail(kGcmFailure);
    }
    return pending->write(plain, chunk.length - kTagSize);
  });
  if (!written) return written;
  return pending->commit(flush);
}

}  // namespace

core::Status decryptFile(const fs::path& source, const fs::path& output, std::string_view passphrase, Flush flush) {
  auto input = openSource(source);
  if (!input) return std::unexpected(input.error());
  int fd = input->fd.get();

  unsigned char magic[kContainerMagic.size()];
  if (auto checked = readHeaderField(fd, source, magic, sizeof magic); !checked) return checked;
  if (std::memcmp(magic, kContainerMagic.data(), sizeof magic) != 0) {
    return core::fail("not a Corvalith-encrypted file (bad magic)");
  }
  Salt salt;
  if (auto checked = readHeaderField(fd, source, salt.data(), salt.size()); !checked) return checked;
  unsigned char cost[4];
  if (auto checked = readHeaderField(fd, source, cost, sizeof cost); !checked) return checked;
  ::posix_fadvise(fd, kHeaderSize, kReadAheadWhileDeriving, POSIX_FADV_WILLNEED);

  auto key = deriveKeyWithN(passphrase, salt, littleEndian32(cost));
  if (!key) return std::unexpected(key.error());

  // A container laid out as this writer makes them has every record's place known in
  // advance, so its records are opened on every core at once. Any other, or a damaged one,
  // is read record after record.
  if (auto layout = writersLayout(input->size)) {
    auto pending = PendingOutput::create(output);
    if (!pending) return std::unexpected(pending.error());
    pending->keepRightsOf(fd);
    auto opened = forEachChunk(layout->records, [&] { return opener(fd, source, *layout, pending->file(), *key); });
    if (opened) return pending->commit(flush);
    if (opened.error().message != kOtherLayout) return opened;
  }
  return openInOrder(fd, source, output, *key, flush);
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
