// The PDF text reader over any bytes: it reads documents from their files (page by page,
// with the page-content measure), so each input is written to one scratch file first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "internal/formats/pdf_text.h"

using namespace corvalith;

namespace {

std::filesystem::path scratchFile() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("corvalith-pdf-fuzz-" + std::to_string(::getpid()) + ".pdf");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = scratchFile();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  formats::PdfLimits limits;
  limits.pageContentBytes = 1 << 20;
  limits.fileContentBytes = 8 << 20;
  (void)formats::pdfTextPages(
      path, [](int, std::string_view) { return true; }, limits);
  return 0;
}
