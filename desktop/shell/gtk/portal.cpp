// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts): the
// desktop binds the keys, may ask the user first, and tells the program when they are pressed.
// The program opens a session, binds its one shortcut in it with the registered shortcut as the
// preferred trigger, and follows the portal's signals: Activated and Deactivated (a press and
// its release) and ShortcutsChanged (the user bound other keys in the desktop's settings).
// Every call is asynchronous; answers and signals arrive on the main loop.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/internal.hpp"
#include "shell/gtk/plugins.hpp"
#include "shell/gtk/user_time.hpp"
#include "shell/log.hpp"

namespace velmora::shell::gtk {
namespace {

constexpr std::string_view kLog = "shell.gtk";
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// Where a program that is not sandboxed tells the portal its application id (newer portals;
// older ones take it from the program's systemd unit and refuse the call).
constexpr const char* kRegistry = "org.freedesktop.host.portal.Registry";

// The portal's answer codes of a request: 0 done, 1 cancelled by the user, 2 ended otherwise.
constexpr guint32 kResponseDone = 0;

using Reply = std::function<void(GVariant* reply, const GError* error)>;
using Response = std::function<void(guint32 code, GVariant* results)>;

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
  GError* error = nullptr;
  GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  (*reply)(value, error);
  if (value) g_variant_unref(value);
  if (error) g_error_free(error);
}

// The trigger the desktop shows for shortcut `id` in a list of a(sa{sv}); none when the list
// leaves it out.
std::optional<std::string> trigger_of(GVariant* shortcuts, const std::string& id) {
  if (!shortcuts || !g_variant_is_of_type(shortcuts, G_VARIANT_TYPE("a(sa{sv})"))) return {};
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const char* name = nullptr;
  GVariant* properties = nullptr;
  std::optional<std::string> found;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &name, &properties)) {
    if (!found && id == name) {
      const char* trigger = nullptr;
      found = g_variant_lookup(properties, "trigger_description", "&s", &trigger) && trigger
                  ? std::string(trigger)
                  : std::string();
    }
    g_variant_unref(properties);
  }
  return found;
}

class PortalShortcuts final : public GlobalShortcuts,
                              public std::enable_shared_from_this<PortalShortcuts> {
 public:
  explicit PortalShortcuts(ShortcutSettings settings) : settings_(std::move(settings)) {
    binding_ = {ShortcutBinding::Via::portal, ShortcutBinding::State::pending, {}};
  }

  ~PortalShortcuts() override {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (!bus_) return;
    for (guint id : signals_) g_dbus_connection_signal_unsubscribe(bus_, id);
    for (auto& [path, id] : requests_) g_dbus_connection_signal_unsubscribe(bus_, id);
    close_session();
    g_object_unref(bus_);
  }

  // Connects to the session bus and asks whether its portal binds shortcuts.
  void start() {
    auto* weak = new std::weak_ptr<PortalShortcuts>(weak_from_this());
    g_bus_get(
        G_BUS_TYPE_SESSION, cancellable_,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::weak_ptr<PortalShortcuts>> owner(
              static_cast<std::weak_ptr<PortalShortcuts>*>(data));
          GError* error = nullptr;
          GDBusConnection* bus = g_bus_get_finish(result, &error);
          auto self = owner->lock();
          if (!self) {
            if (bus) g_object_unref(bus);
          } else if (!bus) {
            self->absent(error ? error->message : "no session bus");
          } else {
            self->bus_ = bus;
            self->probe();
          }
          if (error) g_error_free(error);
        },
        weak);
  }

  Status register_shortcut(const Shortcut& shortcut) override {
    if (wanted_) return Error{"the portal binds one shortcut at a time"};
    wanted_ = shortcut;
    if (portal_ == Portal::present) {
      set_binding(ShortcutBinding::State::pending, {});
      open_session();
    }
    return ok_status();
  }

  Status unregister_shortcut(const Shortcut& shortcut) override {
    if (!is_registered(shortcut)) return Error{"the shortcut is not registered"};
    wanted_.reset();
    close_session();
    return ok_status();
  }

  bool is_registered(const Shortcut& shortcut) const override {
    return wanted_ && *wanted_ == shortcut;
  }

  void set_handler(std::function<void(const Shortcut&, ShortcutState)> handler) override {
    handler_ = std::move(handler);
  }

  ShortcutBinding binding() const override { return binding_; }

  void set_binding_handler(std::function<void()> handler) override {
    binding_handler_ = std::move(handler);
  }

 private:
  enum class Portal { probing, present, absent };

  void set_binding(ShortcutBinding::State state, std::string trigger) {
    ShortcutBinding next{
        portal_ == Portal::absent ? ShortcutBinding::Via::none : ShortcutBinding::Via::portal,
        state, std::move(trigger)};
    if (next == binding_) return;
    binding_ = std::move(next);
    if (binding_handler_) binding_handler_();
  }

  void absent(const std::string& why) {
    log::info(kLog, "no desktop portal binds global shortcuts: {}", why);
    portal_ = Portal::absent;
    close_session();
    set_binding(ShortcutBinding::State::unavailable, {});
  }

  // Calls `method` of `interface` at the portal; `done` gets the answer on the main loop while
  // this lives.
  void call(const char* path, const char* interface, const char* method, GVariant* args,
            const GVariantType* answer, std::function<void(GVariant*, const GError*)> done) {
    auto* reply = new Reply(
        [weak = weak_from_this(), done = std::move(done)](GVariant* value, const GError* error) {
          if (weak.lock()) done(value, error);
        });
    g_dbus_connection_call(bus_, kPortal, path, interface, method, args, answer,
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, on_reply, reply);
  }

  void probe() {
    for (const char* name : {"Activated", "Deactivated", "ShortcutsChanged"}) {
      signals_.push_back(g_dbus_connection_signal_subscribe(
          bus_, kPortal, kShortcuts, name, kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          &PortalShortcuts::on_signal, this, nullptr));
    }
    call(kPortalPath, "org.freedesktop.DBus.Properties", "Get",
         g_variant_new("(ss)", kShortcuts, "version"), G_VARIANT_TYPE("(v)"),
         [this](GVariant* value, const GError* error) {
           if (!value) return absent(error ? error->message : "no answer");
           register_id();
         });
  }

  // Tells the portal who asks before the first request; a portal without the registry knows
  // it otherwise (or the program as a host program without an id).
  void register_id() {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    call(kPortalPath, kRegistry, "Register",
         g_variant_new("(sa{sv})", settings_.app_id.c_str(), &options), nullptr,
         [this](GVariant*, const GError*) {
           portal_ = Portal::present;
           if (wanted_) {
             open_session();
           } else {
             set_binding(ShortcutBinding::State::pending, {});
           }
         });
  }

  // A request's answer comes as the Response signal of an object whose path the portal names
  // from the caller's bus name and the request's token; it is listened for before the call.
  std::string request_path(const std::string& token) const {
    std::string sender = g_dbus_connection_get_unique_name(bus_) + 1;  // without its ':'
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
  }

  std::string next_token() {
    return "velmora" + std::to_string(++tokens_) + "_" + std::to_string(g_random_int());
  }

  // Listens for the answer of the request at `path`, once; `on_answer` runs while the session
  // it belongs to is the current one.
  void await_response(const std::string& path, Response on_answer) {
    struct Waiting {
      PortalShortcuts* self;
      std::string path;
      unsigned generation;
      Response on_answer;
    };
    auto* waiting = new Waiting{this, path, generation_, std::move(on_answer)};
    guint id = g_dbus_connection_signal_subscribe(
        bus_, kPortal, kRequest, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* args,
            gpointer data) {
          auto* w = static_cast<Waiting*>(data);
          if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(ua{sv})"))) return;
          guint32 code = 0;
          GVariant* results = nullptr;
          g_variant_get(args, "(u@a{sv})", &code, &results);
          PortalShortcuts* self = w->self;
          Response answer = w->on_answer;
          const bool current = w->generation == self->generation_;
          self->forget_request(w->path);  // frees `w`
          if (current) answer(code, results);
          g_variant_unref(results);
        },
        waiting, +[](gpointer data) { delete static_cast<Waiting*>(data); });
    requests_.emplace_back(path, id);
  }

  void forget_request(const std::string& path) {
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
      if (it->first == path) {
        guint id = it->second;
        requests_.erase(it);
        g_dbus_connection_signal_unsubscribe(bus_, id);
        return;
      }
    }
  }

  void open_session() {
    close_session();
    const std::string token = next_token();
    const std::string path = request_path(token);
    await_response(path, [this](guint32 code, GVariant* results) {
      const char* handle = nullptr;
      if (code != kResponseDone || !g_variant_lookup(results, "session_handle", "&s", &handle) ||
          !handle) {
        return set_binding(ShortcutBinding::State::refused, {});
      }
      session_ = handle;
      bind();
    });
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    const std::string session_token = next_token();
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(session_token.c_str()));
    call(kPortalPath, kShortcuts, "CreateSession", g_variant_new("(a{sv})", &options),
         G_VARIANT_TYPE("(o)"), [this, path](GVariant* value, const GError* error) {
           if (!value) {
             forget_request(path);
             log::warn(kLog, "the portal opened no shortcut session: {}",
                       error ? error->message : "");
             set_binding(ShortcutBinding::State::unavailable, {});
           }
         });
  }

  void bind() {
    if (!wanted_ || session_.empty()) return;
    const std::string token = next_token();
    const std::string path = request_path(token);
    await_response(path, [this](guint32 code, GVariant* results) {
      if (code != kResponseDone) return set_binding(ShortcutBinding::State::refused, {});
      GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", nullptr);
      auto trigger = trigger_of(shortcuts, settings_.id);
      if (shortcuts) g_variant_unref(shortcuts);
      // The desktop binds what the user let it: a shortcut left out was not allowed.
      if (!trigger) return set_binding(ShortcutBinding::State::refused, {});
      set_binding(ShortcutBinding::State::bound, std::move(*trigger));
    });
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description",
                          g_variant_new_string(settings_.description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(xdg_trigger(*wanted_).c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", settings_.id.c_str(), &properties);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    call(kPortalPath, kShortcuts, "BindShortcuts",
         g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options),
         G_VARIANT_TYPE("(o)"), [this, path](GVariant* value, const GError* error) {
           if (!value) {
             forget_request(path);
             log::warn(kLog, "the portal bound no shortcut: {}", error ? error->message : "");
             set_binding(ShortcutBinding::State::unavailable, {});
           }
         });
  }

  // Ends the current session (its shortcuts go with it) and drops the answers still awaited.
  void close_session() {
    ++generation_;
    if (session_.empty() || !bus_) return;
    g_dbus_connection_call(bus_, kPortal, session_.c_str(), kSession, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    session_.clear();
  }

  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* args, gpointer data) {
    auto* self = static_cast<PortalShortcuts*>(data);
    std::string_view name = signal;
    if (name == "ShortcutsChanged") {
      if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
      const char* session = nullptr;
      GVariant* shortcuts = nullptr;
      g_variant_get(args, "(&o@a(sa{sv}))", &session, &shortcuts);
      if (session == self->session_) {
        auto trigger = trigger_of(shortcuts, self->settings_.id);
        if (trigger) self->set_binding(ShortcutBinding::State::bound, std::move(*trigger));
      }
      g_variant_unref(shortcuts);
      return;
    }
    if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(osta{sv})"))) return;
    const char* session = nullptr;
    const char* id = nullptr;
    guint64 timestamp = 0;
    GVariant* options = nullptr;
    g_variant_get(args, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
    const bool ours = session == self->session_ && id == self->settings_.id && self->wanted_;
    if (ours && name == "Activated") {
      // The desktop may give the press's right to take the focus with it.
      const char* token = nullptr;
      if (g_variant_lookup(options, "activation_token", "&s", &token) && token)
        note_activation_token(token);
    }
    g_variant_unref(options);
    if (!ours || !self->handler_) return;
    // A copy: the handler may change the shortcuts.
    const Shortcut shortcut = *self->wanted_;
    self->handler_(shortcut,
                   name == "Activated" ? ShortcutState::pressed : ShortcutState::released);
  }

  ShortcutSettings settings_;
  GCancellable* cancellable_ = g_cancellable_new();
  GDBusConnection* bus_ = nullptr;
  Portal portal_ = Portal::probing;
  std::vector<guint> signals_;
  std::vector<std::pair<std::string, guint>> requests_;  // awaited answers by request path
  std::string session_;                                  // the open session's handle
  unsigned generation_ = 0;                              // counts the sessions opened
  unsigned tokens_ = 0;
  std::optional<Shortcut> wanted_;
  ShortcutBinding binding_;
  std::function<void(const Shortcut&, ShortcutState)> handler_;
  std::function<void()> binding_handler_;
};

}  // namespace

std::shared_ptr<GlobalShortcuts> make_portal_shortcuts(ShortcutSettings settings) {
  auto portal = std::make_shared<PortalShortcuts>(std::move(settings));
  portal->start();
  return portal;
}

}  // namespace velmora::shell::gtk
