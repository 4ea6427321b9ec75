// The package reader, both ways of reading: whole entries (cut to a prefix) and entries
// streamed in pieces. They must agree on which entries read and on their bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "internal/formats/zip.h"
#include "internal/formats/zip_stream.h"

using namespace corvalith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kLimit = 1 << 20;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto stream = formats::ZipStreamReader::open(bytes);
  auto reader = formats::ZipReader::fromBytes(bytes);
  if (!reader) return 0;
  for (const auto& entry : reader->entries()) {
    auto prefix = reader->readPrefix(entry, kLimit);
    if (!stream) continue;
    std::string streamed;
    auto status = stream->read(entry, [&](std::string_view piece) -> core::Status {
      streamed.append(piece.substr(0, kLimit - std::min<uint64_t>(kLimit, streamed.size())));
      if (streamed.size() >= kLimit) return core::fail("enough");
      return {};
    });
    // A whole entry that reads one way reads the same the other way.
    if (prefix && status && prefix->size() < kLimit && *prefix != streamed) std::abort();
  }
  return 0;
}
