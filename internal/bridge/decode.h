// Decoding of JSON arguments into typed values, encoding of results, and typed binding of
// methods. Records are described once (internal/core/json_fields.h); both directions and the
// page's types come from that description. Missing keys and null decode as zero values; a
// value of the wrong type, or a key the record does not have, rejects the call with a message
// that names the argument and the key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "internal/bridge/registry.h"
#include "internal/bridge/typescript.h"
#include "internal/core/error.h"
#include "internal/core/json_fields.h"
#include "internal/core/time.h"

namespace corvalith::bridge {

// What a record does with a key it does not describe. The page's requests are held to the
// contract; files we stored and answers of online services may carry keys of other versions.
enum class UnknownKeys { Reject, Ignore };

const char* jsonTypeName(const Json& value);

// Built-in decoders.
core::Status fromJson(const Json& value, std::string& out);
core::Status fromJson(const Json& value, bool& out);
core::Status fromJson(const Json& value, int64_t& out);
core::Status fromJson(const Json& value, int& out);
core::Status fromJson(const Json& value, double& out);
core::Status fromJson(const Json& value, Json& out);
// RFC 3339 text; empty text is the zero time.
core::Status fromJson(const Json& value, core::TimePoint& out);

// Built-in encoders.
inline Json toJson(const std::string& value) { return value; }
inline Json toJson(std::string_view value) { return std::string(value); }
inline Json toJson(bool value) { return value; }
inline Json toJson(int64_t value) { return value; }
inline Json toJson(int value) { return value; }
inline Json toJson(double value) { return value; }
inline Json toJson(const Json& value) { return value; }
Json toJson(core::TimePoint value);

// Any value: records through their description, lists, options and text maps item by item.
template <class T>
core::Status decode(const Json& value, T& out, UnknownKeys unknown = UnknownKeys::Reject);

template <core::Described T>
Json toJson(const T& record);
template <class T>
Json toJson(const std::vector<T>& values);
template <class T>
Json toJson(const std::optional<T>& value);
template <class T>
Json toJson(const std::map<std::string, T>& values);

// Reads the keys of one JSON object by hand, ignoring others: for file formats whose readers
// need more than a record description (defaults other than zero, keys read conditionally).
class Fields {
 public:
  explicit Fields(const Json& value);

  std::string text(const char* key);
  bool boolean(const char* key);
  int64_t integer(const char* key);
  double number(const char* key);
  std::vector<std::string> texts(const char* key);
  // Absent and null both give nullopt (tri-state options).
  std::optional<bool> optionalBoolean(const char* key);
  // The raw value, or nullptr when absent.
  const Json* raw(const char* key) const;
  template <class T>
  T record(const char* key);
  template <class T>
  std::vector<T> records(const char* key);

  core::Status status() const;

 private:
  const Json* lookup(const char* key);
  void wrongType(const char* key, const char* expected, const Json& got);
  void keep(const core::Error& error, const char* key);
  const Json& value_;
  std::optional<core::Error> error_;
};

template <class T>
T Fields::record(const char* key) {
  T out{};
  if (const Json* found = lookup(key)) {
    if (auto status = decode(*found, out, UnknownKeys::Ignore); !status) keep(status.error(), key);
  }
  return out;
}

template <class T>
std::vector<T> Fields::records(const char* key) {
  std::vector<T> out;
  if (const Json* found = lookup(key)) {
    if (auto status = decode(*found, out, UnknownKeys::Ignore); !status) keep(status.error(), key);
  }
  return out;
}

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};

inline core::Status atKey(std::string_view key, core::Status status) {
  if (status) return status;
  return core::fail("key \"" + std::string(key) + "\": " + status.error().message);
}

template <class T>
bool isEmpty(const T& value) {
  if constexpr (std::is_arithmetic_v<T>) {
    return value == T{};
  } else if constexpr (std::is_same_v<T, Json>) {
    return value.is_null();
  } else if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else {
    return false;  // a time or a nested record is always written
  }
}

template <class T>
core::Status decodeRecord(const Json& value, T& out, UnknownKeys unknown) {
  constexpr auto description = core::descriptionOf<T>();
  if (value.is_null()) {
    std::apply([&](const auto&... field) { ((out.*field.member = {}), ...); }, description.fields);
    return {};
  }
  if (!value.is_object()) return core::fail(std::string("expected an object, got ") + jsonTypeName(value));
  if (unknown == UnknownKeys::Reject) {
    for (const auto& [key, item] : value.items()) {
      bool known = std::apply([&](const auto&... field) { return ((field.key == key) || ...); }, description.fields);
      if (!known) return core::fail("unknown key \"" + key + "\"");
    }
  }
  core::Status status;
  std::apply(
      [&](const auto&... field) {
        (([&] {
           if (!status) return;
           auto found = value.find(std::string(field.key));
           if (found == value.end() || found->is_null()) {
             out.*field.member = {};
             return;
           }
           status = atKey(field.key, decode(*found, out.*field.member, unknown));
         }()),
         ...);
      },
      description.fields);
  return status;
}

}  // namespace detail

template <class T>
core::Status decode(const Json& value, T& out, UnknownKeys unknown) {
  if constexpr (core::Described<T>) {
    return detail::decodeRecord(value, out, unknown);
  } else if constexpr (detail::IsVector<T>::value) {
    out.clear();
    if (value.is_null()) return {};
    if (!value.is_array()) return core::fail(std::string("expected a list, got ") + jsonTypeName(value));
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
      typename T::value_type item{};
      if (auto status = decode(value[i], item, unknown); !status) {
        return core::fail("item " + std::to_string(i) + ": " + status.error().message);
      }
      out.push_back(std::move(item));
    }
    return {};
  } else if constexpr (detail::IsOptional<T>::value) {
    if (value.is_null()) {
      out.reset();
      return {};
    }
    typename T::value_type item{};
    if (auto status = decode(value, item, unknown); !status) return status;
    out = std::move(item);
    return {};
  } else if constexpr (detail::IsTextMap<T>::value) {
    out.clear();
    if (value.is_null()) return {};
    if (!value.is_object()) return core::fail(std::string("expected an object, got ") + jsonTypeName(value));
    for (const auto& [key, item] : value.items()) {
      typename T::mapped_type decoded{};
      if (auto status = detail::atKey(key, decode(item, decoded, unknown)); !status) return status;
      out[key] = std::move(decoded);
    }
    return {};
  } else {
    return fromJson(value, out);
  }
}

template <core::Described T>
Json toJson(const T& record) {
  constexpr auto description = core::descriptionOf<T>();
  Json out = Json::object();
  std::apply(
      [&](const auto&... field) {
        (([&] {
           const auto& member = record.*field.member;
           if (field.flags & core::kNeverWritten) return;
           if ((field.flags & core::kOmitEmpty) && detail::isEmpty(member)) return;
           if ((field.flags & core::kNullWhenEmpty) && detail::isEmpty(member)) {
             out[std::string(field.key)] = nullptr;
             return;
           }
           out[std::string(field.key)] = toJson(member);
         }()),
         ...);
      },
      description.fields);
  return out;
}

template <class T>
Json toJson(const std::vector<T>& values) {
  Json out = Json::array();
  for (const auto& value : values) out.push_back(toJson(value));
  return out;
}

template <class T>
Json toJson(const std::optional<T>& value) {
  return value ? toJson(*value) : Json(nullptr);
}

template <class T>
Json toJson(const std::map<std::string, T>& values) {
  Json out = Json::object();
  for (const auto& [key, value] : values) out[key] = toJson(value);
  return out;
}

namespace detail {

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> {
  using Return = R;
  using Arguments = std::tuple<std::decay_t<A>...>;
};

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

// A record argument may leave out keys: they decode as zero values.
template <class T>
std::string argumentType(TypeScript& ts) {
  std::string type = ts.type<T>();
  return core::Described<T> ? "Partial<" + type + ">" : type;
}

template <class R>
CallResult encode(R&& value) {
  using Plain = std::decay_t<R>;
  if constexpr (IsExpected<Plain>::value) {
    if (!value) return std::unexpected(CallError{CallError::Kind::Failed, value.error().message});
    if constexpr (std::is_void_v<typename Plain::value_type>) {
      return core::noValue();
    } else {
      return toJson(*value);
    }
  } else {
    return toJson(value);
  }
}

}  // namespace detail

// Binds `function` (a lambda over decoded arguments) as object.method. `names` name the
// positional arguments in rejection messages. Missing trailing arguments take zero values;
// surplus arguments are rejected.
template <class Function>
void bind(Registry& registry, const std::string& object, const std::string& method, std::vector<std::string> names,
          Function function) {
  using Sig = detail::Signature<Function>;
  using Arguments = typename Sig::Arguments;
  constexpr size_t count = std::tuple_size_v<Arguments>;
  registry.add(
      object, method,
      [names = std::move(names), function](const Json& args) -> CallResult {
        if (args.size() > count) {
          return std::unexpected(CallError{
              CallError::Kind::BadArguments,
              "too many arguments: expected " + std::to_string(count) + ", got " + std::to_string(args.size())});
        }
        Arguments decoded{};
        std::optional<CallError> failure;
        [&]<size_t... I>(std::index_sequence<I...>) {
          (([&] {
             if (failure || I >= args.size()) return;
             if (auto status = decode(args[I], std::get<I>(decoded)); !status) {
               std::string name = I < names.size() ? names[I] : "";
               failure = CallError{CallError::Kind::BadArguments, "argument " + std::to_string(I + 1) +
                                                                      (name.empty() ? "" : " (" + name + ")") + ": " +
                                                                      status.error().message};
             }
           }()),
           ...);
        }
        (std::make_index_sequence<count>{});
        if (failure) return std::unexpected(*failure);
        if constexpr (std::is_void_v<typename Sig::Return>) {
          std::apply(function, std::move(decoded));
          return core::noValue();
        } else {
          return detail::encode(std::apply(function, std::move(decoded)));
        }
      },
      [names](TypeScript& ts) {
        MethodTypes types{names, {}, ts.type<typename Sig::Return>()};
        [&]<size_t... I>(std::index_sequence<I...>) {
          (types.arguments.push_back(detail::argumentType<std::tuple_element_t<I, Arguments>>(ts)), ...);
        }
        (std::make_index_sequence<count>{});
        return types;
      });
}

}  // namespace corvalith::bridge
