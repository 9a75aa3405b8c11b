// The application a start registers on the session bus, the running program's and the one a
// later start hands its arguments over with. It passes on, with the arguments, the token the
// desktop gave the launch (Wayland's activation token, X11's startup id), so that the window the
// running program brings forward may take the focus. GIO alone: the small command a desktop
// runs (src/tools/launcher.cpp) links it without the toolkit.
#pragma once

#include <gio/gio.h>

namespace velmora::shell::gtk {

// The environment variables that carry a launch's token, as the hand-over's platform data
// names them too.
inline constexpr const char* kActivationVariables[] = {"XDG_ACTIVATION_TOKEN",
                                                       "DESKTOP_STARTUP_ID"};

// A new application of `id` (none when `id` is not a valid one) that handles command lines.
GApplication* new_hand_over_app(const char* id, GApplicationFlags flags);

}  // namespace velmora::shell::gtk
