// Process entry: the command line decides between the tools of the terminal, browser
// mode and the window (the default).
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/cli.h"
#include "app/search_cli.h"
#include "app/shell/browser_module.h"
#include "app/shell/desktop_module.h"
#include "app/shell/modes.h"

using namespace corvalith;

// Every argument is copied into a string; rest holds them without the program name, so rest[0] is
// the first word the user typed.
int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  // argc can be 0, and then there is no program name to skip.
  std::vector<std::string> rest(arguments.begin() + (argc > 0 ? 1 : 0), arguments.end());

  // The version and help words count only in first place, and they are answered before any module
  // is loaded, so they work in a build without the window.
  if (!rest.empty() && (rest[0] == "--version" || rest[0] == "version")) {
    std::cout << app::kAppVersion << "\n";
    return 0;
  }
  if (!rest.empty() && (rest[0] == "--help" || rest[0] == "help")) {
    std::cout
        << "usage:\n"
           "  corvalith [--search FOLDER]                  the window\n"
           "  corvalith serve [--port N] [--no-open]       the page in a browser, on 127.0.0.1\n"
           "  corvalith call Object.Method [JSON-ARG ...]  one bound method, JSON out\n"
           "  corvalith search FOLDER KEYWORD [-r] [--depth N] [--types LIST] [--no-name] [--no-content] [--json]\n"
           "  corvalith --version\n";
    return 0;
  }

  // The first word picks the mode: call or search runs in the terminal, serve runs browser mode,
  // and anything else starts the window, including no words or "--search FOLDER".
  const bool terminal = !rest.empty() && (rest[0] == "call" || rest[0] == "search");
  const bool browser = !rest.empty() && rest[0] == "serve";
  const bool desktop = !terminal && !browser;
  // It stays null outside the window mode, and that is safe: terminal and browser modes return
  // before the last line, the only place it is used.
  const app::DesktopModule* window = nullptr;
  if (desktop) {
#if CORVALITH_DESKTOP
    // A failed load ends with code 1 and points to serve as the other way to show the page.
    auto loaded = app::loadDesktopModule(platform::systemPlatform());
    if (!loaded) {
      std::cerr << "corvalith: " << loaded.error().message << "\n"
                << "corvalith: \"corvalith serve\" shows the same page in a web browser\n";
      return 1;
    }
    window = *loaded;
    // Before anything else: without the web view the window could never open.
    if (app::checkWebViewRuntime(*window->runtimeHost(platform::systemPlatform())) == app::StartDecision::Exit) {
      return 0;
    }
#else
    std::cerr << "corvalith: built without the window; start \"corvalith serve\" instead\n";
    return 1;
#endif
  }

  // The App and the filled registry are built for every mode, and commandLineFolder is given the
  // full argument list, program name included.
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

  // With an error code, a current folder that cannot be read gives an empty path instead of
  // throwing.
  std::error_code noFolder;
  // What this start hands to an instance that is already running: its arguments and its working
  // folder.
  app::HandOff mine{rest, std::filesystem::current_path(noFolder).string()};
  if (browser) {
    auto server = app::loadBrowserModule();
    if (!server) return 1;  // the loader has said why
    auto options = (*server)->parseOptions({rest.begin() + 1, rest.end()});
    if (!options) {
      std::cerr << "corvalith: " << options.error().message << "\n";
      // Bad serve options exit with 2, like bad search input.
      return 2;
    }
    return (*server)->run(application, registry, platform::systemPlatform(), *options, mine, std::cout, std::cerr);
  }
  return window->run(application, registry, platform::systemPlatform(), mine, std::cerr);
}
