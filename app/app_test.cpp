/*
 * Tests App's host services and the start-up helpers beside it: command-line folder parsing, the
 * choice of data folder, fitting a window into a work area, and the web-view runtime check. Fakes
 * replace the platform, shell, window geometry, runtime host and event sink. Each fake records
 * what it was asked, so a test can compare the calls against expected lists. Parameterised suites
 * name each case after its name field, so a failure reports which case broke.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <climits>
#include <mutex>

#include "app/runtime_check.h"
#include "app/window_fit.h"
#include "tests/support/temp_dir.h"

namespace corvalith::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// ---- command line ----------------------------------------------------------------------

struct CommandLineCase {
  // Becomes the case's test name through the instantiation's name generator.
  const char* name;
  std::vector<std::string> arguments;
  // The folder expected back; empty when none should be found.
  std::string folder;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, FindsTheStartupFolder) { EXPECT_EQ(commandLineFolder(GetParam().arguments), GetParam().folder); }

// The cases cover a trailing "--search", one followed by another option, and repeats where the
// first usable folder wins. They also cover empty elements and near spellings such as "--search=x"
// or "--SEARCH", which do not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(CommandLineCase{"folder", {"corvalith", "--search", "C:\\My Files"}, "C:\\My Files"},
                      CommandLineCase{"searchLast", {"corvalith", "--search"}, ""},
                      CommandLineCase{"followedByOption", {"corvalith", "--search", "--verbose"}, ""},
                      CommandLineCase{"repeatedSearch", {"corvalith", "--search", "--search", "D:\\Docs"}, "D:\\Docs"},
                      CommandLineCase{"emptyThenLater", {"corvalith", "--search", "", "--search", "/srv/b"}, "/srv/b"},
                      CommandLineCase{"firstWins", {"corvalith", "-v", "--search", "/a", "--search", "/b"}, "/a"},
                      CommandLineCase{"noSearch", {"corvalith", "/a", "/b"}, ""}, CommandLineCase{"nothing", {}, ""},
                      // A second launch hands over its arguments without the executable path.
                      CommandLineCase{"handedOver", {"--search", "D:\\Docs"}, "D:\\Docs"},
                      CommandLineCase{"exactWordOnly", {"corvalith", "--search=x", "/a", "--SEARCH", "/b"}, ""}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- fakes ------------------------------------------------------------------------------

class FakePlatform final : public platform::ForwardingPlatform {
 public:
  // Everything not overridden here passes through to the real system platform.
  FakePlatform() : ForwardingPlatform(platform::systemPlatform()) {}
  std::optional<fs::path> executablePath() override { return executable; }
  fs::path userDataFolder() override { return userData; }
  fs::path temporaryFolder() override { return temporary; }
  // Records the address instead of opening it, and always succeeds.
  core::Status openURL(const std::string& url) override {
    opened.push_back(url);
    return {};
  }

  // Left unset, executablePath reports no executable.
  std::optional<fs::path> executable;
  fs::path userData, temporary;
  std::vector<std::string> opened;
};

class RecordingEvents final : public core::EventSink {
 public:
  void emit(std::string_view event, const core::Json& payload) override {
    // Events may arrive from any thread, so the list is guarded.
    std::lock_guard guard(lock);
    events.emplace_back(std::string(event), payload);
  }
  std::mutex lock;
  std::vector<std::pair<std::string, core::Json>> events;
};

class FakeGeometry final : public WindowGeometry {
 public:
  bool minimised() override { return isMinimised; }
  std::optional<Rect> frame() override { return window; }
  std::optional<Rect> workArea() override { return work; }
  // Records each requested frame, so tests can check both whether the window moved and where it
  // went.
  void moveResize(const Rect& target) override { moves.push_back(target); }

  bool isMinimised = false;
  std::optional<Rect> window, work;
  std::vector<Rect> moves;
};

// Each dialog logs its kind and arguments into asked and returns the same configurable answer, so
// one field makes every dialog succeed or fail.
class FakeShell final : public Shell {
 public:
  core::Result<std::string> folderDialog(const std::string& title) override {
    asked.push_back("folder:" + title);
    return answer;
  }
  core::Result<std::string> openFileDialog(const std::string& title) override {
    asked.push_back("file:" + title);
    return answer;
  }
  core::Result<std::string> saveFileDialog(const std::string& title, const std::string& name) override {
    asked.push_back("save:" + title + ":" + name);
    return answer;
  }
  core::Status openURL(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  // An empty geometry stands for a shell with no window.
  WindowGeometry* window() override { return geometry ? &*geometry : nullptr; }

  core::Result<std::string> answer = std::string("/chosen");
  std::vector<std::string> asked, opened;
  std::optional<FakeGeometry> geometry;
};

// ---- data folder ------------------------------------------------------------------------

struct DataDirCase {
  const char* name;
  bool executableKnown;
  bool manifest;
  bool userDataSet;
  const char* expected;  // below the temporary test folder
  // The expected IsPortable answer. It is true whenever no manifest is found, including when the
  // executable is unknown.
  bool portable;
};

class DataDir : public ::testing::TestWithParam<DataDirCase> {};

// Each case lays out a program folder, optionally a manifest and a user data folder. It then
// checks the portability answer and that DataDir created the folder it returned.
TEST_P(DataDir, FollowsTheEditionAndCreatesTheFolder) {
  const DataDirCase& c = GetParam();
  TempDir temp;
  FakePlatform platform;
  fs::create_directories(temp / "program");
  if (c.executableKnown) platform.executable = temp / "program" / "corvalith";
  if (c.manifest) temp.write("program/installed.manifest", "");
  if (c.userDataSet) platform.userData = temp / "appdata";
  platform.temporary = temp / "tmp";

  App app(platform);
  EXPECT_EQ(app.IsPortable(), c.portable);
  EXPECT_EQ(app.DataDir(), temp / c.expected);
  EXPECT_TRUE(fs::is_directory(temp / c.expected));
}

// installedWithoutUserFolder falls back to the temporary folder. executableUnknown is portable yet
// uses the user data folder, because the portable branch needs an executable path.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataDir,
    ::testing::Values(DataDirCase{"portable", true, false, true, "program/data", true},
                      DataDirCase{"installed", true, true, true, "appdata/Corvalith", false},
                      DataDirCase{"installedWithoutUserFolder", true, true, false, "tmp/Corvalith", false},
                      DataDirCase{"executableUnknown", false, false, true, "appdata/Corvalith", true},
                      DataDirCase{"nothingKnown", false, false, false, "tmp/Corvalith", true}),
    [](const auto& test) { return std::string(test.param.name); });

// A file named data blocks creation of the folder, yet DataDir still returns the portable path
// instead of failing.
TEST(DataDirFailure, AFolderThatCannotBeMadeIsStillAnswered) {
  TempDir temp;
  FakePlatform platform;
  platform.executable = temp / "program" / "corvalith";
  temp.write("program/data", "a file where the folder should be");
  EXPECT_EQ(App(platform).DataDir(), temp / "program" / "data");
}

// ---- work-area fit ----------------------------------------------------------------------

struct FitCase {
  const char* name;
  Rect window, work;
  // nullopt means the window is left where it is: it already fits or the input is degenerate.
  std::optional<Rect> fitted;
};

class Fit : public ::testing::TestWithParam<FitCase> {};

TEST_P(Fit, KeepsTheWindowInsideTheWorkArea) {
  EXPECT_EQ(fitWindowToWorkarea(GetParam().window, GetParam().work), GetParam().fitted);
}

// A 1920 by 1040 work area; rectangles here read as left, top, right, bottom.
constexpr Rect kScreen{0, 0, 1920, 1040};

// In spillsRight the window is 1180 wide, and its right edge of 2180 passes 1920 by 260. It shifts
// left by 260 to 740..1920 and keeps its size. A window wider or taller than the area takes the
// area's extent on that axis. extremeEdges checks that edges at the int32 limits are clamped
// without overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fit,
    ::testing::Values(
        FitCase{"alreadyInside", {100, 100, 1280, 880}, kScreen, std::nullopt},
        FitCase{"exactlyTheWorkArea", kScreen, kScreen, std::nullopt},
        FitCase{"spillsRightMovedLeftJustEnough", {1000, 100, 2180, 880}, kScreen, Rect{740, 100, 1920, 880}},
        FitCase{"widerThanWorkAreaTakesItsWidthAndLeft", {300, 50, 2500, 500}, kScreen, Rect{0, 50, 1920, 500}},
        FitCase{"spillsLeftAndTop", {-100, -20, 500, 400}, kScreen, Rect{0, 0, 600, 420}},
        FitCase{"spillsBottomMovedUp", {10, 900, 410, 1300}, kScreen, Rect{10, 640, 410, 1040}},
        FitCase{"tallerThanWorkArea", {10, 900, 410, 2000}, kScreen, Rect{10, 0, 410, 1040}},
        FitCase{"taskbarAtTheTop", {100, 0, 500, 300}, {0, 40, 1920, 1080}, Rect{100, 40, 500, 340}},
        FitCase{"monitorLeftOfPrimary", {-200, 100, 400, 500}, {-1920, 0, 0, 1080}, Rect{-600, 100, 0, 500}},
        FitCase{"extremeEdgesDoNotOverflow", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, kScreen, kScreen},
        FitCase{"emptyWindowLeftAlone", {10, 10, 10, 400}, kScreen, std::nullopt},
        FitCase{"invertedWorkAreaLeftAlone", {10, 10, 400, 400}, {100, 0, 0, 100}, std::nullopt}),
    [](const auto& test) { return std::string(test.param.name); });

// fitWindow moves the window only when it is not minimised, its frame and work area are both
// known, and the frame does not already fit. Each copy below breaks one of these conditions.
TEST(FitWindow, MovesOnlyWhenEveryStepSucceeds) {
  FakeGeometry spills;
  spills.window = Rect{1000, 100, 2180, 880};
  spills.work = kScreen;
  fitWindow(spills);
  EXPECT_EQ(spills.moves, (std::vector<Rect>{{740, 100, 1920, 880}}));

  // A copy of spills carries over its recorded move, so moves is cleared before each variant.
  FakeGeometry minimised = spills;
  minimised.moves.clear();
  minimised.isMinimised = true;
  fitWindow(minimised);
  EXPECT_TRUE(minimised.moves.empty());

  FakeGeometry noFrame = spills;
  noFrame.moves.clear();
  noFrame.window.reset();
  fitWindow(noFrame);
  EXPECT_TRUE(noFrame.moves.empty());

  FakeGeometry noMonitor = spills;
  noMonitor.moves.clear();
  noMonitor.work.reset();
  fitWindow(noMonitor);
  EXPECT_TRUE(noMonitor.moves.empty());

  // A 1180 by 780 window at the origin lies inside the screen, so no move is made.
  FakeGeometry fits;
  fits.window = Rect{0, 0, 1180, 780};
  fits.work = kScreen;
  fitWindow(fits);
  EXPECT_TRUE(fits.moves.empty());
}

// ---- web-view runtime check ---------------------------------------------------------------

class FakeRuntimeHost final : public RuntimeHost {
 public:
  core::Result<std::string> webViewVersion() override { return version; }
  std::optional<fs::path> executablePath() override { return executable; }
  bool fileExists(const fs::path& path) override { return path == existing; }
  // Answers are handed out in the order dialogs are shown. With none configured, every dialog
  // counts as closed.
  Answer show(const MessageDialog& box) override {
    shown.push_back(box);
    return answers.empty() ? Answer::Closed : answers[shown.size() - 1];
  }
  // Program and parameters are joined into one string for easy comparison.
  void launchElevated(const fs::path& program, const std::string& parameters) override {
    launched.push_back(program.string() + " " + parameters);
  }
  void openURL(const std::string& url) override { opened.push_back(url); }

  // By default the runtime is reported missing through an error.
  core::Result<std::string> version = core::fail("not installed");
  std::optional<fs::path> executable = fs::path("/opt/corvalith/corvalith");
  // The only path fileExists reports as present; when left empty, no file exists.
  fs::path existing;
  std::vector<Answer> answers;
  std::vector<MessageDialog> shown;
  std::vector<std::string> launched, opened;
};

// The exact question text the check must show, line breaks included.
const std::string kQuestion =
    "Corvalith needs the free Microsoft WebView2 Runtime, which does not appear to be installed on this PC.\r\n\r\n"
    "Would you like to install it now? It is a small official download from Microsoft and is usually already "
    "included with Windows 10 and 11.";
const std::string kStarting =
    "The WebView2 Runtime installer is starting now. Please run Corvalith again once it has finished.";

// A reported version means the runtime is present, so no dialog is shown and start-up continues.
TEST(RuntimeCheck, AnInstalledRuntimeContinuesSilently) {
  FakeRuntimeHost host;
  host.version = std::string("120.0.2210.91");
  EXPECT_EQ(checkWebViewRuntime(host), StartDecision::Continue);
  EXPECT_TRUE(host.shown.empty());
}

// Any answer other than Yes ends the program after the single question, without launching or
// opening anything.
TEST(RuntimeCheck, AnythingButYesEndsWithoutMore) {
  for (auto answer : {RuntimeHost::Answer::No, RuntimeHost::Answer::Closed}) {
    FakeRuntimeHost host;
    host.version = std::string();  // no error but empty: missing all the same
    host.answers = {answer};
    EXPECT_EQ(checkWebViewRuntime(host), StartDecision::Exit);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].caption, "Corvalith");
    EXPECT_EQ(host.shown[0].text, kQuestion);
    EXPECT_EQ(host.shown[0].buttons, MessageDialog::Buttons::YesNo);
    EXPECT_EQ(host.shown[0].icon, MessageDialog::Icon::Warning);
    EXPECT_TRUE(host.launched.empty());
    EXPECT_TRUE(host.opened.empty());
  }
}

// After Yes, the installer beside the executable is launched with silent-install parameters. When
// the installer is absent, or the executable path is unknown, the download address is opened
// instead. Either way a second, informational dialog follows and the program exits.
TEST(RuntimeCheck, YesStartsTheInstallerBesideTheProgramOrTheDownload) {
  struct Case {
    const char* name;
    std::optional<fs::path> executable;
    bool bootstrapperBeside;
    std::vector<std::string> launched, opened;
  };
  const Case cases[] = {
      {"beside",
       fs::path("/opt/corvalith/corvalith"),
       true,
       {"/opt/corvalith/MicrosoftEdgeWebview2Setup.exe /silent /install"},
       {}},
      {"absent", fs::path("/opt/corvalith/corvalith"), false, {}, {kWebViewBootstrapperURL}},
      {"executableUnknown", std::nullopt, true, {}, {kWebViewBootstrapperURL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRuntimeHost host;
    host.executable = c.executable;
    if (c.bootstrapperBeside) host.existing = "/opt/corvalith/MicrosoftEdgeWebview2Setup.exe";
    // The second answer acknowledges the informational dialog.
    host.answers = {RuntimeHost::Answer::Yes, RuntimeHost::Answer::Ok};
    EXPECT_EQ(checkWebViewRuntime(host), StartDecision::Exit);
    EXPECT_EQ(host.launched, c.launched);
    EXPECT_EQ(host.opened, c.opened);
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[1].caption, "Corvalith");
    EXPECT_EQ(host.shown[1].text, kStarting);
    EXPECT_EQ(host.shown[1].buttons, MessageDialog::Buttons::Ok);
    EXPECT_EQ(host.shown[1].icon, MessageDialog::Icon::Information);
  }
}

// ---- App's host services and hooks --------------------------------------------------------

class AppServices : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder for the platform paths and a run context wired to the
  // recording sink and the fake shell.
  AppServices() {
    platform.executable = temp / "corvalith";
    platform.userData = temp / "appdata";
    platform.temporary = temp / "tmp";
    context.controllers.events = &events;
    context.shell = &shell;
  }
  TempDir temp;
  FakePlatform platform;
  RecordingEvents events;
  FakeShell shell;
  // OnStartup receives this by reference and App keeps its address, so the fixture must outlive
  // the App built in each test.
  RunContext context;
};

// Only the first call after start-up carries a usable folder. An option alone, no arguments and a
// trailing "--search" send nothing, so exactly one event arrives.
TEST_F(AppServices, ASecondLaunchWithAFolderReachesThePageOnceStarted) {
  App app(platform);
  app.handleSecondInstance({"--search", "D:\\Docs"});
  EXPECT_TRUE(events.events.empty()) << "before OnStartup a second launch is ignored";

  app.OnStartup(context);
  app.handleSecondInstance({"--search", "D:\\Docs"});
  app.handleSecondInstance({"--verbose"});
  app.handleSecondInstance({});
  app.handleSecondInstance({"--search"});
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0].first, "app:open-search");
  EXPECT_EQ(events.events[0].second, core::Json("D:\\Docs"));
}

TEST(AppFolderExists, OnlyAFolderThatIsThereCounts) {
  TempDir temp;
  temp.write("file.txt", "x");
  std::filesystem::create_directory(temp / "folder");
  // is_directory follows symbolic links, so a link to a folder counts as a folder.
  std::filesystem::create_directory_symlink(temp / "folder", temp / "link");
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {(temp / "folder").string(), true},
      {(temp / "link").string(), true},
      {(temp / "file.txt").string(), false},
      {(temp / "gone").string(), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(App::FolderExists(c.path), c.exists) << c.path;
}

// Before OnStartup there is no shell, so dialogs fail with a fixed message. After it, each dialog
// passes its title and default name through, and a failing answer comes back unchanged.
TEST_F(AppServices, DialogsNeedAShellAndPassItsAnswerOn) {
  App app(platform);
  EXPECT_EQ(app.PickFolder("Choose").error().message, "no window to show a dialog in");

  app.OnStartup(context);
  EXPECT_EQ(app.PickFolder("Choose a folder to search").value(), "/chosen");
  EXPECT_EQ(app.PickFile("Choose a file").value(), "/chosen");
  EXPECT_EQ(app.SaveFileDialog("Save the list", "hits.csv").value(), "/chosen");
  EXPECT_EQ(shell.asked, (std::vector<std::string>{"folder:Choose a folder to search", "file:Choose a file",
                                                   "save:Save the list:hits.csv"}));
  shell.answer = core::fail("dialog failed");
  EXPECT_EQ(app.PickFile("x").error().message, "dialog failed");
}

TEST_F(AppServices, OpenInBrowserTakesOnlyWebAndMailAddresses) {
  App app(platform);
  app.OnStartup(context);
  // Scheme matching ignores case, so the upper-case address is accepted too.
  for (const char* url : {"https://example.com/terms?a=1#x", "http://localhost:8080/", "HTTPS://EXAMPLE.COM",
                          "mailto:help@example.com"}) {
    EXPECT_TRUE(app.OpenInBrowser(url)) << url;
  }
  EXPECT_EQ(shell.opened.size(), 4u);
  // Refused: other schemes, addresses with no scheme, the empty string, a scheme starting with a
  // digit and one containing a space. None reaches the shell, and each error quotes the address.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ms-settings:", "/usr/bin/xterm", "example.com",
                          "", "1http://x", "ht tp://x"}) {
    auto refused = app.OpenInBrowser(url);
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error().message, std::string("only web and mail addresses can be opened: ") + url);
  }
  EXPECT_EQ(shell.opened.size(), 4u);
}

// OnDomReady fits the shell's window using the same spills-right numbers as the fit table.
TEST_F(AppServices, DomReadyFitsTheShellsWindow) {
  App app(platform);
  shell.geometry.emplace();
  shell.geometry->window = Rect{1000, 100, 2180, 880};
  shell.geometry->work = kScreen;
  app.OnStartup(context);
  app.OnDomReady(context);
  EXPECT_EQ(shell.geometry->moves, (std::vector<Rect>{{740, 100, 1920, 880}}));

  shell.geometry.reset();  // browser mode: no window, nothing to fit
  app.OnDomReady(context);
  EXPECT_FALSE(app.OnBeforeClose(context));
}

}  // namespace
}  // namespace corvalith::app
