// The legacy Office readers as the program loads them: in "corvalith-legacy.so", with the
// OLE2 container library, loaded when the first .doc, .xls or .ppt is read (see
// core/module_loader.h).
#pragma once

#include "internal/formats/legacy_office.h"

namespace corvalith::formats {

struct LegacyModule {
  decltype(&docText) doc;
  decltype(&xlsText) xls;
  decltype(&pptText) ppt;
  decltype(&legacyOfficeText) any;
};

inline constexpr const char* kLegacyModuleFile = "corvalith-legacy.so";
inline constexpr const char* kLegacyModuleEntry = "corvalith_legacy_module";

}  // namespace corvalith::formats
