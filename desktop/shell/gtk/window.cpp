// Windows of the GTK backend: a GtkWindow holding one web view.

#include <cmath>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "shell/gtk/internal.hpp"
#include "shell/gtk/user_time.hpp"

namespace velmora::shell::gtk {

namespace {

// Gives `window` the plan's picture; a picture whose bytes do not fit its size is left out.
// Only X11 takes a window's picture from the program: a Wayland compositor shows the icon of
// the desktop entry that the window's application id names (the program's name, which the
// backend sets to the application id).
void set_icon(GtkWindow* window, const std::optional<IconImage>& icon) {
  if (display_kind() == DisplayKind::wayland) return;
  if (!icon || icon->width <= 0 || icon->height <= 0 ||
      icon->rgba.size() != static_cast<std::size_t>(icon->width) * icon->height * 4)
    return;
  // The pixbuf reads the plan's bytes in place: the window keeps its own copy of the picture.
  GdkPixbuf* borrowed =
      gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                               icon->height, icon->width * 4, nullptr, nullptr);
  GdkPixbuf* own = gdk_pixbuf_copy(borrowed);
  g_object_unref(borrowed);
  gtk_window_set_icon(window, own);
  g_object_unref(own);
}
// Holds `window` at one size. GTK sizes a window that it may not resize to at least its
// content's natural size (a web view asks for 200 points of height, more than a small panel
// has), so a window of fixed size stays resizable for GTK and these hints keep it at its size.
void hold_size(GtkWindow* window, double width, double height) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = static_cast<int>(width);
  geometry.min_height = geometry.max_height = static_cast<int>(height);
  gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

std::string absolute_url(const std::string& url) {
  if (url.find("://") != std::string::npos || url.rfind("about:", 0) == 0) return url;
  std::string path = url;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  // The entry page is the origin's root, where the front end's router starts.
  if (path == "index.html") path.clear();
  return std::string(APP_ORIGIN) + "/" + path;
}

std::string label_literal(const std::string& label) {
  return json::dump(Json(label));
}

// The limits of a call's body and headers, as the bridge reads them.
std::string limits_literal(const IpcLimits& limits) {
  return "const __SHELL_LIMITS__ = " +
         json::dump(Json{{"arguments", limits.arguments},
                         {"bytes", limits.bytes},
                         {"headers", PAGE_HEADER_COUNT},
                         {"headerBytes", PAGE_HEADER_BYTES}}) +
         ";\n";
}

WebKitUserScript* top_frame_script(const std::string& source, const char* const* allow) {
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
}

// An app window's web view; a related view shares its relative's web process (and so its
// context and sandbox).
WebKitWebView* new_app_view(WebKitWebContext* context, WebKitWebView* related,
                            WebKitUserContentManager* content, WebKitSettings* settings,
                            bool automation) {
#if defined(__SANITIZE_ADDRESS__)
  // The engine (WebKitGTK 2.50) gives each page an inspector proxy as its view is made, and
  // the proxy and its backend proxy hold each other by strong references, so neither is ever
  // freed (later versions of the engine break the cycle): 192 bytes a view. Whether the leak
  // check sees them depends on what else the engine still holds at exit (a program ended
  // before its pages began loading shows them). The check leaves out what the engine
  // allocates while the view is made; its own frames have neither names nor frame pointers,
  // so a suppression could not name them.
  __lsan::ScopedDisabler engine_leak;
#endif
  if (related)
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", content, "settings", settings,
                                        nullptr));
  return WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
}

}  // namespace

GtkWindowImpl::GtkWindowImpl(std::weak_ptr<GtkBackend> backend, WindowPlan plan)
    : ViewCore(plan.label, plan.bridge), backend_(std::move(backend)), plan_(std::move(plan)) {}

GtkWindowImpl::~GtkWindowImpl() {
  stop_waiting_for_relative();
  forget_look();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    // GTK keeps a top-level window until it is destroyed; the last handle destroys it.
    run_on_main([window = window_] {
      gtk_widget_destroy(window);
      g_object_unref(window);
    });
  }
}

Status GtkWindowImpl::build(WebKitWebContext* context, WebKitWebView* related, bool automation) {
  auto* content = webkit_user_content_manager_new();
  auto backend = backend_.lock();
  if (is_app()) {
    // The bridge goes only into the app-origin top frame; it checks its origin again.
    static const char* const allow[] = {"app://localhost/*", nullptr};
    std::string source = "const __SHELL_LABEL__ = " + label_literal(plan_.label) + ";\n" +
                         limits_literal(backend ? backend->config().ipc_limits : IpcLimits{}) +
                         BRIDGE_JS;
    // Wrapped so that the label constant stays private to the bridge.
    source = "(() => {\n" + source + "\n})();";
    auto* script = top_frame_script(source, allow);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Only the app document reaches the shell's schemes, no frame inside it.
    if (backend) backend->guard_child_frames(content);
  }
  if (!plan_.init_script.empty()) {
    auto* script = top_frame_script(plan_.init_script, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  auto* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Given as the view is made: a page switched to CPU drawing after it was made, in a web process
  // that composites another page, ended that process. Without a GPU every app window is drawn by
  // the CPU: compositing there runs on a GL emulated by the CPU, whose set-up held the main
  // page's first paint back by 150-250 ms and whose threads cost a few times the CPU time of
  // drawing the same page directly.
  if (plan_.cpu_drawn || !has_gpu())
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef VELMORA_TESTING
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  view_ = new_app_view(context, related, content, settings, automation);
  g_object_unref(content);
  g_object_unref(settings);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref(window_);
  auto* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, plan_.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(plan_.width), static_cast<int>(plan_.height));
  if (plan_.min_width || plan_.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(plan_.min_width.value_or(0));
    geometry.min_height = static_cast<int>(plan_.min_height.value_or(0));
    gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (plan_.resizable) {
    gtk_window_set_resizable(win, TRUE);
  } else {
    hold_size(win, plan_.width, plan_.height);
  }
  gtk_window_set_decorated(win, plan_.decorations);
  gtk_window_set_keep_above(win, plan_.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, plan_.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, plan_.skip_taskbar);
  gtk_window_set_focus_on_map(win, plan_.focused);
  set_icon(win, plan_.icon);
  if (plan_.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (plan_.transparent) {
    apply_transparency();
    watch_look();
  }
  // A column: the menu bar (when the program sets one) above the web view, which lies in an
  // overlay so that tabs can be laid over it.
  column_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
  gtk_box_pack_end(GTK_BOX(column_), overlay_, TRUE, TRUE, 0);
  gtk_widget_show(overlay_);
  gtk_container_add(GTK_CONTAINER(window_), column_);
  gtk_widget_show(column_);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  // Only WebDriver may close a window through its web view (pages may not). A view made beside
  // the driven one is driven too (WebKit hands it the relative's automation), and the driver
  // closes every view it drives when its session ends.
  if (webkit_web_view_is_controlled_by_automation(view_))
    g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);

  gtk_widget_show(GTK_WIDGET(view_));
  if (plan_.visible) {
    gtk_widget_show(window_);
    if (plan_.focused) gtk_window_present(win);
  } else {
    gtk_widget_realize(window_);
  }
  // Whether the window takes the focus is the plan's only as it is built: shown later, it
  // takes the focus as it maps, like any window the user brings up. A window that mapped
  // without it showed no page at all in its X window while WebKit composited the page (a blank
  // quick panel, without a compositing manager), although the page was drawn.
  gtk_window_set_focus_on_map(win, TRUE);
  if (related && webkit_web_view_is_loading(related))
    load_after_relative(related);
  else
    webkit_web_view_load_uri(view_, absolute_url(plan_.url).c_str());
  return ok_status();
}

void GtkWindowImpl::load_after_relative(WebKitWebView* relative) {
  relative_ = WEBKIT_WEB_VIEW(g_object_ref(relative));
  relative_handler_ =
      g_signal_connect(relative_, "load-changed", G_CALLBACK(on_relative_load_changed), this);
}

void GtkWindowImpl::stop_waiting_for_relative() {
  if (!relative_) return;
  g_signal_handler_disconnect(relative_, relative_handler_);
  unref_on_main(relative_);
  relative_ = nullptr;
  relative_handler_ = 0;
}

void GtkWindowImpl::on_relative_load_changed(WebKitWebView*, WebKitLoadEvent load, gpointer data) {
  if (load != WEBKIT_LOAD_FINISHED) return;
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->stop_waiting_for_relative();
  if (self->view_) webkit_web_view_load_uri(self->view_, absolute_url(self->plan_.url).c_str());
}

void GtkWindowImpl::set_menu_bar(GtkWidget* bar, GtkAccelGroup* accelerators) {
  if (!window_) return;
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  if (accelerators_) gtk_window_remove_accel_group(GTK_WINDOW(window_), accelerators_);
  menu_bar_ = bar;
  accelerators_ = accelerators;
  if (accelerators_) gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators_);
  if (menu_bar_) {
    gtk_box_pack_start(GTK_BOX(column_), menu_bar_, FALSE, FALSE, 0);
    gtk_widget_show_all(menu_bar_);
  }
}

WindowGeometry GtkWindowImpl::geometry() const {
  WindowGeometry g;
  if (!window_) return g;
  auto* win = GTK_WINDOW(window_);
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(win, &x, &y);
  gtk_window_get_size(win, &w, &h);
  g.position = std::pair{x, y};
  g.width = w;
  g.height = h;
  g.maximized = gtk_window_is_maximized(win);
  if (auto* gdk = gtk_widget_get_window(window_))
    g.fullscreen = (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  g.decorations = gtk_window_get_decorated(win);
  return g;
}

void GtkWindowImpl::set_position(int x, int y) {
  if (window_) gtk_window_move(GTK_WINDOW(window_), x, y);
}

std::vector<WorkArea> GtkWindowImpl::work_areas() const {
  std::vector<WorkArea> out;
  GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
  if (!display) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    out.push_back(WorkArea{area.x, area.y, area.width, area.height,
                           gdk_monitor_is_primary(monitor) != FALSE});
  }
  return out;
}

void GtkWindowImpl::set_maximized(bool on) {
  if (!window_) return;
  if (on)
    gtk_window_maximize(GTK_WINDOW(window_));
  else
    gtk_window_unmaximize(GTK_WINDOW(window_));
}

void GtkWindowImpl::set_fullscreen(bool on) {
  if (!window_) return;
  if (on)
    gtk_window_fullscreen(GTK_WINDOW(window_));
  else
    gtk_window_unfullscreen(GTK_WINDOW(window_));
}

void GtkWindowImpl::start_dragging() {
  if (!window_) return;
  // The call arrives after the page's press was handled, so the press is no longer the
  // current event: the drag starts from where the pointer is, with its first button.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (!pointer || !surface) return;
  GdkModifierType buttons{};
  gdk_device_get_state(pointer, surface, nullptr, &buttons);
  if (!(buttons & GDK_BUTTON1_MASK)) return;  // released already: a drag would never end
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  guint32 time = gtk_get_current_event_time();
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, time ? time : GDK_CURRENT_TIME);
}

void GtkWindowImpl::toggle_maximize() {
  if (window_) set_maximized(!gtk_window_is_maximized(GTK_WINDOW(window_)));
}

namespace {

GdkRGBA opaque(std::uint32_t rgb) {
  return GdkRGBA{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                 1.0};
}

// Whether GTK shows a dark theme (asked for, or a dark theme by name), as the web view's
// colour scheme follows it.
bool dark_theme(GtkSettings* settings) {
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  bool named_dark = name && (g_str_has_suffix(name, "-dark") || g_str_has_suffix(name, ":dark"));
  g_free(name);
  return prefer_dark || named_dark;
}

}  // namespace

// Without a compositing manager nobody blends a window's transparent pixels with what is
// behind it: they show as black. The transparent visual is used only while the screen
// composites; otherwise the window is opaque and the web view paints the plan's colour behind
// the page.
void GtkWindowImpl::apply_transparency() {
  if (!window_ || !view_) return;
  auto* screen = gtk_widget_get_screen(window_);
  GdkVisual* rgba = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
  GdkVisual* visual = rgba ? rgba : gdk_screen_get_system_visual(screen);
  if (gtk_widget_get_visual(window_) != visual) {
    // A window takes another visual only when it is made again, in the same place.
    bool realized = gtk_widget_get_realized(window_);
    bool shown = gtk_widget_get_visible(window_);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    if (shown) gtk_widget_hide(window_);
    if (realized) gtk_widget_unrealize(window_);
    gtk_widget_set_visual(window_, visual);
    if (realized) gtk_widget_realize(window_);
    if (realized) gtk_window_move(GTK_WINDOW(window_), x, y);
    if (shown) gtk_widget_show(window_);
  }
  gtk_widget_set_app_paintable(window_, rgba != nullptr);
  GdkRGBA behind = rgba ? GdkRGBA{0, 0, 0, 0}
                        : opaque(dark_theme(settings_ ? settings_ : gtk_settings_get_default())
                                     ? plan_.opaque_dark
                                     : plan_.opaque_light);
  webkit_web_view_set_background_color(view_, &behind);
}

void GtkWindowImpl::watch_look() {
  screen_ = gtk_widget_get_screen(window_);
  g_signal_connect_swapped(screen_, "composited-changed", G_CALLBACK(on_look_changed), this);
  settings_ = gtk_settings_get_default();
  if (settings_) {
    g_signal_connect_swapped(settings_, "notify::gtk-application-prefer-dark-theme",
                             G_CALLBACK(on_look_changed), this);
    g_signal_connect_swapped(settings_, "notify::gtk-theme-name", G_CALLBACK(on_look_changed),
                             this);
  }
}

void GtkWindowImpl::forget_look() {
  if (auto* screen = std::exchange(screen_, nullptr))
    g_signal_handlers_disconnect_by_data(screen, this);
  if (auto* settings = std::exchange(settings_, nullptr))
    g_signal_handlers_disconnect_by_data(settings, this);
}

void GtkWindowImpl::on_look_changed(gpointer self) {
  static_cast<GtkWindowImpl*>(self)->apply_transparency();
}

// --- events -------------------------------------------------------------------------

void GtkWindowImpl::send_event(WindowEvent::Kind kind) {
  auto backend = backend_.lock();
  if (!backend || !backend->core()) return;
  WindowEvent event{plan_.label, kind};
  backend->core()->window_event(event);
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  auto backend = self->backend_.lock();
  if (!backend || !backend->core()) return FALSE;
  WindowEvent event{self->plan_.label, WindowEvent::Kind::close_requested};
  backend->core()->window_event(event);
  return event.prevent_close ? TRUE : FALSE;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  auto keep = self->shared_from_this();
  self->forget_look();
  auto backend = self->backend_.lock();
  if (backend) {
    page_ended(*backend, *self);
    backend->forget_view(self->view_);
  }
  g_signal_handlers_disconnect_by_data(self->view_, self);
  g_signal_handlers_disconnect_by_data(self->window_, self);
  GtkWidget* window = std::exchange(self->window_, nullptr);
  self->view_ = nullptr;
  if (backend && backend->core()) {
    WindowEvent event{self->plan_.label, WindowEvent::Kind::destroyed};
    backend->core()->window_event(event);
    backend->core()->window_gone(self->plan_.label);
  }
  g_object_unref(window);
}

gboolean GtkWindowImpl::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->send_event(WindowEvent::Kind::focused);
  return FALSE;
}

gboolean GtkWindowImpl::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->send_event(WindowEvent::Kind::blurred);
  return FALSE;
}

gboolean GtkWindowImpl::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->minimized_ =
      (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

void GtkWindowImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  auto backend = self->backend_.lock();
  if (load == WEBKIT_LOAD_FINISHED) {
    if (backend && self->is_app()) backend->app_page_loaded();
    self->send_event(WindowEvent::Kind::page_loaded);
  }
  if (load != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (backend) page_committed(*backend, *self, uri ? uri : "");
}

// WebKit asks about navigations of every frame without saying which frame, so the policy is
// asked as for the main frame, except about "blob:" ones (sub-frame previews): those are
// asked once their response shows whether they are the main frame's.
gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  auto backend = self->backend_.lock();
  auto refuse = [decision] {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  };
  // Without the application (the program is ending) nothing navigates.
  if (!backend || !backend->core()) return refuse();
  App app(backend->core()->shared_from_this());
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    std::string url = uri ? uri : "";
    if (!is_blob_url(url)) return FALSE;  // asked about when it was asked for
    auto frame = webkit_response_policy_decision_is_main_frame_main_resource(response)
                     ? NavigationFrame::main
                     : NavigationFrame::sub;
    if (navigation_allowed(app, self->plan_, url, frame)) return FALSE;
    if (frame == NavigationFrame::main && self->page()) {
      // Starting the navigation stopped the page's own loads, its stream among them: a new
      // load of the page gives it a working bridge again.
      post_to_main([weak = self->weak_from_this()] {
        if (auto window = weak.lock()) window->reload();
      });
    }
    return refuse();
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No new web views: the policy may still route the URL elsewhere.
    (void)navigation_allowed(app, self->plan_, url, NavigationFrame::main);
    return refuse();
  }
  if (is_blob_url(url)) return FALSE;  // asked about at its response
  return navigation_allowed(app, self->plan_, url, NavigationFrame::main) ? FALSE : refuse();
}

void GtkWindowImpl::on_view_close(WebKitWebView*, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->close();
}

GtkWidget* GtkWindowImpl::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// --- operations ---------------------------------------------------------------------

void GtkWindowImpl::show() {
  if (window_) gtk_widget_show(window_);
}

void GtkWindowImpl::hide() {
  if (window_) gtk_widget_hide(window_);
}

void GtkWindowImpl::set_focus() {
  // With the time of the input that asked for it (X11), or the activation token the desktop
  // gave for it (Wayland): a window shown by a global shortcut while another program has the
  // focus gets it.
  if (window_) present_window(GTK_WINDOW(window_));
}

void GtkWindowImpl::unminimize() {
  if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
}

bool GtkWindowImpl::is_visible() const {
  return window_ && gtk_widget_get_visible(window_);
}

bool GtkWindowImpl::is_focused() const {
  return window_ && gtk_window_is_active(GTK_WINDOW(window_));
}

void GtkWindowImpl::set_size(double width, double height) {
  if (!window_) return;
  if (!plan_.resizable) hold_size(GTK_WINDOW(window_), width, height);
  gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(width), static_cast<int>(height));
}

void GtkWindowImpl::center() {
  // A Wayland compositor places windows itself; clients cannot.
  if (!window_ || display_kind() == DisplayKind::wayland) return;
  auto* display = gtk_widget_get_display(window_);
  auto* gdk_window = gtk_widget_get_window(window_);
  GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                   : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - width) / 2,
                  area.y + (area.height - height) / 2);
}

void GtkWindowImpl::set_always_on_top(bool on) {
  plan_.always_on_top = on;
  if (window_) gtk_window_set_keep_above(GTK_WINDOW(window_), on);
}

Status GtkWindowImpl::set_zoom(double factor) {
  if (!view_) return Error{"the window is gone"};
  if (!std::isfinite(factor) || factor <= 0) return Error{"a zoom factor is a positive number"};
  webkit_web_view_set_zoom_level(view_, factor);
  return ok_status();
}

void GtkWindowImpl::set_theme(std::optional<Theme> theme) {
  // GTK 3 has one theme preference per process; the last window's request wins.
  if (auto backend = backend_.lock()) backend->set_theme(theme);
}

void GtkWindowImpl::eval(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWindowImpl::navigate(const std::string& url) {
  if (view_) webkit_web_view_load_uri(view_, absolute_url(url).c_str());
}

std::string GtkWindowImpl::url() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void GtkWindowImpl::reload() {
  if (view_) webkit_web_view_reload(view_);
}

void GtkWindowImpl::close() {
  if (window_) gtk_widget_destroy(window_);
}

}  // namespace velmora::shell::gtk
