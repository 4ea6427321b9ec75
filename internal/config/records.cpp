/*
 * Wraps core JSON parsing so errors name the source: excess depth keeps the parser's message; any
 * other failure reads "<what> is not valid JSON".
 */
#include "internal/config/records.h"

#include "internal/core/json_text.h"

namespace corvalith::config {

core::Result<core::Json> parseJson(std::string_view text, std::string_view what) {
  auto value = core::parseJson(text);
  if (!value && value.error().message == core::kJsonTooDeep) {
    return core::fail(std::string(what) + " is not usable: " + value.error().message);
  }
  if (!value) return core::fail(std::string(what) + " is not valid JSON");
  return value;
}

}  // namespace corvalith::config
