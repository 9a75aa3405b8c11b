/*
 * Turns preference values into their stored and page-facing forms and back, and holds the current
 * set for the run. Text from disk passes through read_settings, which checks form and types, and
 * then normalize, which forces values into range. A page's change arrives as a patch from
 * read_patch and is merged by apply inside PrefsStore::update, which normalises, compares and
 * saves under one lock. Both readers share read_key, so file and patch differ only in how they
 * treat null and in zoom, which a patch does not carry.
 */
#include "prefs/prefs.hpp"

#include <cmath>
#include <cstdlib>

#include "files/read.hpp"
#include "files/write.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace velmora::prefs {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxShortcutBytes = 64;
constexpr double kMinZoom = 0.7;
constexpr double kMaxZoom = 1.6;

constexpr const char* kShortcut = "quickShortcut";
constexpr const char* kNotifications = "notifications";
constexpr const char* kRoutines = "routines";
constexpr const char* kLanguage = "language";
constexpr const char* kZoom = "zoom";

// Reads one known key into `out`; false when the key holds another type.
template <typename T>
bool read_key(const Json& object, const char* key, bool (Json::*is)() const noexcept,
              std::optional<T>& out, bool null_allowed, std::string& message,
              std::string_view expected) {
  // An absent key is a success that leaves `out` empty, so callers tell "not given" from a given
  // value. A null does the same only for patches; in the settings file it falls through to the
  // type test and is refused.
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (it->is_null() && null_allowed) return true;
  if (!((*it).*is)()) {
    message = "invalid type: " + std::string(json::type_name(*it)) + ", expected " +
              std::string(expected) + " for key `" + key + "`";
    return false;
  }
  out = it->get<T>();
  return true;
}

}  // namespace

// Trimming serves only the blank test: the size is that of the untrimmed text, in bytes, so
// surrounding spaces count towards the 64 and are kept.
bool shortcut_survives_normalize(std::string_view shortcut) {
  return !text::trim_white_space(shortcut).empty() && shortcut.size() <= kMaxShortcutBytes;
}

std::string spoken_language(std::string_view tag) {
  // The primary part of a language tag ("es-MX", "es_ES"), in any case.
  const std::string_view primary = tag.substr(0, tag.find_first_of("-_"));
  // The whole primary part must match: "es_ES" is cut to "es" and matches, while "est" has no
  // separator, stays whole and gives "en".
  return text::iequals(primary, "es") ? "es" : "en";
}

Prefs normalize(Prefs p) {
  if (!shortcut_survives_normalize(p.quick_shortcut))
    p.quick_shortcut = std::string(DEFAULT_SHORTCUT);
  p.language = spoken_language(p.language);
  // Must come before the clamps: NaN compares false with both bounds and would pass through them,
  // and an infinity becomes 1.0 rather than a bound. A finite 3.0 ends as 1.6.
  if (!std::isfinite(p.zoom)) p.zoom = 1.0;
  if (p.zoom < kMinZoom) p.zoom = kMinZoom;
  if (p.zoom > kMaxZoom) p.zoom = kMaxZoom;
  return p;
}

Json to_json(const Prefs& p) {
  Json out = Json::object();
  out[kShortcut] = p.quick_shortcut;
  out[kNotifications] = p.notifications;
  out[kRoutines] = p.routines;
  out[kLanguage] = p.language;
  out[kZoom] = p.zoom;
  return out;
}

std::string write_settings(const Prefs& p) {
  // The JSON writer shows a decimal point in every float ("1.0") and the shortest text that
  // reads back as the same value.
  const Json object = to_json(p);
  std::string out = "{\n";
  bool first = true;
  for (const auto& [key, value] : object.items()) {
    if (!first) out += ",\n";
    first = false;
    out += "  " + json::dump(Json(key)) + ": " + json::dump(value);
  }
  out += "\n}";
  return out;
}

std::optional<Prefs> read_settings(std::string_view text) {
  if (!text::valid_utf8(text)) return std::nullopt;
  // The JSON reader would skip a byte-order mark; the file must hold nothing but the object.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  auto parsed = json::parse(text, {.reject_duplicate_keys = true});
  if (!parsed || !parsed.value->is_object()) return std::nullopt;
  const Json& object = *parsed.value;

  std::optional<std::string> shortcut, language;
  std::optional<bool> notifications, routines;
  std::optional<double> zoom;
  std::string message;
  // The chain stops at the first key of the wrong type, and one such key rejects the whole file: a
  // valid "language" beside a text "zoom" is lost too, and from_stored then gives all defaults.
  bool ok = read_key(object, kShortcut, &Json::is_string, shortcut, false, message, "a string") &&
            read_key(object, kNotifications, &Json::is_boolean, notifications, false, message,
                     "a boolean") &&
            read_key(object, kRoutines, &Json::is_boolean, routines, false, message, "a boolean") &&
            read_key(object, kLanguage, &Json::is_string, language, false, message, "a string") &&
            read_key(object, kZoom, &Json::is_number, zoom, false, message, "a number");
  if (!ok) return std::nullopt;

  // Keys the file lacks keep the defaults of a fresh Prefs.
  Prefs p;
  if (shortcut) p.quick_shortcut = *shortcut;
  if (notifications) p.notifications = *notifications;
  if (routines) p.routines = *routines;
  if (language) p.language = *language;
  if (zoom) p.zoom = *zoom;
  return p;
}

Prefs from_stored(const files::Stored& stored) {
  if (!stored.read()) return Prefs{};
  return normalize(read_settings(stored.bytes).value_or(Prefs{}));
}

Prefs load(const std::optional<fs::path>& path) {
  if (!path) return Prefs{};
  return from_stored(files::read_stored(*path, SETTINGS_LIMIT, "prefs"));
}

std::optional<PrefsPatch> read_patch(const Json& value, std::string& message) {
  if (!value.is_object()) {
    message = "invalid type: " + std::string(json::type_name(value)) + ", expected a JSON object";
    return std::nullopt;
  }
  PrefsPatch patch;
  bool ok =
      read_key(value, kShortcut, &Json::is_string, patch.quick_shortcut, true, message,
               "a string") &&
      read_key(value, kNotifications, &Json::is_boolean, patch.notifications, true, message,
               "a boolean") &&
      read_key(value, kRoutines, &Json::is_boolean, patch.routines, true, message, "a boolean") &&
      read_key(value, kLanguage, &Json::is_string, patch.language, true, message, "a string");
  if (!ok) return std::nullopt;
  return patch;
}

// Copies the values raw; a language of "es-MX" becomes "es" only when update normalises
// afterwards.
void apply(Prefs& p, const PrefsPatch& patch) {
  if (patch.quick_shortcut) p.quick_shortcut = *patch.quick_shortcut;
  if (patch.notifications) p.notifications = *patch.notifications;
  if (patch.routines) p.routines = *patch.routines;
  if (patch.language) p.language = *patch.language;
}

std::optional<fs::path> config_folder(std::string_view app_id) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The XDG base directory rules ignore a relative value.
  if (xdg && *xdg == '/') return fs::path(xdg) / app_id;
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".config" / app_id;
  return std::nullopt;
}

// Normalising here starts the rule that prefs_ is always normalised, which the comparison in
// update relies on.
PrefsStore::PrefsStore(std::optional<fs::path> path, Prefs prefs)
    : path_(std::move(path)), prefs_(normalize(std::move(prefs))) {}

Prefs PrefsStore::get() const {
  std::lock_guard lock(mutex_);
  return prefs_;
}

// `change` runs with the lock held, so it must not call get or update on the same store: the mutex
// is not recursive. It works on a copy, so an exception from it leaves prefs_ untouched.
Prefs PrefsStore::update(const std::function<void(Prefs&)>& change) {
  std::lock_guard lock(mutex_);
  Prefs next = prefs_;
  change(next);
  next = normalize(std::move(next));
  // Compared after normalising, so asking for "es-MX" while "es" is held counts as no change.
  if (next == prefs_) return prefs_;
  // Memory is updated before the save, so a failed write still leaves the new values in force for
  // the run.
  prefs_ = std::move(next);
  if (path_) {
    std::error_code ec;
    fs::create_directories(path_->parent_path(), ec);
    (void)files::write_replace(*path_, write_settings(prefs_));
  }
  return prefs_;
}

}  // namespace velmora::prefs
