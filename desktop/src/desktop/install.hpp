#pragma once
// The remote-desktop commands: "desktop_open", "desktop_send" and "desktop_close".

#include <functional>
#include <optional>

#include "desktop/relay.hpp"
#include "shell/app.hpp"

namespace velmora::desktop {

// The service side of an open for `app`, or empty while there is none.
using ServiceSource = std::function<std::optional<Service>(const shell::App& app)>;

// Fills the command seams. The commands use the managed `Desktops`; "desktop_open" takes
// its service from `source` and connects with `options`.
void install_commands(ServiceSource source, ConnectOptions options = {});

}  // namespace velmora::desktop
