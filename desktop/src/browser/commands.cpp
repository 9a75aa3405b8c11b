/*
 * Binds the browser's command names to their handlers. A command with arguments has a reader that
 * takes them out of the call by name, before a second function hands them to a handler and wraps
 * the outcome as a reply. Opening a tab is the one command whose handler is awaited as a
 * coroutine; the other handlers return directly.
 */
#include "browser/commands.hpp"

#include "browser/handlers.hpp"

namespace velmora::browser {
namespace {

using ipc::Args;
using ipc::Reply;
using shell::App;

struct Tab {
  std::string id;
};
struct TabAction {
  std::string id, action;
};
struct TabUrl {
  std::string id, url;
};
struct Share {
  std::string id;
  bool shared = false;
};
struct Open {
  std::string url;
  bool activate = false;
};
struct Cover {
  bool covered = false;
  std::optional<std::string> why;
};

Tab read_tab(Args& a) {
  return Tab{a.text("id")};
}

// Takes its parameters by value because the coroutine can be suspended after the caller's objects
// are gone.
Task<Reply> open(App app, Open args) {
  auto task = handle_open(std::move(app), std::move(args.url), args.activate);
  Result<TabInfo> opened = co_await std::move(task);
  co_return Reply(std::move(opened));
}

}  // namespace

void register_commands(ipc::Registry& commands) {
  commands.sync("browser_state", [](const App& app) -> Reply {
    // Missing managed state is an error here, so the page cannot mistake it for a browser with no
    // tabs.
    auto browser = app.get<Browser>();
    if (!browser) return Reply(ErrorKind::service_unavailable);
    return Json(handle_state(*browser));
  });
  commands.sync(
      "browser_control",
      [](Args& a) {
        auto id = a.text("id");
        return TabAction{std::move(id), a.text("action")};
      },
      [](const App& app, TabAction args) {
        return Reply::status(handle_control(app, args.id, args.action));
      });
  commands.sync("browser_close", read_tab,
                [](const App& app, Tab args) { return Reply::status(handle_close(app, args.id)); });
  commands.sync(
      "browser_share",
      [](Args& a) {
        auto id = a.text("id");
        return Share{std::move(id), a.boolean("shared")};
      },
      [](const App& app, Share args) {
        return Reply::status(handle_share(app, args.id, args.shared));
      });
  // `read_bounds` is the parser, so the handler runs only with four numbers in hand.
  commands.sync(
      "browser_attach", [](Args& a) { return a.object<Bounds>("bounds", "Bounds", read_bounds); },
      [](const App& app, Bounds bounds) {
        // The handler reports no status, so the answer is null even when there is no managed
        // `Browser` to store the bounds.
        handle_attach(app, bounds);
        return Reply(Json(nullptr));
      });
  commands.sync("browser_detach", [](const App& app) {
    handle_detach(app);
    return Reply(Json(nullptr));
  });
  commands.sync(
      "browser_cover",
      [](Args& a) {
        bool covered = a.boolean("covered");
        return Cover{covered, a.optional_text("why")};
      },
      [](const App& app, Cover args) {
        handle_cover(app, args.covered, args.why);
        return Reply(Json(nullptr));
      });
  commands.sync(
      "browser_navigate",
      [](Args& a) {
        auto id = a.text("id");
        return TabUrl{std::move(id), a.text("url")};
      },
      [](const App& app, TabUrl args) {
        return Reply::status(handle_navigate(app, args.id, args.url));
      });
  commands.sync("browser_activate", read_tab, [](const App& app, Tab args) {
    return Reply::status(handle_activate(app, args.id));
  });
  commands.async(
      "browser_open",
      [](Args& a) {
        auto url = a.text("url");
        return Open{std::move(url), a.boolean("activate")};
      },
      open);
  // `op` is read and its value dropped: the answer is forbidden whatever operation it names, and
  // no handler is called.
  commands.fixed(
      "browser_agent", ipc::Kind::async,
      [](Args& a) {
        (void)a.text("op");
        return a.value("args");
      },
      ErrorKind::forbidden);
}

}  // namespace velmora::browser
