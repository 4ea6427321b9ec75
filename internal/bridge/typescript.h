// The page's TypeScript types of bound methods' arguments and results, derived from the C++
// types and the records' descriptions, so the page's typed API cannot drift from the back-end.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "internal/core/json.h"
#include "internal/core/json_fields.h"
#include "internal/core/time.h"

namespace corvalith::bridge {

// Collects the interfaces of the records met while naming types.
class TypeScript {
 public:
  template <class T>
  std::string type();
  // Record name → "export interface …" text, sorted by name.
  const std::map<std::string, std::string>& interfaces() const { return interfaces_; }
  // Names that two different records share: the page would see only one of them, so the
  // generated API must not be written.
  const std::vector<std::string>& clashes() const { return clashes_; }

 private:
  template <class T>
  void record();
  std::map<std::string, std::string> interfaces_;
  std::map<std::string, std::type_index> owners_;
  std::vector<std::string> clashes_;
};

// A bound method's types, as the page's generated API declares it.
struct MethodTypes {
  std::vector<std::string> names;      // argument names
  std::vector<std::string> arguments;  // argument types
  std::string result;
};

namespace detail {

inline std::string listOf(const std::string& item) {
  return item.find(' ') == std::string::npos ? item + "[]" : "(" + item + ")[]";
}

// A type without a description (a file format's own codec) is not typed for the page.
template <class T>
struct TypeName {
  static std::string of(TypeScript&) { return "unknown"; }
};

}  // namespace detail

template <class T>
std::string TypeScript::type() {
  using Plain = std::remove_cvref_t<T>;
  if constexpr (std::is_void_v<Plain>) {
    return "void";
  } else if constexpr (std::is_same_v<Plain, std::string> || std::is_same_v<Plain, std::string_view>) {
    return "string";
  } else if constexpr (std::is_same_v<Plain, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<Plain>) {
    return "number";
  } else if constexpr (std::is_same_v<Plain, core::Json>) {
    return "unknown";
  } else if constexpr (std::is_same_v<Plain, core::TimePoint>) {
    return "string";
  } else if constexpr (core::Described<Plain>) {
    record<Plain>();
    return std::string(core::descriptionOf<Plain>().name);
  } else {
    return detail::TypeName<Plain>::of(*this);
  }
}

template <class T>
void TypeScript::record() {
  constexpr auto description = core::descriptionOf<T>();
  std::string name(description.name);
  if (auto owner = owners_.find(name); owner != owners_.end()) {
    if (owner->second != std::type_index(typeid(T))) clashes_.push_back(name);
    return;
  }
  owners_.emplace(name, std::type_index(typeid(T)));
  interfaces_[name] = "";  // a record that holds itself ends here
  std::string text = "export interface " + name + " {\n";
  std::apply(
      [&](const auto&... field) {
        ((text += "  " + std::string(field.key) +
                  ((field.flags & (core::kOmitEmpty | core::kNeverWritten)) ? "?: " : ": ") +
                  type<typename std::remove_cvref_t<decltype(field)>::Type>() +
                  ((field.flags & core::kNullWhenEmpty) ? " | null" : "") + ";\n"),
         ...);
      },
      description.fields);
  interfaces_[name] = text + "}\n";
}

namespace detail {

template <class T>
struct TypeName<std::vector<T>> {
  static std::string of(TypeScript& ts) { return listOf(ts.type<T>()); }
};
template <class T>
struct TypeName<std::optional<T>> {
  static std::string of(TypeScript& ts) { return ts.type<T>() + " | null"; }
};
template <class T>
struct TypeName<std::map<std::string, T>> {
  static std::string of(TypeScript& ts) { return "Record<string, " + ts.type<T>() + ">"; }
};
template <class T, class E>
struct TypeName<std::expected<T, E>> {
  static std::string of(TypeScript& ts) { return ts.type<T>(); }
};

}  // namespace detail

}  // namespace corvalith::bridge
