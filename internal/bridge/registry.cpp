/*
 * Stores handlers and type describers under object and method names, and dispatches calls to them
 * by those names. add fills the methods and types maps for the same name together, so methods()
 * and typed() list the same pairs in the same order. call checks the name and the argument shape,
 * then runs the handler. An exception thrown by the handler becomes a Failed result.
 */
#include "internal/bridge/registry.h"

#include <exception>

namespace corvalith::bridge {

// Objects are found by a linear scan and appended in first-binding order. Binding the same method
// name again replaces both its handler and its types.
void Registry::add(const std::string& object, const std::string& method, Handler handler, TypesOf types) {
  Object* target = nullptr;
  for (auto& existing : objects_)
    if (existing.name == object) target = &existing;
  if (!target) target = &objects_.emplace_back(Object{object, {}, {}});
  target->methods[method] = std::move(handler);
  target->types[method] = std::move(types);
}

const Registry::Object* Registry::find(std::string_view object) const {
  for (const auto& existing : objects_)
    if (existing.name == object) return &existing;
  return nullptr;
}

bool Registry::has(std::string_view object, std::string_view method) const {
  const Object* found = find(object);
  return found && found->methods.find(method) != found->methods.end();
}

CallResult Registry::call(std::string_view object, std::string_view method, const Json& args) const {
  const Object* found = find(object);
  // A default iterator is used when the object is missing, so the single check below covers both
  // unknown cases.
  auto it = found ? found->methods.find(method) : decltype(found->methods.end()){};
  if (!found || it == found->methods.end()) {
    return std::unexpected(
        CallError{CallError::Kind::UnknownMethod, "unknown method " + std::string(object) + "." + std::string(method)});
  }
  if (!args.is_null() && !args.is_array()) {
    return std::unexpected(CallError{CallError::Kind::BadArguments, "arguments must be a JSON array"});
  }
  // A method that throws (a library's error it did not foresee) ends this call with the
  // error's text, never the program and the calls of others.
  try {
    // A null argument list is passed on as an empty array, so handlers only ever see arrays.
    return it->second(args.is_null() ? Json::array() : args);
  } catch (const std::exception& error) {
    return std::unexpected(CallError{CallError::Kind::Failed, std::string("internal error: ") + error.what()});
  }
}

std::vector<std::string> Registry::methods() const {
  std::vector<std::string> out;
  for (const auto& object : objects_)
    for (const auto& [name, handler] : object.methods) out.push_back(object.name + "." + name);
  return out;
}

std::vector<BoundMethod> Registry::typed(TypeScript& ts) const {
  std::vector<BoundMethod> out;
  for (const auto& object : objects_) {
    for (const auto& [name, types] : object.types) {
      // A method bound without a type describer is listed with no argument types and an "unknown"
      // result.
      out.push_back({object.name, name, types ? types(ts) : MethodTypes{{}, {}, "unknown"}});
    }
  }
  return out;
}

}  // namespace corvalith::bridge
