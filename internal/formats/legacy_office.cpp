/*
 * Chooses a reader from the streams the OLE container holds, trying Word, then either Excel
 * workbook name, then PowerPoint.
 */
#include "internal/formats/legacy_office.h"

#include "internal/formats/ole_container.h"

namespace corvalith::formats {

core::Status legacyOfficeText(std::string_view bytes, const LegacyTextSink& emit) {
  auto container = OleContainer::open(bytes);
  if (!container) return std::unexpected(container.error());
  // Opening here only lists streams; the chosen reader parses the same bytes again from the start.
  if (container->has("WordDocument")) return docText(bytes, emit);
  if (container->has("Workbook") || container->has("Book")) return xlsText(bytes, emit);
  if (container->has("PowerPoint Document")) return pptText(bytes, emit);
  return core::fail("ole: not a Word, Excel or PowerPoint document");
}

// Linked directly: nothing to load.
void prepareLegacyReader() {}

}  // namespace corvalith::formats
