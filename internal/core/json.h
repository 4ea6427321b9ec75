// JSON as it crosses the bridge and lands in files: key order is kept as written.
#pragma once

#include <nlohmann/json.hpp>

namespace corvalith::core {

using Json = nlohmann::ordered_json;

// The result of a method that returns nothing: the page's promise resolves with no value.
inline Json noValue() { return Json(Json::value_t::discarded); }
inline bool isNoValue(const Json& value) { return value.is_discarded(); }

}  // namespace corvalith::core
