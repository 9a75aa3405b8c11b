#include "shellops/operations.hpp"

#include "shell/opener.hpp"
#include "shellops/plugins.hpp"

namespace velmora::shellops {
namespace {

using ipc::Args;
using ipc::Reply;

constexpr std::string_view kCore[] = {"shell:event.listen", "shell:event.unlisten"};

// Granted with the shell's defaults, but never called by the front end, so nothing here does
// them: each answers that it is not supported.
constexpr std::string_view kNotSupported[] = {
    "shell:app.bundle_type",
    "shell:app.identifier",
    "shell:app.name",
    "shell:app.register_listener",
    "shell:app.remove_listener",
    "shell:app.shell_version",
    "shell:app.supports_multiple_windows",
    "shell:app.version",
    "shell:event.emit",
    "shell:event.emit_to",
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
    "shell:path.basename",
    "shell:path.dirname",
    "shell:path.extname",
    "shell:path.is_absolute",
    "shell:path.join",
    "shell:path.normalize",
    "shell:path.resolve",
    "shell:path.resolve_directory",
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
    "shell:window.theme",
    "shell:window.title",
};

// The calling page's window; "the window is gone" when it no longer exists.
template <typename F>
Reply with_window(const shell::App& app, const std::string& label, F fn) {
  auto window = app.window(label);
  if (!window) return Reply::failure("the window " + label + " does not exist");
  fn(*window);
  return Json(nullptr);
}

void register_window_operations(ipc::Registry& operations) {
  auto caller = [](Args& a) { return a.window_label(); };
  operations.sync(
      "shell:window.start_dragging", caller, [](const shell::App& app, std::string label) {
        return with_window(app, label, [](const shell::Window& w) { w->start_dragging(); });
      });
  operations.sync(
      "shell:window.toggle_maximize", caller, [](const shell::App& app, std::string label) {
        return with_window(app, label, [](const shell::Window& w) { w->toggle_maximize(); });
      });
}

struct OpenArgs {
  std::shared_ptr<shell::Opener> opener;
  std::string url;
};

struct RevealArgs {
  std::shared_ptr<shell::Opener> opener;
  std::vector<std::string> paths;
};

void register_opener_operations(ipc::Registry& operations) {
  // The permission authority has checked the URL against the opener's scope.
  operations.sync(
      "shell:opener.open_url",
      [](Args& a) {
        auto opener = a.state<shell::Opener>("opener");
        return OpenArgs{std::move(opener), a.text("url")};
      },
      [](const shell::App&, OpenArgs args) {
        if (!args.opener->open_url(args.url)) return Reply::failure("the URL cannot be opened");
        return Reply(Json(nullptr));
      });
  operations.sync(
      "shell:opener.reveal_items",
      [](Args& a) {
        auto opener = a.state<shell::Opener>("opener");
        return RevealArgs{std::move(opener), a.text_list("paths")};
      },
      [](const shell::App&, RevealArgs args) {
        if (args.paths.empty()) return Reply::failure("no path to reveal");
        for (const auto& path : args.paths) {
          if (path.empty() || path.front() != '/') {
            return Reply::failure("the path " + path + " is not absolute");
          }
        }
        for (const auto& path : args.paths) {
          if (!args.opener->reveal(path)) return Reply::failure("the path cannot be revealed");
        }
        return Reply(Json(nullptr));
      });
}

}  // namespace

std::span<const std::string_view> core_operations() {
  return kCore;
}

void register_operations(ipc::Registry& operations) {
  register_window_operations(operations);
  register_opener_operations(operations);
  register_plugin_operations(operations);
  for (std::string_view name : kNotSupported) {
    operations.unavailable(
        std::string(name), ipc::Kind::sync, [](Args&) { return 0; },
        Reply::failure("command " + std::string(name) + " is not supported"));
  }
}

}  // namespace velmora::shellops
