#pragma once
// How the events hub and the notifier join the program: the two commands, the setup
// steps and the sign-out step.

#include <memory>

#include "api/api.hpp"
#include "events/hub.hpp"
#include "ipc/registry.hpp"
#include "notify/notifier.hpp"
#include "shell/app.hpp"

namespace velmora::events {

// The one hub of the run, on the service client (start-up, right after the client; the
// caller manages it).
std::shared_ptr<EventsHub> create_hub(std::shared_ptr<api::Api> api);

// Registers "events_subscribe" and "events_unsubscribe" (inline rows); they use the managed
// `EventsHub`. Start-up, main thread.
void register_commands(ipc::Registry& commands);

// The status tap of the setup step: "desktop:connection" with the flag, to "main".
StatusTap connection_tap(shell::App app);

// The setup step's service events, in order: creates the notifier, adds it to `hub` as a
// tap and manages it; adds the connection tap; sets keep running; starts the stream.
// Answers the notifier.
std::shared_ptr<notify::Notifier> setup_service_events(shell::App& app,
                                                       const std::shared_ptr<EventsHub>& hub,
                                                       notify::FetchZorls fetch_zorls);

// The same with the managed `EventsHub` and `api::Api` (the setup step's steps 11 to 13).
void setup_step(shell::App& app);

// Refreshes the tray with the notifier's counts (zero before there is a notifier), for
// callers outside the notifier such as a change of language.
void refresh_tray(const shell::App& app);

// The sign-out step of "session_clear": the stream stops and forgets its position, and the
// notifier forgets the service's tasks (the tray follows).
void session_cleared(const shell::App& app);

}  // namespace velmora::events
