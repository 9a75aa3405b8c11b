#pragma once
// What a window that takes the keyboard focus shows the display server to be allowed to: on X11
// the time of the user's latest input, on Wayland an XDG activation token that the desktop gave
// for the input (with a launch, a hand-over, or a portal's shortcut). Main thread.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::shell::gtk {

// Records the time of user input that GDK never saw (a global shortcut's key press), so that a
// window it shows takes the focus as it would after input GDK saw.
void note_user_time(std::uint32_t time);
// The time of the user's latest input that a window taking the focus gives; 0 for none.
std::uint32_t user_time(GtkWidget* widget);

// Keeps the activation token (or X11 startup id) of the input that asked for a window; the next
// window that takes the focus uses it. A later one replaces it.
void note_activation_token(std::string token);
std::optional<std::string> take_activation_token();

// Brings `window` forward and gives it the keyboard, with what the display server asks for.
void present_window(GtkWindow* window);

}  // namespace velmora::shell::gtk
