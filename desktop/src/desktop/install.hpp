#pragma once
// The remote-desktop commands: "desktop_open", "desktop_send" and "desktop_close".

#include <optional>

#include "desktop/relay.hpp"
#include "shell/app.hpp"

namespace velmora::api {
class Api;
}

namespace velmora::desktop {

// The service side of an open as the service client gives it.
Service service_of(std::shared_ptr<const api::Api> api);

// Fills the command seams. The commands use the managed `Desktops`; "desktop_open" also
// the managed `Api`, and connects with `options`.
void install_commands(ConnectOptions options = {});

}  // namespace velmora::desktop
