// The tray as an AppIndicator (StatusNotifierItem) with a GTK menu.

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <map>
#include <mutex>

#include "shell/gtk/plugins.hpp"

namespace velmora::shell::gtk {
namespace {

// Writes the icon where the indicator can read it: a private folder of the user's run time
// directory. Answers the folder, or empty on failure.
std::string write_icon(const std::string& app_id, const std::string& name, const Bytes& png) {
  std::string dir = std::string(g_get_user_runtime_dir()) + "/" + app_id;
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return {};
  std::string path = dir + "/" + name + ".png";
  GError* error = nullptr;
  bool ok = g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(png.data()),
                                static_cast<gssize>(png.size()), &error);
  if (error) g_error_free(error);
  return ok ? dir : std::string();
}

bool in_search_path(GtkIconTheme* theme, const std::string& dir) {
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool found = false;
  for (gint i = 0; i < count && !found; ++i) found = dir == paths[i];
  g_strfreev(paths);
  return found;
}

// Shows `text` ("CmdOrCtrl+Q") beside the item as GTK writes accelerators ("Ctrl+Q"); the
// indicator passes it on to the panel's menu. The tray's menu is not a window's, so the key
// does nothing by itself there: the app menu carries the working accelerators.
void show_accelerator(GtkWidget* item, const std::string& text, GtkAccelGroup* group) {
  auto shortcut = parse_shortcut(text);
  if (!shortcut) return;
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(gtk_accelerator(*shortcut).c_str(), &key, &mods);
  if (key != 0) gtk_widget_add_accelerator(item, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
}

// One tray icon; it goes with its tray, on the main thread.
struct Icon {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GtkAccelGroup* accelerators = nullptr;
  std::map<std::string, GtkWidget*> items;
  std::function<void(const std::string&)> on_event;

  Icon() = default;
  Icon(const Icon&) = delete;
  Icon& operator=(const Icon&) = delete;
  ~Icon() {
    if (indicator) g_object_unref(indicator);
    // The indicator may have destroyed the menu as it went; our own reference keeps the
    // object until it is destroyed here, so this never touches a finalized widget.
    if (menu) {
      gtk_widget_destroy(menu);
      g_object_unref(menu);
    }
    // Last: the items' accelerator labels let go of the group while the menu is destroyed.
    if (accelerators) g_object_unref(accelerators);
  }
};

class GtkTray final : public Tray, public std::enable_shared_from_this<GtkTray> {
 public:
  GtkTray(MainPoster post, std::string app_id)
      : post_(std::move(post)), app_id_(std::move(app_id)) {}

  Status build(TrayPlan plan) override {
    // Built on the main thread by the setup step.
    auto icon = std::make_unique<Icon>();
    std::string name = app_id_ + "-tray-" + plan.id;
    std::string dir = plan.icon_png.empty() ? "" : write_icon(app_id_, name, plan.icon_png);
    icon->indicator = app_indicator_new(("velmora-" + plan.id).c_str(),
                                        dir.empty() ? "application-x-executable" : name.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!icon->indicator) return Error{"the tray indicator could not be made"};
    if (!dir.empty()) {
      // Without a tray host the indicator falls back to a status icon and looks for its folder
      // among the icon theme's; the folder is put there first, since that search reads past
      // the end of the list when the folder is not in it.
      auto* theme = gtk_icon_theme_get_default();
      if (theme && !in_search_path(theme, dir))
        gtk_icon_theme_append_search_path(theme, dir.c_str());
      app_indicator_set_icon_theme_path(icon->indicator, dir.c_str());
    }
    app_indicator_set_title(icon->indicator, plan.tooltip.c_str());
    icon->menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    icon->accelerators = gtk_accel_group_new();
    gtk_menu_set_accel_group(GTK_MENU(icon->menu), icon->accelerators);
    icon->on_event = plan.on_event;
    for (const auto& entry : plan.menu) {
      GtkWidget* widget = entry.separator ? gtk_separator_menu_item_new()
                                          : gtk_menu_item_new_with_label(entry.text.c_str());
      gtk_widget_set_sensitive(widget, entry.enabled);
      if (!entry.separator && !entry.accelerator.empty())
        show_accelerator(widget, entry.accelerator, icon->accelerators);
      if (!entry.separator) {
        icon->items[entry.id] = widget;
        auto* id = g_strdup(entry.id.c_str());
        g_object_set_data_full(G_OBJECT(widget), "velmora-id", id, g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                           auto* self = static_cast<Icon*>(data);
                           auto* item_id = static_cast<const char*>(
                               g_object_get_data(G_OBJECT(item), "velmora-id"));
                           if (self->on_event && item_id) self->on_event(item_id);
                         }),
                         icon.get());
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(icon->menu), widget);
    }
    gtk_widget_show_all(icon->menu);
    app_indicator_set_menu(icon->indicator, GTK_MENU(icon->menu));
    app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_ACTIVE);
    std::lock_guard lock(mutex_);
    icons_[plan.id] = std::move(icon);
    return ok_status();
  }

  bool exists(const std::string& tray_id) const override {
    std::lock_guard lock(mutex_);
    return icons_.count(tray_id) != 0;
  }

  Status set_item_text(const std::string& tray_id, const std::string& item_id,
                       const std::string& text) override {
    if (!exists(tray_id)) return Error{"no tray icon " + tray_id};
    post_([self = shared_from_this(), tray_id, item_id, text] {
      std::lock_guard lock(self->mutex_);
      auto it = self->icons_.find(tray_id);
      if (it == self->icons_.end()) return;
      auto item = it->second->items.find(item_id);
      if (item != it->second->items.end())
        gtk_menu_item_set_label(GTK_MENU_ITEM(item->second), text.c_str());
    });
    return ok_status();
  }

  Status set_title(const std::string& tray_id, std::optional<std::string> title) override {
    if (!exists(tray_id)) return Error{"no tray icon " + tray_id};
    post_([self = shared_from_this(), tray_id, title] {
      std::lock_guard lock(self->mutex_);
      auto it = self->icons_.find(tray_id);
      if (it == self->icons_.end()) return;
      app_indicator_set_label(it->second->indicator, title ? title->c_str() : "", "");
    });
    return ok_status();
  }

 private:
  MainPoster post_;
  std::string app_id_;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Icon>> icons_;
};

}  // namespace

std::shared_ptr<Tray> make_tray(MainPoster post, std::string app_id) {
  return std::make_shared<GtkTray>(std::move(post), std::move(app_id));
}

}  // namespace velmora::shell::gtk
