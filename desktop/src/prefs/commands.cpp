#include "prefs/commands.hpp"

namespace velmora::prefs {
namespace {

using ipc::Reply;

struct SetPrefs {
  std::shared_ptr<PrefsStore> store;
  PrefsPatch patch;
};

Reply set_prefs(const shell::App& app, const Effects& effects, SetPrefs args) {
  const Prefs old = args.store->get();
  const PrefsPatch& patch = args.patch;
  // A shortcut that normalising would replace is refused rather than registered and then
  // stored as the default.
  if (patch.quick_shortcut && !shortcut_survives_normalize(*patch.quick_shortcut))
    return Reply::code("invalid_shortcut");
  if (patch.quick_shortcut && *patch.quick_shortcut != old.quick_shortcut &&
      effects.apply_shortcut) {
    if (auto code = effects.apply_shortcut(app, *patch.quick_shortcut)) return Reply::code(*code);
  }
  const Prefs next = args.store->update([&](Prefs& p) { apply(p, patch); });
  if (next.language != old.language && effects.relabel) effects.relabel(app);
  return to_json(next);
}

}  // namespace

Prefs install(const shell::App& app) {
  auto folder = config_folder(app.config().app_id);
  std::optional<std::filesystem::path> path;
  if (folder) path = *folder / SETTINGS_FILE;
  // Start-up runs on the main thread: the file is read on the blocking pool.
  Prefs loaded =
      path ? from_stored(files::read_stored_waiting(*path, SETTINGS_LIMIT, "prefs")) : Prefs{};
  app.manage(std::make_shared<PrefsStore>(path, loaded));
  return loaded;
}

void register_commands(ipc::Registry& commands, Effects effects) {
  commands.sync(
      "set_prefs",
      [](ipc::Args& a) {
        return SetPrefs{a.state<PrefsStore>("store"),
                        a.object<PrefsPatch>("patch", "PrefsPatch", read_patch)};
      },
      [effects = std::move(effects)](const shell::App& app, SetPrefs args) {
        return set_prefs(app, effects, std::move(args));
      });
}

}  // namespace velmora::prefs
