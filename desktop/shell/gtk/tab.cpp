// Tabs of the GTK backend: web views in a layer above a window's own web view, in web
// contexts of their own that know none of the app windows' schemes. A hidden tab stays
// mapped (so its page keeps rendering and can be photographed), moved out of the window's
// sight beside the layer.

#include <glib/gstdio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "shell/gtk/internal.hpp"

namespace velmora::shell::gtk {
namespace {

// How far left of the layer a hidden tab waits, beyond its own width.
constexpr int kHiddenGap = 64;

// Writes the 16 bytes in the usual 8-4-4-4-12 form, in lower case, with a dash before bytes 4, 6,
// 8 and 10. tab_context uses the text both as its map key and as a folder name, so another format
// would send an existing store to new folders.
std::string uuid_text(const std::array<std::uint8_t, 16>& bytes) {
  std::string out;
  // Two hex digits and the terminating null.
  char hex[3];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    out += hex;
  }
  return out;
}

#ifdef VELMORA_TESTING
// Test builds only: the windowed tests serve their https pages on loopback with a certificate
// of their own (a PEM file named by VELMORA_TEST_TAB_CERT), which tabs then accept for the
// host "localhost" and nothing else. Every other certificate is checked as always.
void trust_test_certificate(WebKitWebContext* context) {
  const char* file = std::getenv("VELMORA_TEST_TAB_CERT");
  // An unset or empty variable leaves the context as it was, as does a file that cannot be loaded.
  if (!file || !*file) return;
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(file, &error);
  if (!certificate) {
    g_clear_error(&error);
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, "localhost");
  g_object_unref(certificate);
}
#endif

// Backs up on_decide_policy, which refuses only responses the view cannot show: a download begun
// in any other way is cancelled here.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// A navigation held until the program decides. The decision is made on the main thread; a
// hold let go undecided refuses.
class HeldDecision {
 public:
  // The reference of our own keeps the decision alive after the signal handler has returned, so
  // that the answer may come later.
  explicit HeldDecision(WebKitPolicyDecision* decision)
      : decision_(WEBKIT_POLICY_DECISION(g_object_ref(decision))) {}
  // A copy would drop the same single reference a second time.
  HeldDecision(const HeldDecision&) = delete;
  HeldDecision& operator=(const HeldDecision&) = delete;
  // Once decided, only the reference is left to drop; otherwise the empty state becomes an
  // explicit false, which refuses the navigation.
  ~HeldDecision() { settle(decision_, decided_ ? std::nullopt : std::optional<bool>(false)); }

  // The first answer wins, and the atomic exchange keeps that true when two threads answer at
  // once. settle uses up one reference, so it is given an extra one here: the constructor's stays
  // with the object until the destructor hands that over too.
  void decide(bool allow) {
    if (decided_.exchange(true)) return;
    settle(WEBKIT_POLICY_DECISION(g_object_ref(decision_)), allow);
  }

 private:
  // Applies `allow` (when given) and drops the reference `decision` carries, on the main
  // thread.
  static void settle(WebKitPolicyDecision* decision, std::optional<bool> allow) {
    // The lambda captures the pointer and the answer by value, not the object, so it does not
    // depend on the HeldDecision still existing when it runs.
    run_on_main([decision, allow] {
      if (allow) {
        if (*allow)
          webkit_policy_decision_use(decision);
        else
          webkit_policy_decision_ignore(decision);
      }
      g_object_unref(decision);
    });
  }

  WebKitPolicyDecision* decision_;
  std::atomic<bool> decided_{false};
};

// A missing request or address gives an empty string, since a std::string must not be built from a
// null pointer.
std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

std::string action_uri(WebKitNavigationAction* action) {
  return action ? request_uri(webkit_navigation_action_get_request(action)) : "";
}

// What one script run needs at its end, carried through WebKit's callback as a plain pointer. run
// allocates it and on_script_done frees it.
struct ScriptCall {
  ScriptDone done;
  bool function_body;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership first, so that the call is freed on the failure path as well.
  std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
  GError* error = nullptr;
  auto* view = WEBKIT_WEB_VIEW(source);
  // The finish function must be the partner of the one run started with, which is why the call
  // remembers function_body.
  JSCValue* value =
      call->function_body
          ? webkit_web_view_call_async_javascript_function_finish(view, result, &error)
          : webkit_web_view_evaluate_javascript_finish(view, result, &error);
  if (!value) {
    std::string message = error ? error->message : "the script failed";
    g_clear_error(&error);
    call->done(tab_error(message));
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  // A value that yields no JSON text is reported as null, so done still gets a result it can
  // parse.
  std::string text = json ? json : "null";
  g_free(json);
  g_object_unref(value);
  call->done(std::move(text));
}

// One web view inside the window's tab layer. build makes the view, and from then on a null view_
// means the tab is gone: each operation checks it first, directly or through place and run. The
// signals carry a raw pointer to this object, so forget must disconnect them before the object
// dies.
class GtkTabImpl final : public TabBackend {
 public:
  // Bounds are read from plan_, as the parameter has been moved from by then; this relies on plan_
  // being declared before bounds_.
  explicit GtkTabImpl(TabPlan plan)
      : plan_(std::move(plan)), bounds_{plan_.x, plan_.y, plan_.width, plan_.height} {}
  GtkTabImpl(const GtkTabImpl&) = delete;
  GtkTabImpl& operator=(const GtkTabImpl&) = delete;
  ~GtkTabImpl() override { close(); }

  Status build(WebKitWebContext* context, GtkWindowImpl& parent);

  const std::string& label() const override { return plan_.label; }
  // A hidden tab only remembers its new bounds; set_visible(true) applies them through place.
  void set_bounds(double x, double y, double width, double height) override {
    bounds_ = Rect{x, y, width, height};
    if (visible_) place();
  }
  void set_visible(bool visible) override;
  Status navigate(const std::string& url) override {
    if (!view_) return tab_error("the tab is gone");
    webkit_web_view_load_uri(view_, url.c_str());
    return ok_status();
  }
  Status reload() override {
    if (!view_) return tab_error("the tab is gone");
    webkit_web_view_reload(view_);
    return ok_status();
  }
  Status evaluate(const std::string& script, ScriptDone done) override {
    return run(script, std::move(done), false);
  }
  Status call_async(const std::string& body, ScriptDone done) override {
    return run(body, std::move(done), true);
  }
  // An empty world name means the page's own world, as in evaluate.
  Status evaluate_in_world(const std::string& world, const std::string& script,
                           ScriptDone done) override {
    return run(script, std::move(done), false, world);
  }
  TabReading read() const override;
  void close() override;
  void* platform_view() const override { return view_; }

 private:
  struct Rect {
    double x, y, width, height;
  };

  Status run(const std::string& source, ScriptDone done, bool function_body,
             const std::string& world = {});
  // Puts the view where it belongs now: at its bounds when shown, beside the layer when not.
  void place();
  void ask(const std::string& url, TabNavigation::Stage stage, WebKitPolicyDecision* decision);
  // The view is gone (closed, or destroyed with its window): let go of it.
  void forget();

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent load, gpointer self);
  static void on_title(GObject*, GParamSpec*, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_view_destroy(GtkWidget*, gpointer self);

  TabPlan plan_;
  WebKitWebView* view_ = nullptr;  // a reference of our own while the view lives
  // Borrowed from the window, and used after build only while view_ is set.
  GtkFixed* layer_ = nullptr;
  GtkWidget* parent_view_ = nullptr;  // the window's own web view, for the focus
  Rect bounds_;
  int width_ = 1, height_ = 1;  // the size last given to the view
  bool visible_ = true;
};

// Fails before anything is created when the window has no layer, so a failed build leaves no view
// to clean up. The load comes last, so that the script and the signal handlers are in place for
// the first page.
Status GtkTabImpl::build(WebKitWebContext* context, GtkWindowImpl& parent) {
  layer_ = parent.tab_layer();
  if (!layer_) return tab_error("the window has no web view");
  parent_view_ = GTK_WIDGET(parent.view());
  auto* content = webkit_user_content_manager_new();
  if (!plan_.init_script.empty()) {
    const char* world = plan_.init_world.empty() ? nullptr : plan_.init_world.c_str();
    auto* script = webkit_user_script_new_for_world(
        plan_.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // Without a data store the tab is private and its view keeps nothing on disk.
  gboolean ephemeral = plan_.data_store ? FALSE : TRUE;
  // These properties can be set only at construction, hence g_object_new rather than setters
  // afterwards.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, "is-ephemeral", ephemeral,
                                       nullptr));
  // Turns the floating reference into our own. The layer adds another in gtk_fixed_put, so the
  // pointer stays valid while GTK destroys the widget, until close or on_view_destroy drops ours.
  g_object_ref_sink(view_);
  g_object_unref(content);
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_),
                                                                FALSE);

  // Connected before the load, so that the first navigation is put to the program like later ones.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(on_title), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(on_view_destroy), this);

  // Rounds to whole pixels and keeps at least 1: a width of 299.6 gives 300 and 0.4 gives 1. A -1
  // would tell GTK to use the widget's natural size.
  width_ = std::max(1, static_cast<int>(std::lround(bounds_.width)));
  height_ = std::max(1, static_cast<int>(std::lround(bounds_.height)));
  gtk_widget_set_size_request(GTK_WIDGET(view_), width_, height_);
  gtk_fixed_put(layer_, GTK_WIDGET(view_), static_cast<int>(std::lround(bounds_.x)),
                static_cast<int>(std::lround(bounds_.y)));
  gtk_widget_show(GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, plan_.url.c_str());
  return ok_status();
}

void GtkTabImpl::place() {
  if (!view_) return;
  auto* widget = GTK_WIDGET(view_);
  if (visible_) {
    width_ = std::max(1, static_cast<int>(std::lround(bounds_.width)));
    height_ = std::max(1, static_cast<int>(std::lround(bounds_.height)));
    gtk_widget_set_size_request(widget, width_, height_);
    gtk_fixed_move(layer_, widget, static_cast<int>(std::lround(bounds_.x)),
                   static_cast<int>(std::lround(bounds_.y)));
  } else {
    // Uses the width the view really has, not bounds_, which may have changed while hidden. A view
    // 800 wide moves to -864; had new bounds of 300 been used, it would sit at -364 and its right
    // 436 pixels would still show.
    gtk_fixed_move(layer_, widget, -(width_ + kHiddenGap), 0);
  }
}

void GtkTabImpl::set_visible(bool visible) {
  if (!view_) return;
  // A hidden tab stays mapped and could go on receiving keys, so the focus goes back to the
  // window's own view first.
  if (!visible && gtk_widget_has_focus(GTK_WIDGET(view_)) && parent_view_)
    gtk_widget_grab_focus(parent_view_);
  visible_ = visible;
  place();
}

// Starts the script and returns at once; ok means only that it was started, and the result or
// script error goes to done. When the tab is gone the error is returned and done is not called.
Status GtkTabImpl::run(const std::string& source, ScriptDone done, bool function_body,
                       const std::string& world) {
  if (!view_) return tab_error("the tab is gone");
  // Without a done there is nothing to report, so no callback is given and nothing is allocated.
  // Otherwise on_script_done takes over the allocation.
  auto* call = done ? new ScriptCall{std::move(done), function_body} : nullptr;
  auto callback = call ? on_script_done : nullptr;
  auto length = static_cast<gssize>(source.size());
  const char* world_name = world.empty() ? nullptr : world.c_str();
  if (function_body) {
    webkit_web_view_call_async_javascript_function(view_, source.c_str(), length, nullptr,
                                                   world_name, nullptr, nullptr, callback, call);
  } else {
    webkit_web_view_evaluate_javascript(view_, source.c_str(), length, world_name, nullptr, nullptr,
                                        callback, call);
  }
  return ok_status();
}

TabReading GtkTabImpl::read() const {
  TabReading r;
  // A tab that is gone gives a default reading rather than an error.
  if (!view_) return r;
  const char* uri = webkit_web_view_get_uri(view_);
  const char* title = webkit_web_view_get_title(view_);
  // WebKit owns both strings and either may be null, so they are copied, with null as empty.
  r.url = uri ? uri : "";
  r.title = title ? title : "";
  r.loading = webkit_web_view_is_loading(view_);
  r.can_go_back = webkit_web_view_can_go_back(view_);
  r.can_go_forward = webkit_web_view_can_go_forward(view_);
  return r;
}

// May be called repeatedly and from any thread: the second call finds no view. The view's
// reference passes to the local pointer before forget clears view_.
void GtkTabImpl::close() {
  if (!view_) return;
  auto* view = view_;
  // Must precede the destruction: with on_view_destroy still connected, gtk_widget_destroy would
  // run it and our one reference would be dropped twice.
  forget();
  // Destroying removes the view from its layer and ends its page.
  if (on_main_thread()) {
    gtk_widget_destroy(GTK_WIDGET(view));
    g_object_unref(view);
  } else {
    // Captures only the view, since the tab itself may be deleted before the main thread gets
    // here.
    post_to_main([view] {
      gtk_widget_destroy(GTK_WIDGET(view));
      g_object_unref(view);
    });
  }
}

// Leaves the reference alone: the caller must have saved the pointer and must drop it.
void GtkTabImpl::forget() {
  if (!view_) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  view_ = nullptr;
}

void GtkTabImpl::ask(const std::string& url, TabNavigation::Stage stage,
                     WebKitPolicyDecision* decision) {
  // With nobody to ask, the navigation goes ahead at once.
  if (!plan_.on_navigation) {
    webkit_policy_decision_use(decision);
    return;
  }
  // The callback and its copies share the hold. If the last copy goes without being called, the
  // destructor refuses, so a page cannot wait forever on a dropped callback.
  auto held = std::make_shared<HeldDecision>(decision);
  plan_.on_navigation(TabNavigation{url, stage}, [held](bool allow) { held->decide(allow); });
}

// TRUE tells WebKit that the decision is handled here, even if the answer comes later; FALSE
// leaves it to WebKit's default.
gboolean GtkTabImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkTabImpl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      std::string url = action_uri(action);
      // The tab opens no window itself: the request is refused and its address handed to the
      // program.
      webkit_policy_decision_ignore(decision);
      if (self->plan_.on_new_window) self->plan_.on_new_window(url);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      // The frame is not checked, so navigations of frames inside the page are asked about too,
      // unlike at the response stage below.
      self->ask(action_uri(action), TabNavigation::Stage::start, decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // What the view cannot show would become a download: nothing is downloaded.
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // Only the page's main document is asked about a second time; other responses that can be
      // shown take the default.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      self->ask(request_uri(webkit_response_policy_decision_get_request(response)),
                TabNavigation::Stage::response, decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GtkTabImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent load, gpointer data) {
  auto* self = static_cast<GtkTabImpl*>(data);
  // Redirects and commits are passed over. on_change carries no data, so the listener has to call
  // read for the new state.
  if (load != WEBKIT_LOAD_STARTED && load != WEBKIT_LOAD_FINISHED) return;
  if (self->plan_.on_change) self->plan_.on_change();
}

void GtkTabImpl::on_title(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkTabImpl*>(data);
  if (self->plan_.on_change) self->plan_.on_change();
}

GtkWidget* GtkTabImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<GtkTabImpl*>(data);
  if (self->plan_.on_new_window) self->plan_.on_new_window(action_uri(action));
  // Null tells WebKit that no new view was made, so the script's request for a window fails.
  return nullptr;
}

// Runs when GTK destroys the view with its window, not through close, which disconnects it first.
// The pointer is saved because forget clears view_, and the reference is dropped last because
// disconnecting needs a live object.
void GtkTabImpl::on_view_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkTabImpl*>(data);
  auto* view = self->view_;
  self->forget();
  if (view) g_object_unref(view);
}

}  // namespace

// Made at the first request and then shared by the window's tabs; null when the window or its
// overlay does not exist.
GtkFixed* GtkWindowImpl::tab_layer() {
  if (!window_ || !overlay_) return nullptr;
  if (!tab_layer_) {
    tab_layer_ = gtk_fixed_new();
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), tab_layer_);
    // Input over the layer's empty parts reaches the window's own web view.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), tab_layer_, TRUE);
    gtk_widget_show(tab_layer_);
  }
  return GTK_FIXED(tab_layer_);
}

// Tabs with the same store share one context, and so its data; all private tabs share the one
// under "private", a key no UUID text can equal.
WebKitWebContext* GtkBackend::tab_context(const TabDataStore& store) {
  std::string key = store ? uuid_text(*store) : "private";
  if (auto it = tab_contexts_.find(key); it != tab_contexts_.end()) return it->second.get();
  // A private tab's view keeps its data in memory (an ephemeral view in a context that is not
  // ephemeral gets a store of its own); the folders are the context's own.
  gchar* data = g_build_filename(g_get_user_data_dir(), config_.app_id.c_str(), "webkit",
                                 key.c_str(), nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), config_.app_id.c_str(), "webkit",
                                  key.c_str(), nullptr);
  // Mode 0700 keeps cookies and other page data from other users of the machine.
  g_mkdir_with_parents(data, 0700);
  g_mkdir_with_parents(cache, 0700);
  auto* manager = webkit_website_data_manager_new("base-data-directory", data,
                                                  "base-cache-directory", cache, nullptr);
  g_free(data);
  g_free(cache);
  auto* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // Has to be set before the context starts its first web process, so it is done before any view
  // exists.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
#ifdef VELMORA_TESTING
  trust_test_certificate(context);
#endif
  // The map takes over the reference from the constructor; the returned pointer is borrowed from
  // it.
  tab_contexts_.emplace(key, Ref<WebKitWebContext>::adopt(context));
  return context;
}

Result<std::shared_ptr<TabBackend>> GtkBackend::build_tab(WindowBackend& parent,
                                                          const TabPlan& plan) {
  auto* window = dynamic_cast<GtkWindowImpl*>(&parent);
  if (!window || !window->alive()) return tab_error("the window is gone");
  auto tab = std::make_shared<GtkTabImpl>(plan);
  // On failure the shared pointer deletes the tab, whose close then finds no view to destroy.
  if (auto built = tab->build(tab_context(plan.data_store), *window); !built) return built.error();
  return std::shared_ptr<TabBackend>(tab);
}

}  // namespace velmora::shell::gtk
