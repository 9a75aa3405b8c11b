// The GTK backend's application: the main loop, main-thread posting, single instance on the
// session bus, signals, and the app windows' web context with its schemes.

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib-unix.h>
#include <malloc.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "shell/gtk/gtk.hpp"
#include "shell/gtk/hand_over.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/gtk/user_time.hpp"
#include "shell/log.hpp"

namespace velmora::shell::gtk {

namespace {

constexpr std::string_view kLog = "shell.gtk";

std::atomic<std::thread::id> g_main_thread{std::this_thread::get_id()};

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

// A build with the address sanitizer ends with its leak check. The toolkit keeps its fonts
// until the process ends, in font patterns whose parts it reaches through offsets the
// checker cannot follow; after the last window and menu they are let go (cairo and
// fontconfig stop the process if anything still uses them), so that the check sees the
// program's own leaks only. Main thread, once GTK has started.
void release_font_caches() {
#if defined(__SANITIZE_ADDRESS__)
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(map));
  pango_cairo_font_map_set_default(nullptr);
  cairo_debug_reset_static_data();
  FcFini();
#endif
}

gboolean unref_later(gpointer object) {
  g_object_unref(object);
  return G_SOURCE_REMOVE;
}

// How long after the first page load the start's freed memory is handed back: the page's
// first scripts and their calls have run by then.
constexpr guint kStartSettledSeconds = 2;

// Start-up frees much of what it allocated (every file of the front end decoded on the run
// time's threads for the page, the tables as they were built), but the allocator keeps those
// pages in its heaps for later allocations.
gboolean release_start_memory(gpointer) {
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                  free_posted);
}

bool on_main_thread() {
  return std::this_thread::get_id() == g_main_thread.load();
}

void run_on_main(std::function<void()> fn) {
  if (on_main_thread())
    fn();
  else
    post_to_main(std::move(fn));
}

void unref_on_main(gpointer object) {
  if (!object) return;
  if (on_main_thread()) {
    g_object_unref(object);
  } else {
    g_idle_add_full(G_PRIORITY_DEFAULT, unref_later, object, nullptr);
  }
}

std::shared_ptr<Backend> make_backend(const AppConfig& config) {
  return std::make_shared<GtkBackend>(config);
}

GtkBackend::GtkBackend(AppConfig config) : config_(std::move(config)) {}

GtkBackend::~GtkBackend() {
  if (frame_rules_) webkit_user_content_filter_unref(frame_rules_);
  if (filter_store_) unref_on_main(filter_store_);
  if (context_) unref_on_main(context_);
  if (app_) unref_on_main(app_);
}

void GtkBackend::post_main(std::function<void()> fn) {
  post_to_main(std::move(fn));
}

void GtkBackend::register_scheme(const std::string& name, SchemeHandler handler) {
  if (name == APP_SCHEME) {
    // The program serves its embedded front end; without it the build's files are served.
    app_handler_ = std::move(handler);
    return;
  }
  if (name == IPC_SCHEME) {
    std::fprintf(stderr, "the scheme %s belongs to the shell\n", name.c_str());
    return;
  }
  schemes_.push_back(std::make_unique<Scheme>(Scheme{this, name, std::move(handler)}));
  if (context_) add_scheme(context_, schemes_.back().get());
}

void GtkBackend::end() {
  // The web context keeps the schemes registered; requests after the end are refused.
  app_handler_ = nullptr;
  for (auto& scheme : schemes_) scheme->handler = nullptr;
  // A launch that only handed over never started the toolkit.
  if (toolkit_started_) release_font_caches();
}

void GtkBackend::add_scheme(WebKitWebContext* context, Scheme* scheme) {
  webkit_web_context_register_uri_scheme(context, scheme->name.c_str(), on_scheme_request, scheme,
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme->name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme->name.c_str());
}

void GtkBackend::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<Scheme*>(data);
  if (scheme->name == APP_SCHEME) {
    if (scheme->backend->app_handler_)
      serve_app_with(*scheme->backend, request, scheme->backend->app_handler_);
    else
      serve_app(*scheme->backend, request);
  } else if (scheme->name == IPC_SCHEME) {
    serve_ipc(*scheme->backend, request);
  } else {
    serve_custom(*scheme->backend, request, scheme->handler);
  }
}

void GtkBackend::app_page_loaded() {
  if (start_memory_released_) return;
  start_memory_released_ = true;
  g_timeout_add_seconds(kStartSettledSeconds, release_start_memory, nullptr);
}

namespace {

// The app pages' web process gives back what a left page held. The engine keeps a left page's
// compiled code, caches and heap pages until memory pressure tells it to let them go, and its
// defaults are a browser's (up to 3 GiB, read every 30 s): ten rounds of the largest pages
// took the process from 780 to over 1,000 MiB. Past 60 % of 1 GiB it drops its caches and
// collects; past 80 % it also drops compiled code and hands free pages back. The strict line
// lies above what one large page needs, so the full release is an occasional event after a run
// of large pages, not a state the process sits in (WebKit's default fractions put it at
// 512 MiB, where the largest pages released everything on every reading). The reading itself
// walks the process's memory map on the web process's main thread, a few tens of milliseconds,
// and it goes on while the window is hidden: it is most of what the process costs then, so it
// comes every 30 s (WebKit's own pace), which gives back as much after a run of pages as 15 s
// did. Nothing is ever killed: the kill threshold stays off.
constexpr guint kAppMemoryLimitMib = 1024;
constexpr gdouble kAppStrictShare = 0.8;
constexpr gdouble kAppConservativeShare = 0.6;
constexpr gdouble kAppMemoryPollSeconds = 30;

WebKitWebContext* new_app_context() {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kAppMemoryLimitMib);
  // The strict share first: the conservative one must stay below it.
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kAppStrictShare);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kAppConservativeShare);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kAppMemoryPollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

}  // namespace

// The one place the app windows' context is made (browser tabs get a context of their own).
WebKitWebContext* GtkBackend::app_context() {
  if (context_) return context_;
  context_ = new_app_context();
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  // The app pages are one document served from memory, not a browser's history of sites, so
  // they take a document browser's caches, a browser's being for tabs. Not a document
  // viewer's: it keeps no resource in memory at all, and the page's module preloads need
  // one. Without it each file the index page preloads was dropped as it arrived and asked for
  // again when its module was imported (every start served and decoded its 55 files twice,
  // and a page module loaded later, with its preloads, the same).
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  schemes_.insert(schemes_.begin(),
                  std::make_unique<Scheme>(Scheme{this, std::string(IPC_SCHEME), {}}));
  schemes_.insert(schemes_.begin(),
                  std::make_unique<Scheme>(Scheme{this, std::string(APP_SCHEME), {}}));
  for (auto& scheme : schemes_) add_scheme(context_, scheme.get());
  compile_frame_rules();
#ifdef VELMORA_TESTING
  if (config_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
#endif
  return context_;
}

#ifdef VELMORA_TESTING
void GtkBackend::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                       gpointer self) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, static_cast<GtkBackend*>(self)->config_.app_id.c_str());
  webkit_application_info_set_version(info, 0, 2, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

WebKitWebView* GtkBackend::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkBackend*>(self)->automation_view();
}
#endif

WebKitWebView* GtkBackend::automation_view() const {
  for (const auto& [view, weak] : views_) {
    auto w = weak.lock();
    if (w && w->alive() && w->label() == config_.automation_window) return view;
  }
  return nullptr;
}

std::shared_ptr<GtkWindowImpl> GtkBackend::window_for(WebKitWebView* view) const {
  if (!view) return nullptr;
  auto it = views_.find(view);
  if (it == views_.end()) return nullptr;
  auto w = it->second.lock();
  return w && w->alive() ? w : nullptr;
}

void GtkBackend::forget_view(WebKitWebView* view) {
  views_.erase(view);
}

void GtkBackend::set_theme(std::optional<Theme> theme) {
  auto* settings = gtk_settings_get_default();
  if (!settings) return;
  gboolean dark = theme ? *theme == Theme::dark : system_dark_.value_or(false);
  // Setting the preference, even to the value it has, makes GTK load its theme again and
  // restyle every window (about 20 ms of the main thread): the page asks for its theme as it
  // starts, mostly the one in place.
  gboolean shown = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &shown, nullptr);
  if (shown == dark) return;
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

Result<std::shared_ptr<WindowBackend>> GtkBackend::build_window(const WindowPlan& plan) {
  if (!started_) return Error{"windows are built once the event loop runs"};
  auto window = std::make_shared<GtkWindowImpl>(weak_from_this(), plan);
  bool automation = false;
#ifdef VELMORA_TESTING
  automation = config_.automation && plan.label == config_.automation_window;
#endif
  WebKitWebView* related = nullptr;
  for (const auto& [view, weak] : views_) {
    auto other = weak.lock();
    if (!plan.related.empty() && other && other->label() == plan.related) related = view;
  }
  // WebKit lets automation drive only a view of its own process: the window WebDriver drives
  // is built unrelated.
  if (automation) related = nullptr;
  if (auto status = window->build(app_context(), related, automation); !status)
    return status.error();
  views_[window->view()] = window;
  return std::shared_ptr<WindowBackend>(window);
}

// --- the loop and single instance ---------------------------------------------------

namespace {

GApplication* new_application(const std::string& id, bool unique) {
  return new_hand_over_app(id.c_str(),
                           unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
}

// The Wayland token a launch was given, taken out of the environment so that no child inherits
// it. X11's startup id stays for GDK, which ends the launch's startup notification with the
// first window it maps and takes the variable away itself.
void take_launch_token() {
  const char* value = g_getenv("XDG_ACTIVATION_TOKEN");
  if (value && *value) note_activation_token(value);
  g_unsetenv("XDG_ACTIVATION_TOKEN");
}

// The token a later launch handed over with its arguments.
void take_hand_over_token(GApplicationCommandLine* command_line) {
  GVariant* data = g_application_command_line_get_platform_data(command_line);
  if (!data) return;
  for (const char* name : kActivationVariables) {
    const char* value = nullptr;
    if (g_variant_lookup(data, name, "&s", &value) && value && *value) note_activation_token(value);
  }
  g_variant_unref(data);
}

}  // namespace

int GtkBackend::run(AppCore& core) {
  core_ = &core;
  config_ = core.config();  // the application's own settings win
  g_main_thread = std::this_thread::get_id();
  std::signal(SIGPIPE, SIG_IGN);
  // The program's name names its windows to the desktop: X11's window class, and Wayland's
  // application id, by which the compositor finds the desktop entry and its icon.
  g_set_prgname(config_.app_id.c_str());

  app_ = new_application(config_.app_id, true);
  GError* error = nullptr;
  if (!g_application_register(app_, nullptr, &error)) {
    // No session bus: run on our own.
    log::warn(kLog, "single instance unavailable: {}", error ? error->message : "");
    g_clear_error(&error);
    g_object_unref(app_);
    app_ = new_application(config_.app_id, false);
    g_application_register(app_, nullptr, nullptr);
  } else if (g_application_get_is_remote(app_) && config_.automation) {
    // A program under automation never hands over to a running instance.
    g_object_unref(app_);
    app_ = new_application(config_.app_id, false);
    g_application_register(app_, nullptr, nullptr);
  }

  if (g_application_get_is_remote(app_)) {
    // Hand this launch's arguments to the running instance and end.
    std::string name = g_get_prgname();
    std::vector<char*> argv{name.data()};
    for (auto& arg : config_.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return g_application_run(app_, static_cast<int>(argv.size() - 1), argv.data());
  }
  return run_primary(app_);
}

int GtkBackend::run_primary(GApplication* app) {
  take_launch_token();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display (neither WAYLAND_DISPLAY nor DISPLAY works)\n");
    return 1;
  }
  toolkit_started_ = true;
  if (auto* settings = gtk_settings_get_default()) {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    system_dark_ = dark;
  }
  app_context();
  g_unix_signal_add(SIGTERM, on_signal, this);
  g_unix_signal_add(SIGINT, on_signal, this);
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), this);
  std::string name = g_get_prgname();
  char* argv[] = {name.data(), nullptr};
  g_application_run(app, 1, argv);
  return exit_code_;
}

gint GtkBackend::on_command_line(GApplication* app, GApplicationCommandLine* command_line,
                                 gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (!g_application_command_line_get_is_remote(command_line)) {
    if (!self->started_) {
      self->started_ = true;
      g_application_hold(app);
      self->post_main([self] { self->core_->ready(); });
    }
    return 0;
  }
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  take_hand_over_token(command_line);
  self->core_->second_instance(std::move(args), cwd ? cwd : "");
  return 0;
}

gboolean GtkBackend::on_signal(gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (self->core_) self->core_->request_exit(0);
  return G_SOURCE_CONTINUE;
}

void GtkBackend::quit(int code) {
  exit_code_ = code;
  if (app_) g_application_quit(app_);
}

}  // namespace velmora::shell::gtk
