/*
 * Exports, with C linkage, a function returning one static table of the four readers.
 */
#include "internal/formats/legacy_module.h"

extern "C" __attribute__((visibility("default"))) const void* corvalith_legacy_module() {
  using namespace corvalith::formats;
  static constexpr LegacyModule table{&docText, &xlsText, &pptText, &legacyOfficeText};
  return &table;
}
