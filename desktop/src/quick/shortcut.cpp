/*
 * Turns shortcut texts into registrations with the desktop and works out the shell command that
 * does the same job. Start-up stores the current record and the command as managed state, then
 * registers the stored text or the fallback. Later changes go through the same replace step, which
 * needs the record to know what to unregister. The binding report reads the live binding and the
 * stored command each time it is built.
 */
#include "quick/shortcut.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "config.hpp"

namespace velmora::quick {

std::optional<std::string> apply_shortcut(shell::GlobalShortcuts& shortcuts,
                                          const std::optional<std::string>& previous,
                                          const std::string& next) {
  auto wanted = shell::parse_shortcut(next);
  if (!wanted) return "invalid_shortcut";
  auto old = previous ? shell::parse_shortcut(*previous) : std::nullopt;
  if (old) {
    // Compared as parsed, so another spelling of the same keys also counts as unchanged. When the
    // old one is not registered, the code goes on and registers it again.
    if (*old == *wanted && shortcuts.is_registered(*wanted)) return std::nullopt;
    (void)shortcuts.unregister_shortcut(*old);
    if (shortcuts.register_shortcut(*wanted)) return std::nullopt;
    (void)shortcuts.register_shortcut(*old);
    return "shortcut_unavailable";
  }
  // Nothing to give back here: there was no previous text, or it did not parse.
  if (shortcuts.register_shortcut(*wanted)) return std::nullopt;
  return "shortcut_unavailable";
}

namespace {

// Managed state: the command a desktop shortcut runs, worked out once at start.
struct QuickCommand {
  std::string text;
};

// Whether `text` passes through a shell as one word without quotes.
bool plain_word(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+:@%", c);
  });
}

}  // namespace

std::string quick_command(const std::filesystem::path& program, std::string_view path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string suffix = " " + std::string(config::QUICK_ARG);
  for (std::string_view rest = path; !rest.empty();) {
    auto colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (folder.empty()) continue;
    // The first program of that name on the path is the one a shell runs.
    const fs::path found = fs::path(folder) / "velmora";
    if (access(found.c_str(), X_OK) != 0) continue;
    // Compares the files, not the path texts, so a link on the path that leads to `program`
    // counts. A different `velmora` found first ends the search, since the short command would
    // start that one.
    if (fs::equivalent(found, program, ec)) return "velmora" + suffix;
    break;
  }
  const std::string own = program.string();
  if (plain_word(own)) return own + suffix;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
  // escaped quote and opens it again: /opt/it's becomes '/opt/it'\''s'.
  for (char c : own) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'" + suffix;
}

Json binding_json(const shell::App& app) {
  auto shortcuts = app.get<shell::GlobalShortcuts>();
  const shell::ShortcutBinding binding =
      shortcuts ? shortcuts->binding() : shell::ShortcutBinding{};
  auto command = app.get<QuickCommand>();
  return Json{{"via", shell::via_name(binding.via)},
              {"state", shell::state_name(binding.state)},
              {"trigger", binding.trigger.empty() ? Json(nullptr) : Json(binding.trigger)},
              {"command",
               command ? command->text : std::string("velmora ") + std::string(config::QUICK_ARG)}};
}

void start_shortcut(const shell::App& app, const std::string& stored_shortcut) {
  auto record = std::make_shared<RegisteredShortcut>();
  app.manage(record);
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  const char* path = std::getenv("PATH");
  app.manage(
      std::make_shared<QuickCommand>(QuickCommand{quick_command(program, path ? path : "")}));
  auto shortcuts = app.get<shell::GlobalShortcuts>();
  if (!shortcuts) return;
  // Set before the first registration, so that a binding change it causes is reported; the command
  // that the report reads is already managed.
  shortcuts->set_binding_handler([app] { app.emit_to("main", SHORTCUT_EVENT, binding_json(app)); });
  // An empty answer means success. If both attempts fail, the record stays empty and a later
  // change has nothing to unregister.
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
