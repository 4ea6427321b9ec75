// The program's legacy Office readers: each loads the module once and calls its own in it.
#include "internal/core/module_loader.h"
#include "internal/formats/legacy_module.h"

namespace corvalith::formats {

namespace {

// Never destroyed: it may be loading on its own thread at exit.
core::LazyModule<LegacyModule>& lazyLegacyModule() {
  static auto* module =
      new core::LazyModule<LegacyModule>(kLegacyModuleFile, kLegacyModuleEntry, "the legacy Office reader");
  return *module;
}

core::Result<const LegacyModule*> legacyModule() { return lazyLegacyModule().table(); }

template <auto Member>
core::Status forward(std::string_view bytes, const LegacyTextSink& emit) {
  auto module = legacyModule();
  if (!module) return std::unexpected(module.error());
  return ((*module)->*Member)(bytes, emit);
}

}  // namespace

void prepareLegacyReader() { lazyLegacyModule().prepare(); }

core::Status docText(std::string_view bytes, const LegacyTextSink& emit) {
  return forward<&LegacyModule::doc>(bytes, emit);
}
core::Status xlsText(std::string_view bytes, const LegacyTextSink& emit) {
  return forward<&LegacyModule::xls>(bytes, emit);
}
core::Status pptText(std::string_view bytes, const LegacyTextSink& emit) {
  return forward<&LegacyModule::ppt>(bytes, emit);
}
core::Status legacyOfficeText(std::string_view bytes, const LegacyTextSink& emit) {
  return forward<&LegacyModule::any>(bytes, emit);
}

}  // namespace corvalith::formats
