// Global shortcuts: key grabs on the X server's root window (X11), the desktop portal's
// (Wayland, and Xwayland, where a compositor gives an X client keys only while one of its
// windows has the focus), or none.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's names that this tree uses for its own.
#undef Status

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "shell/gtk/internal.hpp"
#include "shell/gtk/plugins.hpp"
#include "shell/gtk/user_time.hpp"
#include "shell/log.hpp"
#include "text/ascii.hpp"

namespace velmora::shell::gtk {
namespace {

// One key of the X server that a shortcut grabs: a key code and the modifiers held with it.
using Grab = std::pair<KeyCode, unsigned>;
using Grabs = std::set<Grab>;

// Grabs keys on the root window through GDK's own X connection. A grab holds whatever locks
// are on (Caps, Num and Scroll Lock), so each is made once for every combination of them.
class X11Shortcuts final : public GlobalShortcuts {
 public:
  X11Shortcuts() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    display_ = display;
    root_ = gdk_get_default_root_window();
    keymap_ = gdk_keymap_get_for_display(display);
    locks_ = lock_modifiers();
    // A held key then repeats as presses alone, without a release between them (GDK asks the
    // same for its connection; this does not rely on it).
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(xdisplay(), True, &detectable);
    if (!detectable) log::warn("shell.gtk", "the X server cannot tell repeated key presses apart");
    gdk_window_add_filter(root_, &X11Shortcuts::on_event, this);
    g_signal_connect_swapped(keymap_, "keys-changed", G_CALLBACK(&X11Shortcuts::on_keys_changed),
                             this);
  }
  ~X11Shortcuts() override {
    if (!display_) return;
    g_signal_handlers_disconnect_by_data(keymap_, this);
    gdk_window_remove_filter(root_, &X11Shortcuts::on_event, this);
    for (auto& [accel, bound] : bound_) ungrab(bound.grabs);
  }

  Status register_shortcut(const Shortcut& shortcut) override {
    auto accel = gtk_accelerator(shortcut);
    if (bound_.count(accel)) return Error{"the shortcut " + accel + " is registered already"};
    if (!display_) return Error{"global shortcuts need an X11 display"};
    auto grabs = grabs_for(accel);
    if (grabs.empty()) return Error{"no key of this keyboard makes " + accel};
    if (!grab(grabs)) return Error{"the shortcut " + accel + " is taken"};
    bound_[accel] = Bound{shortcut, std::move(grabs)};
    return ok_status();
  }

  Status unregister_shortcut(const Shortcut& shortcut) override {
    auto it = bound_.find(gtk_accelerator(shortcut));
    if (it == bound_.end())
      return Error{"the shortcut " + gtk_accelerator(shortcut) + " is not registered"};
    ungrab(it->second.grabs);
    bound_.erase(it);
    return ok_status();
  }

  bool is_registered(const Shortcut& shortcut) const override {
    return bound_.count(gtk_accelerator(shortcut)) != 0;
  }

  void set_handler(std::function<void(const Shortcut&, ShortcutState)> handler) override {
    handler_ = std::move(handler);
  }

  ShortcutBinding binding() const override {
    for (const auto& [accel, bound] : bound_) {
      // Keys the layout lost wait for the next change of layout.
      if (!bound.grabs.empty())
        return {ShortcutBinding::Via::keys, ShortcutBinding::State::bound,
                display_shortcut(bound.shortcut)};
    }
    return {ShortcutBinding::Via::keys, ShortcutBinding::State::unavailable};
  }

  void set_binding_handler(std::function<void()> handler) override {
    binding_handler_ = std::move(handler);
  }

 private:
  struct Bound {
    Shortcut shortcut;
    Grabs grabs;
  };
  // The shortcut key held down now: its key code, the time of its press or latest repeat.
  struct Held {
    KeyCode code;
    Time last;
    Shortcut shortcut;
  };
  // How late a repeat may come after the repeat delay on a busy X server, in milliseconds.
  static constexpr unsigned kRepeatSlack = 1000;

  Display* xdisplay() const { return gdk_x11_display_get_xdisplay(display_); }
  ::Window xroot() const { return gdk_x11_window_get_xid(root_); }

  // The modifier bits of the lock keys: Caps Lock, and those Num and Scroll Lock are on.
  unsigned lock_modifiers() const {
    unsigned locks = LockMask;
    XModifierKeymap* map = XGetModifierMapping(xdisplay());
    if (!map) return locks;
    const KeyCode num = XKeysymToKeycode(xdisplay(), XK_Num_Lock);
    const KeyCode scroll = XKeysymToKeycode(xdisplay(), XK_Scroll_Lock);
    for (int mod = 0; mod < 8; ++mod) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
        if (code && (code == num || code == scroll)) locks |= 1u << mod;
      }
    }
    XFreeModifiermap(map);
    return locks;
  }

  // Every key that makes the accelerator's key, with its real modifiers, once with each
  // combination of the lock modifiers.
  Grabs grabs_for(const std::string& accel) const {
    guint keyval = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accel.c_str(), &keyval, &mods);
    if (!keyval) return {};
    // Super and the like are virtual: the keymap says which real modifier carries them.
    gdk_keymap_map_virtual_modifiers(keymap_, &mods);
    const unsigned modifiers = static_cast<unsigned>(mods) & 0xFF & ~locks_;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    Grabs grabs;
    if (gdk_keymap_get_entries_for_keyval(keymap_, keyval, &keys, &count)) {
      for (gint i = 0; i < count; ++i) {
        auto code = static_cast<KeyCode>(keys[i].keycode);
        // Every subset of the lock bits, the empty one included.
        for (unsigned subset = locks_;; subset = (subset - 1) & locks_) {
          grabs.insert(Grab{code, modifiers | subset});
          if (subset == 0) break;
        }
      }
      g_free(keys);
    }
    return grabs;
  }

  // False (and nothing held) when another client holds one of the keys.
  bool grab(const Grabs& grabs) const {
    gdk_x11_display_error_trap_push(display_);
    for (const auto& [code, modifiers] : grabs)
      XGrabKey(xdisplay(), code, modifiers, xroot(), False, GrabModeAsync, GrabModeAsync);
    if (gdk_x11_display_error_trap_pop(display_) == 0) return true;
    ungrab(grabs);
    return false;
  }

  void ungrab(const Grabs& grabs) const {
    gdk_x11_display_error_trap_push(display_);
    for (const auto& [code, modifiers] : grabs) XUngrabKey(xdisplay(), code, modifiers, xroot());
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11Shortcuts*>(data);
    const auto* event = static_cast<XEvent*>(xevent);
    if (event->type == KeyPress) return self->on_press(event->xkey);
    if (event->type == KeyRelease) return self->on_release(event->xkey);
    return GDK_FILTER_CONTINUE;
  }

  // The shortcut whose key and modifiers `key` carries, if any.
  const Bound* bound_for(const XKeyEvent& key) const {
    const Grab pressed{static_cast<KeyCode>(key.keycode), key.state & 0xFF};
    for (const auto& [accel, bound] : bound_) {
      if (bound.grabs.count(pressed)) return &bound;
    }
    return nullptr;
  }

  // A shortcut held down makes the X server repeat its key's press: only the first press
  // counts, so that keys held past the repeat delay (or a release that a busy machine sends
  // late) do not toggle the handler's window again and again.
  GdkFilterReturn on_press(const XKeyEvent& key) {
    const Bound* bound = bound_for(key);
    if (!bound) return GDK_FILTER_CONTINUE;
    if (held_ && held_->code == key.keycode && repeats(*held_, key.time)) {
      held_->last = key.time;
      return GDK_FILTER_REMOVE;
    }
    held_ = Held{static_cast<KeyCode>(key.keycode), key.time, bound->shortcut};
    note_user_time(static_cast<std::uint32_t>(key.time));
    // A copy: the handler may change the shortcuts.
    Shortcut pressed = bound->shortcut;
    if (handler_) handler_(pressed, ShortcutState::pressed);
    return GDK_FILTER_REMOVE;
  }

  GdkFilterReturn on_release(const XKeyEvent& key) {
    if (!held_ || held_->code != key.keycode) return GDK_FILTER_CONTINUE;
    Shortcut released = held_->shortcut;
    held_.reset();
    if (handler_) handler_(released, ShortcutState::released);
    return GDK_FILTER_REMOVE;
  }

  // Whether a press of the held key at `time` is the X server's repeat. Repeats follow each
  // other within the keyboard's repeat delay; a press long after the last one is a new press
  // whose key's release never reached us (another grab took the keyboard meanwhile).
  bool repeats(const Held& held, Time time) const {
    unsigned delay = 660, interval = 40;  // the X server's defaults
    XkbGetAutoRepeatRate(xdisplay(), XkbUseCoreKbd, &delay, &interval);
    // Server times are 32 bits wide and wrap around.
    const auto since = static_cast<std::uint32_t>(time - held.last);
    return since <= std::max(delay, interval) + kRepeatSlack;
  }

  // The X server tells of a new keyboard whenever another device types, even one with the
  // same keys (the first key a test tool sends, for one), and of another layout, which can
  // move keys. Each shortcut keeps the grabs that stay: letting go of every grab and taking
  // them again left a moment in which the very press that caused the news reached the focused
  // window instead of the shortcut.
  static void on_keys_changed(gpointer data) {
    auto* self = static_cast<X11Shortcuts*>(data);
    const auto before = self->binding();
    self->locks_ = self->lock_modifiers();
    for (auto& [accel, bound] : self->bound_) self->move_grabs(accel, bound);
    if (self->binding_handler_ && self->binding() != before) self->binding_handler_();
  }

  // Grabs the keys that make `accel` now before it lets go of those that no longer do.
  void move_grabs(const std::string& accel, Bound& bound) {
    Grabs now = grabs_for(accel);
    if (now == bound.grabs) return;
    Grabs added, dropped;
    std::set_difference(now.begin(), now.end(), bound.grabs.begin(), bound.grabs.end(),
                        std::inserter(added, added.end()));
    std::set_difference(bound.grabs.begin(), bound.grabs.end(), now.begin(), now.end(),
                        std::inserter(dropped, dropped.end()));
    if (!grab(added)) {
      // Taken in this layout: the shortcut works nowhere rather than on keys that now mean
      // something else, and the next change of layout tries again.
      log::warn("shell.gtk", "the shortcut {} is taken in the new keyboard layout", accel);
      ungrab(bound.grabs);
      bound.grabs.clear();
      return;
    }
    ungrab(dropped);
    bound.grabs = std::move(now);
  }

  GdkDisplay* display_ = nullptr;
  GdkWindow* root_ = nullptr;
  GdkKeymap* keymap_ = nullptr;
  unsigned locks_ = 0;
  std::map<std::string, Bound> bound_;
  std::optional<Held> held_;
  std::function<void(const Shortcut&, ShortcutState)> handler_;
  std::function<void()> binding_handler_;
};

// A desktop that lets no program bind a shortcut: the shortcut is kept, as the one the user is
// asked to bind to the program's command in the desktop's own keyboard settings.
class NoShortcuts final : public GlobalShortcuts {
 public:
  Status register_shortcut(const Shortcut& shortcut) override {
    if (is_registered(shortcut)) return Error{"the shortcut is registered already"};
    registered_.push_back(shortcut);
    return ok_status();
  }
  Status unregister_shortcut(const Shortcut& shortcut) override {
    auto it = std::find(registered_.begin(), registered_.end(), shortcut);
    if (it == registered_.end()) return Error{"the shortcut is not registered"};
    registered_.erase(it);
    return ok_status();
  }
  bool is_registered(const Shortcut& shortcut) const override {
    return std::find(registered_.begin(), registered_.end(), shortcut) != registered_.end();
  }
  void set_handler(std::function<void(const Shortcut&, ShortcutState)>) override {}
  ShortcutBinding binding() const override {
    return {ShortcutBinding::Via::none, ShortcutBinding::State::unavailable};
  }
  void set_binding_handler(std::function<void()>) override {}

 private:
  std::vector<Shortcut> registered_;
};

}  // namespace

std::string gtk_accelerator(const Shortcut& shortcut) {
  return write_modifiers(shortcut, {"<Control>", "<Alt>", "<Shift>", "<Super>"}) +
         keysym_name(shortcut.key);
}

std::shared_ptr<GlobalShortcuts> make_shortcuts(ShortcutSettings settings) {
  switch (display_kind()) {
    case DisplayKind::x11:
      return std::make_shared<X11Shortcuts>();
    case DisplayKind::wayland:
    case DisplayKind::xwayland:
      return make_portal_shortcuts(std::move(settings));
    case DisplayKind::other:
      break;
  }
  return std::make_shared<NoShortcuts>();
}

}  // namespace velmora::shell::gtk
