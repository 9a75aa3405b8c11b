/*
 * Puts the tray together, keeps its texts and the launcher badge in step with the task counts, and
 * turns a chosen item's id into an action. Building ends by registering TrayItems, and a refresh
 * relabels the menu only once that is registered. The plan, the refresh and the handler share the
 * tray id "main" and the item ids as plain strings, so a renamed id has to change in each of them.
 */
#include "tray/tray.hpp"

#include "config.hpp"
#include "nav/nav.hpp"
#include "prefs/prefs.hpp"
#include "quick/quick.hpp"
#include "shell/tray.hpp"
#include "tray/icon.hpp"
#include "tray/texts.hpp"

namespace velmora::tray {

Status build_tray(const shell::App& app, std::string_view language) {
  auto tray = app.get<shell::Tray>();
  if (!tray) return Error{ErrorKind::service_unavailable};
  auto label = [&](std::string_view id) { return std::string(tray_label(language, id)); };
  shell::TrayPlan plan;
  plan.id = "main";
  plan.icon_png = tray_icon();
  plan.icon_is_template = true;
  plan.tooltip = std::string(config::PRODUCT_NAME);
  plan.menu_on_left_click = true;
  // The status line starts from zero counts, "All quiet" in English, until refresh_tray replaces
  // it.
  plan.menu = {
      {"open", label("open")},  {"quick", label("quick")},
      {"", "", true, "", true}, {"status", tray_title(language, 0, 0).status, false},
      {"", "", true, "", true}, {"quit", label("quit"), true, "CmdOrCtrl+Q"},
  };
  // The handler holds its own copy of `app`, as it is called after this function's reference may
  // have ended.
  plan.on_event = [app](const std::string& id) { on_tray_event(app, id); };
  auto built = tray->build(std::move(plan));
  if (!built) return ErrorKind::service_unavailable;
  app.manage(std::make_shared<TrayItems>());
  return ok_status();
}

void refresh_tray(const shell::App& app, std::uint64_t working, std::uint64_t waiting) {
  auto store = app.get<prefs::PrefsStore>();
  std::string language = store ? store->get().language : "en";
  auto text = tray_title(language, working, waiting);
  auto tray = app.get<shell::Tray>();
  if (tray && app.get<TrayItems>()) {
    (void)tray->set_item_text("main", "status", text.status);
    for (const char* id : {"open", "quick", "quit"})
      (void)tray->set_item_text("main", id, std::string(tray_label(language, id)));
  }
  auto badge = app.get<shell::Badge>();
  if (badge && app.window("main")) (void)badge->set_count(badge_for(waiting));
  // An empty title goes on as no value, which is how the dot and number go away when both counts
  // fall to zero.
  if (tray && tray->exists("main")) {
    (void)tray->set_title(
        "main", text.title.empty() ? std::nullopt : std::optional<std::string>(text.title));
  }
}

void on_tray_event(const shell::App& app, const std::string& id) {
  if (id == "open") {
    nav::show_main(app);
  } else if (id == "quick") {
    quick::toggle(app);
  } else if (id == "quit") {
    app.exit(0);
  }
}

}  // namespace velmora::tray
