/*
 * Runs one registered method from the command line. It checks the Object.Method target, parses
 * every later argument as JSON into one array, and calls the registry. It then prints the result
 * or the error and turns the outcome into an exit code.
 */
#include "app/cli.h"

#include <ostream>

#include "internal/core/json_text.h"

namespace corvalith::app {

int runCall(const bridge::Registry& registry, const std::vector<std::string>& arguments, std::ostream& out,
            std::ostream& err) {
  if (arguments.empty()) {
    err << "usage: corvalith call Object.Method [JSON-ARG ...]\n";
    return 2;
  }
  const std::string& target = arguments[0];
  size_t dot = target.find('.');
  // Rejects a target with no dot, or with nothing before or after the first dot, such as "Batch"
  // or ".Tools".
  if (dot == std::string::npos || dot == 0 || dot + 1 == target.size()) {
    err << "method must be written as Object.Method: " << target << "\n";
    return 2;
  }
  core::Json args = core::Json::array();
  for (size_t i = 1; i < arguments.size(); ++i) {
    auto value = core::parseJson(arguments[i]);
    if (!value) {
      // Over-deep input gets its own message and is quoted only up to 200 characters, since it can
      // be very long.
      if (value.error().message == core::kJsonTooDeep) {
        err << "argument " << i << " is not usable: " << value.error().message << ": " << arguments[i].substr(0, 200)
            << "\n";
      } else {
        err << "argument " << i << " is not valid JSON: " << arguments[i] << "\n";
      }
      return 2;
    }
    args.push_back(std::move(*value));
  }
  auto result = registry.call(target.substr(0, dot), target.substr(dot + 1), args);
  if (!result) {
    err << result.error().message << "\n";
    // A method that ran and failed exits 1. Other call errors, such as an unknown method or an
    // argument of the wrong type, exit 2.
    return result.error().kind == bridge::CallError::Kind::Failed ? 1 : 2;
  }
  // File names that are not UTF-8 (Linux allows any bytes) are written escaped, as the page gets them.
  if (!core::isNoValue(*result)) out << core::dumpJson(*result, 2) << "\n";
  return 0;
}

}  // namespace corvalith::app
