// The registry of bound objects and methods: object name → method name → handler over the
// JSON array of positional arguments. Every transport (desktop, browser, command line)
// calls through it, so they all decode and reject in the same way.
// Thread-safety: filled once at start-up, then only read; calls may run concurrently.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/bridge/typescript.h"
#include "internal/core/json.h"

namespace corvalith::bridge {

using core::Json;

struct CallError {
  enum class Kind {
    UnknownMethod,  // no such object or method
    BadArguments,   // arguments that cannot be decoded into the declared types
    Failed,         // the method itself ended with an error
  };
  Kind kind = Kind::Failed;
  std::string message;  // for Failed: the method's message exactly as it stands
};

using CallResult = std::expected<Json, CallError>;
using Handler = std::function<CallResult(const Json& args)>;
// Names a method's argument and result types for the page; asked only by the API generator.
using TypesOf = std::function<MethodTypes(TypeScript&)>;

struct BoundMethod {
  std::string object;
  std::string method;
  MethodTypes types;
};

class Registry {
 public:
  void add(const std::string& object, const std::string& method, Handler handler, TypesOf types = {});
  // Runs the handler on the calling thread. `args` must be a JSON array (null is taken
  // as no arguments). A method that returns nothing gives core::noValue().
  CallResult call(std::string_view object, std::string_view method, const Json& args) const;
  bool has(std::string_view object, std::string_view method) const;
  // Every method as "Object.Method", objects in binding order, methods sorted.
  std::vector<std::string> methods() const;
  // Every method with its types, in the order of methods(); records met go into `ts`.
  std::vector<BoundMethod> typed(TypeScript& ts) const;

 private:
  struct Object {
    std::string name;
    std::map<std::string, Handler, std::less<>> methods;
    std::map<std::string, TypesOf, std::less<>> types;
  };
  const Object* find(std::string_view object) const;
  std::vector<Object> objects_;
};

}  // namespace corvalith::bridge
