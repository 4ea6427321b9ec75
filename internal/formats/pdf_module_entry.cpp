/*
 * Exports the PDF module's table of four functions under the C name that the loader looks up.
 */
#include "internal/formats/pdf_module.h"

extern "C" __attribute__((visibility("default"))) const void* corvalith_pdf_module() {
  using namespace corvalith::formats;
  static constexpr PdfModule table{&pdfTextPages, &pdfPageCount, &stampPdfPages, &stampPdfEveryPage};
  return &table;
}
