// The floor of the program's two waits that window_probe times: a bare GTK and WebKit program
// that shows its windows as the program does, with nothing else in it.
//   - A GtkApplication: a second start hands over to the first, which brings its main window
//     back (shown, presented with the hand-over's time); a second start with --quick shows or
//     hides the quick window instead, as a command a desktop shortcut runs.
//   - The main window (the program's size) holds a web view on a small page; closing it hides it.
//   - The quick window (the program's quick window's size, undecorated, kept above, out of the
//     task bar, an RGBA visual where the screen has one; its page in the main page's web process
//     and drawn by the CPU) is built hidden at start with its page loaded; a key grab of
//     Alt+Space on the X root window shows it centred and focused, or hides it.
// Usage: bare_windows [--quick] (on X11)

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <initializer_list>

namespace {

constexpr const char* kMainPage =
    R"(<!doctype html><html><body style="margin:0;font:15px sans-serif">
<div style="display:flex;height:100vh"><nav style="width:240px;background:#f4f4f5;padding:16px">
<p>Dashboard</p><p>Files</p><p>Settings</p></nav><main style="flex:1;padding:32px">
<h1>Welcome</h1><p>A page that stands for the program's own.</p>
<button style="background:#4f46e5;color:white;border:0;border-radius:6px;padding:8px 16px">Continue</button>
</main></div></body></html>)";

constexpr const char* kQuickPage =
    R"(<!doctype html><html><body style="margin:0;font:15px sans-serif;
background:transparent"><div style="margin:4px;height:144px;border-radius:14px;background:white;
display:flex;flex-direction:column;align-items:center;justify-content:center;gap:12px">
<span>Sign in to send tasks.</span>
<button style="background:#4f46e5;color:white;border:0;border-radius:6px;padding:8px 16px">Open</button>
</div></body></html>)";

GtkWidget* g_main = nullptr;
GtkWidget* g_quick = nullptr;

// A window with a web view on `page`; `related`: the view shares that view's web process and is
// drawn by the CPU alone, as the program's quick window is.
GtkWidget* window_with_page(GtkApplication* app, int width, int height, const char* page,
                            GtkWidget* related = nullptr) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = nullptr;
  if (related) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings, nullptr));
    g_object_unref(settings);
  } else {
    view = webkit_web_view_new();
  }
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  return window;
}

void toggle_quick(guint32 time) {
  if (gtk_widget_get_visible(g_quick)) {
    gtk_widget_hide(g_quick);
    return;
  }
  gtk_window_set_position(GTK_WINDOW(g_quick), GTK_WIN_POS_CENTER);
  gtk_widget_show(g_quick);
  gtk_window_present_with_time(GTK_WINDOW(g_quick), time);
}

// The grabbed key's presses, seen on the root window before GDK looks at them.
GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
  Display* display = event->xkey.display;
  if (event->xkey.keycode != XKeysymToKeycode(display, XK_space)) return GDK_FILTER_CONTINUE;
  toggle_quick(static_cast<guint32>(event->xkey.time));
  return GDK_FILTER_REMOVE;
}

// Alt+Space on the root window, whatever the lock keys.
void grab_shortcut() {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(gdk)) return;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk);
  Window root = DefaultRootWindow(display);
  KeyCode space = XKeysymToKeycode(display, XK_space);
  for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
    XGrabKey(display, space, Mod1Mask | locks, root, False, GrabModeAsync, GrabModeAsync);
  XSelectInput(display, root, KeyPressMask);
  gdk_window_add_filter(nullptr, on_root_event, nullptr);
}

gboolean on_main_delete(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_widget_hide(window);
  return TRUE;
}

// The first start builds the windows; a later one (handed over) brings the main window back.
void on_activate(GApplication* app, gpointer) {
  if (g_main) {
    gtk_widget_show(g_main);
    gtk_window_present_with_time(GTK_WINDOW(g_main), gtk_get_current_event_time());
    return;
  }
  g_main = window_with_page(GTK_APPLICATION(app), 1360, 880, kMainPage);
  g_signal_connect(g_main, "delete-event", G_CALLBACK(on_main_delete), nullptr);
  gtk_widget_show(g_main);

  g_quick = window_with_page(GTK_APPLICATION(app), 620, 152, kQuickPage,
                             gtk_bin_get_child(GTK_BIN(g_main)));
  GtkWindow* quick = GTK_WINDOW(g_quick);
  gtk_window_set_decorated(quick, FALSE);
  gtk_window_set_resizable(quick, FALSE);
  gtk_window_set_keep_above(quick, TRUE);
  gtk_window_set_skip_taskbar_hint(quick, TRUE);
  gtk_window_set_skip_pager_hint(quick, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(g_quick)))
    gtk_widget_set_visual(g_quick, rgba);
  gtk_widget_realize(g_quick);
  // Hidden windows keep their application running.
  g_application_hold(app);
  grab_shortcut();
}

// A start's arguments, in the first instance: "--quick" of a later start toggles the quick
// window, anything else activates.
int on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  const bool quick = argc > 1 && g_strcmp0(argv[1], "--quick") == 0;
  g_strfreev(argv);
  if (quick && g_quick)
    toggle_quick(GDK_CURRENT_TIME);
  else
    g_application_activate(app);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  GtkApplication* app =
      gtk_application_new("app.velmora.bench.bare", G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), nullptr);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
