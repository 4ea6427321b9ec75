/*
 * Linux side of the desktop module. LinuxRuntimeHost reports the linked WebKitGTK version, checks
 * files, shows GTK message boxes, starts programs through pkexec and opens addresses through
 * Platform. runDesktop takes the single-instance lock, or hands this start's arguments to the
 * instance that holds it, then sets up GTK, runs the window and releases the lock. The exported C
 * entry returns a static table of both functions, which the loader fetches by name.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <system_error>

#include "app/shell/desktop_module.h"
#include "app/shell/desktop_window.h"

namespace corvalith::app {

namespace {

class LinuxRuntimeHost final : public RuntimeHost {
 public:
  explicit LinuxRuntimeHost(platform::Platform& platform) : platform_(platform) {}

  // Built as major.minor.micro from the library this module is linked against.
  core::Result<std::string> webViewVersion() override {
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
  }

  std::optional<std::filesystem::path> executablePath() override { return platform_.executablePath(); }

  bool fileExists(const std::filesystem::path& path) override {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
  }

  Answer show(const MessageDialog& box) override {
    // Without a display, no box is shown and the answer is Closed.
    if (!gtk_init_check(nullptr, nullptr)) return Answer::Closed;
    bool question = box.buttons == MessageDialog::Buttons::YesNo;
    std::string text = box.text;
    // Each CRLF becomes LF; the search starts over from the beginning after each replacement, and
    // a lone CR is left as it is.
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
    GtkWidget* dialog = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL, box.icon == MessageDialog::Icon::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
        question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), box.caption.c_str());
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Any other response, such as the box being closed from its title bar, counts as Closed.
    switch (response) {
      case GTK_RESPONSE_YES: return Answer::Yes;
      case GTK_RESPONSE_NO: return Answer::No;
      case GTK_RESPONSE_OK: return Answer::Ok;
      default: return Answer::Closed;
    }
  }

  void launchElevated(const std::filesystem::path& program, const std::string& parameters) override {
    // pkexec asks for the administrator's password as the system's own prompt.
    std::vector<std::string> words{"pkexec", program.string()};
    // Parameters are split at single spaces, and empty words from repeated spaces are dropped: "-a
    // b" gives "-a", "b". There is no quoting, so a parameter that contains a space becomes two
    // words.
    for (size_t start = 0; start < parameters.size();) {
      size_t end = parameters.find(' ', start);
      if (end == std::string::npos) end = parameters.size();
      if (end > start) words.push_back(parameters.substr(start, end - start));
      start = end + 1;
    }
    std::vector<char*> argv;
    // argv points into the strings in words, which outlive the spawn call.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr);
  }

  void openURL(const std::string& url) override { (void)platform_.openURL(url); }

 private:
  platform::Platform& platform_;
};

std::unique_ptr<RuntimeHost> systemRuntimeHost(platform::Platform& platform) {
  return std::make_unique<LinuxRuntimeHost>(platform);
}

int runDesktop(App& app, const bridge::Registry& registry, platform::Platform& platform, const HandOff& mine,
               std::ostream& err) {
  InstanceLock lock(kInstanceId);
  // If another instance holds the lock, this start's HandOff goes to it; an instance holding the
  // lock passes a later start's arguments to app.handleSecondInstance.
  auto outcome =
      lock.acquireOrHandOver(mine, [&app](const HandOff& later) { app.handleSecondInstance(later.arguments); });
  if (!outcome) {
    err << "corvalith: " << outcome.error().message << "\n";
    return 1;
  }
  // A start that handed over exits successfully without ever opening a display.
  if (*outcome == InstanceLock::Outcome::HandedOver) return 0;

  if (auto opened = initialiseGtk(); !opened) {
    err << "corvalith: " << opened.error().message << "\n";
    return 1;
  }
  DesktopWindow window(app, registry, platform);
  bool settled = window.run();
  // Released before a possible _Exit, so a later start can take the lock.
  lock.release();
  if (!settled) {
    // A call still runs and holds references into the window and App: end here.
    std::fflush(nullptr);
    // _Exit runs no destructors or exit handlers, so buffered output is flushed first.
    std::_Exit(0);
  }
  return 0;
}

}  // namespace

}  // namespace corvalith::app

// C linkage and default visibility give the loader an unmangled name to find. The static table
// lives as long as the module, which is never unloaded.
extern "C" __attribute__((visibility("default"))) const corvalith::app::DesktopModule* corvalith_desktop_module() {
  static const corvalith::app::DesktopModule module{&corvalith::app::systemRuntimeHost, &corvalith::app::runDesktop};
  return &module;
}
