#pragma once
// The time of the user's latest input, for windows that take the keyboard focus. Main thread.

#include <gtk/gtk.h>

#include <cstdint>

namespace velmora::shell::gtk {

// Records the time of user input that GDK never saw (a global shortcut's key press), so that a
// window it shows takes the focus as it would after input GDK saw.
void note_user_time(std::uint32_t time);
// The time of the user's latest input that a window taking the focus gives; 0 for none.
std::uint32_t user_time(GtkWidget* widget);

}  // namespace velmora::shell::gtk
