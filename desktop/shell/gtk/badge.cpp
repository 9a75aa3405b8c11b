// The launcher badge: the LauncherEntry signal on the session bus, which docks and panels
// that show counts listen for.

#include <gio/gio.h>

#include "shell/gtk/plugins.hpp"

namespace velmora::shell::gtk {
namespace {

// Broadcasts an application's badge count as a signal on the session bus. Each call of set_count
// gets the bus connection, packs the count and its visibility into a property dictionary, emits
// the signal and drops its reference, so between calls the object keeps just the URI that tells
// listeners whose badge it is.
class LauncherBadge final : public Badge {
 public:
  explicit LauncherBadge(std::string app_id) : app_uri_("application://" + app_id + ".desktop") {}

  Status set_count(std::optional<std::uint64_t> count) override {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      if (error) g_error_free(error);
      return Error{"no session bus"};
    }
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "count",
                          g_variant_new_int64(static_cast<gint64>(count.value_or(0))));
    // An absent count and a count of 0 both send 0 above; this flag tells them apart, false for
    // the first and true for the second.
    g_variant_builder_add(&props, "{sv}", "count-visible",
                          g_variant_new_boolean(count.has_value()));
    bool ok =
        g_dbus_connection_emit_signal(bus, nullptr, "/com/canonical/unity/launcherentry/velmora",
                                      "com.canonical.Unity.LauncherEntry", "Update",
                                      g_variant_new("(sa{sv})", app_uri_.c_str(), &props), &error);
    if (error) g_error_free(error);
    g_object_unref(bus);
    return ok ? ok_status() : Status(Error{"the launcher entry update was not sent"});
  }

 private:
  std::string app_uri_;
};

}  // namespace

std::shared_ptr<Badge> make_badge(std::string app_id) {
  return std::make_shared<LauncherBadge>(std::move(app_id));
}

}  // namespace velmora::shell::gtk
