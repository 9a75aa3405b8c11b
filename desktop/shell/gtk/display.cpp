// Which kind of display the toolkit opened: the one place the backend asks.

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
// Xlib's names that this tree uses for its own.
#undef Status

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "shell/gtk/internal.hpp"

namespace velmora::shell::gtk {
namespace {

// Xwayland announces itself with an extension of its name; older ones did not, but ran with the
// session's Wayland socket in their clients' environment.
bool is_xwayland(GdkDisplay* display) {
  int opcode = 0, event = 0, error = 0;
  if (XQueryExtension(gdk_x11_display_get_xdisplay(display), "XWAYLAND", &opcode, &event, &error))
    return true;
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return (socket && *socket) || (session && std::string_view(session) == "wayland");
}

}  // namespace

DisplayKind display_kind() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return DisplayKind::other;
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return DisplayKind::wayland;
#endif
  if (GDK_IS_X11_DISPLAY(display)) {
    // Asked once: the display stays for the process's life.
    static const bool xwayland = is_xwayland(display);
    return xwayland ? DisplayKind::xwayland : DisplayKind::x11;
  }
  return DisplayKind::other;
}

bool has_gpu() {
  static const bool found = [] {
    DIR* dri = opendir("/dev/dri");
    if (!dri) return false;
    bool render_node = false;
    while (const dirent* entry = readdir(dri)) {
      if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
        render_node = true;
        break;
      }
    }
    closedir(dri);
    return render_node;
  }();
  return found;
}

}  // namespace velmora::shell::gtk
