#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <stop_token>
#include <thread>

#include "app/shell/browser_server.h"
#include "app/shell/modes.h"
#include "internal/core/file_system.h"

namespace corvalith::app {

namespace {

// Written by the signal handler, read by the thread that stops the server: a handler can
// reach nothing but a global, and may do nothing but write.
int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
  char signalled = 1;
  [[maybe_unused]] ssize_t ignored = ::write(stopPipe[1], &signalled, 1);
}

// Ctrl-C, termination and a closed terminal stop the server, whichever thread gets them.
class StopSignals {
 public:
  StopSignals() {
    if (::pipe2(stopPipe, O_CLOEXEC) != 0) return;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
  }
  ~StopSignals() {
    for (int signal : kSignals) ::signal(signal, SIG_DFL);
    for (int& fd : stopPipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  // Blocks until a signal came (true) or wake() was called (false).
  bool wait() {
    char got = 0;
    ssize_t read = core::retryInterrupted([&] { return ::read(stopPipe[0], &got, 1); });
    return read == 1 && got == 1;
  }
  void wake() {
    char woken = 0;
    [[maybe_unused]] ssize_t ignored = ::write(stopPipe[1], &woken, 1);
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
};

// The page picks paths with its own prompts in browser mode, and the server may have no
// display to show a dialog on.
class BrowserShell final : public Shell {
 public:
  explicit BrowserShell(platform::Platform& platform) : platform_(platform) {}
  core::Result<std::string> folderDialog(const std::string&) override { return noDialogs(); }
  core::Result<std::string> openFileDialog(const std::string&) override { return noDialogs(); }
  core::Result<std::string> saveFileDialog(const std::string&, const std::string&) override { return noDialogs(); }
  core::Status openURL(const std::string& url) override { return platform_.openURL(url); }
  WindowGeometry* window() override { return nullptr; }

 private:
  static core::Result<std::string> noDialogs() { return core::fail("in browser mode the page asks for paths itself"); }
  platform::Platform& platform_;
};

}  // namespace

core::Result<ServeOptions> parseServeOptions(const std::vector<std::string>& arguments) {
  ServeOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--no-open") {
      options.openBrowser = false;
    } else if (argument == "--port" || argument.starts_with("--port=")) {
      std::string value = argument == "--port" ? (i + 1 < arguments.size() ? arguments[++i] : "") : argument.substr(7);
      int port = -1;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (value.empty() || error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
        return core::fail("--port needs a number from 0 to 65535, got \"" + value + "\"");
      }
      options.port = port;
    } else if (argument == "--search") {
      if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--")) ++i;
    } else {
      return core::fail("unknown option for serve: " + argument);
    }
  }
  return options;
}

int runBrowserMode(App& app, const bridge::Registry& registry, platform::Platform& platform,
                   const ServeOptions& options, const HandOff& mine, std::ostream& out, std::ostream& err) {
  StopSignals stopSignals;
  InstanceLock lock(kInstanceId);
  auto outcome =
      lock.acquireOrHandOver(mine, [&app](const HandOff& later) { app.handleSecondInstance(later.arguments); });
  if (!outcome) {
    err << "corvalith: " << outcome.error().message << "\n";
    return 1;
  }
  if (*outcome == InstanceLock::Outcome::HandedOver) {
    err << "corvalith: already running; the arguments went to the running instance\n";
    return 0;
  }

  auto token = newToken();
  if (!token) {
    err << "corvalith: " << token.error().message << "\n";
    return 1;
  }
  EventHub events;
  BrowserServer server(registry, events, *token);
  if (auto bound = server.bind(options.port); !bound) {
    err << "corvalith: " << bound.error().message << "\n";
    return 1;
  }

  std::stop_source stop;
  BrowserShell shell(platform);
  RunContext context{{&events, stop.get_token()}, &shell};
  app.OnStartup(context);

  std::string address = server.pageAddress();
  out << "Corvalith is serving its page at " << address << "\nPress Ctrl-C to stop.\n" << std::flush;
  if (options.openBrowser) {
    if (auto opened = platform.openURL(address); !opened) {
      err << "corvalith: no browser could be opened (" << opened.error().message << "); open the address above\n";
    }
  }

  std::thread signals([&] {
    if (stopSignals.wait()) server.stop();
  });
  bool settled = server.run();
  stopSignals.wake();  // the server may also end on its own
  signals.join();

  stop.request_stop();
  lock.release();
  app.OnShutdown(context);
  if (!settled) {
    // A call still runs and holds references into the server and App: end here.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace corvalith::app
