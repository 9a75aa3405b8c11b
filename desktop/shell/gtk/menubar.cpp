// The application menu as a menu bar in one window (the program's main window). The Edit items run
// the focused web view's editing commands, so the page keeps cut, copy and paste although GTK runs
// window accelerators before the web view sees the keys.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/internal.hpp"
#include "shell/gtk/plugins.hpp"
#include "shell/menu.hpp"

namespace velmora::shell::gtk {
namespace {

// "CmdOrCtrl+Shift+L" as GTK's key and modifiers; false when it does not parse.
bool parse_accelerator(const std::string& text, guint& key, GdkModifierType& mods) {
  // The text passes through two notations: parse_shortcut reads the portable form, gtk_accelerator
  // rewrites it in GTK's own, and gtk_accelerator_parse turns that into a key and modifiers. GTK
  // reports text it cannot read by setting the key to 0, hence the test at the end.
  auto shortcut = parse_shortcut(text);
  if (!shortcut) return false;
  gtk_accelerator_parse(gtk_accelerator(*shortcut).c_str(), &key, &mods);
  return key != 0;
}

// Each set_menu call builds new widgets from the Menu and hands them to the window found by its
// label. An item carries its own closure, so a click and its accelerator end in the same action:
// handler_ for the program's items, run_predefined for the standard ones. The window is looked up
// whenever it is needed, so the plugin stores no pointer to one that may have closed.
class GtkMenuBarPlugin final : public MenuBar {
 public:
  GtkMenuBarPlugin(std::shared_ptr<GtkBackend> backend, std::string window_label)
      : backend_(std::move(backend)), window_label_(std::move(window_label)) {}

  Status set_menu(Menu menu) override {
    // Looked up before any widget is made, so a missing window returns with nothing to free.
    auto window = bar_window();
    if (!window) return Error{"no window " + window_label_ + " holds the menu bar"};
    auto* accelerators = gtk_accel_group_new();
    auto* bar = gtk_menu_bar_new();
    for (const auto& submenu : menu) {
      // Top labels read an underscore as the mark of the mnemonic: "_File" shows File, with F as
      // its Alt key. The items below use plain labels, where an underscore is shown as it is.
      auto* top = gtk_menu_item_new_with_mnemonic(submenu.label.c_str());
      auto* items = gtk_menu_new();
      gtk_menu_set_accel_group(GTK_MENU(items), accelerators);
      // Starting as true drops a separator at the head of a submenu. Example: an item left out, a
      // separator, another item left out, a separator and then Quit leave Quit alone, since
      // neither separator follows a visible item.
      bool last_was_separator = true;
      for (const auto& item : submenu.children) {
        GtkWidget* widget = build_item(item, accelerators);
        // Null means the item is left out; last_was_separator keeps its value, as if the item were
        // not in the menu.
        if (!widget) continue;
        bool separator = item.kind == MenuItem::Kind::separator;
        if (separator && last_was_separator) {
          gtk_widget_destroy(widget);  // items left out would leave two separators together
          continue;
        }
        last_was_separator = separator;
        gtk_menu_shell_append(GTK_MENU_SHELL(items), widget);
      }
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    window->set_menu_bar(bar, accelerators);
    // Drops only the reference from gtk_accel_group_new; the submenus took their own in
    // gtk_menu_set_accel_group.
    g_object_unref(accelerators);
    return ok_status();
  }

  void set_handler(MenuEventHandler handler) override { handler_ = std::move(handler); }

 private:
  // Null when there is no core, when no window has the label, or when that window's backend is not
  // a GTK one. The shared pointer keeps the window object alive while the caller works with it.
  std::shared_ptr<GtkWindowImpl> bar_window() const {
    if (!backend_->core()) return nullptr;
    auto w = backend_->core()->window(window_label_);
    if (!w) return nullptr;
    auto* impl = dynamic_cast<GtkWindowImpl*>(&w->backend());
    return impl ? impl->shared_from_this() : nullptr;
  }

  GtkWidget* build_item(const MenuItem& item, GtkAccelGroup* accelerators) {
    switch (item.kind) {
      case MenuItem::Kind::separator:
        return gtk_separator_menu_item_new();
      // A submenu inside a submenu is not built; set_menu skips the null.
      case MenuItem::Kind::submenu:
        return nullptr;
      case MenuItem::Kind::item: {
        auto* widget = labelled_item(item.label, item.accelerator);
        gtk_widget_set_sensitive(widget, item.enabled);
        add_accelerator(widget, item.accelerator, accelerators);
        // handler_ is read when the item is activated, not when it is built, so set_handler may
        // come after set_menu or replace the handler of a bar already shown. The id is copied
        // because the Menu is gone by the time of a click.
        connect(widget, [this, id = item.id] {
          if (handler_) handler_(id);
        });
        return widget;
      }
      case MenuItem::Kind::predefined:
        return build_predefined(item, accelerators);
    }
    return nullptr;
  }

  GtkWidget* build_predefined(const MenuItem& item, GtkAccelGroup* accelerators) {
    struct Standard {
      const char* label;
      const char* accelerator;
      const char* editing;  // a web view editing command, if the item is one
    };
    // Each case below fills in the standard label and keys; editing stays null for what the window
    // or the program does itself, and that choice picks the path in run_predefined.
    Standard s{};
    switch (item.predefined) {
      case Predefined::about:
        s = {"About", "", nullptr};
        break;
      case Predefined::quit:
        s = {"Quit", "CmdOrCtrl+Q", nullptr};
        break;
      case Predefined::close_window:
        s = {"Close Window", "CmdOrCtrl+W", nullptr};
        break;
      case Predefined::undo:
        s = {"Undo", "CmdOrCtrl+Z", WEBKIT_EDITING_COMMAND_UNDO};
        break;
      case Predefined::redo:
        s = {"Redo", "CmdOrCtrl+Shift+Z", WEBKIT_EDITING_COMMAND_REDO};
        break;
      case Predefined::cut:
        s = {"Cut", "CmdOrCtrl+X", WEBKIT_EDITING_COMMAND_CUT};
        break;
      case Predefined::copy:
        s = {"Copy", "CmdOrCtrl+C", WEBKIT_EDITING_COMMAND_COPY};
        break;
      case Predefined::paste:
        s = {"Paste", "CmdOrCtrl+V", WEBKIT_EDITING_COMMAND_PASTE};
        break;
      case Predefined::select_all:
        s = {"Select All", "CmdOrCtrl+A", WEBKIT_EDITING_COMMAND_SELECT_ALL};
        break;
      case Predefined::fullscreen:
        s = {"Toggle Full Screen", "F11", nullptr};
        break;
      case Predefined::minimize:
        s = {"Minimize", "", nullptr};
        break;
      case Predefined::maximize:
        s = {"Maximize", "", nullptr};
        break;
      default:
        // Services, Hide, Hide Others, Show All, Bring All To Front: no Linux meaning.
        return nullptr;
    }
    // A label from the program replaces the standard one, but the keys come from the table: a Copy
    // item labelled "Duplicate" still shows and uses Ctrl+C. The item's own accelerator is not
    // read here.
    auto* widget = labelled_item(item.label.empty() ? s.label : item.label, s.accelerator);
    add_accelerator(widget, s.accelerator, accelerators);
    auto predefined = item.predefined;
    auto about = item.about;
    // Empty stands for "not an editing command", which is what run_predefined tests first.
    std::string editing = s.editing ? s.editing : "";
    connect(widget,
            [this, predefined, about, editing] { run_predefined(predefined, about, editing); });
    return widget;
  }

  void run_predefined(Predefined p, const AboutMetadata& about, const std::string& editing) {
    auto* active = active_window();
    // Editing items end here even when no web view has the focus; the activation then does
    // nothing.
    if (!editing.empty()) {
      if (auto* view = focused_view(active))
        webkit_web_view_execute_editing_command(view, editing.c_str());
      return;
    }
    switch (p) {
      case Predefined::about:
        gtk_show_about_dialog(active, "program-name", about.name.c_str(), "version",
                              about.version.c_str(), "copyright", about.copyright.c_str(),
                              "website", about.website.c_str(), "website-label",
                              about.website_label.c_str(), nullptr);
        break;
      case Predefined::quit:
        if (backend_->core()) backend_->core()->request_exit(0);
        break;
      case Predefined::close_window:
        // Works like the window's close button, so a delete-event handler can still keep the
        // window open.
        if (active) gtk_window_close(active);
        break;
      case Predefined::fullscreen:
        if (active) {
          // The state is asked of GDK each time instead of being remembered, so the toggle goes
          // the right way after the window manager has changed it too.
          auto state = gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(active)));
          if (state & GDK_WINDOW_STATE_FULLSCREEN)
            gtk_window_unfullscreen(active);
          else
            gtk_window_fullscreen(active);
        }
        break;
      case Predefined::minimize:
        if (active) gtk_window_iconify(active);
        break;
      case Predefined::maximize:
        if (active) {
          if (gtk_window_is_maximized(active))
            gtk_window_unmaximize(active);
          else
            gtk_window_maximize(active);
        }
        break;
      // The editing items returned above, and build_predefined makes no widget for the remaining
      // kinds.
      default:
        break;
    }
  }

  // The window the user works in: the focused one, else the main window.
  GtkWindow* active_window() const {
    // The list belongs to the caller but the windows in it do not, so only the list itself is
    // freed.
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* l = all; l; l = l->next) {
      if (gtk_window_is_active(GTK_WINDOW(l->data))) found = GTK_WINDOW(l->data);
    }
    g_list_free(all);
    if (!found) {
      if (auto main = bar_window()) found = main->gtk_window();
    }
    return found;
  }

  static WebKitWebView* focused_view(GtkWindow* window) {
    if (!window) return nullptr;
    GtkWidget* focus = gtk_window_get_focus(window);
    // The focus may be on another kind of widget, so the type is checked before the cast.
    if (focus && WEBKIT_IS_WEB_VIEW(focus)) return WEBKIT_WEB_VIEW(focus);
    return nullptr;
  }

  // An item with its label, and its accelerator written beside it as the pages and the
  // desktop write shortcuts ("Ctrl+Shift+L"; GTK's own label writes "Shift+Ctrl+L").
  static GtkWidget* labelled_item(const std::string& label, const std::string& accelerator) {
    // add_accelerator puts the same text through parse_shortcut, so an item whose text is refused
    // neither shows keys nor reacts to them.
    auto shortcut = accelerator.empty() ? std::nullopt : parse_shortcut(accelerator);
    if (!shortcut) return gtk_menu_item_new_with_label(label.c_str());
    auto* widget = gtk_menu_item_new();
    auto* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
    auto* name = gtk_label_new(label.c_str());
    gtk_label_set_xalign(GTK_LABEL(name), 0);
    // The name takes the spare width, which pushes the keys to the right edge of the menu.
    gtk_widget_set_hexpand(name, TRUE);
    auto* keys = gtk_label_new(display_shortcut(*shortcut).c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(keys), "dim-label");
    gtk_box_pack_start(GTK_BOX(row), name, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(row), keys, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(widget), row);
    return widget;
  }

  // The keys work through the window's accelerator group; the item shows them itself.
  static void add_accelerator(GtkWidget* widget, const std::string& text, GtkAccelGroup* group) {
    guint key = 0;
    GdkModifierType mods{};
    // The keys emit the same "activate" signal as a click, so the closure from connect serves
    // both. The flags leave out GTK_ACCEL_VISIBLE because labelled_item has already written the
    // keys.
    if (!text.empty() && parse_accelerator(text, key, mods))
      gtk_widget_add_accelerator(widget, "activate", group, key, mods, GtkAccelFlags(0));
  }

  template <typename F>
  static void connect(GtkWidget* widget, F action) {
    // A GTK callback carries a single pointer, so the action moves to the heap as a std::function.
    // The signal connection owns it: the destroy notify deletes it when the handler is
    // disconnected, at the latest when the widget goes away.
    auto* heap = new std::function<void()>(std::move(action));
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
        }),
        heap, +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        GConnectFlags(0));
  }

  std::shared_ptr<GtkBackend> backend_;
  std::string window_label_;
  MenuEventHandler handler_;
};

}  // namespace

std::shared_ptr<MenuBar> make_menu_bar(std::shared_ptr<Backend> backend, std::string window_label) {
  // A null backend or one of another kind gives null instead of a menu bar. The cast keeps shared
  // ownership, so the backend lives at least as long as the plugin.
  auto gtk = std::dynamic_pointer_cast<GtkBackend>(std::move(backend));
  if (!gtk) return nullptr;
  return std::make_shared<GtkMenuBarPlugin>(std::move(gtk), std::move(window_label));
}

}  // namespace velmora::shell::gtk
