// The PDF text reader over any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/formats/pdf_text.h"

using namespace corvalith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)formats::pdfText(std::string_view(reinterpret_cast<const char*>(data), size), 1 << 20);
  return 0;
}
