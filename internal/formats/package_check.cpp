/*
 * Reads a built Office package back as its users' readers would: it opens the ZIP, inflates every
 * file entry, and tokenises every .xml and .rels entry. It stops at the first failure and names
 * that part.
 */
#include "internal/formats/package_check.h"

#include <string>

#include "internal/formats/xml_text.h"
#include "internal/formats/zip.h"

namespace corvalith::formats {

core::Status checkPackage(std::string_view bytes) {
  auto reader = ZipReader::fromBytes(std::string(bytes));
  if (!reader) return core::fail("package check: " + reader.error().message);
  for (const auto& entry : reader->entries()) {
    // Entries whose names end in a slash are directories and have no content to check.
    if (entry.name.ends_with("/")) continue;
    auto content = readZipEntry(*reader, entry);
    if (!content) return core::fail("package check: " + entry.name + ": " + content.error().message);
    if (entry.name.ends_with(".xml") || entry.name.ends_with(".rels")) {
      // The text callback drops what it gets; only the parse status matters.
      auto status = readXMLText(*content, [](std::string_view) {});
      if (!status) return core::fail("package check: " + entry.name + ": " + status.error().message);
    }
  }
  return {};
}

}  // namespace corvalith::formats
