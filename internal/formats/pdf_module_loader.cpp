// The program's PDF functions: each loads the module once and calls its own in it.
#include "internal/core/module_loader.h"
#include "internal/formats/pdf_module.h"

namespace corvalith::formats {

namespace {

// Never destroyed: it may be loading on its own thread at exit.
core::LazyModule<PdfModule>& lazyPdfModule() {
  static auto* module = new core::LazyModule<PdfModule>(kPdfModuleFile, kPdfModuleEntry, "the PDF reader");
  return *module;
}

core::Result<const PdfModule*> pdfModule() { return lazyPdfModule().table(); }

}  // namespace

void preparePdfReader() { lazyPdfModule().prepare(); }

core::Status pdfTextPages(const std::filesystem::path& path, const PdfPageReceiver& receive, const PdfLimits& limits) {
  auto module = pdfModule();
  if (!module) return std::unexpected(module.error());
  return (*module)->textPages(path, receive, limits);
}

core::Result<int> pdfPageCount(const std::filesystem::path& path) {
  auto module = pdfModule();
  if (!module) return std::unexpected(module.error());
  return (*module)->pageCount(path);
}

core::Result<std::string> stampPdfPages(const std::filesystem::path& input,
                                        const std::vector<std::vector<TextStamp>>& pages) {
  auto module = pdfModule();
  if (!module) return std::unexpected(module.error());
  return (*module)->stampPages(input, pages);
}

core::Result<std::string> stampPdfEveryPage(const std::filesystem::path& input, const TextStamp& stamp) {
  auto module = pdfModule();
  if (!module) return std::unexpected(module.error());
  return (*module)->stampEveryPage(input, stamp);
}

}  // namespace corvalith::formats
