// Decoding of JSON arguments into typed values, and typed binding of methods.
// Records decode by key with zero values for missing keys (and for null); a value of the
// wrong type rejects the call with a message that names the argument and the key.
//
// A record type T takes part by offering, next to its definition, the free functions
//   core::Status fromJson(const core::Json& value, T& out);   // usually through Fields
//   core::Json toJson(const T& value);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "internal/bridge/registry.h"
#include "internal/core/error.h"

namespace corvalith::bridge {

// Reads the keys of one JSON object; the first type error is kept and reported by status().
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

const char* jsonTypeName(const Json& value);

// Built-in decoders; records go through their fromJson.
core::Status fromJson(const Json& value, std::string& out);
core::Status fromJson(const Json& value, bool& out);
core::Status fromJson(const Json& value, int64_t& out);
core::Status fromJson(const Json& value, int& out);
core::Status fromJson(const Json& value, double& out);
core::Status fromJson(const Json& value, Json& out);
template <class T>
core::Status fromJson(const Json& value, std::vector<T>& out);
template <class T>
core::Status fromJson(const Json& value, std::optional<T>& out);

// Built-in encoders; records go through their toJson.
inline Json toJson(const std::string& value) { return value; }
inline Json toJson(bool value) { return value; }
inline Json toJson(int64_t value) { return value; }
inline Json toJson(int value) { return value; }
inline Json toJson(double value) { return value; }
inline Json toJson(const Json& value) { return value; }
template <class T>
Json toJson(const std::vector<T>& values);
template <class T>
Json toJson(const std::optional<T>& value);

template <class T>
core::Status fromJson(const Json& value, std::vector<T>& out) {
  out.clear();
  if (value.is_null()) return {};
  if (!value.is_array()) return core::fail(std::string("expected a list, got ") + jsonTypeName(value));
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    T item{};
    if (auto status = fromJson(value[i], item); !status) {
      return core::fail("item " + std::to_string(i) + ": " + status.error().message);
    }
    out.push_back(std::move(item));
  }
  return {};
}

template <class T>
core::Status fromJson(const Json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T item{};
  if (auto status = fromJson(value, item); !status) return status;
  out = std::move(item);
  return {};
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
T Fields::record(const char* key) {
  T out{};
  if (const Json* found = lookup(key)) {
    if (auto status = fromJson(*found, out); !status) keep(status.error(), key);
  }
  return out;
}

template <class T>
std::vector<T> Fields::records(const char* key) {
  std::vector<T> out;
  if (const Json* found = lookup(key)) {
    if (auto status = fromJson(*found, out); !status) keep(status.error(), key);
  }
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
void bind(Registry& registry, const std::string& object, const std::string& method,
          std::vector<std::string> names, Function function) {
  using Sig = detail::Signature<Function>;
  using Arguments = typename Sig::Arguments;
  constexpr size_t count = std::tuple_size_v<Arguments>;
  registry.add(object, method, [names = std::move(names), function](const Json& args) -> CallResult {
    if (args.size() > count) {
      return std::unexpected(CallError{CallError::Kind::BadArguments,
                                       "too many arguments: expected " + std::to_string(count) + ", got " +
                                           std::to_string(args.size())});
    }
    Arguments decoded{};
    std::optional<CallError> failure;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if (failure || I >= args.size()) return;
         if (auto status = fromJson(args[I], std::get<I>(decoded)); !status) {
           std::string name = I < names.size() ? names[I] : "";
           failure = CallError{CallError::Kind::BadArguments,
                               "argument " + std::to_string(I + 1) + (name.empty() ? "" : " (" + name + ")") +
                                   ": " + status.error().message};
         }
       }()),
       ...);
    }(std::make_index_sequence<count>{});
    if (failure) return std::unexpected(*failure);
    if constexpr (std::is_void_v<typename Sig::Return>) {
      std::apply(function, std::move(decoded));
      return core::noValue();
    } else {
      return detail::encode(std::apply(function, std::move(decoded)));
    }
  });
}

}  // namespace corvalith::bridge
