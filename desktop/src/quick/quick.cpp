#include "quick/quick.hpp"

#include <atomic>
#include <memory>

#include "config.hpp"
#include "context/icon.hpp"
#include "nav/nav.hpp"
#include "quick/shortcut.hpp"
#include "runtime/runtime.hpp"
#include "theme/theme.hpp"

namespace velmora::quick {

shell::WindowPlan quick_window_plan() {
  shell::WindowPlan plan;
  plan.label = "quick";
  plan.bridge = true;
  plan.url = "quick";
  plan.title = std::string(config::PRODUCT_NAME);
  plan.width = 620;
  plan.height = 152;
  plan.resizable = false;
  plan.decorations = false;
  plan.transparent = true;
  // Without compositing, the colours of the quick page's card (white, and zinc-900 in dark).
  plan.opaque_light = 0xFFFFFF;
  plan.opaque_dark = 0x18181B;
  plan.shadow = true;
  plan.always_on_top = true;
  // A panel, not a window of its own: the task bar and the window switcher leave it out.
  plan.skip_taskbar = true;
  plan.visible = false;
  plan.focused = false;
  plan.init_script = "Object.freeze(Object.prototype);";
  plan.icon = context::window_icon_image();
  // One web process serves both app windows.
  plan.related = "main";
  // A small card: drawn by the CPU it shows at once, its first showing included.
  plan.cpu_drawn = true;
  // The same exact-origin policy as the main window's.
  plan.on_navigation = nav::allow_navigation;
  plan.effect = "popover";
  plan.effect_state = "active";
  return plan;
}

std::pair<double, double> quick_size(bool expanded) {
  return expanded ? std::pair{680.0, 560.0} : std::pair{620.0, 152.0};
}

namespace {

// How long the quick window may be without the focus before it hides.
constexpr rt::Millis kBlurSettle{150};
// How long after the main page has loaded the quick window is built, hidden, so that the first
// press shows it at once: the main page's first load and first data have the machine to
// themselves before it.
constexpr rt::Millis kPrepareAfter{3000};

// Managed state: what judging a loss of the quick window's focus needs. A press of the
// shortcut grabs the keyboard until its keys are let go, and the focus moves away from every
// window meanwhile (also from the quick window it has just shown): a loss of focus while the
// keys are down is judged once they are up.
// It also holds a showing asked for while the window's page still loads until it has loaded.
struct FocusWatch {
  std::atomic<bool> held{false};     // the shortcut's keys are down
  std::atomic<bool> blurred{false};  // a loss of focus waits to be judged
  std::atomic<bool> show_when_loaded{false};
  std::atomic<bool> page_loaded{false};  // the built window's page has loaded once
  std::atomic<bool> prepared{false};     // the window's building ahead of a press is planned
};

void emit_shown(const shell::App& app) {
  app.emit_to("quick", "desktop:quick-shown", nullptr);
}

// Hides the quick window once the focus stayed away from it for a moment, unless the
// shortcut's keys are still down (their release judges it then).
void judge_blur_later(const shell::App& app) {
  rt::get().clock().after(kBlurSettle, [app] {
    app.post_main([app] {
      auto watch = app.get<FocusWatch>();
      if (watch && watch->held) return;
      if (watch) watch->blurred = false;
      auto window = app.window("quick");
      if (window && (*window)->is_visible() && !(*window)->is_focused()) (*window)->hide();
    });
  });
}

}  // namespace

shell::Result<shell::Window> build_quick(const shell::App& app) {
  if (auto watch = app.get<FocusWatch>()) watch->page_loaded = false;
  auto window = app.build_window(quick_window_plan());
  if (!window) return window.error();
  if (auto t = theme::current(app)) (*window)->set_theme(*t);
  return window;
}

namespace {

void show_focused(const shell::App& app, const shell::Window& window) {
  window->center();
  window->show();
  window->set_focus();
  emit_shown(app);
  // The page may not have listened yet when the first one arrives.
  rt::get().clock().after(rt::Millis(120), [app] { emit_shown(app); });
}

}  // namespace

void toggle(const shell::App& app) {
  app.post_main([app] {
    auto watch = app.get<FocusWatch>();
    auto window = app.window("quick");
    if (!window) {
      auto built = build_quick(app);
      if (!built) return;
      window = *built;
    }
    // Shown once its page can take the keys (see on_window_event); a press while the page
    // still loads takes that showing back.
    if (watch && !watch->page_loaded) {
      watch->show_when_loaded = !watch->show_when_loaded;
      return;
    }
    if ((*window)->is_visible()) {
      (*window)->hide();
      return;
    }
    show_focused(app, *window);
  });
}

void hide(const shell::App& app) {
  if (auto window = app.window("quick")) (*window)->hide();
}

namespace {

// Builds the quick window, hidden, a moment after the main page's first load (unless a press
// built it meanwhile).
void prepare_later(const shell::App& app) {
  rt::get().clock().after(kPrepareAfter, [app] {
    app.post_main([app] {
      if (!app.window("quick")) (void)build_quick(app);
    });
  });
}

}  // namespace

void on_window_event(const shell::App& app, shell::WindowEvent& event) {
  auto watch = app.get<FocusWatch>();
  if (event.label == "main") {
    if (event.kind == shell::WindowEvent::Kind::page_loaded && watch &&
        !watch->prepared.exchange(true))
      prepare_later(app);
    return;
  }
  if (event.label != "quick") return;
  if (event.kind == shell::WindowEvent::Kind::page_loaded) {
    if (watch) watch->page_loaded = true;
    auto window = app.window("quick");
    if (window && watch && watch->show_when_loaded.exchange(false)) show_focused(app, *window);
    return;
  }
  if (event.kind != shell::WindowEvent::Kind::blurred) return;
  // Only a focus that stays away hides the panel: the shortcut's key grab takes it away for a
  // moment (the press itself toggles the panel).
  if (watch) watch->blurred = true;
  judge_blur_later(app);
}

void on_shortcut_event(const shell::App& app, const shell::Shortcut&, shell::ShortcutState state) {
  auto watch = app.get<FocusWatch>();
  if (state == shell::ShortcutState::pressed) {
    if (watch) watch->held = true;
    toggle(app);
    return;
  }
  // The release toggles nothing; a loss of focus while the keys were down is judged now.
  if (!watch) return;
  watch->held = false;
  if (watch->blurred) judge_blur_later(app);
}

void start(const shell::App& app, const std::string& stored_shortcut) {
  app.manage(std::make_shared<FocusWatch>());
  start_shortcut(app, stored_shortcut);
  // The window is built a moment after the main page has loaded (on_window_event), or by the
  // first press before that: its page would otherwise load beside the main page's first load.
}

void register_commands(ipc::Registry& commands) {
  commands.sync("quick_hide", [](const shell::App& app) -> ipc::Reply {
    hide(app);
    return Json(nullptr);
  });
  commands.sync(
      "quick_resize", [](ipc::Args& a) { return a.boolean("expanded"); },
      [](const shell::App& app, bool expanded) -> ipc::Reply {
        if (auto window = app.window("quick")) {
          auto [w, h] = quick_size(expanded);
          (*window)->set_size(w, h);
        }
        return Json(nullptr);
      });
}

}  // namespace velmora::quick
