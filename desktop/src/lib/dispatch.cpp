#include "lib/dispatch.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "lib/commands_seams.hpp"
#include "runtime/runtime.hpp"
#include "selftest/selftest.hpp"

namespace velmora::lib {
namespace {

using boost::asio::awaitable;
using shell::App;
using shell::Invocation;

Prepared sync(std::function<Reply()> fn) {
  return Prepared{std::move(fn), nullptr};
}
Prepared async(std::function<awaitable<Reply>()> fn) {
  return Prepared{nullptr, std::move(fn)};
}

Prepared fixed(Reply reply) {
  return sync([reply = std::move(reply)] { return reply; });
}

awaitable<Reply> ready(Reply reply) {
  co_return reply;
}

Prepared fixed_async(Reply reply) {
  return async([reply = std::move(reply)] { return ready(reply); });
}

// A JSON object whose fields the owning module checks.
std::function<std::optional<Json>(const Json&, std::string&)> any_object() {
  return [](const Json& v, std::string&) { return std::optional<Json>(v); };
}

// Rows whose handlers live in other modules call through the seams of commands_seams.hpp,
// which answer "service_unavailable" until their module provides them.
#define SEAM_SYNC(fn, ...) \
  sync([=] { return seams().fn ? seams().fn(__VA_ARGS__) : Reply(ErrorKind::service_unavailable); })

std::vector<CommandRow> build_table() {
  std::vector<CommandRow> t;
  auto row = [&](std::string_view name, CommandKind kind, PrepareFn fn) {
    t.push_back(CommandRow{name, kind, std::move(fn)});
  };
  using K = CommandKind;

  // --- app, window and preference commands ---------------------------------------
  row("app_info", K::sync,
      [](App& app, Args&, const Invocation&) { return SEAM_SYNC(app_info, app); });
  row("set_prefs", K::sync, [](App& app, Args& a, const Invocation&) {
    auto patch =
        a.object<Json>("patch", seams().read_prefs_patch ? seams().read_prefs_patch : any_object());
    return SEAM_SYNC(set_prefs, app, patch.value_or(Json()));
  });
  row("show_main", K::sync,
      [](App& app, Args&, const Invocation&) { return SEAM_SYNC(show_main, app); });
  row("open_zorl", K::sync, [](App& app, Args& a, const Invocation&) {
    auto zorl = a.text("zorlId");
    bool local = a.optional_boolean("local").value_or(false);
    return SEAM_SYNC(open_zorl, app, zorl.value_or(""), local);
  });
  row("save_file", K::async, [](App& app, Args&, const Invocation& inv) {
    const shell::Bytes* raw = inv.raw();
    auto body = raw ? std::make_shared<shell::Bytes>(*raw) : nullptr;
    auto name = shell::find_header(inv.headers, "x-file-name");
    std::optional<std::string> file_name;
    if (name) file_name = std::string(*name);
    return async([app, body, file_name]() -> awaitable<Reply> {
      if (!seams().save_file) co_return Reply(ErrorKind::service_unavailable);
      co_return co_await seams().save_file(app, body, file_name);
    });
  });
  row("quick_hide", K::sync,
      [](App& app, Args&, const Invocation&) { return SEAM_SYNC(quick_hide, app); });
  row("quick_resize", K::sync, [](App& app, Args& a, const Invocation&) {
    bool expanded = a.boolean("expanded").value_or(false);
    return SEAM_SYNC(quick_resize, app, expanded);
  });
  row("desktop_ready", K::sync,
      [](App& app, Args&, const Invocation&) { return SEAM_SYNC(desktop_ready, app); });
  row("session_clear", K::sync,
      [](App& app, Args&, const Invocation&) { return SEAM_SYNC(session_clear, app); });
  row("set_window_theme", K::sync, [](App& app, Args& a, const Invocation&) {
    auto theme = a.optional_text("theme");
    return SEAM_SYNC(set_window_theme, app, theme);
  });
  row("notifications_permission", K::async, [](App& app, Args& a, const Invocation&) {
    bool ask = a.boolean("ask").value_or(false);
    return async([app, ask]() -> awaitable<Reply> {
      if (!seams().notifications_permission) co_return Reply(ErrorKind::service_unavailable);
      co_return co_await seams().notifications_permission(app, ask);
    });
  });

  // --- self-test commands (switched off) --------------------------------------------
  row("selftest_report", K::sync, [](App&, Args& a, const Invocation&) {
    a.value("report");
    return sync(selftest::report);
  });
  row("selftest_progress", K::sync, [](App&, Args& a, const Invocation&) {
    a.value("report");
    return sync(selftest::progress);
  });
  row("selftest_credentials", K::sync,
      [](App&, Args&, const Invocation&) { return sync(selftest::credentials); });
  row("selftest_open_url", K::sync, [](App&, Args& a, const Invocation&) {
    a.text("url");
    return sync(selftest::open_url);
  });
  row("selftest_note", K::sync, [](App&, Args& a, const Invocation&) {
    a.text("text");
    return sync(selftest::note);
  });
  row("selftest_menu", K::sync,
      [](App&, Args&, const Invocation&) { return sync(selftest::menu); });
  row("selftest_shot", K::async, [](App&, Args& a, const Invocation&) {
    a.text("name");
    return fixed_async(selftest::shot());
  });
  row("selftest_quick", K::async,
      [](App&, Args&, const Invocation&) { return fixed_async(selftest::quick()); });
  row("selftest_serve", K::async, [](App&, Args& a, const Invocation&) {
    a.text("html");
    return fixed_async(selftest::serve());
  });

  // --- remote desktops and events -------------------------------------------------
  row("desktop_open", K::async, [](App& app, Args& a, const Invocation&) {
    auto zorl = a.text("zorlId");
    auto channel = a.channel("onMessage");
    return async([app, zorl, channel]() -> awaitable<Reply> {
      if (!seams().desktop_open) co_return Reply(ErrorKind::service_unavailable);
      co_return co_await seams().desktop_open(app, *zorl, *channel);
    });
  });
  row("desktop_send", K::inline_, [](App& app, Args&, const Invocation& inv) {
    auto header = shell::find_header(inv.headers, "x-desktop-id");
    auto id = header ? parse_desktop_id(*header) : std::nullopt;
    const shell::Bytes* raw = inv.raw();
    if (!id || !raw) return fixed(ErrorKind::invalid_request);
    auto bytes = std::make_shared<shell::Bytes>(*raw);
    return sync([app, id = *id, bytes]() -> Reply {
      if (seams().desktop_send) seams().desktop_send(app, id, std::move(*bytes));
      return Json(nullptr);
    });
  });
  row("desktop_close", K::inline_, [](App& app, Args& a, const Invocation&) {
    auto id = a.unsigned_integer("id");
    return sync([app, id]() -> Reply {
      if (seams().desktop_close) seams().desktop_close(app, *id);
      return Json(nullptr);
    });
  });
  row("events_subscribe", K::inline_, [](App& app, Args& a, const Invocation&) {
    auto channel = a.channel("onEvent");
    return SEAM_SYNC(events_subscribe, app, *channel);
  });
  row("events_unsubscribe", K::inline_, [](App& app, Args& a, const Invocation&) {
    auto id = a.unsigned_integer("id");
    return sync([app, id]() -> Reply {
      if (seams().events_unsubscribe) seams().events_unsubscribe(app, *id);
      return Json(nullptr);
    });
  });

  // --- embedded browser -------------------------------------------------------------
  // Rows whose module reads its checked arguments again from the page's object.
  using SyncSeam = std::function<Reply(const App&, const std::string&, const Json&)>;
  using AsyncSeam = std::function<Task<Reply>(App, std::string, Json)>;
  auto forwarded = [&](SyncSeam CommandSeams::*sync_seam, AsyncSeam CommandSeams::*async_seam) {
    return [&, sync_seam, async_seam](std::string_view name, CommandKind kind,
                                      std::function<void(Args&)> read_args) {
      row(name, kind, [=](App& app, Args& a, const Invocation& inv) {
        read_args(a);
        auto args = inv.args() ? *inv.args() : Json::object();
        std::string command(name);
        if (kind == CommandKind::async) {
          return async([app, command, args, async_seam]() -> awaitable<Reply> {
            auto& seam = seams().*async_seam;
            if (!seam) co_return Reply(ErrorKind::service_unavailable);
            co_return co_await seam(app, command, args);
          });
        }
        return sync([app, command, args, sync_seam]() -> Reply {
          auto& seam = seams().*sync_seam;
          return seam ? seam(app, command, args) : Reply(ErrorKind::service_unavailable);
        });
      });
    };
  };
  auto browser = forwarded(&CommandSeams::browser_sync, &CommandSeams::browser_async);
  auto none = [](Args&) {};
  browser("browser_state", K::sync, none);
  browser("browser_control", K::sync, [](Args& a) {
    a.text("id");
    a.text("action");
  });
  browser("browser_close", K::sync, [](Args& a) { a.text("id"); });
  browser("browser_share", K::sync, [](Args& a) {
    a.text("id");
    a.boolean("shared");
  });
  row("browser_attach", K::sync, [](App& app, Args& a, const Invocation&) {
    auto bounds =
        a.object<Json>("bounds", seams().read_bounds ? seams().read_bounds : any_object());
    Json args = {{"bounds", bounds.value_or(Json())}};
    return SEAM_SYNC(browser_sync, app, std::string("browser_attach"), args);
  });
  browser("browser_detach", K::sync, none);
  browser("browser_cover", K::sync, [](Args& a) {
    a.boolean("covered");
    a.optional_text("why");
  });
  browser("browser_navigate", K::sync, [](Args& a) {
    a.text("id");
    a.text("url");
  });
  browser("browser_activate", K::sync, [](Args& a) { a.text("id"); });
  browser("browser_open", K::async, [](Args& a) {
    a.text("url");
    a.boolean("activate");
  });
  row("browser_agent", K::async, [](App&, Args& a, const Invocation&) {
    a.text("op");
    a.value("args");
    return fixed_async(ErrorKind::forbidden);
  });

  // --- local agent host ---------------------------------------------------------------
  auto companion = forwarded(&CommandSeams::companion_sync, &CommandSeams::companion_async);
  auto zorl = [](Args& a) { a.text("zorlId"); };
  auto zorl_path = [](Args& a) {
    a.text("zorlId");
    a.text("path");
  };
  companion("companion_state", K::sync, zorl);
  companion("companion_states", K::sync, none);
  companion("companion_answer", K::sync, [](Args& a) {
    a.text("id");
    a.text("decision");
  });
  companion("companion_forget", K::sync, zorl);
  companion("companion_device", K::sync, none);
  row("companion_use_stub", K::sync,
      [](App&, Args&, const Invocation&) { return fixed(ErrorKind::forbidden); });
  companion("companion_disk_list", K::sync, zorl_path);
  companion("companion_disk_read", K::sync, zorl_path);
  companion("companion_disk_bytes", K::sync, zorl_path);
  companion("companion_disk_open", K::sync, zorl_path);
  companion("companion_disk_reveal", K::sync, zorl_path);
  companion("companion_disk_write", K::sync, [](Args& a) {
    a.text("zorlId");
    a.text("path");
    a.text("text");
    a.optional_text("baseSha256");
  });
  companion("companion_send", K::async, [](Args& a) {
    a.text("zorlId");
    a.text("prompt");
  });
  companion("companion_edit", K::async, [](Args& a) {
    a.text("zorlId");
    a.text("messageId");
    a.text("text");
  });
  companion("companion_cancel", K::async, zorl);
  companion("companion_reset", K::async, zorl);
  companion("companion_bind", K::async, zorl);
  companion("companion_refresh", K::async, zorl);
  companion("companion_unbind", K::async, zorl);
  return t;
}

#undef SEAM_SYNC

awaitable<void> run_async(std::function<awaitable<Reply>()> task, shell::Resolver resolver) {
  Reply reply = co_await task();
  answer(resolver, std::move(reply));
}

}  // namespace

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> table = build_table();
  return table;
}

const CommandRow* find_command(std::string_view name) {
  for (const auto& row : command_table()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

void answer(const shell::Resolver& resolver, Reply reply) {
  if (!reply.ok) {
    resolver.reject(std::move(reply.value));
  } else if (reply.bytes) {
    resolver.resolve_bytes(std::move(*reply.bytes));
  } else {
    resolver.resolve(std::move(reply.value));
  }
}

std::optional<std::uint64_t> parse_desktop_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool invoke_dispatch(shell::App& app, shell::Invocation& invocation) {
  const CommandRow* row = find_command(invocation.command);
  if (!row) return false;
  if (!invocation.from_app_page) {
    invocation.resolver.refuse("command " + invocation.command +
                               " is only available to the program's own pages");
    return true;
  }
  Args args(app, invocation);
  Prepared prepared = row->prepare(app, args, invocation);
  if (args.failed()) {
    invocation.resolver.refuse(args.refusal());
    return true;
  }
  if (prepared.async) {
    boost::asio::co_spawn(rt::get().executor(),
                          run_async(std::move(prepared.async), invocation.resolver),
                          boost::asio::detached);
  } else {
    answer(invocation.resolver, prepared.sync());
  }
  return true;
}

}  // namespace velmora::lib
