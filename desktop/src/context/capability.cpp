/*
 * Decides whether a page may run a shell command, by checking the call against fixed tables of
 * commands, windows and URL patterns. A call passes the prefix, origin and window, and command
 * checks in turn, and opening a URL also needs a match in the pattern list. The first failed check
 * refuses the call. The tables are constant, so calls share no changing state, and the command
 * table must stay sorted for its binary search.
 */
#include "context/capability.hpp"

#include <algorithm>

#include "shell/json.hpp"

namespace velmora::context::capability {
namespace {

constexpr std::string_view kPrefix = "shell:";
constexpr std::string_view kOpenUrl = "shell:opener.open_url";

// Sorted, so that a look-up is a binary search.
constexpr std::string_view kCommands[] = {
    "shell:app.bundle_type",
    "shell:app.identifier",
    "shell:app.name",
    "shell:app.register_listener",
    "shell:app.remove_listener",
    "shell:app.shell_version",
    "shell:app.supports_multiple_windows",
    "shell:app.version",
    "shell:autostart.disable",
    "shell:autostart.enable",
    "shell:autostart.is_enabled",
    "shell:event.emit",
    "shell:event.emit_to",
    "shell:event.listen",
    "shell:event.unlisten",
    "shell:image.from_bytes",
    "shell:image.from_path",
    "shell:image.new",
    "shell:image.rgba",
    "shell:image.size",
    "shell:menu.append",
    "shell:menu.create_default",
    "shell:menu.get",
    "shell:menu.insert",
    "shell:menu.is_checked",
    "shell:menu.is_enabled",
    "shell:menu.items",
    "shell:menu.new",
    "shell:menu.popup",
    "shell:menu.prepend",
    "shell:menu.remove",
    "shell:menu.remove_at",
    "shell:menu.set_accelerator",
    "shell:menu.set_as_app_menu",
    "shell:menu.set_as_help_menu",
    "shell:menu.set_as_window_menu",
    "shell:menu.set_as_windows_menu",
    "shell:menu.set_checked",
    "shell:menu.set_enabled",
    "shell:menu.set_icon",
    "shell:menu.set_text",
    "shell:menu.text",
    "shell:opener.open_url",
    "shell:opener.reveal_items",
    "shell:path.basename",
    "shell:path.dirname",
    "shell:path.extname",
    "shell:path.is_absolute",
    "shell:path.join",
    "shell:path.normalize",
    "shell:path.resolve",
    "shell:path.resolve_directory",
    "shell:process.restart",
    "shell:resources.close",
    "shell:tray.get_by_id",
    "shell:tray.new",
    "shell:tray.remove_by_id",
    "shell:tray.set_icon",
    "shell:tray.set_icon_as_template",
    "shell:tray.set_menu",
    "shell:tray.set_menu_on_left_click",
    "shell:tray.set_show_menu_on_left_click",
    "shell:tray.set_temp_dir_path",
    "shell:tray.set_title",
    "shell:tray.set_tooltip",
    "shell:tray.set_visible",
    "shell:updater.check",
    "shell:updater.download",
    "shell:updater.download_and_install",
    "shell:updater.install",
    "shell:webview.list",
    "shell:webview.position",
    "shell:webview.size",
    "shell:webview.toggle_devtools",
    "shell:window.activity_name",
    "shell:window.available_monitors",
    "shell:window.current_monitor",
    "shell:window.cursor_position",
    "shell:window.inner_position",
    "shell:window.inner_size",
    "shell:window.is_always_on_top",
    "shell:window.is_closable",
    "shell:window.is_decorated",
    "shell:window.is_enabled",
    "shell:window.is_focused",
    "shell:window.is_fullscreen",
    "shell:window.is_maximizable",
    "shell:window.is_maximized",
    "shell:window.is_minimizable",
    "shell:window.is_minimized",
    "shell:window.is_resizable",
    "shell:window.is_visible",
    "shell:window.list",
    "shell:window.monitor_from_point",
    "shell:window.outer_position",
    "shell:window.outer_size",
    "shell:window.primary_monitor",
    "shell:window.scale_factor",
    "shell:window.scene_name",
    "shell:window.start_dragging",
    "shell:window.theme",
    "shell:window.title",
    "shell:window.toggle_maximize",
};

// Labels are compared whole and with case, so "main2" is not a granted window.
constexpr std::string_view kWindows[] = {"main", "quick"};
constexpr std::string_view kUrlAllow[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// Strict order between neighbours rules out duplicates as well as misplaced entries, since two
// equal names also fail the "<" test.
constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < std::size(kCommands); ++i) {
    if (!(kCommands[i - 1] < kCommands[i])) return false;
  }
  return true;
}
// An entry in the wrong place would make the binary search in `admits` miss granted commands, so
// it stops the build here.
static_assert(sorted_and_unique());
// Adding or removing a grant also fails the build until this count is changed with it.
static_assert(std::size(kCommands) == 103);

// Holds views of the arrays above, which live as long as the program, so the reference `desktop`
// hands out stays valid.
const Authority kDesktop{kCommands, kWindows, kUrlAllow};

// Glob match where "*" stands for any text (also empty) and every other character for itself.
bool glob_match(std::string_view pattern, std::string_view text) {
  // `star` remembers the last "*" passed and `resume` the text position up to which that star has
  // swallowed; both serve to go back after a mismatch.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so that a "*" in the text cannot use up the pattern's
    // star as an ordinary character. The star starts out matching nothing.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end match the empty text, so "tel:*" accepts "tel:"; any other rest means
  // the text was too short.
  return p == pattern.size();
}

bool contains(std::span<const std::string_view> list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

const Authority& desktop() {
  return kDesktop;
}

// A command shorter than the prefix is simply compared as it is, because `substr` clamps the
// length: "shell" gives false.
bool governs(std::string_view command) {
  return command.substr(0, kPrefix.size()) == kPrefix;
}

bool url_in_scope(const Authority& authority, std::string_view url) {
  return std::any_of(authority.url_allow.begin(), authority.url_allow.end(),
                     [url](std::string_view pattern) { return glob_match(pattern, url); });
}

bool admits(const Authority& authority, const shell::Invocation& invocation) {
  const std::string_view command = invocation.command;
  // Commands outside the prefix are not granted here; a caller has to ask `governs` first to tell
  // "not ours" from "refused".
  if (!governs(command)) return false;
  if (!invocation.from_app_page || !contains(authority.windows, invocation.window_label)) {
    return false;
  }
  // Needs `authority.commands` sorted. The build checks this for the built-in table only, so
  // another `Authority` must see to it itself.
  if (!std::binary_search(authority.commands.begin(), authority.commands.end(), command)) {
    return false;
  }
  // Being granted is not enough for this command: a call without arguments, or whose "url" is
  // absent or not a string, is refused too.
  if (command == kOpenUrl) {
    const Json* args = invocation.args();
    auto url = args ? json::get_string(*args, "url") : std::nullopt;
    return url && url_in_scope(authority, *url);
  }
  return true;
}

// Only words the answer and decides nothing, so it is meant for a call that `admits` has already
// turned down.
std::string refusal(const shell::Invocation& invocation) {
  if (invocation.command == kOpenUrl && invocation.from_app_page) {
    return "command " + invocation.command + " not allowed: the URL is outside the opener's scope";
  }
  return "command " + invocation.command + " not allowed for this page";
}

}  // namespace velmora::context::capability
