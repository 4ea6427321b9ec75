#include "app/shell/desktop_window.h"
#include "internal/core/json_text.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <vector>

#include "app/assets.h"
#include "app/shell/call_envelope.h"
#include "app/shell/call_threads.h"

namespace corvalith::app {

namespace {

constexpr const char* kScheme = "corvalith";
constexpr const char* kPageAddress = "corvalith://app/index.html";
constexpr const char* kMessageHandler = "corvalith";
constexpr const char* kTitle = "Corvalith";
constexpr int kWidth = 1180, kHeight = 780, kMinimumWidth = 960, kMinimumHeight = 620;
constexpr GdkRGBA kBackground{247 / 255.0, 248 / 255.0, 250 / 255.0, 1.0};
constexpr auto kGracePeriod = std::chrono::seconds(5);

using Task = std::function<void()>;

// Runs `work` on the GUI thread: at once when already there, else at its next turn.
void onGuiThread(Task work) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(work)), [](gpointer data) { delete static_cast<Task*>(data); });
}

bool onGuiThreadNow() { return g_main_context_is_owner(g_main_context_default()); }

std::string describe(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

// One dialog's answer, waited for by the calling thread.
struct DialogAnswer {
  std::mutex lock;
  std::condition_variable settled;
  bool done = false;
  core::Result<std::string> value{std::string()};

  void settle(core::Result<std::string> answer) {
    std::lock_guard guard(lock);
    if (done) return;
    done = true;
    value = std::move(answer);
    settled.notify_all();
  }
};

void serveAsset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset = findAsset(path ? path : "");
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The files live in the executable for its whole life: the stream needs no copy.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->data.data(), static_cast<gssize>(asset->data.size()), nullptr);
  std::string mime(mimeType(asset->path));
  mime = mime.substr(0, mime.find(';'));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->data.size()), mime.c_str());
  g_object_unref(stream);
}

// The end of DesktopWindow::evaluate: `data` is its callback, taken over here.
void finishEvaluation(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(core::Result<std::string>)>> callback(
      static_cast<std::function<void(core::Result<std::string>)>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    (*callback)(core::fail(describe(error, "the script failed")));
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  std::string text = json ? json : "null";
  g_free(json);
  g_object_unref(value);
  (*callback)(text);
}

void setIcon(GtkWindow* window) {
  for (const Asset& asset : embeddedAssets()) {
    if (!asset.path.starts_with("assets/logo") || !asset.path.ends_with(".svg")) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(asset.data.data()), asset.data.size(), nullptr);
    bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (GdkPixbuf* icon = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
      gtk_window_set_icon(window, icon);
    }
    g_object_unref(loader);
    return;
  }
}

}  // namespace

namespace {

// Without a GPU render node the web view's DMA-BUF renderer draws nothing visible (a
// virtual machine, a remote or virtual X server): the page runs but the window stays
// blank. There the shared-memory path is the one that shows it. A user's own setting wins.
void chooseWebViewRenderer() {
  if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return;
  }
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace

core::Status initialiseGtk() {
  chooseWebViewRenderer();
  if (!gtk_init_check(nullptr, nullptr)) {
    return core::fail("cannot open the window: no display is available (start \"corvalith serve\" instead)");
  }
  // The window's theme is light, whatever the desktop prefers.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  return {};
}

namespace {

// The page's own scheme, served from the executable; once per web context.
void registerScheme(WebKitWebContext* web) {
  static std::once_flag registered;
  std::call_once(registered, [web] {
    webkit_web_context_register_uri_scheme(web, kScheme, serveAsset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  });
}

}  // namespace

namespace {

// Events for the page: scripts queued in emission order (from any thread) and run by one
// drain on the GUI thread, into the view while one is attached.
class PageEvents final : public core::EventSink {
 public:
  // GUI thread. Without a view (before the window exists, after it closed) events are
  // dropped: there is no queue for a page that is not listening.
  void attach(WebKitWebView* view) { view_ = view; }

  void emit(std::string_view event, const core::Json& payload) override {
    std::string script = "window.__corvalith&&window.__corvalith.dispatch(" + core::dumpJson(core::Json(event)) + "," +
                         core::dumpJson(payload) + ")";
    {
      std::lock_guard guard(lock_);
      pending_.push_back(std::move(script));
      if (drainScheduled_) return;
      drainScheduled_ = true;
    }
    onGuiThread([this] { drain(); });
  }

 private:
  void drain() {
    std::vector<std::string> scripts;
    {
      std::lock_guard guard(lock_);
      scripts.swap(pending_);
      drainScheduled_ = false;
    }
    if (!view_) return;
    for (const std::string& script : scripts) {
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }

  WebKitWebView* view_ = nullptr;  // GUI thread only
  std::mutex lock_;
  std::vector<std::string> pending_;
  bool drainScheduled_ = false;
};

// The native file dialogs. A call thread asks and waits; the dialog lives on the GUI
// thread over the window `parent` gives (null once it is closed).
class FileDialogs {
 public:
  explicit FileDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  core::Result<std::string> ask(GtkFileChooserAction action, const std::string& title,
                                const std::string& suggestedName) {
    // Waiting here for the GUI thread to show it would wait for ourselves.
    if (onGuiThreadNow()) return core::fail("a dialog cannot be opened from the window's own thread");
    auto answer = std::make_shared<DialogAnswer>();
    {
      std::lock_guard guard(lock_);
      std::erase_if(open_, [](const auto& open) { return open.expired(); });
      open_.push_back(answer);
    }
    onGuiThread([this, answer, action, title, suggestedName] { show(answer, action, title, suggestedName); });
    std::unique_lock guard(answer->lock);
    answer->settled.wait(guard, [&] { return answer->done; });
    return answer->value;
  }

  // Answers every dialog still waiting: the window is gone.
  void settleAll() {
    std::lock_guard guard(lock_);
    for (auto& open : open_)
      if (auto answer = open.lock()) answer->settle(core::fail("the window is closed"));
    open_.clear();
  }

 private:
  using Holder = std::shared_ptr<DialogAnswer>;

  void show(const Holder& answer, GtkFileChooserAction action, const std::string& title,
            const std::string& suggestedName) {
    GtkWindow* parent = parent_();
    if (!parent) {
      answer->settle(core::fail("the window is closed"));
      return;
    }
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE            ? "_Save"
                         : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                                                                           : "_Open";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    accept, GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) suggestName(GTK_FILE_CHOOSER(dialog), suggestedName);
    auto* holder = new Holder(answer);
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), holder);
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(onDestroyed), holder, freeHolder, GConnectFlags{});
    gtk_widget_show(dialog);
  }

  static void suggestName(GtkFileChooser* chooser, const std::string& suggestedName) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // A suggestion with a folder opens the dialog in that folder with the name filled in.
    std::filesystem::path suggested(suggestedName);
    if (suggested.has_parent_path() && suggested.is_absolute()) {
      gtk_file_chooser_set_current_folder(chooser, suggested.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, suggested.filename().c_str());
    } else {
      gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
    }
  }

  // Signal handlers: `data` is the dialog's Holder, freed with the "destroy" connection.
  static void onResponse(GtkDialog* self, gint response, gpointer data) {
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self))) {
        path = chosen;
        g_free(chosen);
      }
    }
    (*static_cast<Holder*>(data))->settle(path);
    gtk_widget_destroy(GTK_WIDGET(self));
  }
  // Destroyed without an answer (the window closed under it): the user chose nothing.
  static void onDestroyed(GtkWidget*, gpointer data) { (*static_cast<Holder*>(data))->settle(std::string()); }
  static void freeHolder(gpointer data, GClosure*) { delete static_cast<Holder*>(data); }

  std::function<GtkWindow*()> parent_;
  std::mutex lock_;
  std::vector<std::weak_ptr<DialogAnswer>> open_;
};

}  // namespace

struct DesktopWindow::Parts final : WindowGeometry {
  Parts(DesktopWindow& owner, App& application, const bridge::Registry& methods, platform::Platform& system)
      : shell(owner), app(application), registry(methods), platform(system) {}

  DesktopWindow& shell;
  App& app;
  const bridge::Registry& registry;
  platform::Platform& platform;

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool alive = false;  // GUI thread only
  std::function<void()> loaded;

  std::stop_source stop;
  RunContext context;
  CallThreads calls;

  PageEvents events;
  FileDialogs dialogs{[this] { return alive ? GTK_WINDOW(window) : nullptr; }};

  // WindowGeometry, on the GUI thread.
  GdkWindow* surface() const { return alive ? gtk_widget_get_window(window) : nullptr; }

  bool minimised() override {
    GdkWindow* gdk = surface();
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  }

  std::optional<Rect> frame() override {
    GdkWindow* gdk = surface();
    if (!gdk) return std::nullopt;
    GdkRectangle extents;
    gdk_window_get_frame_extents(gdk, &extents);
    return Rect{extents.x, extents.y, extents.x + extents.width, extents.y + extents.height};
  }

  std::optional<Rect> workArea() override {
    GdkWindow* gdk = surface();
    if (!gdk) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return Rect{area.x, area.y, area.x + area.width, area.y + area.height};
  }

  void moveResize(const Rect& target) override {
    auto outer = frame();
    if (!outer) return;
    // GTK sizes the client area while the rectangles include the frame: keep the frame's share.
    int clientWidth = 0, clientHeight = 0;
    gtk_window_get_size(GTK_WINDOW(window), &clientWidth, &clientHeight);
    int frameWidth = (outer->right - outer->left) - clientWidth;
    int frameHeight = (outer->bottom - outer->top) - clientHeight;
    gtk_window_move(GTK_WINDOW(window), target.left, target.top);
    gtk_window_resize(GTK_WINDOW(window), std::max(1, target.right - target.left - frameWidth),
                      std::max(1, target.bottom - target.top - frameHeight));
  }

  bool ownPage() const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && std::string_view(uri).starts_with(std::string(kScheme) + "://");
  }

  // The web view with its call handler and its navigation rules.
  void createView(WebKitWebContext* web) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
    g_signal_connect(content, "script-message-with-reply-received", G_CALLBACK(onScriptMessage), this);
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
    g_object_unref(content);  // the view holds it
    webkit_web_view_set_background_color(view, &kBackground);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  }

  // The top-level window around the view.
  void createWindow() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* top = GTK_WINDOW(window);
    gtk_window_set_title(top, kTitle);
    gtk_window_set_default_size(top, kWidth, kHeight);
    gtk_window_set_resizable(top, TRUE);
    GdkGeometry minimum{};
    minimum.min_width = kMinimumWidth;
    minimum.min_height = kMinimumHeight;
    gtk_window_set_geometry_hints(top, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    setIcon(top);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), this);
  }

  // A call from the page: run on a thread of its own, answered on the GUI thread.
  void answerCall(JSCValue* value, WebKitScriptMessageReply* reply) {
    if (!ownPage()) {
      webkit_script_message_reply_return_error_message(reply, "calls are taken only from the page");
      return;
    }
    char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    std::string request = raw ? raw : "";
    g_free(raw);
    JSCContext* script = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    auto deliver = [script, reply](std::string text) {
      onGuiThread([script, reply, text = std::move(text)] {
        JSCValue* answer = jsc_value_new_string(script, text.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(script);
      });
    };
    if (!calls.run([this, request, deliver] { deliver(callEnvelope(registry, request)); })) {
      deliver(core::Json{{"error", "no thread is free to run the call"}}.dump());
    }
  }

  // The window keeps the page: links elsewhere go to the browser, nothing navigates away.
  // True when the decision was taken here.
  bool keepPage(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target.starts_with(std::string(kScheme) + ":")) {
      return false;
    }
    if (webkit_navigation_action_is_user_gesture(action)) (void)app.OpenInBrowser(target);
    webkit_policy_decision_ignore(decision);
    return true;
  }

  void pageLoadChanged(WebKitLoadEvent event) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    app.OnDomReady(context);
    if (loaded) loaded();
  }

  void windowDestroyed() {
    alive = false;
    events.attach(nullptr);
    gtk_main_quit();
  }

  // Signal handlers: `data` is the Parts.
  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
    static_cast<Parts*>(data)->answerCall(value, reply);
    return TRUE;
  }
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    static_cast<Parts*>(data)->pageLoadChanged(event);
  }
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    return static_cast<Parts*>(data)->keepPage(decision, type) ? TRUE : FALSE;
  }
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    auto& p = *static_cast<Parts*>(data);
    return p.app.OnBeforeClose(p.context) ? TRUE : FALSE;
  }
  static void onDestroy(GtkWidget*, gpointer data) { static_cast<Parts*>(data)->windowDestroyed(); }
};

DesktopWindow::DesktopWindow(App& app, const bridge::Registry& registry, platform::Platform& platform)
    : parts_(std::make_unique<Parts>(*this, app, registry, platform)) {
  Parts& p = *parts_;
  p.context.controllers.events = &p.events;
  p.context.controllers.stop = p.stop.get_token();
  p.context.shell = this;
  WebKitWebContext* web = webkit_web_context_get_default();
  registerScheme(web);
  p.createView(web);
  // Before anything else: the page's web process starts while the window is built and
  // shown. Nothing of it reaches App before run() has started it and turns the main loop.
  webkit_web_view_load_uri(p.view, kPageAddress);
  p.createWindow();
  p.alive = true;
  p.events.attach(p.view);
}

DesktopWindow::~DesktopWindow() {
  if (parts_->alive) gtk_widget_destroy(parts_->window);
}

bool DesktopWindow::run() {
  Parts& p = *parts_;
  gtk_widget_show_all(p.window);
  p.app.OnStartup(p.context);
  gtk_main();
  p.stop.request_stop();
  p.dialogs.settleAll();
  p.app.OnShutdown(p.context);
  return p.calls.waitIdle(kGracePeriod);
}

void DesktopWindow::close() {
  if (parts_->alive) gtk_window_close(GTK_WINDOW(parts_->window));
}

void DesktopWindow::evaluate(const std::string& script, std::function<void(core::Result<std::string>)> done) {
  using Done = std::function<void(core::Result<std::string>)>;
  if (!parts_->alive) {
    done(core::fail("the window is closed"));
    return;
  }
  webkit_web_view_evaluate_javascript(parts_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, finishEvaluation, new Done(std::move(done)));
}

void DesktopWindow::onPageLoaded(std::function<void()> callback) { parts_->loaded = std::move(callback); }

GtkWindow* DesktopWindow::gtkWindow() const { return GTK_WINDOW(parts_->window); }

const RunContext& DesktopWindow::context() const { return parts_->context; }

core::Result<std::string> DesktopWindow::folderDialog(const std::string& title) {
  return parts_->dialogs.ask(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title, {});
}

core::Result<std::string> DesktopWindow::openFileDialog(const std::string& title) {
  return parts_->dialogs.ask(GTK_FILE_CHOOSER_ACTION_OPEN, title, {});
}

core::Result<std::string> DesktopWindow::saveFileDialog(const std::string& title, const std::string& suggestedName) {
  return parts_->dialogs.ask(GTK_FILE_CHOOSER_ACTION_SAVE, title, suggestedName);
}

core::Status DesktopWindow::openURL(const std::string& url) { return parts_->platform.openURL(url); }

WindowGeometry* DesktopWindow::window() { return parts_.get(); }

}  // namespace corvalith::app
