// The time of the user's latest input, which the X server asks of a window that takes the
// keyboard focus: a focus asked with a time earlier than the latest change of focus is
// ignored (or refused by the window manager as a theft of the focus). Wayland has no times
// a client can give: a compositor hands the focus to a surface that shows an activation token
// it issued for the user's input.

#include "shell/gtk/user_time.hpp"

#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <utility>

#include "text/number.hpp"

namespace velmora::shell::gtk {
namespace {

// The latest input that the backend took before GDK saw it (a global shortcut's press).
std::uint32_t g_taken = 0;
std::optional<std::string> g_token;

// Whether server time `a` is later than `b`; server times are 32 bits wide and wrap around.
bool later(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b) > 0;
}

// The time an X11 startup id carries ("..._TIME12345"), 0 when none.
std::uint32_t startup_time(const std::string& id) {
  auto at = id.rfind("_TIME");
  if (at == std::string::npos) return 0;
  auto time = text::parse_decimal(std::string_view(id).substr(at + 5), UINT32_MAX);
  return time ? static_cast<std::uint32_t>(*time) : 0;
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

void note_activation_token(std::string token) {
  if (!token.empty()) g_token = std::move(token);
}

std::optional<std::string> take_activation_token() {
  return std::exchange(g_token, std::nullopt);
}

void present_window(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  auto token = take_activation_token();
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // GDK hands the token to the compositor with the activation it asks for as it presents.
    if (token) gdk_wayland_display_set_startup_notification_id(display, token->c_str());
    gtk_window_present(window);
    return;
  }
#endif
  if (token && GDK_IS_X11_DISPLAY(display)) {
    note_user_time(startup_time(*token));
    // Ends the launch's startup notification too.
    if (gtk_widget_get_realized(GTK_WIDGET(window)))
      gtk_window_set_startup_id(window, token->c_str());
  }
  gtk_window_present_with_time(window, user_time(GTK_WIDGET(window)));
}

}  // namespace velmora::shell::gtk
