// The command line: "--version" and "call Object.Method [JSON-ARG ...]".
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "internal/bridge/registry.h"

namespace corvalith::app {

// Runs one bound method with JSON arguments. Prints the result's JSON on `out`, or the
// error on `err`. Returns 0, 1 when the method failed, 2 for an unknown method or
// arguments that do not decode.
int runCall(const bridge::Registry& registry, const std::vector<std::string>& arguments, std::ostream& out,
            std::ostream& err);

}  // namespace corvalith::app
