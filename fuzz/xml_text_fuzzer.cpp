// The XML text reader, read whole and fed in pieces cut where the input says: both must
// give the same text and the same verdict.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/formats/xml_text.h"

using namespace corvalith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t step = data[0] % 64 + 1;  // the first byte chooses the piece size
  std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);

  formats::XmlText whole = formats::readXMLText(xml);

  std::string pieces;
  formats::XmlTextParser parser([&](std::string_view piece) { pieces.append(piece); }, 1 << 20);
  core::Status status;
  for (size_t at = 0; at < xml.size() && status; at += step) status = parser.feed(xml.substr(at, step));
  if (status) status = parser.finish();

  if (whole.error.has_value() == status.has_value()) std::abort();
  if (!whole.error && whole.text != pieces) std::abort();
  return 0;
}
