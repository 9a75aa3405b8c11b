// A stand-in for the desktop portal's global shortcuts on the test's own session bus: it owns
// org.freedesktop.portal.Desktop and answers org.freedesktop.portal.GlobalShortcuts as a
// desktop does (sessions, bindings answered through Request objects' Response signals, the
// Activated, Deactivated and ShortcutsChanged signals), and org.freedesktop.host.portal.Registry;
// the proxy resolver and the settings a program's toolkit asks for answer as a plain desktop's.
// A test steers it and reads what it was asked through app.velmora.test.FakePortal at
// /app/velmora/test/FakePortal:
//   State() -> a{sv}: "app_id", "description", "preferred_trigger" (of the last binding),
//       "binds" and "sessions" (how many were asked for), "closed" (sessions closed).
//   Answer(u code, s trigger): how the next bindings are answered: the Response code (0 bound,
//       1 the user said no) and the trigger the desktop reports (empty: the preferred one).
//   Press(s id): the user presses shortcut `id` of the last session and lets it go.
//   Rebind(s trigger): the user binds the last session's shortcuts to other keys.
// Usage: velmora_fake_portal (prints "ready" once it owns its names; ends with its bus).

#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The order of the interfaces matters: the code takes them from the parsed info by index. 3 is the
// Session interface, registered anew for each session, 2 is the test's control interface, and 0,
// 1, 4 and 5 sit on the portal's own path. A new interface belongs at the end, or the indexes must
// change with it. GDBus checks a call's arguments against these signatures before it reaches a
// handler, so the handlers unpack them without checks of their own.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o"/><arg type="a(sa{sv})"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.host.portal.Registry">
    <method name="Register">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
    </method>
  </interface>
  <interface name="app.velmora.test.FakePortal">
    <method name="State"><arg type="a{sv}" direction="out"/></method>
    <method name="Answer">
      <arg type="u" name="code" direction="in"/><arg type="s" name="trigger" direction="in"/>
    </method>
    <method name="Press"><arg type="s" name="id" direction="in"/></method>
    <method name="Rebind"><arg type="s" name="trigger" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup">
      <arg type="s" name="uri" direction="in"/><arg type="as" name="proxies" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
  </interface>
</node>)xml";

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";

// The whole state of the process. GDBus runs the handlers on the main loop's thread, so there is
// no lock. Only the last session is remembered in full; earlier ones live on just as entries in
// session_objects until they are closed.
struct Portal {
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* info = nullptr;
  std::string app_id, description, preferred, session, sender;
  std::vector<std::string> ids;  // the bound shortcuts of the last session
  guint binds = 0, sessions = 0, closed = 0;
  // Stays in force for later bindings too, until the next Answer call.
  guint answer_code = 0;
  std::string answer_trigger;
  // Close needs the id to take the session's object off the bus again.
  std::map<std::string, guint> session_objects;  // registration ids by path
};

Portal g_portal;

// Gives an empty string when the key is absent or holds something other than a string. "&s" only
// borrows the text from `options`, so it is copied into the result before the caller drops its
// reference.
std::string option(GVariant* options, const char* key) {
  const char* value = nullptr;
  return g_variant_lookup(options, key, "&s", &value) && value ? value : "";
}

// The path of a request or session object, named from the caller's bus name and its token.
std::string object_path(const char* kind, const char* sender, const std::string& token) {
  // Skips the colon that starts a unique bus name. With sender ":1.42", kind "request" and token
  // "t7" the path ends in "/request/1_42/t7". Dots are replaced since an object path may not hold
  // them. A caller can work out the same path and listen on it before it makes the call.
  std::string name = sender + 1;
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return std::string(kPath) + "/" + kind + "/" + name + "/" + token;
}

// Carries an answer from the method call to the idle callback, which frees it together with its
// reference to `results`.
struct Response {
  std::string sender, path;
  guint32 code;
  GVariant* results;  // owned
};

// The answer of a request arrives after the call's own reply, as a desktop's does.
gboolean send_response(gpointer data) {
  auto* r = static_cast<Response*>(data);
  // Sent to the caller alone, unlike the signals of emit(). "@a{sv}" takes a reference of its own
  // because `results` is no longer floating, so the one held here must still be dropped.
  g_dbus_connection_emit_signal(g_portal.bus, r->sender.c_str(), r->path.c_str(),
                                "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", r->code, r->results), nullptr);
  g_variant_unref(r->results);
  delete r;
  return G_SOURCE_REMOVE;
}

void respond_later(const char* sender, const std::string& path, guint32 code, GVariant* results) {
  // The idle callback runs from the main loop, after the current handler has returned its reply.
  // g_variant_ref_sink turns the builder's floating reference into one that the Response owns
  // until then.
  g_idle_add(send_response, new Response{sender, path, code, g_variant_ref_sink(results)});
}

// Serves the session objects. Close is the one method their interface declares, so the method name
// is not looked at.
void session_call(GDBusConnection* bus, const char*, const char* path, const char*, const char*,
                  GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  ++g_portal.closed;
  // Closing an older session leaves the last one in place: with sessions A and then B, closing A
  // only counts and unregisters A.
  if (g_portal.session == path) g_portal.session.clear();
  g_dbus_method_invocation_return_value(invocation, nullptr);
  auto it = g_portal.session_objects.find(path);
  if (it == g_portal.session_objects.end()) return;
  // From here on the path no longer exists on the bus, so a second Close on it does not reach this
  // handler and is not counted.
  g_dbus_connection_unregister_object(bus, it->second);
  g_portal.session_objects.erase(it);
}

const GDBusInterfaceVTable kSessionTable = {session_call, nullptr, nullptr, {}};

// Builds the list that both a Response and ShortcutsChanged carry. All ids get the same
// description and trigger, as only those of the last shortcut in a binding are kept. The result is
// floating, and the message it is put into takes it over. With no ids it is an empty list, still
// of the right type.
GVariant* bound_shortcuts(const std::string& trigger) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& id : g_portal.ids) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&props, "{sv}", "description",
                          g_variant_new_string(g_portal.description.c_str()));
    g_variant_builder_add(&props, "{sv}", "trigger_description",
                          g_variant_new_string(trigger.c_str()));
    g_variant_builder_add(&list, "(sa{sv})", id.c_str(), &props);
  }
  return g_variant_builder_end(&list);
}

void create_session(const char* sender, GVariant* args, GDBusMethodInvocation* invocation) {
  GVariant* options = nullptr;
  g_variant_get(args, "(@a{sv})", &options);
  // Both paths are worked out while `options` is alive, since the tokens are read from it.
  const std::string request = object_path("request", sender, option(options, "handle_token"));
  const std::string session =
      object_path("session", sender, option(options, "session_handle_token"));
  g_variant_unref(options);
  ++g_portal.sessions;
  // The new session becomes the one that Press and Rebind act for, and it starts with no
  // shortcuts.
  g_portal.session = session;
  g_portal.sender = sender;
  g_portal.ids.clear();
  // The object is registered before the caller learns the path, so a Close can't come too early.
  g_portal.session_objects[session] =
      g_dbus_connection_register_object(g_portal.bus, session.c_str(), g_portal.info->interfaces[3],
                                        &kSessionTable, nullptr, nullptr, nullptr);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  // The call itself returns only the request's path; the session's path reaches the caller through
  // this result of the Response signal.
  g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
  respond_later(sender, request, 0, g_variant_builder_end(&results));
}

void bind_shortcuts(const char* sender, GVariant* args, GDBusMethodInvocation* invocation) {
  const char* session = nullptr;
  GVariant* shortcuts = nullptr;
  const char* parent = nullptr;
  GVariant* options = nullptr;
  // The "&" values point into `args` and are not freed; the "@" values are new references, and
  // each is dropped below.
  g_variant_get(args, "(&o@a(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
  const std::string request = object_path("request", sender, option(options, "handle_token"));
  g_variant_unref(options);
  ++g_portal.binds;
  // A binding replaces the ids of the one before and does not add to them.
  g_portal.ids.clear();
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const char* id = nullptr;
  GVariant* props = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
    g_portal.ids.emplace_back(id);
    g_portal.description = option(props, "description");
    g_portal.preferred = option(props, "preferred_trigger");
    // Each round of g_variant_iter_next hands out a new reference to `props`, so it is dropped
    // before the next round overwrites the pointer. With several shortcuts, the description and
    // preferred trigger of the last one remain.
    g_variant_unref(props);
  }
  g_variant_unref(shortcuts);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  // With code 0 and an empty answer_trigger, a shortcut that prefers "CTRL+k" is reported as bound
  // to "CTRL+k"; after Answer(0, "ALT+j") it is reported as "ALT+j". Any other code sends empty
  // results and forgets the ids, so a later Rebind lists none.
  if (g_portal.answer_code == 0) {
    const std::string trigger =
        g_portal.answer_trigger.empty() ? g_portal.preferred : g_portal.answer_trigger;
    g_variant_builder_add(&results, "{sv}", "shortcuts", bound_shortcuts(trigger));
  } else {
    g_portal.ids.clear();
  }
  respond_later(sender, request, g_portal.answer_code, g_variant_builder_end(&results));
}

// The null destination makes this a broadcast: whoever subscribed on the bus gets it. A floating
// `args` is taken over by the call.
void emit(const char* signal, GVariant* args) {
  g_dbus_connection_emit_signal(g_portal.bus, nullptr, kPath, kShortcuts, signal, args, nullptr);
}

void control(const char* method, GVariant* args, GDBusMethodInvocation* invocation) {
  std::string name = method;
  // State returns from inside its branch because it has a value to give; the other methods share
  // the empty reply at the end.
  if (name == "State") {
    GVariantBuilder state;
    g_variant_builder_init(&state, G_VARIANT_TYPE_VARDICT);
    auto text = [&](const char* key, const std::string& value) {
      g_variant_builder_add(&state, "{sv}", key, g_variant_new_string(value.c_str()));
    };
    text("app_id", g_portal.app_id);
    text("description", g_portal.description);
    text("preferred_trigger", g_portal.preferred);
    g_variant_builder_add(&state, "{sv}", "binds", g_variant_new_uint32(g_portal.binds));
    g_variant_builder_add(&state, "{sv}", "sessions", g_variant_new_uint32(g_portal.sessions));
    g_variant_builder_add(&state, "{sv}", "closed", g_variant_new_uint32(g_portal.closed));
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &state));
  }
  if (name == "Answer") {
    const char* trigger = nullptr;
    // The code is written straight into the state, while the trigger is only borrowed from `args`
    // and has to be copied.
    g_variant_get(args, "(u&s)", &g_portal.answer_code, &trigger);
    g_portal.answer_trigger = trigger;
  } else if (name == "Press") {
    const char* id = nullptr;
    g_variant_get(args, "(&s)", &id);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "activation_token",
                          g_variant_new_string("fake-portal-token"));
    // From microseconds to milliseconds: 12345678 becomes 12345, and Deactivated then carries
    // 12395. Both signals go out at once; only the stamps are 50 apart. The type must stay 64 bits
    // wide, as "t" reads that much from the variable arguments. A session must be open, since both
    // signals carry its path.
    const guint64 now = g_get_monotonic_time() / 1000;
    emit("Activated", g_variant_new("(osta{sv})", g_portal.session.c_str(), id, now, &options));
    emit("Deactivated",
         g_variant_new("(osta{sv})", g_portal.session.c_str(), id, now + 50, nullptr));
  } else if (name == "Rebind") {
    const char* trigger = nullptr;
    g_variant_get(args, "(&s)", &trigger);
    // Only the signal carries the new trigger. Nothing is stored, so State still gives the
    // preferred trigger of the last binding.
    emit("ShortcutsChanged",
         g_variant_new("(o@a(sa{sv}))", g_portal.session.c_str(), bound_shortcuts(trigger)));
  }
  // Comes after the signals were emitted on the same connection, so they are ahead of this reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The one entry for the five interfaces that share kTable. Two are told apart by interface name,
// the rest by method name, which works while those names differ. Each path has to answer the
// invocation exactly once, or the caller waits until its call times out.
void method_call(GDBusConnection*, const char* sender, const char*, const char* interface,
                 const char* method, GVariant* args, GDBusMethodInvocation* invocation, gpointer) {
  std::string name = method;
  if (std::string(interface) == "org.freedesktop.host.portal.Registry") {
    const char* id = nullptr;
    // The null skips the options, which are not used.
    g_variant_get(args, "(&s@a{sv})", &id, nullptr);
    g_portal.app_id = id;
    return g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  if (std::string(interface) == "app.velmora.test.FakePortal")
    return control(method, args, invocation);
  // The web processes ask the portal for proxies and GTK for the desktop's settings: no proxy
  // and no settings, as on a plain desktop.
  if (name == "Lookup") {
    // "^as" reads a C array of strings up to its null entry, so the null is required.
    const char* direct[] = {"direct://", nullptr};
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", direct));
  }
  if (name == "ReadAll") {
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", nullptr));
  }
  if (name == "CreateSession") return create_session(sender, args, invocation);
  if (name == "BindShortcuts") return bind_shortcuts(sender, args, invocation);
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                             "not here");
}

// "version" is the one property in the introspection data, so the name needs no check.
GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char*,
                       GError**, gpointer) {
  return g_variant_new_uint32(1);
}

const GDBusInterfaceVTable kTable = {method_call, get_property, nullptr, {}};

// GDBus calls this once it is connected and before it asks for the name, so the objects are there
// by the time a client can see the name.
void on_bus(GDBusConnection* bus, const char*, gpointer) {
  g_portal.bus = bus;
  for (int i : {0, 1, 4, 5}) {
    g_dbus_connection_register_object(bus, kPath, g_portal.info->interfaces[i], &kTable, nullptr,
                                      nullptr, nullptr);
  }
  g_dbus_connection_register_object(bus, "/app/velmora/test/FakePortal",
                                    g_portal.info->interfaces[2], &kTable, nullptr, nullptr,
                                    nullptr);
}

void on_name(GDBusConnection*, const char*, gpointer) {
  std::puts("ready");
  // Output to a pipe is buffered in full, so without the flush a test that waits for this line
  // would not see it while the process runs.
  std::fflush(stdout);
}

// Also called when the name can't be had in the first place or there is no bus to connect to.
// Ending the loop makes the process exit, so a waiting test doesn't hang on it.
void on_lost(GDBusConnection*, const char* name, gpointer loop) {
  std::fprintf(stderr, "fake portal: lost %s\n", name);
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main() {
  g_portal.info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, on_name, on_lost, loop, nullptr);
  g_main_loop_run(loop);
  // Reached only through on_lost, the one place that quits the loop, hence the failure code.
  return 1;
}
