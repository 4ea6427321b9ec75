/*
 * Turns JSON values into typed C++ values and reads hand-picked keys of one object. Each fromJson
 * overload treats null as that type's zero value, checks the JSON type, and otherwise returns a
 * failure that names what it expected and what it got, using the names from jsonTypeName. Fields
 * holds a reference to one JSON value and reads keys one at a time. It keeps only the first error,
 * so the caller runs all its reads and then asks status() once.
 */
#include "internal/bridge/decode.h"

#include <cmath>
#include <limits>

namespace corvalith::bridge {

// Gives the words used in rejection messages, so that a string reads as "text" and an array as
// "list". All three kinds of number read as "number".
const char* jsonTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "text";
    case Json::value_t::array: return "list";
    case Json::value_t::object: return "object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    default: return "value";
  }
}

namespace {

// Builds the shared message "expected X, got Y", for example "expected text, got number".
core::Status expected(const char* what, const Json& value) {
  return core::fail(std::string("expected ") + what + ", got " + jsonTypeName(value));
}

}  // namespace

core::Status fromJson(const Json& value, std::string& out) {
  // A null clears any earlier contents, so reusing a string never leaves old text behind.
  if (value.is_null()) return out.clear(), core::Status{};
  if (!value.is_string()) return expected("text", value);
  // Straight into place: a passphrase leaves no temporary copy behind.
  out.assign(value.get_ref<const std::string&>());
  return {};
}

core::Status fromJson(const Json& value, bool& out) {
  if (value.is_null()) return out = false, core::Status{};
  if (!value.is_boolean()) return expected("boolean", value);
  out = value.get<bool>();
  return {};
}

core::Status fromJson(const Json& value, int64_t& out) {
  if (value.is_null()) return out = 0, core::Status{};
  if (value.is_number_integer()) {
    // Unsigned values above the int64_t maximum are refused, for example 9223372036854775808.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
      return core::fail("number out of range");
    }
    out = value.get<int64_t>();
    return {};
  }
  if (value.is_number_float()) {
    double number = value.get<double>();
    // Floats must be whole and at most 9.2e18 in size. So 3.0 becomes 3, while 1.5 gives "expected
    // whole number, got number".
    if (std::trunc(number) != number || std::fabs(number) > 9.2e18) return expected("whole number", value);
    out = static_cast<int64_t>(number);
    return {};
  }
  return expected("number", value);
}

// Decodes through int64_t first and then narrows. A value of 3000000000 passes the wide decode but
// fails here as out of range.
core::Status fromJson(const Json& value, int& out) {
  int64_t wide = 0;
  if (auto status = fromJson(value, wide); !status) return status;
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return core::fail("number out of range");
  }
  out = static_cast<int>(wide);
  return {};
}

core::Status fromJson(const Json& value, double& out) {
  if (value.is_null()) return out = 0, core::Status{};
  if (!value.is_number()) return expected("number", value);
  out = value.get<double>();
  return {};
}

core::Status fromJson(const Json& value, Json& out) {
  out = value;
  return {};
}

core::Status fromJson(const Json& value, core::TimePoint& out) {
  std::string text;
  if (auto status = fromJson(value, text); !status) return status;
  // The output is reset before parsing, so empty text, null and a failed parse all leave the zero
  // time.
  out = {};
  if (text.empty()) return {};
  auto parsed = core::parseRFC3339(text);
  if (!parsed) return core::fail("not an RFC 3339 time: " + text);
  out = *parsed;
  return {};
}

Json toJson(core::TimePoint value) { return core::formatRFC3339(value); }

// Keeps a reference, so the JSON value must outlive this object. Null is read as an object with no
// keys, and any other non-object records the error at once.
Fields::Fields(const Json& value) : value_(value) {
  if (!value.is_null() && !value.is_object()) {
    error_ = core::Error{std::string("expected an object, got ") + jsonTypeName(value)};
  }
}

// A key whose value is null still returns a pointer here. Only an absent key gives nullptr.
const Json* Fields::raw(const char* key) const {
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

// Treats a null value like an absent key, so typed reads fall back to their zero value.
const Json* Fields::lookup(const char* key) {
  const Json* found = raw(key);
  return found && !found->is_null() ? found : nullptr;
}

// Only the first error is kept and prefixed with its key. Later failures are dropped.
void Fields::keep(const core::Error& error, const char* key) {
  if (!error_) error_ = core::Error{std::string("key \"") + key + "\": " + error.message};
}

void Fields::wrongType(const char* key, const char* what, const Json& got) {
  keep(core::Error{std::string("expected ") + what + ", got " + jsonTypeName(got)}, key);
}

// Returns empty text on absence, null or a wrong type. Only status() tells these cases apart.
std::string Fields::text(const char* key) {
  std::string out;
  if (const Json* found = lookup(key)) {
    if (auto status = fromJson(*found, out); !status) keep(status.error(), key);
  }
  return out;
}

bool Fields::boolean(const char* key) {
  bool out = false;
  if (const Json* found = lookup(key)) {
    if (auto status = fromJson(*found, out); !status) keep(status.error(), key);
  }
  return out;
}

int64_t Fields::integer(const char* key) {
  int64_t out = 0;
  if (const Json* found = lookup(key)) {
    if (auto status = fromJson(*found, out); !status) keep(status.error(), key);
  }
  return out;
}

double Fields::number(const char* key) {
  double out = 0;
  if (const Json* found = lookup(key)) {
    if (auto status = fromJson(*found, out); !status) keep(status.error(), key);
  }
  return out;
}

// Reads through records with UnknownKeys::Ignore, so it decodes item by item the way decode does
// for lists.
std::vector<std::string> Fields::texts(const char* key) { return records<std::string>(key); }

// Unlike boolean(), this separates absent or null (nullopt) from false. A wrong type also gives
// nullopt but records an error.
std::optional<bool> Fields::optionalBoolean(const char* key) {
  const Json* found = lookup(key);
  if (!found) return std::nullopt;
  if (!found->is_boolean()) {
    wrongType(key, "boolean", *found);
    return std::nullopt;
  }
  return found->get<bool>();
}

core::Status Fields::status() const {
  if (error_) return std::unexpected(*error_);
  return {};
}

}  // namespace corvalith::bridge
