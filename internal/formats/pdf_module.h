// The PDF reader and stamper as the program loads them: in "corvalith-pdf.so", with the
// PDF libraries, loaded when the first PDF is read (see core/module_loader.h).
#pragma once

#include "internal/formats/pdf_stamp.h"
#include "internal/formats/pdf_text.h"

namespace corvalith::formats {

struct PdfModule {
  decltype(&pdfTextPages) textPages;
  decltype(&pdfPageCount) pageCount;
  decltype(&stampPdfPages) stampPages;
  decltype(&stampPdfEveryPage) stampEveryPage;
};

inline constexpr const char* kPdfModuleFile = "corvalith-pdf.so";
inline constexpr const char* kPdfModuleEntry = "corvalith_pdf_module";

}  // namespace corvalith::formats
