/*
 * Fills the table of shell operations the page can call. Each row pairs a reader, which takes the
 * state and arguments out of the call, with a handler that produces the reply. The window, opener
 * and plugin rows are registered first; the remaining names the desktop capability grants then get
 * a fixed failure reply. That last step depends on the order, since it looks up what is already
 * registered.
 */
#include "shellops/operations.hpp"

#include <algorithm>

#include "context/capability.hpp"
#include "shell/opener.hpp"
#include "shellops/plugins.hpp"

namespace velmora::shellops {
namespace {

using ipc::Args;
using ipc::Reply;

// These names get no row in register_operations(), because the shell answers them before the table
// is consulted.
constexpr std::string_view kCore[] = {"shell:event.listen", "shell:event.unlisten"};

// The calling page's window; "the window is gone" when it no longer exists.
template <typename F>
Reply with_window(const shell::App& app, const std::string& label, F fn) {
  // Windows are looked up by label on each call, so one closed since the page sent its request
  // gives a failure reply and `fn` does not run.
  auto window = app.window(label);
  if (!window) return Reply::failure("the window " + label + " does not exist");
  fn(*window);
  return Json(nullptr);
}

void register_window_operations(ipc::Registry& operations) {
  // The target is the calling window's own label rather than an argument, so a page can drag or
  // maximise only the window it is in.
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
        // All paths are checked before the first is revealed, so a list with one relative or empty
        // path opens nothing.
        for (const auto& path : args.paths) {
          if (path.empty() || path.front() != '/') {
            return Reply::failure("the path " + path + " is not absolute");
          }
        }
        for (const auto& path : args.paths) {
          // This stops at the first path that fails; those before it have already been revealed.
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
  // The rest of what the capability grants is never called by the front end, so nothing here
  // does it: each answers that it is not supported.
  for (std::string_view name : context::capability::desktop().commands) {
    // Skipping names that have a row keeps the real handlers in place. Run before the
    // registrations above, this loop would claim their names as unsupported.
    if (operations.find(name) || std::ranges::find(kCore, name) != std::end(kCore)) continue;
    operations.unavailable(
        std::string(name), ipc::Kind::sync, [](Args&) { return 0; },
        Reply::failure("command " + std::string(name) + " is not supported"));
  }
}

}  // namespace velmora::shellops
