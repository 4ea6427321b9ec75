// The workbook reader: open, list sheets, read every row and a few cells.
#include <cstddef>
#include <cstdint>
#include <string>

#include "internal/formats/xlsx.h"

using namespace corvalith;

// The bytes go in with 4 << 20 (4,194,304) beside them; input that does not open as a workbook
// ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto workbook = formats::Workbook::fromBytes(std::string(reinterpret_cast<const char*>(data), size), 4 << 20);
  if (!workbook) return 0;
  (void)workbook->activeSheetIndex();
  // At most eight sheets are walked, so inputs listing many sheets cannot stretch one run.
  for (size_t sheet = 0; sheet < workbook->sheets().size() && sheet < 8; ++sheet) {
    size_t cells = 0;
    (void)workbook->forEachRow(sheet, [&](long, const std::vector<std::string>& row) { cells += row.size(); });
    // The addresses include the last cell a sheet can address, XFD1048576.
    for (const char* name : {"A1", "B2", "XFD1048576", "C3"}) {
      (void)workbook->cellText(sheet, name);
      (void)workbook->isFormulaCell(sheet, name);
      (void)workbook->heldText(sheet, name);
    }
  }
  return 0;
}
