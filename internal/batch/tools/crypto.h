// File encryption with a passphrase into the "CVENC1" container, and decryption back.
//
// Container: "CVENC1", a 16-byte random salt, scrypt cost N (uint32 little-endian, written
// as 32768), then chunk records to the end of the file: sealed length L (uint32 LE,
// plaintext + 16), a 12-byte nonce (chunk index as uint32 big-endian, then 8 zero bytes)
// and L bytes of AES-256-GCM ciphertext followed by its tag, no associated data. The key
// is scrypt(SHA-256(passphrase), salt, N, r = 8, p = 1), 32 bytes.
//
// Outputs are written to a temporary file beside the target and renamed into place only
// after the last chunk, so a failure never leaves a partial file or destroys an existing
// one. Keys and passphrases are wiped after use and never logged.
// Every record but the last is full, so each record's place is known in advance: chunks are
// sealed, and records of such containers opened, on every core at once, each thread reading
// and writing whole chunks at their places. A container laid out otherwise (another writer's
// chunking) or damaged is opened record after record, its first fault named.
// Thread-safety: no shared state; calls may run concurrently.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/batch/tool_context.h"
#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/report.h"
#include "internal/platform/platform.h"

namespace corvalith::batch {

struct CryptoParams {
  std::vector<std::string> paths;
  std::string passphrase;  // UTF-8
  bool delete_original = false;
  std::string suffix;   // empty means ".cvenc"
  std::string out_dir;  // empty means beside the source
  bool recursive = false;
};

constexpr auto fieldsOf(std::type_identity<CryptoParams>) {
  using R = CryptoParams;
  return core::describe<R>("CryptoParams", core::field("paths", &R::paths),
                           core::field("delete_original", &R::delete_original), core::field("suffix", &R::suffix),
                           core::field("out_dir", &R::out_dir), core::field("recursive", &R::recursive),
                           // Read, never written out.
                           core::field("passphrase", &R::passphrase, core::kNeverWritten));
}

inline constexpr std::string_view kContainerMagic = "CVENC1";
inline constexpr std::string_view kDefaultSuffix = ".cvenc";
inline constexpr uint32_t kScryptCost = 32768;
inline constexpr size_t kSaltSize = 16;
inline constexpr size_t kHeaderSize = 26;  // magic, salt, N
inline constexpr size_t kChunkSize = 1 << 20;
inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kMaxSealedLength = kChunkSize + kTagSize;

using Salt = std::array<unsigned char, kSaltSize>;

// A 32-byte key that wipes itself when it goes away.
class CryptoKey {
 public:
  CryptoKey() = default;
  ~CryptoKey();
  CryptoKey(const CryptoKey&) = delete;
  CryptoKey& operator=(const CryptoKey&) = delete;
  CryptoKey(CryptoKey&& other) noexcept;
  CryptoKey& operator=(CryptoKey&& other) noexcept;

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  static constexpr size_t size() { return 32; }
  bool operator==(const CryptoKey& other) const;

 private:
  std::array<unsigned char, 32> bytes_{};
};

// The encryption key: N = 32768.
core::Result<CryptoKey> deriveKey(std::string_view passphrase, const Salt& salt);
// The decryption key: the stored N when it lies in 1 ... 1,048,576, else 32768.
core::Result<CryptoKey> deriveKeyWithN(std::string_view passphrase, const Salt& salt, uint32_t storedN);

// When an output must be on disk before it takes its name. A new file can be left in the
// page cache: a crash then loses only that output, never anything that existed before. It
// must be flushed when it replaces a file, or when its source goes away right after.
enum class Flush { Always, WhenReplacing };

// One file each. The output appears only complete; an existing file there is replaced.
core::Status encryptFile(const std::filesystem::path& source, const std::filesystem::path& output,
                         std::string_view passphrase, Flush flush = Flush::Always);
core::Status decryptFile(const std::filesystem::path& source, const std::filesystem::path& output,
                         std::string_view passphrase, Flush flush = Flush::Always);

// The whole tools. The call fails only for the whole-call checks and a failing path
// expansion; every per-file problem is a `failed` entry. The passphrase in `params` is
// wiped before returning. With delete_original, each original goes to the Recycle Bin
// through the context's platform once its output is written.
core::Result<core::Report> encrypt(const ToolContext& context, CryptoParams& params);
core::Result<core::Report> decrypt(const ToolContext& context, CryptoParams& params);

}  // namespace corvalith::batch
