/*
 * Decides at start whether the web-view runtime is present. A non-empty version lets the start
 * continue. Otherwise the user is asked, and any answer but Yes ends the program. A Yes either
 * runs the bootstrapper found beside the executable, silently and elevated, or opens the download
 * address. After that a closing message is shown and Exit is returned, so only a found version
 * ever gives Continue.
 */
#include "app/runtime_check.h"

namespace corvalith::app {

StartDecision checkWebViewRuntime(RuntimeHost& host) {
  if (auto version = host.webViewVersion(); version && !version->empty()) return StartDecision::Continue;

  std::optional<std::filesystem::path> bootstrapper;
  if (auto executable = host.executablePath()) {
    auto candidate = executable->parent_path() / kWebViewBootstrapperFile;
    if (host.fileExists(candidate)) bootstrapper = candidate;
  }

  MessageDialog question{
      "Corvalith",
      "Corvalith needs the free Microsoft WebView2 Runtime, which does not appear to be installed on this PC."
      "\r\n\r\n"
      "Would you like to install it now? It is a small official download from Microsoft and is usually already "
      "included with Windows 10 and 11.",
      MessageDialog::Buttons::YesNo, MessageDialog::Icon::Warning};
  // No, Closed or any other answer exits without installing anything.
  if (host.show(question) != RuntimeHost::Answer::Yes) return StartDecision::Exit;

  if (bootstrapper) {
    host.launchElevated(*bootstrapper, "/silent /install");
  } else {
    host.openURL(kWebViewBootstrapperURL);
  }
  host.show({"Corvalith",
             "The WebView2 Runtime installer is starting now. Please run Corvalith again once it has finished.",
             MessageDialog::Buttons::Ok, MessageDialog::Icon::Information});
  return StartDecision::Exit;
}

}  // namespace corvalith::app
