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

enum class ShortcutState { pressed, released };

// Managed state: the global-shortcut plugin. Main thread only; the handler runs there.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  virtual Status register_shortcut(const Shortcut& shortcut) = 0;
  virtual Status unregister_shortcut(const Shortcut& shortcut) = 0;
  virtual bool is_registered(const Shortcut& shortcut) const = 0;
  // The plugin-wide handler, for every registered shortcut.
  virtual void set_handler(std::function<void(const Shortcut&, ShortcutState)> handler) = 0;
};

}  // namespace velmora::shell
