// The time of the user's latest input, which the X server asks of a window that takes the
// keyboard focus: a focus asked with a time earlier than the latest change of focus is
// ignored (or refused by the window manager as a theft of the focus).

#include "shell/gtk/user_time.hpp"

#include <gdk/gdkx.h>

namespace velmora::shell::gtk {
namespace {

// The latest input that the backend took before GDK saw it (a global shortcut's press).
std::uint32_t g_taken = 0;

// Whether server time `a` is later than `b`; server times are 32 bits wide and wrap around.
bool later(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b) > 0;
}

}  // namespace

void note_user_time(std::uint32_t time) {
  if (time != 0 && (g_taken == 0 || later(time, g_taken))) g_taken = time;
}

std::uint32_t user_time(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  std::uint32_t seen =
      display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_user_time(display) : 0;
  if (seen == 0) return g_taken;
  return g_taken != 0 && later(g_taken, seen) ? g_taken : seen;
}

}  // namespace velmora::shell::gtk
