/*
 * Lets a test drive the browser from the program's own pages, in builds that define
 * VELMORA_TESTING. `handle` takes the invocations whose name starts with "test:browser." and
 * passes each to a helper that runs a page command, evaluates a script in a tab, runs an agent
 * operation or takes a picture. Work that must be awaited is spawned on the run time with its own
 * copy of the resolver, which carries the answer back after `handle` has returned. A failed
 * operation mostly rejects with its error code, while a call that cannot be understood is refused
 * with a message.
 */
#include "browser/testing.hpp"

#ifdef VELMORA_TESTING

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "browser/agent.hpp"
#include "browser/handlers.hpp"
#include "browser/page_agent.hpp"
#include "runtime/runtime.hpp"
#include "webkit/snapshot.hpp"

namespace velmora::browser::testing {
namespace {

// Success carries no value, so it resolves with null; an error rejects with its code as a JSON
// string.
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

// Takes its parameters by value: the coroutine outlives the `command` call that spawned it, so
// references to that call's arguments would dangle.
Task<void> open_and_answer(shell::App app, std::string url, bool activate,
                           shell::Resolver resolver) {
  // A named local, for the g++ 12 reason given in `open_tab`.
  auto opening = handle_open(std::move(app), std::move(url), activate);
  Result<TabInfo> opened = co_await std::move(opening);
  answer(resolver, opened);
}

void command(const shell::App& app, const std::string& name, const Json& args,
             const shell::Resolver& resolver) {
  // An argument that cannot be read becomes "" or false and still reaches the handler, so a test
  // sees the handler's own error code for it.
  auto text = [&](const char* key) { return json::get_string(args, key).value_or(""); };
  auto flag = [&](const char* key) { return json::get_bool(args, key).value_or(false); };
  if (name == "browser_state") {
    auto browser = app.get<Browser>();
    // Without a `Browser` the branch does not return, and the call ends in the refusal at the
    // bottom.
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
    // Missing bounds are passed on as JSON null, so `read_bounds` judges them too and its message
    // becomes the refusal.
    auto bounds = read_bounds(args.contains("bounds") ? args["bounds"] : Json(), message);
    if (!bounds) return resolver.refuse(message);
    handle_attach(app, *bounds);
    return resolver.resolve(nullptr);
  } else if (name == "browser_detach") {
    handle_detach(app);
    return resolver.resolve(nullptr);
  } else if (name == "browser_cover") {
    // "why" stays optional here, so an absent reason is not turned into an empty one.
    handle_cover(app, flag("covered"), json::get_string(args, "why"));
    return resolver.resolve(nullptr);
  }
  resolver.refuse("no browser command " + name);
}

// Runs the script "body" in the tab "id" and answers its value. The answer comes from `done` once
// the script has finished, or at once when the tab is unknown or refuses the script.
void eval(const shell::App& app, const Json& args, const shell::Resolver& resolver) {
  auto view = tab_webview(app, json::get_string(args, "id").value_or(""));
  if (!view) return answer(resolver, Status(view.error()));
  // Holds its own copy of the resolver, because it may run after `eval` has returned.
  auto done = [resolver](auto result) {
    if (!result) return resolver.reject(Json("the script failed"));
    auto parsed = json::parse(*result);
    // The result arrives as JSON text; text that does not parse is answered as null, not as a
    // failure.
    resolver.resolve(parsed ? *parsed.value : Json(nullptr));
  };
  std::string body = json::get_string(args, "body").value_or("");
  // In the page agent's world the body is a plain script answering its last statement.
  auto started = json::get_bool(args, "agentWorld").value_or(false)
                     ? (*view)->evaluate_in_world(std::string(PAGE_AGENT_WORLD), body, done)
                     : (*view)->call_async(body, done);
  // Only for a script that never started; one that started is answered by `done`.
  if (!started) resolver.reject(Json("the tab refused the script"));
}

// Awaits an agent operation and answers its value or error code. Task and resolver are owned by
// this coroutine, so the caller may return as soon as it is spawned.
template <typename T>
Task<void> agent_answer(Task<Result<T>> task, shell::Resolver resolver) {
  Result<T> result = co_await std::move(task);
  answer(resolver, result);
}

Task<void> agent_done(Task<Status> task, shell::Resolver resolver) {
  Status status = co_await std::move(task);
  answer(resolver, status);
}

// The wait gives no result, so null tells the test only that it has ended.
Task<void> agent_waited(Task<void> task, shell::Resolver resolver) {
  co_await std::move(task);
  resolver.resolve(nullptr);
}

// A picture goes back as raw bytes and not as JSON, which is why it does not use `answer`.
Task<void> agent_picture(Task<Result<webkit::Png>> task, shell::Resolver resolver) {
  Result<webkit::Png> png = co_await std::move(task);
  if (png)
    resolver.resolve_bytes(std::move(png.value()));
  else
    resolver.reject(Json(std::string(png.error().code())));
}

// An agent operation, as the agent host's tools call it.
void agent(const shell::App& app, const Json& args, const shell::Resolver& resolver) {
  const std::string op = json::get_string(args, "op").value_or("");
  // The tab id stands beside "op" and not inside "args", as in {"op": "find", "id": "x", "args":
  // {"query": "y"}}.
  const std::string id = json::get_string(args, "id").value_or("");
  const Json given = args.contains("args") ? args["args"] : Json::object();
  auto text = [&](const char* key) { return json::get_string(given, key).value_or(""); };
  // Keeps the argument's JSON as it is, for operations that take a structured value; a missing one
  // is null. The key is checked first because [] on a const object requires it to exist.
  auto value = [&](const char* key) { return given.contains(key) ? given[key] : Json(); };
  if (op == "tabs") {
    Json tabs = Json::array();
    // The list is at hand without waiting, so this operation answers directly where the others are
    // spawned.
    for (const auto& tab : agent_tabs(app)) tabs.push_back(Json(tab));
    return resolver.resolve(tabs);
  } else if (op == "open") {
    return rt::spawn(agent_answer(agent_open(app, text("url"), text("owner")), resolver));
  } else if (op == "navigate") {
    return rt::spawn(agent_done(agent_navigate(app, id, text("url")), resolver));
  } else if (op == "close") {
    return rt::spawn(agent_done(agent_close(app, id), resolver));
  } else if (op == "wait_loaded") {
    // A missing "ms" gives a limit of zero.
    auto ms = rt::Millis(json::get_u64(given, "ms").value_or(0));
    return rt::spawn(agent_waited(wait_loaded(app, ms, id), resolver));
  } else if (op == "read") {
    return rt::spawn(agent_answer(agent_read(app, id), resolver));
  } else if (op == "find") {
    return rt::spawn(agent_answer(agent_find(app, id, text("query")), resolver));
  } else if (op == "describe") {
    return rt::spawn(agent_answer(agent_describe(app, id, value("target")), resolver));
  } else if (op == "act") {
    return rt::spawn(agent_answer(agent_act(app, id, value("action")), resolver));
  } else if (op == "send_keys") {
    return rt::spawn(agent_answer(agent_send_keys(app, id, text("key")), resolver));
  } else if (op == "scroll") {
    return rt::spawn(agent_answer(agent_scroll(app, id, text("direction")), resolver));
  } else if (op == "fill_credential") {
    // Any "field" other than "username", a missing one included, selects the secret field.
    CredentialFill fill{text("snapshotId"), text("elementId"), text("origin"),
                        text("field") == "username" ? CredentialFill::Field::username
                                                    : CredentialFill::Field::secret,
                        text("value")};
    return rt::spawn(agent_answer(agent_fill_credential(app, id, std::move(fill)), resolver));
  } else if (op == "screenshot") {
    return rt::spawn(agent_picture(agent_screenshot(app, id), resolver));
  }
  resolver.refuse("no agent operation " + op);
}

// Answers a PNG of the tab "id" as bytes, straight from the web view and without going through the
// agent operations.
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
  // False leaves the invocation unanswered for the caller to deal with; after this point it is
  // answered or handed on, and the result is true even for a refusal.
  if (name.rfind("test:browser.", 0) != 0) return false;
  // Checked before the arguments are read or any helper runs, so a page loaded from elsewhere
  // cannot reach the test calls.
  if (!invocation.from_app_page) {
    invocation.resolver.refuse("test calls are only for the program's own pages");
    return true;
  }
  const Json args = invocation.args() ? *invocation.args() : Json::object();
  if (name == "test:browser.command") {
    // The command's own arguments are nested one level down, as in {"name": "browser_close",
    // "args": {"id": "x"}}; without "args" the command gets an empty object.
    command(app, json::get_string(args, "name").value_or(""),
            args.contains("args") ? args["args"] : Json::object(), invocation.resolver);
  } else if (name == "test:browser.eval") {
    eval(app, args, invocation.resolver);
  } else if (name == "test:browser.agent") {
    agent(app, args, invocation.resolver);
  } else if (name == "test:browser.shot") {
    shot(app, args, invocation.resolver);
  } else {
    invocation.resolver.refuse("no test call " + name);
  }
  return true;
}

}  // namespace velmora::browser::testing

#endif
