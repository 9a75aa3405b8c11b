#pragma once
// The GTK backend's own parts, shared by its source files. Main-thread only unless said.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/backend.hpp"
#include "shell/ipc.hpp"
#include "shell/page.hpp"
#include "shell/scheme.hpp"
#include "shell/tab.hpp"
#include "shell/transport.hpp"
#include "shell/window.hpp"

namespace velmora::shell::gtk {

class PipeState;

// Whether the caller runs on the thread that runs the GTK loop. Any thread.
bool on_main_thread();
// Queues `fn` for the main loop (never inline). Any thread.
void post_to_main(std::function<void()> fn);
// Runs `fn` on the main thread: at once when already there, else queued. Any thread.
void run_on_main(std::function<void()> fn);
// Drops a GObject reference on the main thread (at once when already there). Any thread.
void unref_on_main(gpointer object);

// What the default display is: an X server of its own, Xwayland (an X server inside a Wayland
// session, where the compositor gives an X client keys only while one of its windows has the
// focus), a Wayland compositor, or something else (none). GTK picks the backend: Wayland in a
// Wayland session, X11 otherwise, as GDK_BACKEND says when it is set. Main thread.
enum class DisplayKind { x11, xwayland, wayland, other };
DisplayKind display_kind();

// Whether the machine has a GPU that the web views' compositing can draw with: a render node
// of the kernel's graphics drivers. Without one their compositing runs on a GL emulated on the
// CPU. Asked once, from any thread.
bool has_gpu();

// An owned reference to a GObject; released on the main thread.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller owns.
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static Ref share(T* p) {
    if (p) g_object_ref(p);
    return adopt(p);
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { reset(); }
  void reset() {
    if (auto* p = std::exchange(p_, nullptr)) unref_on_main(p);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

class GtkBackend;

// A window and its web view; the page transport's rules come with `ViewCore`.
class GtkWindowImpl final : public WindowBackend,
                            public ViewCore,
                            public std::enable_shared_from_this<GtkWindowImpl> {
 public:
  GtkWindowImpl(std::weak_ptr<GtkBackend> backend, WindowPlan plan);
  ~GtkWindowImpl() override;

  // Builds the window and its web view in `context`, or, with `related`, as a related view of
  // that web view (sharing its web process). Main thread.
  Status build(WebKitWebContext* context, WebKitWebView* related, bool automation);

  const std::string& label() const override { return plan_.label; }
  void show() override;
  void hide() override;
  void set_focus() override;
  void unminimize() override;
  bool is_visible() const override;
  bool is_focused() const override;
  bool is_minimized() const override { return minimized_; }
  void set_size(double width, double height) override;
  void center() override;
  void set_always_on_top(bool on) override;
  Status set_zoom(double factor) override;
  void set_theme(std::optional<Theme> theme) override;
  void eval(const std::string& script) override;
  void navigate(const std::string& url) override;
  std::string url() const override;
  void reload() override;
  void close() override;
  WindowGeometry geometry() const override;
  void set_position(int x, int y) override;
  std::vector<WorkArea> work_areas() const override;
  void set_maximized(bool on) override;
  void set_fullscreen(bool on) override;
  void start_dragging() override;
  void toggle_maximize() override;

  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
  // Puts `bar` above the web view (replacing an earlier one) with its accelerators.
  void set_menu_bar(GtkWidget* bar, GtkAccelGroup* accelerators);
  bool alive() const { return window_ != nullptr; }
  // A bridge window gets the bridge, the app scheme and the ipc scheme.
  bool is_app() const { return has_bridge(); }
  // The layer above the web view that holds the window's tabs, made on first use (tab.cpp).
  GtkFixed* tab_layer();

 protected:
  std::shared_ptr<PageStream> open_stream(ReadReport on_read) override;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  void send_event(WindowEvent::Kind kind);
  // A transparent window follows the screen's compositing and the theme.
  void watch_look();
  void forget_look();
  void apply_transparency();
  static void on_look_changed(gpointer self);

  std::weak_ptr<GtkBackend> backend_;
  WindowPlan plan_;
  GtkWidget* window_ = nullptr;  // owned by GTK while it lives; we keep a reference
  WebKitWebView* view_ = nullptr;
  // A related view loads its page once its relative's first load has finished, so that the
  // shared web process paints the relative's page first.
  WebKitWebView* relative_ = nullptr;  // referenced while we wait for it
  gulong relative_handler_ = 0;
  void load_after_relative(WebKitWebView* relative);
  void stop_waiting_for_relative();
  static void on_relative_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data);
  GtkWidget* column_ = nullptr;
  GtkWidget* overlay_ = nullptr;    // holds the web view, with the tab layer above it
  GtkWidget* tab_layer_ = nullptr;  // owned by the overlay
  GtkWidget* menu_bar_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  GdkScreen* screen_ = nullptr;      // watched for compositing changes
  GtkSettings* settings_ = nullptr;  // watched for theme changes
  bool minimized_ = false;
};

class GtkBackend final : public Backend, public std::enable_shared_from_this<GtkBackend> {
 public:
  explicit GtkBackend(AppConfig config);
  ~GtkBackend() override;

  void post_main(std::function<void()> fn) override;
  void register_scheme(const std::string& name, SchemeHandler handler) override;
  int run(AppCore& core) override;
  void quit(int code) override;
  Result<std::shared_ptr<WindowBackend>> build_window(const WindowPlan& plan) override;
  // Tabs live in tab.cpp.
  Result<std::shared_ptr<TabBackend>> build_tab(WindowBackend& parent,
                                                const TabPlan& plan) override;
  void end() override;

  AppCore* core() const { return core_; }
  const AppConfig& config() const { return config_; }
  // The window whose web view is `view`, if it is one of ours and alive.
  std::shared_ptr<GtkWindowImpl> window_for(WebKitWebView* view) const;
  void forget_view(WebKitWebView* view);
  // The web view WebDriver drives under automation, while its window lives.
  WebKitWebView* automation_view() const;
  void set_theme(std::optional<Theme> theme);
  // Gives an app window's content `manager` the rules for its child frames, now or once they
  // are compiled (frames.cpp).
  void guard_child_frames(WebKitUserContentManager* manager);
  // An app window's page finished loading: the first time, the allocator is asked to hand
  // back what the start freed.
  void app_page_loaded();

 private:
  struct Scheme {
    GtkBackend* backend;
    std::string name;
    SchemeHandler handler;  // empty for the built-in schemes
  };

  WebKitWebContext* app_context();
  // The tabs' context for `store` (tab.cpp): none of the app windows' schemes is registered
  // there. One per named store; private tabs share one whose views keep their data apart.
  WebKitWebContext* tab_context(const TabDataStore& store);
  void add_scheme(WebKitWebContext* context, Scheme* scheme);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer scheme);
  // Compiles the child-frame rules for the schemes registered so far (frames.cpp).
  void compile_frame_rules();
  static void on_frame_rules_compiled(GObject* store, GAsyncResult* result, gpointer self);
  int run_primary(GApplication* app);
  static gint on_command_line(GApplication*, GApplicationCommandLine*, gpointer self);
  static gboolean on_signal(gpointer self);
#ifdef VELMORA_TESTING
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
#endif

  AppConfig config_;
  AppCore* core_ = nullptr;
  GApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;  // the app windows' context
  std::vector<std::unique_ptr<Scheme>> schemes_;
  SchemeHandler app_handler_;
  std::map<WebKitWebView*, std::weak_ptr<GtkWindowImpl>> views_;
  std::map<std::string, Ref<WebKitWebContext>> tab_contexts_;
  WebKitUserContentFilterStore* filter_store_ = nullptr;
  WebKitUserContentFilter* frame_rules_ = nullptr;        // once compiled
  std::vector<Ref<WebKitUserContentManager>> unguarded_;  // waiting for the rules
  std::optional<bool> system_dark_;
  bool started_ = false;
  bool toolkit_started_ = false;  // GTK is up: this launch is the primary one
  bool start_memory_released_ = false;
  int exit_code_ = 0;
};

// --- schemes (schemes.cpp) --------------------------------------------------------

// Who asked: the request's window (null when not one of ours), its Origin and Referer.
struct Requester {
  std::shared_ptr<GtkWindowImpl> window;
  std::string origin;
  std::string referer;
};
Requester requester_of(const GtkBackend& backend, WebKitURISchemeRequest* request);
// Whether a scheme of the app windows may answer `who`: an app window, an Origin that is
// absent or the app origin (never "null"), and a Referer that is absent or on the app origin.
bool admitted(const Requester& who);

// Answers `request` with a complete body. Main thread.
void finish_text(WebKitURISchemeRequest* request, int status, Headers headers,
                 std::shared_ptr<const std::string> body);
void finish_shared(WebKitURISchemeRequest* request, int status, Headers headers,
                   std::shared_ptr<const Bytes> body);
void finish(WebKitURISchemeRequest* request, int status, Headers headers, Bytes body);
// Answers with a body read from `stream` as it comes. Main thread.
void finish_stream(WebKitURISchemeRequest* request, int status, Headers headers,
                   GInputStream* stream);
// The request's headers in order, none copied past the limits of `HeaderIntake`.
HeaderIntake request_headers(WebKitURISchemeRequest* request);
// The request's body, no more than its first `most` bytes.
Bytes request_body(WebKitURISchemeRequest* request, std::size_t most = SIZE_MAX);
// The headers a page of the app origin needs to read an answer from another scheme.
void add_cors(Headers& headers, const std::string& origin);

void serve_app(GtkBackend& backend, WebKitURISchemeRequest* request);
// The app scheme answered by the program's handler (the embedded front end) instead of files.
void serve_app_with(GtkBackend& backend, WebKitURISchemeRequest* request,
                    const SchemeHandler& handler);
void serve_custom(GtkBackend& backend, WebKitURISchemeRequest* request,
                  const SchemeHandler& handler);

// --- ipc (ipc.cpp) ----------------------------------------------------------------

void serve_ipc(GtkBackend& backend, WebKitURISchemeRequest* request);
// A load committed in `window` at `uri`: the previous page load ends, an app-origin load of
// an app window opens a new one.
void page_committed(GtkBackend& backend, GtkWindowImpl& window, const std::string& uri);
// The window's page load ended without a new one (window gone).
void page_ended(GtkBackend& backend, GtkWindowImpl& window);

// The page bridge (bridge.js), embedded at build time.
extern const char* const BRIDGE_JS;

}  // namespace velmora::shell::gtk
