/*
 * Turns accelerator text into a set of modifier bits plus one normalised key name, and writes that
 * pair back as text for different readers. parse_shortcut splits the text at "+" and gives the
 * pieces to modifier() and key(). The three writers share write_modifiers, each with its own table
 * of names, and xdg_trigger also passes the key through keysym_name. That lookup is exact in
 * letter case, so it relies on the spelling key() produces, such as "PageUp". The last two
 * functions give the binding enums as words.
 */
#include "shell/shortcut.hpp"

#include <array>
#include <map>
#include <vector>

#include "text/ascii.hpp"
#include "text/number.hpp"

namespace velmora::shell {
namespace {

// "CmdOrCtrl" and its variants mean CONTROL here, while plain "Cmd" means SUPER. An empty name
// matches nothing, which is how "Ctrl++K" gets refused.
std::optional<std::uint8_t> modifier(std::string_view name) {
  auto n = text::ascii_lower(name);
  if (n == "control" || n == "ctrl" || n == "cmdorctrl" || n == "commandorcontrol" ||
      n == "cmdorcontrol" || n == "commandorctrl")
    return CONTROL;
  if (n == "alt" || n == "option") return ALT;
  if (n == "shift") return SHIFT;
  if (n == "command" || n == "cmd" || n == "super" || n == "meta") return SUPER;
  return std::nullopt;
}

std::optional<std::string> key(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto n = text::ascii_lower(name);
  if (name.size() == 1) {
    char c = name[0];
    if (n[0] >= 'a' && n[0] <= 'z') return std::string(1, static_cast<char>(n[0] - 'a' + 'A'));
    if (text::is_ascii_digit(c)) return std::string(1, c);
    // "+" is absent because parse_shortcut splits there; that key is written "Plus".
    static constexpr std::string_view punctuation = "=-,./;'[]\\`";
    if (punctuation.find(c) != std::string_view::npos) return std::string(1, c);
    return std::nullopt;
  }
  // Only "f" with one or two more characters is read as a function key: "f5" gives "F5", while
  // "f0" and "f25" are refused.
  if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f') {
    auto number = text::parse_decimal(std::string_view(n).substr(1), 24);
    if (number && *number >= 1) return "F" + std::to_string(*number);
    return std::nullopt;
  }
  struct Alias {
    std::string_view name, key;
  };
  // Spellings of one key share a result ("esc" and "escape" both give "Escape"), so the parsed
  // shortcuts compare equal.
  static constexpr std::array<Alias, 20> names = {{
      {"space", "Space"},
      {"enter", "Enter"},
      {"return", "Enter"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "Backspace"},
      {"delete", "Delete"},
      {"insert", "Insert"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "PageUp"},
      {"pagedown", "PageDown"},
      {"plus", "Plus"},
      {"arrowup", "Up"},
      {"arrowdown", "Down"},
  }};
  for (const auto& a : names) {
    if (n == a.name) return std::string(a.key);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Shortcut> parse_shortcut(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The extra step at i == text.size() closes the last piece. "Alt+Space" is cut at 3 and at 9,
    // giving "Alt" and "Space"; an empty text gives one empty piece, which key() refuses.
    if (i == text.size() || text[i] == '+') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.empty()) return std::nullopt;
  Shortcut out;
  // Each piece before the last must be a modifier, or the whole text is refused. Repeats do no
  // harm because the bits are or-ed: "Ctrl+Shift+K" gives 1 | 4 = 5.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto m = modifier(parts[i]);
    if (!m) return std::nullopt;
    out.modifiers |= *m;
  }
  auto k = key(parts.back());
  if (!k) return std::nullopt;
  out.key = std::move(*k);
  return out;
}

// modifier() accepts each of these names, so the text of a parsed shortcut parses back to an equal
// one.
std::string format_shortcut(const Shortcut& shortcut) {
  return write_modifiers(shortcut, {"Control+", "Alt+", "Shift+", "Command+"}) + shortcut.key;
}

std::string write_modifiers(const Shortcut& shortcut, const ModifierNames& names) {
  std::string out;
  if (shortcut.modifiers & CONTROL) out += names.control;
  if (shortcut.modifiers & ALT) out += names.alt;
  if (shortcut.modifiers & SHIFT) out += names.shift;
  if (shortcut.modifiers & SUPER) out += names.super;
  return out;
}

std::string display_shortcut(const Shortcut& shortcut) {
  return write_modifiers(shortcut, {"Ctrl+", "Alt+", "Shift+", "Super+"}) + shortcut.key;
}

std::string keysym_name(const std::string& key) {
  // Punctuation has to be found here, since the one-character fallback below would return "="
  // unchanged.
  static const std::map<std::string, std::string, std::less<>> names = {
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
  // A letter's keysym is its small letter; the other names (F1, digits) keep their case.
  if (key.size() == 1) return std::string(1, text::ascii_lower(key[0]));
  return key;
}

std::string xdg_trigger(const Shortcut& shortcut) {
  return write_modifiers(shortcut, {"CTRL+", "ALT+", "SHIFT+", "LOGO+"}) +
         keysym_name(shortcut.key);
}

// Without a default label the compiler can warn about an enumerator that has no case.
std::string_view via_name(ShortcutBinding::Via via) {
  switch (via) {
    case ShortcutBinding::Via::keys:
      return "keys";
    case ShortcutBinding::Via::portal:
      return "portal";
    case ShortcutBinding::Via::none:
      break;
  }
  return "none";
}

std::string_view state_name(ShortcutBinding::State state) {
  switch (state) {
    case ShortcutBinding::State::pending:
      return "pending";
    case ShortcutBinding::State::bound:
      return "bound";
    case ShortcutBinding::State::refused:
      return "refused";
    case ShortcutBinding::State::unavailable:
      break;
  }
  return "unavailable";
}

}  // namespace velmora::shell
