// The opener on Linux: GIO's default handlers, and the file manager's D-Bus interface
// (org.freedesktop.FileManager1) to show a file selected.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/opener.hpp"

namespace velmora::shell::gtk {
namespace {

// Queues `fn` for the main loop; never runs it inline.
void on_main(std::function<void()> fn) {
  // The heap copy belongs to the idle source: G_SOURCE_REMOVE ends the source after one run, and
  // its destroy notify then deletes the function.
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void launch_uri(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        // The caller got its status before the launch began, so a failure can only be logged.
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          g_warning("opener: %s", error->message);
          g_error_free(error);
        }
      },
      nullptr);
}

std::string path_to_uri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return out;
}

std::string parent_folder(const std::string& path) {
  // "/docs/a.txt" gives "/docs", and "/" gives "/" again.
  char* dir = g_path_get_dirname(path.c_str());
  std::string out = dir;
  g_free(dir);
  return out;
}

// Asks the file manager to show `path` selected; takes over `bus`.
void show_items(GDBusConnection* bus, const std::string& path) {
  std::string uri = path_to_uri(path);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  // The call returns before the answer comes, so the fallback folder is kept on the heap; the
  // callback's unique_ptr frees it whether or not the call worked.
  auto* folder = new std::string(parent_folder(path));
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> dir(static_cast<std::string*>(data));
        GError* error = nullptr;
        // An error of any kind leads to the fallback, including no reply within the 5000 ms given
        // to the call.
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
          g_variant_unref(reply);
        } else {
          // No file manager answers the interface: open the folder instead.
          g_error_free(error);
          launch_uri(path_to_uri(*dir));
        }
        // Releases the reference that reveal got from g_bus_get_sync and handed over.
        g_object_unref(source);
      },
      folder);
}

// The methods check what they can at once and queue the rest, so an ok status means queued, not
// opened. The lambdas own their strings, since the caller's string_view may be gone when they run.
class GtkOpener final : public Opener {
 public:
  Status open_url(std::string_view url) override {
    on_main([u = for_mail_program(url)] { launch_uri(u); });
    return ok_status();
  }
  Status open_path(std::string_view path) override {
    // GFile would resolve a relative path against the program's working directory, so only
    // absolute paths go through.
    if (path.empty() || path.front() != '/') return Error{"not an absolute path"};
    on_main([p = std::string(path)] { launch_uri(path_to_uri(p)); });
    return ok_status();
  }
  Status reveal(std::string_view path) override {
    if (path.empty() || path.front() != '/') return Error{"not an absolute path"};
    on_main([p = std::string(path)] {
      GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      // Without a session bus no file manager can be asked, so the folder is opened without a
      // selection.
      if (!bus) return launch_uri(path_to_uri(parent_folder(p)));
      show_items(bus, p);
    });
    return ok_status();
  }
};

}  // namespace

std::shared_ptr<Opener> make_opener() {
  return std::make_shared<GtkOpener>();
}

}  // namespace velmora::shell::gtk
