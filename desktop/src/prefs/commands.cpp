#include "prefs/commands.hpp"

#include "lib/commands_seams.hpp"

namespace velmora::prefs {

Hooks& hooks() {
  static Hooks h;
  return h;
}

Prefs install(const shell::App& app) {
  auto folder = config_folder(app.config().app_id);
  std::optional<std::filesystem::path> path;
  if (folder) path = *folder / SETTINGS_FILE;
  Prefs loaded = load(path);
  app.manage(std::make_shared<PrefsStore>(path, loaded));
  return loaded;
}

lib::Reply set_prefs(const shell::App& app, const Json& patch_json) {
  auto store = app.get<PrefsStore>();
  if (!store) return lib::Reply::code("state not managed for field `store` on command `set_prefs`");
  std::string message;
  auto patch = read_patch(patch_json, message);
  if (!patch) return ErrorKind::invalid_request;  // the reader refused it before we got here

  const Prefs old = store->get();
  // A shortcut that normalising would replace is refused rather than registered and then
  // stored as the default.
  if (patch->quick_shortcut && !shortcut_survives_normalize(*patch->quick_shortcut))
    return lib::Reply::code("invalid_shortcut");
  if (patch->quick_shortcut && *patch->quick_shortcut != old.quick_shortcut &&
      hooks().apply_shortcut) {
    if (auto code = hooks().apply_shortcut(app, old.quick_shortcut, *patch->quick_shortcut))
      return lib::Reply::code(*code);
  }
  const Prefs next = store->update([&](Prefs& p) { apply(p, *patch); });
  if (next.language != old.language) {
    if (hooks().refresh_tray) hooks().refresh_tray(app);
    if (hooks().refresh_menu) hooks().refresh_menu(app);
  }
  return to_json(next);
}

void install_commands() {
  auto& s = lib::seams();
  s.read_prefs_patch = [](const Json& value, std::string& message) -> std::optional<Json> {
    if (!read_patch(value, message)) return std::nullopt;
    return value;
  };
  s.set_prefs = set_prefs;
}

}  // namespace velmora::prefs
