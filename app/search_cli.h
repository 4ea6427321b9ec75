// The command-line search: "corvalith search FOLDER KEYWORD [options]".
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/search/controller.h"

namespace corvalith::app {

struct SearchCommand {
  search::Params params;
  bool json = false;
};

// Reads the arguments after "search"; fails with a message for an unknown option or a
// missing or malformed option value. Missing positional arguments are left empty for the
// search's own validation to report.
core::Result<SearchCommand> parseSearchCommand(const std::vector<std::string>& arguments);

// Runs the search and prints one line per hit (path, match kinds, snippet) or, with
// --json, the hit list as the bridge returns it. `progressTerminal` set: a live progress
// line on `err`. Returns 0 with hits, 1 without, 2 on bad input.
int runSearchCommand(search::Controller& controller, const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err, bool progressTerminal);

// True when standard error is a terminal.
bool stderrIsTerminal();

}  // namespace corvalith::app
