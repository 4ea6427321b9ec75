// The encrypted-container reader: any bytes decrypted with a fixed passphrase. The stored
// scrypt cost is kept below 256 (its upper three bytes cleared), or every run would spend
// its time deriving the key.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "internal/batch/tools/crypto.h"

using namespace corvalith;

namespace {

constexpr size_t kCostOffset = 6 + 16;  // magic, salt

std::filesystem::path workFolder() {
  static std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "cv-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= kCostOffset + 4) {
    for (int i = 1; i < 4; ++i) bytes[kCostOffset + i] = 0;
  }
  std::filesystem::path source = workFolder() / "in.cvenc";
  std::filesystem::path output = workFolder() / "out";
  FILE* file = std::fopen(source.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  (void)batch::decryptFile(source, output, "fuzz passphrase", batch::Flush::WhenReplacing);
  std::error_code ignored;
  std::filesystem::remove(output, ignored);
  return 0;
}
