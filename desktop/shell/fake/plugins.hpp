#pragma once
// Recording versions of the menu bar, tray, badge and global shortcuts, for tests.

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "shell/menu.hpp"
#include "shell/shortcut.hpp"
#include "shell/tray.hpp"

namespace velmora::shell::fake {

struct FakeMenuBar final : MenuBar {
  Status set_menu(Menu m) override {
    if (fail) return Error{"the menu was refused"};
    menu = std::move(m);
    ++sets;
    return ok_status();
  }
  void set_handler(MenuEventHandler h) override { handler = std::move(h); }
  void choose(const std::string& id) const {
    if (handler) handler(id);
  }
  Menu menu;
  int sets = 0;
  bool fail = false;
  MenuEventHandler handler;
};

struct FakeTray final : Tray {
  Status build(TrayPlan s) override {
    std::lock_guard lock(mutex);
    if (fail) return Error{"the tray icon was refused"};
    // The key is read before the plan's contents move, since `std::move` itself moves nothing. A
    // second build with the same id replaces the plan but leaves any title set earlier.
    plans[s.id] = std::move(s);
    return ok_status();
  }
  bool exists(const std::string& id) const override {
    std::lock_guard lock(mutex);
    return plans.count(id) != 0;
  }
  Status set_item_text(const std::string& tray, const std::string& item,
                       const std::string& text) override {
    std::lock_guard lock(mutex);
    auto it = plans.find(tray);
    if (it == plans.end()) return Error{"no tray icon " + tray};
    // Only an unknown tray is an error: an item id that matches nothing changes nothing and still
    // answers ok.
    for (auto& entry : it->second.menu) {
      if (entry.id == item) entry.text = text;
    }
    return ok_status();
  }
  Status set_title(const std::string& tray, std::optional<std::string> t) override {
    std::lock_guard lock(mutex);
    if (!plans.count(tray)) return Error{"no tray icon " + tray};
    // An empty optional is stored too, so a title that was cleared can be told from one never set.
    titles[tray] = std::move(t);
    return ok_status();
  }
  // The text of item `id` of tray `tray`.
  std::string text(const std::string& tray, const std::string& id) const {
    std::lock_guard lock(mutex);
    // `at` throws for an unknown tray, while an unknown item gives an empty string.
    for (const auto& entry : plans.at(tray).menu) {
      if (entry.id == id) return entry.text;
    }
    return {};
  }
  void choose(const std::string& tray, const std::string& id) const {
    // The handler is copied under the lock and called after it is released: a handler that sets an
    // item's text or title takes the same mutex, which is not recursive, and would deadlock.
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(mutex);
      handler = plans.at(tray).on_event;
    }
    if (handler) handler(id);
  }
  mutable std::mutex mutex;
  std::map<std::string, TrayPlan> plans;
  std::map<std::string, std::optional<std::string>> titles;
  bool fail = false;
};

struct FakeBadge final : Badge {
  Status set_count(std::optional<std::uint64_t> c) override {
    std::lock_guard lock(mutex);
    count = c;
    ++sets;
    return ok_status();
  }
  mutable std::mutex mutex;
  std::optional<std::uint64_t> count;
  int sets = 0;
};

struct FakeShortcuts final : GlobalShortcuts {
  Status register_shortcut(const Shortcut& s) override {
    // The formatted text is the key throughout, so entries a test puts in `taken` must be spelled
    // as `format_shortcut` writes them.
    auto text = format_shortcut(s);
    if (taken.count(text) || registered.count(text))
      return Error{"the shortcut " + text + " is taken"};
    registered.insert(text);
    return ok_status();
  }
  Status unregister_shortcut(const Shortcut& s) override {
    if (!registered.erase(format_shortcut(s))) return Error{"the shortcut is not registered"};
    return ok_status();
  }
  bool is_registered(const Shortcut& s) const override {
    return registered.count(format_shortcut(s)) != 0;
  }
  void set_handler(std::function<void(const Shortcut&, ShortcutState)> h) override {
    handler = std::move(h);
  }
  // `text` must parse as a shortcut. It need not be registered: the handler is called either way.
  void press(const std::string& text, ShortcutState state = ShortcutState::pressed) const {
    if (handler) handler(*parse_shortcut(text), state);
  }
  // Key grabs: bound while a shortcut is registered; a test may report what a desktop says.
  ShortcutBinding binding() const override {
    if (reported) return *reported;
    if (registered.empty())
      return {ShortcutBinding::Via::keys, ShortcutBinding::State::unavailable};
    // The set is sorted, so with several shortcuts this shows the first by text, not the first
    // registered.
    return {ShortcutBinding::Via::keys, ShortcutBinding::State::bound,
            display_shortcut(*parse_shortcut(*registered.begin()))};
  }
  void set_binding_handler(std::function<void()> h) override { binding_handler = std::move(h); }
  // The desktop tells of another binding.
  void report(ShortcutBinding b) {
    // Stored before the handler runs, so a handler that asks `binding()` sees the new value, which
    // then overrides the registered shortcuts.
    reported = std::move(b);
    if (binding_handler) binding_handler();
  }
  std::set<std::string> registered;
  std::set<std::string> taken;  // shortcuts another program holds
  std::optional<ShortcutBinding> reported;
  std::function<void(const Shortcut&, ShortcutState)> handler;
  std::function<void()> binding_handler;
};

}  // namespace velmora::shell::fake
