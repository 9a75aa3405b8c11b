#pragma once
// The remote-desktop commands: "desktop_open", "desktop_send" and "desktop_close".

#include <optional>

#include "desktop/relay.hpp"
#include "ipc/registry.hpp"
#include "shell/app.hpp"

namespace velmora::api {
class Api;
}

namespace velmora::desktop {

// The service side of an open as the service client gives it.
Service service_of(std::shared_ptr<const api::Api> api);

// Parses the "x-desktop-id" header value: decimal digits with at most one leading "+",
// fitting 64 bits.
std::optional<std::uint64_t> parse_desktop_id(std::string_view text);

// Registers "desktop_open", "desktop_send" and "desktop_close". They use the managed
// `Desktops`; "desktop_open" also the managed `Api`, and connects with `options`. Start-up,
// main thread.
void register_commands(ipc::Registry& commands, ConnectOptions options = {});

}  // namespace velmora::desktop
