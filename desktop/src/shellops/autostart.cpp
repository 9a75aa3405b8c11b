/*
 * Manages the desktop entry that starts the program at login. entry_path() picks the file, and the
 * caller passes that path to enable(), disable() or is_enabled(). enable() renders the whole text
 * with entry_text() and replaces the file in one rename, so earlier edits to the entry, including
 * a disabling key, are lost. File errors come back as `forbidden_path`.
 */
#include "shellops/autostart.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "config.hpp"

namespace velmora::shellops::autostart {
namespace {

namespace fs = std::filesystem;

// One argument of an Exec line: quoted, with the characters that the quoting reserves
// escaped, and "%" doubled (field codes).
std::string exec_argument(std::string_view arg) {
  // For example, /opt/a$b becomes "/opt/a\$b" with its quotes, and 50% becomes "50%%".
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

// A desktop entry string value escapes its backslashes once more.
std::string entry_value(std::string_view text) {
  // Escaping newlines keeps a value on its own line, so a name cannot add keys to the entry.
  // Applied after exec_argument(), it turns \$ into \\$, which a reader undoes in the reverse
  // order.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<fs::path> entry_path(std::string_view identifier) {
  fs::path base;
  // A relative or empty value counts as unset and falls through to HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = fs::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / "autostart" / (std::string(identifier) + ".desktop");
}

std::string entry_text(std::string_view name, const fs::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         entry_value(name) +
         "\n"
         "Exec=" +
         entry_value(exec_argument(executable.string()) + " " + std::string(config::HIDDEN_ARG)) +
         "\n"
         "Terminal=false\n"
         "StartupNotify=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Status enable(const fs::path& entry, std::string_view name, const fs::path& executable) {
  std::error_code ec;
  // An existing folder is no error here; `ec` is set only when the folder cannot be made.
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return Error{ErrorKind::forbidden_path};
  const fs::path temporary = entry.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << entry_text(name, executable);
    // Flushing brings write errors, such as a full disk, to light before the rename. The block
    // then closes the file, so the rename moves a complete one.
    if (!out.flush()) {
      fs::remove(temporary, ec);
      return Error{ErrorKind::forbidden_path};
    }
  }
  fs::rename(temporary, entry, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return Error{ErrorKind::forbidden_path};
  }
  return ok_status();
}

Status disable(const fs::path& entry) {
  std::error_code ec;
  // fs::remove returns false without setting `ec` when the file is absent, so disabling twice
  // succeeds.
  fs::remove(entry, ec);
  return ec ? Status(Error{ErrorKind::forbidden_path}) : ok_status();
}

bool is_enabled(const fs::path& entry) {
  std::ifstream in(entry, std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The leading newline makes the key match only at the start of a line. An entry without either
  // key counts as enabled.
  return text.find("\nHidden=true") == std::string::npos &&
         text.find("\nX-GNOME-Autostart-enabled=false") == std::string::npos;
}

}  // namespace velmora::shellops::autostart
