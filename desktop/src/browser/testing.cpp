#include "browser/testing.hpp"

#ifdef VELMORA_TESTING

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "browser/handlers.hpp"
#include "runtime/runtime.hpp"
#include "webkit/snapshot.hpp"

namespace velmora::browser::testing {
namespace {

void answer(const shell::Resolver& resolver, const Status& status) {
  if (status)
    resolver.resolve(nullptr);
  else
    resolver.reject(Json(std::string(status.error().code())));
}

template <typename T>
void answer(const shell::Resolver& resolver, const Result<T>& result) {
  if (result)
    resolver.resolve(Json(result.value()));
  else
    resolver.reject(Json(std::string(result.error().code())));
}

Task<void> open_and_answer(shell::App app, std::string url, bool activate,
                           shell::Resolver resolver) {
  auto opening = handle_open(std::move(app), std::move(url), activate);
  Result<TabInfo> opened = co_await std::move(opening);
  answer(resolver, opened);
}

void command(const shell::App& app, const std::string& name, const Json& args,
             const shell::Resolver& resolver) {
  auto text = [&](const char* key) { return json::get_string(args, key).value_or(""); };
  auto flag = [&](const char* key) { return json::get_bool(args, key).value_or(false); };
  if (name == "browser_state") {
    auto browser = app.get<Browser>();
    if (browser) return resolver.resolve(Json(handle_state(*browser)));
  } else if (name == "browser_open") {
    return rt::spawn(open_and_answer(app, text("url"), flag("activate"), resolver));
  } else if (name == "browser_navigate") {
    return answer(resolver, handle_navigate(app, text("id"), text("url")));
  } else if (name == "browser_control") {
    return answer(resolver, handle_control(app, text("id"), text("action")));
  } else if (name == "browser_activate") {
    return answer(resolver, handle_activate(app, text("id")));
  } else if (name == "browser_close") {
    return answer(resolver, handle_close(app, text("id")));
  } else if (name == "browser_share") {
    return answer(resolver, handle_share(app, text("id"), flag("shared")));
  } else if (name == "browser_attach") {
    std::string message;
    auto bounds = read_bounds(args.contains("bounds") ? args["bounds"] : Json(), message);
    if (!bounds) return resolver.refuse(message);
    handle_attach(app, *bounds);
    return resolver.resolve(nullptr);
  } else if (name == "browser_detach") {
    handle_detach(app);
    return resolver.resolve(nullptr);
  } else if (name == "browser_cover") {
    handle_cover(app, flag("covered"), json::get_string(args, "why"));
    return resolver.resolve(nullptr);
  }
  resolver.refuse("no browser command " + name);
}

void eval(const shell::App& app, const Json& args, const shell::Resolver& resolver) {
  auto view = tab_webview(app, json::get_string(args, "id").value_or(""));
  if (!view) return answer(resolver, Status(view.error()));
  auto started = (*view)->call_async(json::get_string(args, "body").value_or(""),
                                     [resolver](Result<std::string> result) {
                                       if (!result)
                                         return resolver.reject(Json("the script failed"));
                                       auto parsed = json::parse(*result);
                                       resolver.resolve(parsed ? *parsed.value : Json(nullptr));
                                     });
  if (!started) resolver.reject(Json("the tab refused the script"));
}

void shot(const shell::App& app, const Json& args, const shell::Resolver& resolver) {
  auto view = tab_webview(app, json::get_string(args, "id").value_or(""));
  if (!view) return answer(resolver, Status(view.error()));
  webkit::snapshot_png(
      (*view)->platform_view(),
      [](std::function<void()> job) { boost::asio::post(rt::get().blocking(), std::move(job)); },
      [resolver](Result<webkit::Png> png) {
        if (!png) return resolver.reject(Json(std::string(png.error().code())));
        resolver.resolve_bytes(std::move(png.value()));
      });
}

}  // namespace

bool handle(const shell::App& app, shell::Invocation& invocation) {
  const std::string& name = invocation.command;
  if (name.rfind("test:browser.", 0) != 0) return false;
  if (!invocation.from_app_page) {
    invocation.resolver.refuse("test calls are only for the program's own pages");
    return true;
  }
  const Json args = invocation.args() ? *invocation.args() : Json::object();
  if (name == "test:browser.command") {
    command(app, json::get_string(args, "name").value_or(""),
            args.contains("args") ? args["args"] : Json::object(), invocation.resolver);
  } else if (name == "test:browser.eval") {
    eval(app, args, invocation.resolver);
  } else if (name == "test:browser.shot") {
    shot(app, args, invocation.resolver);
  } else {
    invocation.resolver.refuse("no test call " + name);
  }
  return true;
}

}  // namespace velmora::browser::testing

#endif
