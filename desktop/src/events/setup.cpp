/*
 * Connects the hub to the page commands, the notifier, the connection status and the tray. The
 * commands and the later steps find the hub in the app's managed state, so it has to be managed
 * before they run. Once set up, events flow from the hub to the notifier's tap and to subscribed
 * channels, and status changes go to the main window.
 */
#include "events/setup.hpp"

#include "events/api_service.hpp"
#include "tray/tray.hpp"

namespace velmora::events {

std::shared_ptr<EventsHub> create_hub(std::shared_ptr<api::Api> api) {
  return EventsHub::create(api_stream_service(std::move(api)));
}

void register_commands(ipc::Registry& commands) {
  struct Subscribe {
    std::shared_ptr<EventsHub> hub;
    shell::Channel channel;
  };
  commands.inline_(
      "events_subscribe",
      [](ipc::Args& a) {
        return Subscribe{a.state<EventsHub>("hub"), a.channel("onEvent")};
      },
      [](const shell::App&, Subscribe args) -> ipc::Reply {
        // The page gets the subscriber's id and has to give it back to "events_unsubscribe".
        return Json(
            args.hub->subscribe(std::make_shared<ChannelSubscriber>(std::move(args.channel))));
      });
  struct Unsubscribe {
    std::shared_ptr<EventsHub> hub;
    std::uint64_t id;
  };
  commands.inline_(
      "events_unsubscribe",
      [](ipc::Args& a) {
        return Unsubscribe{a.state<EventsHub>("hub"), a.unsigned_integer("id")};
      },
      [](const shell::App&, Unsubscribe args) -> ipc::Reply {
        // An unknown or already removed id changes nothing, and the reply is null either way.
        args.hub->unsubscribe(args.id);
        return Json(nullptr);
      });
}

StatusTap connection_tap(shell::App app) {
  return [app](bool online) { app.emit_to("main", "desktop:connection", Json(online)); };
}

std::shared_ptr<notify::Notifier> setup_service_events(shell::App& app,
                                                       const std::shared_ptr<EventsHub>& hub,
                                                       notify::FetchZorls fetch_zorls) {
  auto notifier = notify::Notifier::create(app, std::move(fetch_zorls));
  // Both taps are in place before ensure_running, so they miss nothing from a stream started here.
  hub->add_tap(notify::notifier_tap(notifier));
  app.manage(notifier);
  hub->add_status_tap(connection_tap(app));
  // Set before the start, because a task waiting for sign-in without subscribers would otherwise
  // end itself.
  hub->set_keep_running(true);
  hub->ensure_running();
  return notifier;
}

void setup_step(shell::App& app) {
  auto hub = app.get<EventsHub>();
  auto api = app.get<api::Api>();
  if (!hub || !api) return;
  setup_service_events(app, hub, api_fetch_zorls(api));
}

void refresh_tray(const shell::App& app) {
  auto notifier = app.get<notify::Notifier>();
  auto [working, waiting] =
      notifier ? notifier->counts() : std::pair<std::uint64_t, std::uint64_t>{};
  tray::refresh_tray(app, working, waiting);
}

void session_cleared(const shell::App& app) {
  // The hub goes first: in the opposite order, events accepted between the two calls could reach
  // the notifier after it had forgotten the tasks.
  if (auto hub = app.get<EventsHub>()) hub->reset();
  if (auto notifier = app.get<notify::Notifier>()) notifier->forget_service();
}

}  // namespace velmora::events
