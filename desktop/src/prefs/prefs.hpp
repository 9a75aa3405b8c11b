#pragma once
// The user's preferences: the values, their normalisation, the "settings.json" format, and
// the store that holds them for the run.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "files/read.hpp"
#include "shell/json.hpp"

namespace velmora::prefs {

inline constexpr std::string_view DEFAULT_SHORTCUT = "Alt+Space";
inline constexpr std::string_view SETTINGS_FILE = "settings.json";

struct Prefs {
  std::string quick_shortcut{DEFAULT_SHORTCUT};
  bool notifications = true;
  bool routines = true;
  std::string language = "en";
  double zoom = 1.0;

  friend bool operator==(const Prefs&, const Prefs&) = default;
};

// A change asked for by the page; an empty field leaves the value as it is.
struct PrefsPatch {
  std::optional<std::string> quick_shortcut;
  std::optional<bool> notifications;
  std::optional<bool> routines;
  std::optional<std::string> language;
};

Prefs normalize(Prefs prefs);

// "es" for a Spanish language tag ("es", "es-MX", "ES"), else "en": the two the program speaks.
std::string spoken_language(std::string_view tag);

// Whether normalising keeps `shortcut` as it is (not blank, at most 64 bytes).
bool shortcut_survives_normalize(std::string_view shortcut);

// The five keys as a JSON object, in file order.
Json to_json(const Prefs& prefs);

// The whole text of "settings.json" for `prefs` (no line break after the closing brace).
std::string write_settings(const Prefs& prefs);

// Reads the text of "settings.json"; none when the file is rejected whole (not UTF-8, not one
// JSON object, a repeated key, a known key of another type). Not normalised.
std::optional<Prefs> read_settings(std::string_view text);

// The most bytes "settings.json" may have to be read.
inline constexpr std::size_t SETTINGS_LIMIT = 1 << 20;

// The preferences a reading of "settings.json" gives: missing, unreadable or rejected files,
// and anything there that is not a regular file within SETTINGS_LIMIT (see
// `files::read_stored`), give the defaults. Always normalised.
Prefs from_stored(const files::Stored& stored);

// Loads the preferences from `path` (none: no configuration folder), as `from_stored`; reads
// here, blocking (the main thread reads with `files::read_stored_waiting` instead). Never
// writes the file.
Prefs load(const std::optional<std::filesystem::path>& path);

// Reads a "patch" argument: absent and null keys leave a field unchanged, other keys are
// ignored, a known key of another type is refused with a message.
std::optional<PrefsPatch> read_patch(const Json& value, std::string& message);

// Applies `patch` to `prefs` (not normalised).
void apply(Prefs& prefs, const PrefsPatch& patch);

// "$XDG_CONFIG_HOME/<app_id>" (or "$HOME/.config/<app_id>"); none without either variable.
std::optional<std::filesystem::path> config_folder(std::string_view app_id);

// Managed state: the preferences of the run and where they are saved. Safe from any thread.
class PrefsStore {
 public:
  PrefsStore(std::optional<std::filesystem::path> path, Prefs prefs);

  // A copy of the current preferences.
  Prefs get() const;
  // Applies `change`, normalises, rewrites "settings.json" when that changed the preferences
  // (errors ignored) and answers a copy. A change to what is held already writes nothing, so
  // the page telling its language at every start leaves the file alone (and unmade until the
  // first real change). The file is written under the lock, so two saves never interleave.
  Prefs update(const std::function<void(Prefs&)>& change);
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  const std::optional<std::filesystem::path> path_;
  mutable std::mutex mutex_;
  Prefs prefs_;
};

}  // namespace velmora::prefs
