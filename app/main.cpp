// Process entry: the command line decides between the tools of the terminal and the window.
#include <iostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cli.h"
#include "app/search_cli.h"

using namespace corvalith;

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  std::vector<std::string> rest(arguments.begin() + (argc > 0 ? 1 : 0), arguments.end());

  if (!rest.empty() && (rest[0] == "--version" || rest[0] == "version")) {
    std::cout << app::kAppVersion << "\n";
    return 0;
  }

  app::App application(platform::systemPlatform(), app::commandLineFolder(arguments));
  bridge::Registry registry;
  application.registerMethods(registry);

  if (!rest.empty() && rest[0] == "call") {
    return app::runCall(registry, {rest.begin() + 1, rest.end()}, std::cout, std::cerr);
  }
  if (!rest.empty() && rest[0] == "search") {
    return app::runSearchCommand(application.search(), {rest.begin() + 1, rest.end()}, std::cout, std::cerr,
                                 app::stderrIsTerminal());
  }

  std::cerr << "usage:\n"
               "  corvalith --version\n"
               "  corvalith call Object.Method [JSON-ARG ...]\n"
               "  corvalith search FOLDER KEYWORD [-r] [--depth N] [--types LIST] [--no-name] [--no-content] [--json]\n";
  return 2;
}
