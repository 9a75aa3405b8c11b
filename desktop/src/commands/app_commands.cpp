/*
 * Binds the page's application commands to the modules that do the work: a registration pairs a
 * command name with a handler and, where the handler needs input, a reader that first pulls
 * arguments or managed state out of the call. The handlers keep nothing themselves; they act on
 * the stores they are handed or on the app, and answer JSON, with null where there is nothing to
 * tell. A malformed zorl id is the one input refused here, with invalid_request.
 */
#include "commands/app_commands.hpp"

#include "api/api.hpp"
#include "config.hpp"
#include "desktop/desktops.hpp"
#include "events/hub.hpp"
#include "events/setup.hpp"
#include "imagecache/imagecache.hpp"
#include "nav/nav.hpp"
#include "prefs/prefs.hpp"
#include "quick/quick.hpp"
#include "quick/shortcut.hpp"
#include "theme/theme.hpp"

namespace velmora::commands {
namespace {

using ipc::Args;
using ipc::Reply;
using shell::App;

struct AppInfo {
  std::shared_ptr<api::Api> api;
  std::shared_ptr<prefs::PrefsStore> store;
};

Reply app_info(const App& app, AppInfo state) {
  Json out = Json::object();
  out["version"] = std::string(config::VERSION);
  out["origin"] = state.api->origin();
  out["prefs"] = prefs::to_json(state.store->get());
  out["platform"] = std::string(config::PLATFORM);
  out["shortcut"] = quick::binding_json(app);
  return out;
}

struct OpenZorl {
  std::string id;
  bool local;
};

// The id goes into the route unescaped, so it is checked first: the allowed characters include no
// slash, dot or question mark, which keeps it a single path segment. With "ab-1" the route is
// "/companion/ab-1" when local, else "/zorls/ab-1". A refused id neither navigates nor hides
// anything.
Reply open_zorl(const App& app, OpenZorl args) {
  if (!is_zorl_id(args.id)) return ErrorKind::invalid_request;
  nav::go_to(app, (args.local ? "/companion/" : "/zorls/") + args.id);
  quick::hide(app);
  return Json(nullptr);
}

// What is forgotten on sign-out, in this order: the session, the cached images, the event
// stream's position, the remote desktops.
struct SessionClear {
  std::shared_ptr<api::Api> api;
  std::shared_ptr<events::EventsHub> hub;
  std::shared_ptr<desktop::Desktops> desktops;
  std::shared_ptr<ImageCache> images;
};

Reply session_clear(const App& app, SessionClear state) {
  state.api->session().clear();
  state.images->clear();
  events::session_cleared(app);
  state.desktops->close_all();
  return Json(nullptr);
}

}  // namespace

void register_commands(ipc::Registry& commands) {
  commands.sync(
      "app_info",
      [](Args& a) {
        return AppInfo{a.state<api::Api>("api"), a.state<prefs::PrefsStore>("store")};
      },
      app_info);
  commands.sync("show_main", [](const App& app) -> Reply {
    nav::show_main(app);
    return Json(nullptr);
  });
  commands.sync(
      "open_zorl",
      [](Args& a) {
        // A call that leaves out "local" gets the "/zorls/" route.
        return OpenZorl{a.text("zorlId"), a.optional_boolean("local").value_or(false)};
      },
      open_zorl);
  commands.sync(
      "desktop_ready", [](Args& a) { return a.state<nav::Nav>("nav"); },
      [](const App&, std::shared_ptr<nav::Nav> nav) -> Reply {
        // A route handed over by mark_ready travels back as this call's answer; null tells the
        // page there is none.
        auto route = nav->mark_ready();
        return route ? Json(std::move(*route)) : Json(nullptr);
      });
  commands.sync(
      "session_clear",
      [](Args& a) {
        return SessionClear{a.state<api::Api>("api"), a.state<events::EventsHub>("hub"),
                            a.state<desktop::Desktops>("desktops"), a.state<ImageCache>("images")};
      },
      session_clear);
  commands.sync(
      "set_window_theme", [](Args& a) { return a.optional_text("theme"); },
      [](const App& app, std::optional<std::string> text) -> Reply {
        theme::apply(app, theme::parse_theme(text));
        return Json(nullptr);
      });
  // Native notifications need no permission here; the page is never prompted.
  commands.async(
      "notifications_permission", [](Args& a) { return a.boolean("ask"); },
      [](App, bool) -> ipc::Task<Reply> { co_return Json("granted"); });
}

}  // namespace velmora::commands
