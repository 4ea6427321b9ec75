// The check, before anything else at start, that the system web view is there; without it
// the user is offered its installer and the program ends. The decisions live here; the
// host answers the runtime's version and shows the message boxes. On Linux the web view is
// linked into the window's module, so once that loaded the real host always answers a version.
// Thread-safety: runs once, on the main thread, before any other thread exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "internal/core/error.h"

namespace corvalith::app {

// Where the web view's bootstrapper is downloaded when none ships beside the program. A
// setting: change it here when the publisher moves it.
inline constexpr const char* kWebViewBootstrapperURL = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
inline constexpr const char* kWebViewBootstrapperFile = "MicrosoftEdgeWebview2Setup.exe";

struct MessageDialog {
  enum class Buttons { YesNo, Ok };
  enum class Icon { Warning, Information };
  std::string caption;
  std::string text;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::Information;
};

class RuntimeHost {
 public:
  enum class Answer { Yes, No, Ok, Closed };
  virtual ~RuntimeHost() = default;
  // The installed web-view runtime's version; an error or an empty text means none.
  virtual core::Result<std::string> webViewVersion() = 0;
  virtual std::optional<std::filesystem::path> executablePath() = 0;
  virtual bool fileExists(const std::filesystem::path& path) = 0;
  // Shown without an owner window.
  virtual Answer show(const MessageDialog& box) = 0;
  // Starts the program with administrator rights; the outcome is not checked.
  virtual void launchElevated(const std::filesystem::path& program, const std::string& parameters) = 0;
  virtual void openURL(const std::string& url) = 0;
};

enum class StartDecision { Continue, Exit };  // Exit: end the process with code 0

StartDecision checkWebViewRuntime(RuntimeHost& host);

}  // namespace corvalith::app
