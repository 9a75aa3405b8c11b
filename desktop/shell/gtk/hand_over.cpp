/*
 * Defines a GApplication subclass that adds the launch's token variables to the platform data GIO
 * sends along with a command line. Class setup installs the hook, and the factory at the end
 * creates the instances.
 */
#include "shell/gtk/hand_over.hpp"

namespace velmora::shell::gtk {
namespace {

struct HandOverApp {
  GApplication parent;
};
struct HandOverAppClass {
  GApplicationClass parent_class;
};
G_DEFINE_TYPE(HandOverApp, hand_over_app, G_TYPE_APPLICATION)

void hand_over_platform_data(GApplication*, GVariantBuilder* builder) {
  for (const char* name : kActivationVariables) {
    const char* value = g_getenv(name);
    // A string variant must be valid UTF-8, which an environment value need not be.
    if (value && *value && g_utf8_validate(value, -1, nullptr))
      g_variant_builder_add(builder, "{sv}", name, g_variant_new_string(value));
  }
}

void hand_over_app_class_init(HandOverAppClass* klass) {
  G_APPLICATION_CLASS(klass)->add_platform_data = hand_over_platform_data;
}

void hand_over_app_init(HandOverApp*) {}

}  // namespace

GApplication* new_hand_over_app(const char* id, GApplicationFlags flags) {
  // GIO accepts a null id, and the application then runs without single-instance handling.
  const bool valid = id && g_application_id_is_valid(id);
  return G_APPLICATION(g_object_new(hand_over_app_get_type(), "application-id",
                                    valid ? id : nullptr, "flags",
                                    flags | G_APPLICATION_HANDLES_COMMAND_LINE, nullptr));
}

}  // namespace velmora::shell::gtk
