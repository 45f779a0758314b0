// The window on Linux: a GtkWindow holding a WebKitWebView (WebKitGTK 4.1).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "platform/gui_impl_linux.h"
#include "platform/ui_queue.h"
#include "util/web_address.h"

namespace pultwacht {
namespace {

// Our document's address. Nothing is ever loaded from it: it only names the document, so
// the policy check and the start script can tell our document from anything else.
constexpr const char* kBaseUri = "pultwacht://app/";
// The page posts to window.webkit.messageHandlers under this name. createView uses it both as the
// signal detail and as the registered handler, and the two must agree or messages reach no
// callback.
constexpr const char* kChannel = "pultwacht";

// GLib 2.74 introduced the DEFAULT_FLAGS name and deprecated the older one, so the choice is made
// at compile time. Both mean an application without special flags.
GApplicationFlags appFlags() {
#if GLIB_CHECK_VERSION(2, 74, 0)
  return G_APPLICATION_DEFAULT_FLAGS;
#else
  return G_APPLICATION_FLAGS_NONE;
#endif
}

// The UI queue bound to the GLib main loop: each post adds one idle source that drains the
// queue. Shared with the idle sources so a source that fires after the window is gone finds
// the queue closed instead of freed memory.
class MainLoopQueue : public std::enable_shared_from_this<MainLoopQueue> {
 public:
  MainLoopQueue() : queue_([this] { wake(); }) {}
  void post(std::function<void()> fn) {
    // Once closed, a function is dropped without running, so callers must not rely on a posted
    // function to release something by being called.
    if (closed_.load()) return;
    queue_.post(std::move(fn));
  }
  void close() { closed_.store(true); }

 private:
  void wake() {
    // GLib carries only a raw pointer, so each idle source gets its own heap-allocated shared_ptr,
    // which keeps the queue alive until release() deletes it. shared_from_this() requires that the
    // queue is already held by a shared_ptr, as queue_ in GtkWebWindow is.
    auto* self = new std::shared_ptr<MainLoopQueue>(shared_from_this());
    // Default priority is higher than GLib's usual idle priority, so posted functions do not wait
    // behind redraws. release() is the destroy notification: it runs when the source is removed,
    // not from inside onIdle.
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoopQueue::onIdle, self, &MainLoopQueue::release);
  }
  static gboolean onIdle(gpointer data) {
    auto& self = *static_cast<std::shared_ptr<MainLoopQueue>*>(data);
    // The check is repeated here because the queue may have been closed between the post and this
    // turn of the main loop.
    if (!self->closed_.load()) self->queue_.drain();
    // Removing the source makes it one-shot; GLib then calls release() for its reference.
    return G_SOURCE_REMOVE;
  }
  static void release(gpointer data) { delete static_cast<std::shared_ptr<MainLoopQueue>*>(data); }

  UiQueue queue_;
  std::atomic<bool> closed_{false};
};

// The caller owns the returned reference. Data the loader cannot decode yields null, which
// createWindow skips.
GdkPixbuf* pixbufFromPng(std::span<const unsigned char> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* out = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns this pixbuf, so our own reference must be taken before the loader is
    // released below, or the result would dangle.
    out = gdk_pixbuf_loader_get_pixbuf(loader);
    if (out) g_object_ref(out);
  }
  g_object_unref(loader);
  return out;
}

// Seconds on a clock that setting the system time does not move, so differences between marks
// hold. For example, 12 s and 500000000 ns give 12.5.
double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class GtkWebWindow final : public WebWindow {
 public:
  explicit GtkWebWindow(const WindowSpec& spec);
  ~GtkWebWindow() override;

  void post(std::function<void()> fn) override { queue_->post(std::move(fn)); }
  void evaluate(const std::string& script) override;
  // Replaces the handler set before; a message that arrives while none is set is dropped in
  // onScriptMessage.
  void setMessageHandler(MessageFn fn) override { onMessage_ = std::move(fn); }
  void addStartScript(const std::string& script) override;
  void loadHtml(const std::string& html) override;
  void run() override;
  void quit() override;
  FolderChoice chooseFolder(const std::string& start, const std::string& title) override;
  void present() override;

 private:
  static void onDestroy(GtkWidget*, gpointer self);
  static void onViewClose(WebKitWebView*, gpointer self);
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer) {
    return TRUE;  // no context menu at all
  }
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer self);
  static void onActivate(GApplication*, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onDrawAfter(GtkWidget*, cairo_t*, gpointer self);
  // Prints one line to stderr per mark, such as "pultwacht-mark shown 12.500000", and nothing at
  // all unless benchMarks_ is set.
  void mark(const char* name) const {
    if (benchMarks_) std::fprintf(stderr, "pultwacht-mark %s %.6f\n", name, monotonicSeconds());
  }

  // The parts of the window, made in this order: the web context (with the engine's data
  // folder), the view in it, and the toplevel window around the view.
  void createContext(const std::string& dataDir, bool automation);
  void createView(bool automation);
  void createWindow(const WindowSpec& spec);
  void placeWindow(const WindowSpec& spec);
  void registerOnBus(WindowRole role);

  std::shared_ptr<MainLoopQueue> queue_ = std::make_shared<MainLoopQueue>();
  // Not an owned reference: GTK holds a toplevel until it is destroyed. onDestroy sets this to
  // null, and the other methods read null as "the window is gone".
  GtkWidget* window_ = nullptr;
  // Created with a floating reference that the window takes over in createWindow, so the
  // destructor does not release it. It becomes null together with window_.
  WebKitWebView* view_ = nullptr;
  // The context, the content manager and the application are references of our own, released in
  // the destructor after the widgets are gone.
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GApplication* app_ = nullptr;
  MessageFn onMessage_;
  std::string automationName_;
  // Permission for exactly one navigation: loadHtml sets it and onDecidePolicy uses it up.
  bool expectingLoad_ = false;
  // True only while run() is inside gtk_main(), because gtk_main_quit() may be called only when a
  // main loop is running.
  bool running_ = false;
  // Start-up figures for the benchmark (PULTWACHT_BENCH_MARKS): the first paint after
  // our document finished loading.
  bool benchMarks_ = false;
  std::function<void(const std::string&)> openLink_;
  bool loaded_ = false;
  bool painted_ = false;
};

// Where the engine keeps its data: below the window's data folder, or nowhere when no
// folder of ours is known (no home), rather than below whatever the current folder is.
WebKitWebsiteDataManager* newDataManager(const std::string& dataDir) {
  // A relative path counts as no folder too. "/home/u/app" gets its cache in "/home/u/app/cache",
  // while "app" gives a manager that keeps everything in memory.
  if (dataDir.empty() || dataDir[0] != '/') return webkit_website_data_manager_new_ephemeral();
  g_mkdir_with_parents(dataDir.c_str(), 0700);  // a failure shows later, in the engine itself
  const std::string cacheDir = dataDir + "/cache";
  return webkit_website_data_manager_new("base-data-directory", dataDir.c_str(), "base-cache-directory",
                                         cacheDir.c_str(), nullptr);
}

GtkWebWindow::GtkWebWindow(const WindowSpec& spec) : automationName_(spec.AutomationName) {
  // Must be set before the first mark() and before createView, which connects the benchmark
  // signals only when it is true.
  benchMarks_ = spec.BenchMarks;
  openLink_ = spec.OpenLink;
  const bool automation = spec.Automation == AutomationMode::On;
  mark("window-start");
  createContext(spec.DataDir, automation);
  createView(automation);
  mark("view-made");
  createWindow(spec);
  // Keyboard focus goes into the page whenever the window is active.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  // Last, so that the window already exists when another process asks for it to be brought
  // forward.
  registerOnBus(spec.Role);
}

void GtkWebWindow::createContext(const std::string& dataDir, bool automation) {
  WebKitWebsiteDataManager* data = newDataManager(dataDir);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager.
  g_object_unref(data);
  // One small local document: no memory for a page cache, no spare web processes.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(onAutomationStarted), this);
  }
}

void GtkWebWindow::createView(bool automation) {
  content_ = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message can arrive without a receiver.
  g_signal_connect(content_, (std::string("script-message-received::") + kChannel).c_str(),
                   G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(content_, kChannel);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // A page of text and three images needs no GPU; without compositing the engine saves a
  // process's worth of memory.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // The context, the content manager and the automation flag can be given only at construction,
  // hence g_object_new with properties instead of setters afterwards.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content_, "settings", settings, "is-controlled-by-automation",
                                       automation ? TRUE : FALSE, nullptr));
  // The view holds the settings from here on. content_ is kept instead, because addStartScript
  // needs it later.
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
  g_signal_connect(view_, "close", G_CALLBACK(onViewClose), this);
  if (benchMarks_) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    // Connected "after", so the callback runs once the view's own drawing is done and the mark
    // does not come too early.
    g_signal_connect_after(view_, "draw", G_CALLBACK(onDrawAfter), this);
  }
}

void GtkWebWindow::createWindow(const WindowSpec& spec) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), spec.Title.c_str());
  // The container takes over the view's floating reference, so destroying the window also lets go
  // of the view.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);

  GList* icons = nullptr;
  for (auto png : spec.IconPngs)
    if (GdkPixbuf* pb = pixbufFromPng(png)) icons = g_list_append(icons, pb);
  if (icons) {
    gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
    // The default list serves windows that have no icons of their own.
    gtk_window_set_default_icon_list(icons);
    // GTK took its own references in both calls; this frees the list and ours.
    g_list_free_full(icons, g_object_unref);
  }

  GdkGeometry geometry{};
  geometry.min_width = spec.MinWidth;
  geometry.min_height = spec.MinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  placeWindow(spec);
}

GtkWebWindow::~GtkWebWindow() {
  // Closed first, because the event loop below may still run idle sources, and they must find the
  // queue closed instead of running functions against a half-destroyed window.
  queue_->close();
  // Emits "destroy", so onDestroy runs within this call and clears window_ and view_. If the user
  // closed the window earlier, window_ is already null.
  if (window_) gtk_widget_destroy(window_);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  if (app_) g_object_unref(app_);
  if (content_) g_object_unref(content_);
  if (context_) g_object_unref(context_);
}

void GtkWebWindow::placeWindow(const WindowSpec& spec) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // There may be no primary monitor, as on Wayland, which has no such notion; the first monitor
  // then serves.
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  Rect area;
  if (monitor) {
    GdkRectangle r{};
    gdk_monitor_get_workarea(monitor, &r);
    area = Rect{r.x, r.y, r.width, r.height};
  }
  const Rect fit = fitIntoWorkArea(spec.Width, spec.Height, area);
  gtk_window_set_default_size(GTK_WINDOW(window_), fit.Width, fit.Height);
  // The computed position means something only relative to a known work area; otherwise the window
  // manager is asked to centre the window.
  if (area.Width > 0 && area.Height > 0)
    gtk_window_move(GTK_WINDOW(window_), fit.X, fit.Y);
  else
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
}

// Claims the name for this role on the session bus. The first process to register it becomes the
// primary instance, and focusExistingWindow in a later process activates that one. app_ is kept so
// that the name stays claimed.
void GtkWebWindow::registerOnBus(WindowRole role) {
  const std::string name(busNameFor(role));
  if (name.empty()) return;  // a window no second start may find
  app_ = g_application_new(name.c_str(), appFlags());
  GError* error = nullptr;
  if (!g_application_register(app_, nullptr, &error)) {
    // No session bus: the lock file still keeps us single; only the bringing forward is lost.
    g_error_free(error);
    return;
  }
  // A remote application means another process already owns the name; activations go there, so a
  // handler here would have nothing to answer.
  if (!g_application_get_is_remote(app_)) g_signal_connect(app_, "activate", G_CALLBACK(onActivate), this);
}

// Fire and forget: without a callback, the script's result and its errors are not reported. Does
// nothing once the window is destroyed.
void GtkWebWindow::evaluate(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkWebWindow::addStartScript(const std::string& script) {
  // Only in our own document's main frame: a foreign document (if one ever got in) would
  // not see the bound functions.
  const char* allow[] = {"pultwacht://app/*", nullptr};
  // Injected at document start, before the page's own scripts. It affects documents loaded
  // afterwards, so add scripts before calling loadHtml.
  WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, s);
  webkit_user_script_unref(s);
}

void GtkWebWindow::loadHtml(const std::string& html) {
  // Set before the load begins, since onDecidePolicy refuses the navigation without it.
  expectingLoad_ = true;
  webkit_web_view_load_html(view_, html.c_str(), kBaseUri);
}

// Blocks until quit() is called or the window is destroyed. The queue is closed for good
// afterwards, so functions posted later are dropped.
void GtkWebWindow::run() {
  if (!window_) return;
  gtk_widget_show_all(window_);
  mark("shown");
  running_ = true;
  gtk_main();
  running_ = false;
  queue_->close();
}

void GtkWebWindow::quit() {
  if (running_) gtk_main_quit();
}

FolderChoice GtkWebWindow::chooseFolder(const std::string& start, const std::string& title) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Auswählen", "Abbrechen");
  // A start folder that no longer exists is passed over, and the dialog opens wherever it chooses.
  if (!start.empty() && g_file_test(start.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
  FolderChoice out;
  // Runs a nested main loop, so posted functions and page messages can still be handled while the
  // dialog is open.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // Null when the choice has no local path; the result then stays as it was default-constructed,
    // just as after a cancel.
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      out = FolderChoice{true, path};
      g_free(path);
    }
  }
  g_object_unref(chooser);
  return out;
}

void GtkWebWindow::present() {
  if (!window_) return;
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

// Reached when the user closes the window, from onViewClose and from the destructor. Clearing the
// pointers turns later evaluate() and present() calls into no-ops, and ending the main loop lets
// run() return.
void GtkWebWindow::onDestroy(GtkWidget*, gpointer p) {
  auto* self = static_cast<GtkWebWindow*>(p);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->queue_->close();
  if (self->running_) gtk_main_quit();
}

// The page asked to close itself, as with window.close(). Destroying the toplevel leads on to
// onDestroy, the same path as a close by the user.
void GtkWebWindow::onViewClose(WebKitWebView*, gpointer p) {
  auto* self = static_cast<GtkWebWindow*>(p);
  if (self->window_) gtk_widget_destroy(self->window_);
}

void GtkWebWindow::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer p) {
  auto* self = static_cast<GtkWebWindow*>(p);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) {
    std::fprintf(stderr, "pultwacht: Nachricht der Seite ist kein Text, verworfen\n");
    return;
  }
  // A newly allocated copy that we must free; the value itself belongs to the result.
  char* text = jsc_value_to_string(value);
  if (self->onMessage_ && text) self->onMessage_(text);
  g_free(text);
}

// Returning TRUE on every path tells WebKit that the decision was made here, so its default
// handling does not run.
gboolean GtkWebWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer p) {
  auto* self = static_cast<GtkWebWindow*>(p);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Responses only follow navigations we allowed.
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) uri = "";
  const bool mainNavigation = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
  // Both the flag and the exact address must match. A reload has the same address but finds the
  // flag already used up, and a new-window request fails on its type, so both are refused.
  if (mainNavigation && self->expectingLoad_ && g_strcmp0(uri, kBaseUri) == 0) {
    // The one load we started ourselves.
    self->expectingLoad_ = false;
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else stays out of the window. A web link the user clicked opens in the
  // default browser instead.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      isWebAddress(uri) && self->openLink_)
    self->openLink_(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkWebWindow::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer p) {
  auto* self = static_cast<GtkWebWindow*>(p);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->automationName_.c_str());
  webkit_application_info_set_version(info, 0, 96, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session asks for a view through this signal, and onAutomationCreateView hands it the
  // existing one instead of opening a second.
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), self);
}

WebKitWebView* GtkWebWindow::onAutomationCreateView(WebKitAutomationSession*, gpointer p) {
  return static_cast<GtkWebWindow*>(p)->view_;
}

void GtkWebWindow::onActivate(GApplication*, gpointer p) {
  static_cast<GtkWebWindow*>(p)->present();
}

void GtkWebWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer p) {
  auto* self = static_cast<GtkWebWindow*>(p);
  // Only the first finished load counts.
  if (event == WEBKIT_LOAD_FINISHED && !self->loaded_) {
    self->loaded_ = true;
    self->mark("loaded");
    // The page may have been painted before the load finished, and nothing else might cause
    // another draw; this request makes sure that onDrawAfter sees one with loaded_ set.
    if (self->view_) gtk_widget_queue_draw(GTK_WIDGET(self->view_));
  }
}

gboolean GtkWebWindow::onDrawAfter(GtkWidget*, cairo_t*, gpointer p) {
  auto* self = static_cast<GtkWebWindow*>(p);
  if (self->loaded_ && !self->painted_) {
    self->painted_ = true;
    self->mark("first-paint");
  }
  // FALSE lets the drawing of the widget continue as usual.
  return FALSE;
}

}  // namespace

namespace gtk {

WebWindow* newWindow(const WindowSpec& spec) {
  // Unlike gtk_init(), the checking form returns when there is no display instead of ending the
  // process, so the user gets the explanation below.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(
        stderr,
        "Pultwacht braucht eine grafische Sitzung (X11 oder Wayland), es wurde keine gefunden.\n"
        "Ohne Bildschirm: xvfb-run -a pultwacht, oder pultwacht --check für eine Prüfung im Terminal.\n");
    return nullptr;
  }
  return new GtkWebWindow(spec);
}

// Registers under the main window's name merely to learn whether another process owns it, and if
// so activates that process, whose onActivate presents the window. Without a session bus the
// answer is false.
bool focusExistingWindow() {
  const std::string name(busNameFor(WindowRole::Main));
  GApplication* app = g_application_new(name.c_str(), appFlags());
  GError* error = nullptr;
  bool found = false;
  if (g_application_register(app, nullptr, &error)) {
    if (g_application_get_is_remote(app)) {
      g_application_activate(app);
      // The request is queued on the shared session connection; send it before we end.
      if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
      }
      found = true;
    }
  } else {
    g_error_free(error);
  }
  // If no other process had the name, we hold it ourselves for a moment; letting go of the
  // application gives it up again, so that registerOnBus can claim it later.
  g_object_unref(app);
  return found;
}

}  // namespace gtk
}  // namespace pultwacht
