#include "quick/quick.hpp"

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

void emit_shown(const shell::App& app) {
  app.emit_to("quick", "desktop:quick-shown", nullptr);
}

}  // namespace

shell::Result<shell::Window> build_quick(const shell::App& app) {
  auto window = app.build_window(quick_window_plan());
  if (!window) return window.error();
  if (auto t = theme::current(app)) (*window)->set_theme(*t);
  return window;
}

void toggle(const shell::App& app) {
  app.post_main([app] {
    auto window = app.window("quick");
    if (!window) {
      auto built = build_quick(app);
      if (!built) return;
      window = *built;
    }
    if ((*window)->is_visible()) {
      (*window)->hide();
      return;
    }
    (*window)->center();
    (*window)->show();
    (*window)->set_focus();
    emit_shown(app);
    // The page may not have listened yet when the first one arrives.
    rt::get().clock().after(rt::Millis(120), [app] { emit_shown(app); });
  });
}

void hide(const shell::App& app) {
  if (auto window = app.window("quick")) (*window)->hide();
}

void on_quick_window_event(const shell::App& app, shell::WindowEvent& event) {
  if (event.label != "quick" || event.kind != shell::WindowEvent::Kind::blurred) return;
  // Pressing the shortcut grabs the keyboard, which takes the focus away for a moment; only a
  // focus that stays away hides the panel (the press itself toggles it).
  rt::get().clock().after(kBlurSettle, [app] {
    app.post_main([app] {
      auto window = app.window("quick");
      if (window && (*window)->is_visible() && !(*window)->is_focused()) (*window)->hide();
    });
  });
}

void on_shortcut_event(const shell::App& app, const shell::Shortcut&, shell::ShortcutState state) {
  if (state == shell::ShortcutState::pressed) toggle(app);
}

void start(const shell::App& app, const std::string& stored_shortcut) {
  start_shortcut(app, stored_shortcut);
  if (!app.window("quick")) (void)build_quick(app);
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
