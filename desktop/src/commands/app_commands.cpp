#include "commands/app_commands.hpp"

#include "config.hpp"
#include "lib/commands_seams.hpp"
#include "nav/nav.hpp"
#include "prefs/prefs.hpp"

namespace velmora::commands {
namespace {

using lib::Reply;
using shell::App;

Reply not_managed(std::string_view field, std::string_view command) {
  return Reply::code("state not managed for field `" + std::string(field) + "` on command `" +
                     std::string(command) + "`");
}

Reply app_info(const App& app) {
  auto store = app.get<prefs::PrefsStore>();
  if (!store) return not_managed("store", "app_info");
  Json out = Json::object();
  out["version"] = std::string(config::VERSION);
  out["origin"] = hooks().origin ? hooks().origin(app) : std::string(config::PRODUCTION_URL);
  out["prefs"] = prefs::to_json(store->get());
  return out;
}

Reply show_main(const App& app) {
  nav::show_main(app);
  return Json(nullptr);
}

Reply open_zorl(const App& app, const std::string& id, bool local) {
  if (!is_zorl_id(id)) return ErrorKind::invalid_request;
  nav::go_to(app, (local ? "/companion/" : "/zorls/") + id);
  if (hooks().quick_hide)
    hooks().quick_hide(app);
  else if (lib::seams().quick_hide)
    (void)lib::seams().quick_hide(app);
  return Json(nullptr);
}

Reply desktop_ready(const App& app) {
  auto nav = app.get<nav::Nav>();
  if (!nav) return not_managed("nav", "desktop_ready");
  auto route = nav->mark_ready();
  return route ? Json(std::move(*route)) : Json(nullptr);
}

Reply session_clear(const App& app) {
  const auto& h = hooks();
  for (const auto* step : {&h.clear_session, &h.clear_images, &h.reset_events, &h.close_desktops}) {
    if (*step) (*step)(app);
  }
  return Json(nullptr);
}

Reply set_window_theme(const App& app, std::optional<std::string> text) {
  auto theme = parse_theme(text);
  if (auto state = app.get<WindowTheme>()) state->set(theme);
  for (const char* label : {"main", "quick"}) {
    if (auto w = app.window(label)) (*w)->set_theme(theme);
  }
  return Json(nullptr);
}

lib::Task<Reply> notifications_permission(App, bool) {
  // Native notifications need no permission here; the page is never prompted.
  co_return Json("granted");
}

}  // namespace

Hooks& hooks() {
  static Hooks h;
  return h;
}

std::optional<shell::Theme> parse_theme(const std::optional<std::string>& text) {
  if (text == "dark") return shell::Theme::dark;
  if (text == "light") return shell::Theme::light;
  return std::nullopt;
}

void install_state(const App& app) {
  app.manage(std::make_shared<WindowTheme>());
}

void install_commands() {
  auto& s = lib::seams();
  s.app_info = app_info;
  s.show_main = show_main;
  s.open_zorl = open_zorl;
  s.desktop_ready = desktop_ready;
  s.session_clear = session_clear;
  s.set_window_theme = set_window_theme;
  s.notifications_permission = notifications_permission;
}

}  // namespace velmora::commands
