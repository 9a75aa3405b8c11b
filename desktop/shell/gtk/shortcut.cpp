// Global shortcuts through keybinder (X11 key grabs on the root window).

#include <keybinder.h>

#include <map>

#include "shell/gtk/plugins.hpp"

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
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return std::string(1, key[0] - 'A' + 'a');
  return key;
}

class KeybinderShortcuts final : public GlobalShortcuts {
 public:
  KeybinderShortcuts() { keybinder_init(); }
  ~KeybinderShortcuts() override {
    for (auto& [accel, data] : bound_) keybinder_unbind_all(accel.c_str());
  }

  Status register_shortcut(const Shortcut& shortcut) override {
    auto accel = gtk_accelerator(shortcut);
    if (bound_.count(accel)) return Error{"the shortcut " + accel + " is registered already"};
    auto entry = std::make_unique<Entry>(Entry{this, shortcut});
    if (!keybinder_bind(accel.c_str(), &KeybinderShortcuts::on_key, entry.get()))
      return Error{"the shortcut " + accel + " is taken"};
    bound_[accel] = std::move(entry);
    return ok_status();
  }

  Status unregister_shortcut(const Shortcut& shortcut) override {
    auto accel = gtk_accelerator(shortcut);
    auto it = bound_.find(accel);
    if (it == bound_.end()) return Error{"the shortcut " + accel + " is not registered"};
    keybinder_unbind(accel.c_str(), &KeybinderShortcuts::on_key);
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
  struct Entry {
    KeybinderShortcuts* owner;
    Shortcut shortcut;
  };
  // keybinder reports presses only.
  static void on_key(const char*, void* data) {
    auto* entry = static_cast<Entry*>(data);
    if (entry->owner->handler_) entry->owner->handler_(entry->shortcut, ShortcutState::pressed);
  }

  std::map<std::string, std::unique_ptr<Entry>> bound_;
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
  return std::make_shared<KeybinderShortcuts>();
}

}  // namespace velmora::shell::gtk
