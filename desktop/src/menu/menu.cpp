/*
 * Connects the menu data to the running program. refresh_menu installs a menu in the stored
 * language, and on_menu_event turns a chosen item's id into navigation, a zoom change, or a
 * command for the page. The zoom has its home in the preferences: a step reads it there, and
 * apply_zoom writes it back before updating the window and the browser tabs.
 */
#include "menu/menu.hpp"

#include "browser/tabs.hpp"
#include "menu/layout.hpp"
#include "nav/nav.hpp"
#include "prefs/prefs.hpp"
#include "quick/quick.hpp"
#include "url/url.hpp"

namespace velmora::menu {
namespace {

std::string language_of(const shell::App& app) {
  auto store = app.get<prefs::PrefsStore>();
  return store ? store->get().language : "en";
}

double current_zoom(const shell::App& app) {
  auto store = app.get<prefs::PrefsStore>();
  return store ? store->get().zoom : 1.0;
}

}  // namespace

// Labels are fixed when the menu is built, so a language change shows only after this runs again.
void refresh_menu(const shell::App& app) {
  auto bar = app.get<shell::MenuBar>();
  if (!bar) return;
  (void)bar->set_menu(build_menu(language_of(app)));
}

void apply_zoom(const shell::App& app, double zoom) {
  if (auto store = app.get<prefs::PrefsStore>()) {
    store->update([zoom](prefs::Prefs& p) { p.zoom = zoom; });
  }
  if (auto main = app.window("main")) (void)(*main)->set_zoom(zoom);
  // The tabs sit over the page's browser area, which the zoom scales.
  browser::layout(app);
}

void on_menu_event(const shell::App& app, const std::string& id) {
  std::string_view v = id;
  // substr(0, 4) accepts ids shorter than four characters, whereas substr(4) would throw on them,
  // so the prefix is always checked first.
  if (v.substr(0, 4) == "nav:") {
    nav::go_to(app, std::string(v.substr(4)));
    return;
  }
  if (v == "url:site") {
    if (url::parse(WEBSITE)) nav::open_external(app, WEBSITE);
    return;
  }
  if (v.substr(0, 4) != "cmd:") return;
  auto command = v.substr(4);
  if (command == "quick") {
    quick::toggle(app);
  } else if (command == "zoom-in") {
    apply_zoom(app, zoom_step(current_zoom(app), 0.1));
  } else if (command == "zoom-out") {
    apply_zoom(app, zoom_step(current_zoom(app), -0.1));
  } else if (command == "zoom-reset") {
    apply_zoom(app, 1.0);
  } else if (command == "show-main") {
    nav::show_main(app);
  } else if (command == "theme" || command == "palette" || command == "sidebar" ||
             command == "new-zorl" || command == "feedback" || command == "import-pack") {
    // These commands are carried out by the page, so the window is brought forward before the bare
    // name, such as "theme", is sent to it.
    nav::show_main(app);
    app.emit_to("main", "desktop:command", std::string(command));
  }
}

}  // namespace velmora::menu
