#pragma once
// System-wide keyboard shortcuts.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace velmora::shell {

enum Modifier : std::uint8_t { CONTROL = 1, ALT = 2, SHIFT = 4, SUPER = 8 };

struct Shortcut {
  std::uint8_t modifiers = 0;
  std::string key;  // normalised key name, e.g. "Space", "K", "F5"
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// Parses an accelerator such as "Alt+Space" or "CmdOrCtrl+Shift+K": modifier names and one
// key joined by "+", names without letter case.
std::optional<Shortcut> parse_shortcut(std::string_view text);
// Writes modifiers in the order Control, Alt, Shift, Command, then the key, joined by "+".
std::string format_shortcut(const Shortcut& shortcut);
// What each modifier is written as, where a shortcut is written for someone else to read.
struct ModifierNames {
  std::string_view control, alt, shift, super;
};
// The shortcut's modifiers in the order Control, Alt, Shift, Super, each as `names` writes it.
std::string write_modifiers(const Shortcut& shortcut, const ModifierNames& names);
// The shortcut as Linux desktops write it for people: "Ctrl+Alt+Shift+Super+K".
std::string display_shortcut(const Shortcut& shortcut);
// The X keysym name of a normalised key name ("Space" is "space", "K" is "k", "=" is "equal").
std::string keysym_name(const std::string& key);
// The shortcut in the XDG shortcut syntax that the desktop portal takes as a preferred trigger:
// "CTRL+ALT+SHIFT+LOGO+" then the keysym name ("ALT+space").
std::string xdg_trigger(const Shortcut& shortcut);

enum class ShortcutState { pressed, released };

// How the shortcuts reach the desktop, and what the desktop made of them, for the settings
// page: a key grab of the program's own (X11), the desktop's portal (Wayland, and X11 programs
// under Xwayland), or nothing at all (the user binds a command in the desktop's settings).
struct ShortcutBinding {
  enum class Via { keys, portal, none };
  enum class State {
    pending,      // the desktop has not answered yet (it may be asking the user)
    bound,        // the shortcut works
    refused,      // the user or the desktop said no
    unavailable,  // the desktop offers no way to bind it
  };
  Via via = Via::none;
  State state = State::unavailable;
  std::string trigger;  // the keys as the desktop shows them; empty when it says nothing
  friend bool operator==(const ShortcutBinding&, const ShortcutBinding&) = default;
};

std::string_view via_name(ShortcutBinding::Via via);        // "keys", "portal", "none"
std::string_view state_name(ShortcutBinding::State state);  // "pending", "bound", ...

// Managed state: the global-shortcut plugin. Main thread only; the handlers run there.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  virtual Status register_shortcut(const Shortcut& shortcut) = 0;
  virtual Status unregister_shortcut(const Shortcut& shortcut) = 0;
  virtual bool is_registered(const Shortcut& shortcut) const = 0;
  // The plugin-wide handler, for every registered shortcut.
  virtual void set_handler(std::function<void(const Shortcut&, ShortcutState)> handler) = 0;
  // What the desktop made of the registered shortcut; told to the binding handler whenever it
  // changes (a desktop may answer long after the registration, or rebind it later).
  virtual ShortcutBinding binding() const = 0;
  virtual void set_binding_handler(std::function<void()> handler) = 0;
};

}  // namespace velmora::shell
