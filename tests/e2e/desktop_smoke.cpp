// Desktop smoke test, run under Xvfb: opens the real window with the real App, bridge and
// embedded page, and checks, step by step, that
//   1. the page answers a bridge call (it shows App.AppVersion),
//   2. the window was fitted into the screen's work area when the page loaded,
//   3. a screenshot of the drawn page can be saved (tests/e2e/screenshots/desktop.png),
//   4. a second launch of the real program, "corvalith --search DIR", reaches this one,
//      ends with 0, and its folder arrives in the page through "app:open-search",
//   5. the page can use its local storage,
//   6. the window has its title and icon and keeps its minimum size,
//   7. the native folder and save dialogs open with their titles and suggested name, and
//      answer the chosen path, or an empty text when cancelled,
//   8. every screen is drawn in both themes (tests/e2e/screenshots/desktop-<screen>-<theme>.png),
//      with the digits and spaces of text taken from a text font,
// then closes the window. Every step has a deadline; the first failure ends the test. It
// also prints how long the window took to show a usable search field, and where that time
// went, from the start of the process.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "app/app.h"
#include "app/shell/desktop_window.h"
#include "app/shell/instance_lock.h"

using namespace corvalith;
namespace fs = std::filesystem;

namespace {

constexpr auto kStepLimit = std::chrono::seconds(60);

struct Step {
  std::string name;
  // Called every 100 ms on the GUI thread until it reports done (true).
  std::function<bool()> poll;
};

class Smoke {
 public:
  Smoke(app::App& app, app::DesktopWindow& window) : app_(app), window_(window) {}

  void add(std::string name, std::function<bool()> poll) { steps_.push_back({std::move(name), std::move(poll)}); }

  int run() {
    g_timeout_add(
        100, [](gpointer self) -> gboolean { return static_cast<Smoke*>(self)->tick(); }, this);
    started_ = std::chrono::steady_clock::now();
    window_.run();
    if (failed_.empty() && next_ == steps_.size()) {
      std::cout << "desktop smoke test passed\n";
      return 0;
    }
    std::cerr << "desktop smoke test FAILED at step \"" << (next_ < steps_.size() ? steps_[next_].name : "?")
              << "\": " << (failed_.empty() ? "the window closed early" : failed_) << "\n";
    return 1;
  }

  void fail(std::string why) {
    if (failed_.empty()) failed_ = std::move(why);
  }

  // Evaluates a script and keeps its JSON value for the next poll.
  void evaluate(const std::string& script) {
    if (evaluating_) return;
    evaluating_ = true;
    window_.evaluate(script, [this](core::Result<std::string> value) {
      evaluating_ = false;
      lastValue_ = value ? *value : "error: " + value.error().message;
    });
  }
  const std::string& lastValue() const { return lastValue_; }

 private:
  gboolean tick() {
    if (!failed_.empty() || next_ == steps_.size()) {
      window_.close();
      return G_SOURCE_REMOVE;
    }
    if (std::chrono::steady_clock::now() - started_ > kStepLimit) {
      fail("no result within " + std::to_string(kStepLimit.count()) + " s (last value " + lastValue_ + ")");
      return G_SOURCE_CONTINUE;
    }
    bool done = steps_[next_].poll();
    if (!failed_.empty()) return G_SOURCE_CONTINUE;
    if (done) {
      std::cout << "ok: " << steps_[next_].name << "\n";
      ++next_;
      started_ = std::chrono::steady_clock::now();
      lastValue_.clear();
    }
    return G_SOURCE_CONTINUE;
  }

  app::App& app_;
  app::DesktopWindow& window_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::string failed_, lastValue_;
  bool evaluating_ = false;
  std::chrono::steady_clock::time_point started_;
};

std::string textOf(const char* selector) {
  return std::string("(document.querySelector('") + selector + "')||{}).textContent||''";
}

GtkWidget* dialogTitled(const std::string& title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
        title == (gtk_window_get_title(window) ? gtk_window_get_title(window) : "")) {
      found = GTK_WIDGET(window);
    }
  }
  g_list_free(windows);
  return found;
}

// Milestones of the start, in milliseconds of the Unix epoch, so that the page's own
// (performance.timeOrigin) and the process's line up on one clock.
class StartTrace {
 public:
  StartTrace() : processStart_(processStartEpochMs()) {}

  void mark(std::string what) { marks_.emplace_back(std::move(what), epochMs()); }
  void mark(std::string what, double at) { marks_.emplace_back(std::move(what), at); }

  void print(std::ostream& out) const {
    auto inOrder = marks_;
    std::stable_sort(inOrder.begin(), inOrder.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    out << "   start-up, ms after the process started:";
    for (const auto& [what, at] : inOrder) out << "\n     " << static_cast<long>(at - processStart_) << "  " << what;
    out << "\n";
  }

  static double epochMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  }

 private:
  // The kernel's record of when this process began (field 22 of /proc/self/stat, in clock
  // ticks since boot): exec and the dynamic loader's work count too.
  static double processStartEpochMs() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    double sinceBootMs = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6;
    double startedMs = std::stod(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return epochMs() - (sinceBootMs - startedMs);
  }

  double processStart_;
  std::vector<std::pair<std::string, double>> marks_;
};

// The page's own milestones (navigation entry, first contentful paint) on the epoch clock.
constexpr const char* kPageMilestones =
    "(() => { const o = performance.timeOrigin, n = performance.getEntriesByType('navigation')[0] || {};"
    " const p = performance.getEntriesByName('first-contentful-paint')[0]"
    "   || performance.getEntriesByName('first-paint')[0];"
    " return [['navigation started', o], ['page requested', o + (n.requestStart || 0)],"
    " ['page received', o + (n.responseEnd || 0)],"
    " ['page parsed (DOMContentLoaded)', o + (n.domContentLoadedEventEnd || 0)],"
    " ['first paint', p ? o + p.startTime : 0], ['page loaded', o + (n.loadEventEnd || 0)],"
    " ...performance.getEntriesByType('mark').map(m => [m.name, o + m.startTime])]; })()";

}  // namespace

// The screen as X has it (the web view draws through its own surfaces, which reading the
// GTK window back would miss): one step that waits half a second for the last paint, then
// runs `import -window root` into `target`.
std::function<bool()> screenshotStep(Smoke& smoke, fs::path target) {
  struct State {
    int waited = 0;
    GPid shooter = 0;
    int status = -1;
  };
  auto state = std::make_shared<State>();
  return [&smoke, state, target] {
    if (++state->waited < 5) return false;
    if (state->shooter == 0) {
      fs::create_directories(target.parent_path());
      std::string file = target.string();
      char* argv[] = {const_cast<char*>("import"), const_cast<char*>("-window"), const_cast<char*>("root"), file.data(),
                      nullptr};
      GError* error = nullptr;
      if (!g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                         nullptr, &state->shooter, &error)) {
        smoke.fail(std::string("starting import (imagemagick): ") + (error ? error->message : "?"));
        g_clear_error(&error);
        return false;
      }
      g_child_watch_add(
          state->shooter, [](GPid, gint status, gpointer data) { *static_cast<int*>(data) = status; }, &state->status);
      return false;
    }
    if (state->status < 0) return false;
    if (!g_spawn_check_wait_status(state->status, nullptr) || !fs::exists(target)) {
      smoke.fail("import could not take the screenshot " + target.string());
      return false;
    }
    std::cout << "   screenshot: " << target.string() << "\n";
    return true;
  };
}

int main() {
  StartTrace trace;
  trace.mark("main entered");
  const fs::path source =
      std::getenv("CORVALITH_SOURCE_DIR") ? std::getenv("CORVALITH_SOURCE_DIR") : CORVALITH_SOURCE_DIR_DEFAULT;
  const fs::path screenshot = source / "tests" / "e2e" / "screenshots" / "desktop.png";
  const fs::path handedFolder = fs::temp_directory_path() / ("corvalith-smoke-" + std::to_string(::getpid()));
  fs::create_directories(handedFolder);

  auto& system = platform::systemPlatform();
  app::App application(system);
  bridge::Registry registry;
  application.registerMethods(registry);
  trace.mark("App made");

  // The program's real lock, so that the real program's second launch reaches this window.
  // Another run of this test (or of browser mode's) may hold it for a few seconds: wait.
  std::unique_ptr<app::InstanceLock> lock;
  for (int attempt = 0;; ++attempt) {
    lock = std::make_unique<app::InstanceLock>(app::kInstanceId);
    auto outcome =
        lock->acquireOrHandOver({}, [&](const app::HandOff& h) { application.handleSecondInstance(h.arguments); });
    if (outcome && *outcome == app::InstanceLock::Outcome::Acquired) break;
    if (!outcome || attempt == 120) {
      std::cerr << "desktop smoke test: Corvalith keeps running here (or the lock failed); close it first\n";
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  trace.mark("instance lock held");
  // GTK's dialogs keep their settings; without a session bus they would only complain.
  setenv("GSETTINGS_BACKEND", "memory", 0);
  if (auto opened = app::initialiseGtk(); !opened) {
    std::cerr << "desktop smoke test: " << opened.error().message << " (run it under xvfb-run)\n";
    return 1;
  }

  trace.mark("GTK opened");

  app::DesktopWindow window(application, registry, system);
  trace.mark("window made");
  const auto windowMade = std::chrono::steady_clock::now();
  Smoke smoke(application, window);

  // The page itself watches for the field once a frame (as the browser-mode test does); the
  // step only collects the moment, so the 100 ms polling does not blur it.
  smoke.add("a usable search field shows", [&] {
    smoke.evaluate(
        "(() => { if (!window.__cvUsableWatch) { window.__cvUsableWatch = true; const check = () => {"
        " const f = document.querySelector('input[aria-label=\"Keyword\"]');"
        " if (f && !f.disabled && document.activeElement === f)"
        "   window.__cvUsableAt = performance.timeOrigin + performance.now();"
        " else requestAnimationFrame(check); }; check(); }"
        " return window.__cvUsableAt || 0; })()");
    double usableAt = std::atof(smoke.lastValue().c_str());
    if (usableAt <= 0) return false;
    auto sinceWindow = usableAt - StartTrace::epochMs() +
                       std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - windowMade).count();
    std::cout << "   usable search field " << static_cast<long>(sinceWindow) << " ms after the window was made\n";
    trace.mark("search field usable", usableAt);
    return true;
  });
  smoke.add("the start-up milestones are collected", [&] {
    smoke.evaluate(kPageMilestones);
    if (!smoke.lastValue().starts_with("[")) return false;
    for (const auto& milestone : core::Json::parse(smoke.lastValue())) {
      if (milestone[1].get<double>() > 0) trace.mark(milestone[0].get<std::string>(), milestone[1].get<double>());
    }
    trace.print(std::cout);
    return true;
  });

  smoke.add("the page shows the version it asked the bridge for", [&] {
    smoke.evaluate(textOf(".start__version"));
    return smoke.lastValue() == "\"v" + std::string(app::kAppVersion) + "\"";
  });

  smoke.add("the window lies in the work area of its monitor", [&] {
    auto* geometry = window.window();
    auto frame = geometry->frame();
    auto work = geometry->workArea();
    if (!frame || !work) return false;
    bool inside = frame->left >= work->left && frame->top >= work->top && frame->right <= work->right &&
                  frame->bottom <= work->bottom;
    if (inside) {
      std::cout << "   window " << frame->right - frame->left << "x" << frame->bottom - frame->top << " at "
                << frame->left << "," << frame->top << " in a work area of " << work->right - work->left << "x"
                << work->bottom - work->top << "\n";
    }
    return inside;
  });

  smoke.add("a screenshot of the drawn page is saved", screenshotStep(smoke, screenshot));

  GPid second = 0;
  int secondStatus = -1;
  smoke.add("a second launch of the program hands its folder over and ends with 0", [&] {
    if (second == 0) {
      std::string program = CORVALITH_EXECUTABLE;
      std::string folder = handedFolder.string();
      char* argv[] = {program.data(), const_cast<char*>("--search"), folder.data(), nullptr};
      GError* error = nullptr;
      if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &second, &error)) {
        smoke.fail(std::string("starting ") + program + ": " + (error ? error->message : "?"));
        g_clear_error(&error);
        return false;
      }
      g_child_watch_add(
          second, [](GPid, gint status, gpointer data) { *static_cast<int*>(data) = status; }, &secondStatus);
      return false;
    }
    if (secondStatus < 0) return false;
    GError* error = nullptr;
    if (!g_spawn_check_wait_status(secondStatus, &error)) {
      smoke.fail(std::string("the second launch ended badly: ") + (error ? error->message : "?"));
      g_clear_error(&error);
    }
    return true;
  });

  smoke.add("the handed-over folder arrives in the page", [&] {
    smoke.evaluate(textOf(".start__folder"));
    return smoke.lastValue() == core::Json(handedFolder.string()).dump();
  });

  // The page keeps its theme and folder in local storage, which a custom scheme must allow.
  smoke.add("the page can keep entries in its local storage", [&] {
    smoke.evaluate(
        "(() => { try { localStorage.setItem('cv:probe', 'kept'); const v = localStorage.getItem('cv:probe');"
        " localStorage.removeItem('cv:probe'); return v; } catch (e) { return String(e); } })()");
    return smoke.lastValue() == "\"kept\"";
  });

  smoke.add("the window has its title and icon and can be resized", [&] {
    GtkWindow* main = window.gtkWindow();
    const char* title = gtk_window_get_title(main);
    if (!title || std::string(title) != "Corvalith") smoke.fail(std::string("title \"") + (title ? title : "") + "\"");
    if (!gtk_window_get_icon(main)) smoke.fail("no window icon");
    if (!gtk_window_get_resizable(main)) smoke.fail("the window cannot be resized");
    gtk_window_resize(main, 200, 200);  // below the minimum: the window stays at 960 x 620
    return true;
  });

  smoke.add("the window keeps its minimum size", [&] {
    int width = 0, height = 0;
    gtk_window_get_size(window.gtkWindow(), &width, &height);
    smoke.evaluate("innerWidth + 'x' + innerHeight");
    return width == 960 && height == 620 && smoke.lastValue() == "\"960x620\"";
  });

  // The dialogs are asked for from a call thread, as the page's calls are.
  std::future<core::Result<std::string>> folderAnswer, saveAnswer;
  smoke.add("the folder dialog opens with its title and answers the chosen folder", [&] {
    if (!folderAnswer.valid()) {
      folderAnswer =
          std::async(std::launch::async, [&] { return application.PickFolder("Choose a folder to search"); });
      return false;
    }
    if (GtkWidget* dialog = dialogTitled("Choose a folder to search")) {
      // The chooser loads folders in the background: accept once it reports the folder.
      char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      bool ready = chosen && fs::path(chosen) == handedFolder;
      g_free(chosen);
      if (ready) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
      } else {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), handedFolder.c_str());
      }
    }
    if (folderAnswer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    auto answer = folderAnswer.get();
    if (!answer || fs::path(*answer) != handedFolder) {
      smoke.fail("the folder dialog answered " + (answer ? "\"" + *answer + "\"" : answer.error().message));
    }
    return true;
  });

  smoke.add("the save dialog suggests the file name and a cancel answers an empty path", [&] {
    if (!saveAnswer.valid()) {
      saveAnswer =
          std::async(std::launch::async, [&] { return application.SaveFileDialog("Save the list", "hits.csv"); });
      return false;
    }
    if (GtkWidget* dialog = dialogTitled("Save the list")) {
      char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
      std::string suggested = name ? name : "";
      g_free(name);
      if (suggested != "hits.csv") smoke.fail("the save dialog suggested \"" + suggested + "\"");
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    if (saveAnswer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    auto answer = saveAnswer.get();
    if (!answer || !answer->empty()) {
      smoke.fail("the cancelled save dialog answered " + (answer ? "\"" + *answer + "\"" : answer.error().message));
    }
    return true;
  });

  // Every screen in both themes, through the page's own controls.
  const fs::path shots = screenshot.parent_path();
  auto click = [](const std::string& selector, const std::string& text) {
    return "(() => { const b = [...document.querySelectorAll('" + selector + "')].find(e => e.textContent.includes('" +
           text + "')); if (b) b.click(); return !!b; })()";
  };
  for (const std::string theme : {"light", "dark"}) {
    smoke.add("the " + theme + " theme is chosen", [&smoke, theme] {
      smoke.evaluate("(() => { if (document.documentElement.dataset.theme !== '" + theme +
                     "') document.querySelector('button[title^=\"Switch to\"]').click();"
                     " return document.documentElement.dataset.theme; })()");
      return smoke.lastValue() == "\"" + theme + "\"";
    });
    for (const auto& [screen, label] : {std::pair<std::string, std::string>{"search", "Search"},
                                        {"tools", "Batch Tools"},
                                        {"settings", "Settings"}}) {
      smoke.add("the " + screen + " screen is shown (" + theme + ")", [&smoke, click, label] {
        smoke.evaluate(click("nav button", label));
        return smoke.lastValue() == "true";
      });
      smoke.add("the " + screen + " screen is drawn (" + theme + ")",
                screenshotStep(smoke, shots / ("desktop-" + screen + "-" + theme + ".png")));
    }
  }
  // An emoji font in front of the text font made every digit and space as wide as an emoji.
  smoke.add("the version line is set in a text font", [&] {
    smoke.evaluate(
        "(() => { const r = document.createRange(); r.selectNodeContents(document.querySelector('.side__version'));"
        " return Math.round(r.getBoundingClientRect().width); })()");
    if (smoke.lastValue().empty()) return false;
    int width = std::atoi(smoke.lastValue().c_str());
    std::cout << "   version line " << width << " px wide\n";
    if (width <= 0 || width >= 140) smoke.fail("the version line is " + smoke.lastValue() + " px wide");
    return true;
  });

  int result = smoke.run();
  lock->release();
  std::error_code ignored;
  fs::remove_all(handedFolder, ignored);
  return result;
}
