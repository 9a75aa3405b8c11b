// Global shortcuts: key grabs on the X server's root window.

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's names that this tree uses for its own.
#undef Status

#include <algorithm>
#include <map>
#include <vector>

#include "shell/gtk/plugins.hpp"
#include "shell/log.hpp"
#include "text/ascii.hpp"

namespace velmora::shell::gtk {
namespace {

std::string key_name(const std::string& key) {
  static const std::map<std::string, std::string> names = {
      {"Space", "space"},
      {"Enter", "Return"},
      {"Tab", "Tab"},
      {"Escape", "Escape"},
      {"Backspace", "BackSpace"},
      {"Delete", "Delete"},
      {"Insert", "Insert"},
      {"Up", "Up"},
      {"Down", "Down"},
      {"Left", "Left"},
      {"Right", "Right"},
      {"Home", "Home"},
      {"End", "End"},
      {"PageUp", "Page_Up"},
      {"PageDown", "Page_Down"},
      {"Plus", "plus"},
      {"=", "equal"},
      {"-", "minus"},
      {",", "comma"},
      {".", "period"},
      {"/", "slash"},
      {";", "semicolon"},
      {"'", "apostrophe"},
      {"[", "bracketleft"},
      {"]", "bracketright"},
      {"\\", "backslash"},
      {"`", "grave"},
  };
  auto it = names.find(key);
  if (it != names.end()) return it->second;
  // A letter's keysym is its small letter; the other names (F1, Page_Up...) keep their case.
  if (key.size() == 1) return std::string(1, text::ascii_lower(key[0]));
  return key;
}

// One key of the X server that a shortcut grabs: a key code and the modifiers held with it.
struct Grab {
  KeyCode code;
  unsigned modifiers;
};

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

 private:
  struct Bound {
    Shortcut shortcut;
    std::vector<Grab> grabs;
  };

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

  // Every key that makes the accelerator's key, with its real modifiers.
  std::vector<Grab> grabs_for(const std::string& accel) const {
    guint keyval = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accel.c_str(), &keyval, &mods);
    if (!keyval) return {};
    // Super and the like are virtual: the keymap says which real modifier carries them.
    gdk_keymap_map_virtual_modifiers(keymap_, &mods);
    const unsigned modifiers = static_cast<unsigned>(mods) & 0xFF & ~locks_;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    std::vector<Grab> grabs;
    if (gdk_keymap_get_entries_for_keyval(keymap_, keyval, &keys, &count)) {
      for (gint i = 0; i < count; ++i) {
        auto code = static_cast<KeyCode>(keys[i].keycode);
        bool known =
            std::any_of(grabs.begin(), grabs.end(), [&](const Grab& g) { return g.code == code; });
        if (!known) grabs.push_back(Grab{code, modifiers});
      }
      g_free(keys);
    }
    return grabs;
  }

  // Each grab with every combination of the lock modifiers.
  template <typename Fn>
  void each_lock_combination(const std::vector<Grab>& grabs, Fn fn) const {
    for (const auto& g : grabs) {
      // Every subset of the lock bits, the empty one included.
      for (unsigned subset = locks_;; subset = (subset - 1) & locks_) {
        fn(g.code, g.modifiers | subset);
        if (subset == 0) break;
      }
    }
  }

  // False (and nothing held) when another client holds one of the keys.
  bool grab(const std::vector<Grab>& grabs) const {
    gdk_x11_display_error_trap_push(display_);
    each_lock_combination(grabs, [&](KeyCode code, unsigned modifiers) {
      XGrabKey(xdisplay(), code, modifiers, xroot(), False, GrabModeAsync, GrabModeAsync);
    });
    if (gdk_x11_display_error_trap_pop(display_) == 0) return true;
    ungrab(grabs);
    return false;
  }

  void ungrab(const std::vector<Grab>& grabs) const {
    gdk_x11_display_error_trap_push(display_);
    each_lock_combination(grabs, [&](KeyCode code, unsigned modifiers) {
      XUngrabKey(xdisplay(), code, modifiers, xroot());
    });
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11Shortcuts*>(data);
    const auto* event = static_cast<XEvent*>(xevent);
    if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
    const unsigned held = event->xkey.state & 0xFF & ~self->locks_;
    for (const auto& [accel, bound] : self->bound_) {
      for (const auto& g : bound.grabs) {
        if (g.code != event->xkey.keycode || g.modifiers != held) continue;
        // A copy: the handler may change the shortcuts.
        Shortcut pressed = bound.shortcut;
        if (self->handler_) self->handler_(pressed, ShortcutState::pressed);
        return GDK_FILTER_REMOVE;
      }
    }
    return GDK_FILTER_CONTINUE;
  }

  // Another keyboard layout moves keys: every shortcut is grabbed again on its new keys.
  static void on_keys_changed(gpointer data) {
    auto* self = static_cast<X11Shortcuts*>(data);
    for (auto& [accel, bound] : self->bound_) self->ungrab(bound.grabs);
    self->locks_ = self->lock_modifiers();
    for (auto& [accel, bound] : self->bound_) {
      bound.grabs = self->grabs_for(accel);
      if (!self->grab(bound.grabs))
        log::warn("shell.gtk", "the shortcut {} is taken in the new keyboard layout", accel);
    }
  }

  GdkDisplay* display_ = nullptr;
  GdkWindow* root_ = nullptr;
  GdkKeymap* keymap_ = nullptr;
  unsigned locks_ = 0;
  std::map<std::string, Bound> bound_;
  std::function<void(const Shortcut&, ShortcutState)> handler_;
};

}  // namespace

std::string gtk_accelerator(const Shortcut& shortcut) {
  std::string out;
  if (shortcut.modifiers & CONTROL) out += "<Control>";
  if (shortcut.modifiers & ALT) out += "<Alt>";
  if (shortcut.modifiers & SHIFT) out += "<Shift>";
  if (shortcut.modifiers & SUPER) out += "<Super>";
  return out + key_name(shortcut.key);
}

std::shared_ptr<GlobalShortcuts> make_shortcuts() {
  return std::make_shared<X11Shortcuts>();
}

}  // namespace velmora::shell::gtk
