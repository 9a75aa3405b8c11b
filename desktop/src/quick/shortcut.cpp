#include "quick/shortcut.hpp"

namespace velmora::quick {

std::optional<std::string> apply_shortcut(shell::GlobalShortcuts& shortcuts,
                                          const std::optional<std::string>& previous,
                                          const std::string& next) {
  auto wanted = shell::parse_shortcut(next);
  if (!wanted) return "invalid_shortcut";
  auto old = previous ? shell::parse_shortcut(*previous) : std::nullopt;
  if (old) {
    if (*old == *wanted && shortcuts.is_registered(*wanted)) return std::nullopt;
    (void)shortcuts.unregister_shortcut(*old);
    if (shortcuts.register_shortcut(*wanted)) return std::nullopt;
    (void)shortcuts.register_shortcut(*old);
    return "shortcut_unavailable";
  }
  if (shortcuts.register_shortcut(*wanted)) return std::nullopt;
  return "shortcut_unavailable";
}

void start_shortcut(const shell::App& app, const std::string& stored_shortcut) {
  auto record = std::make_shared<RegisteredShortcut>();
  app.manage(record);
  auto shortcuts = app.get<shell::GlobalShortcuts>();
  if (!shortcuts) return;
  if (!apply_shortcut(*shortcuts, std::nullopt, stored_shortcut)) {
    record->set(stored_shortcut);
  } else if (stored_shortcut != "Alt+Space" &&
             !apply_shortcut(*shortcuts, std::nullopt, "Alt+Space")) {
    record->set("Alt+Space");
  }
}

std::optional<std::string> change_shortcut(const shell::App& app, const std::string& next) {
  auto shortcuts = app.get<shell::GlobalShortcuts>();
  auto record = app.get<RegisteredShortcut>();
  if (!shortcuts || !record) return std::nullopt;
  auto failed = apply_shortcut(*shortcuts, record->get(), next);
  if (!failed) record->set(next);
  return failed;
}

}  // namespace velmora::quick
