#include "companion/scheduler.hpp"

#include "api/api.hpp"
#include "api/endpoints.hpp"
#include "companion/mod.hpp"
#include "companion/runs.hpp"
#include "companion/tools.hpp"
#include "prefs/prefs.hpp"
#include "text/utf8.hpp"

namespace velmora::companion::scheduler {
namespace {

namespace asio = rt::asio;

Task<std::optional<ServiceReply>> send_json(std::shared_ptr<api::Api> api, std::string method,
                                            std::string path, std::string body) {
  text::Headers headers{{"accept", "application/json"}};
  if (!body.empty()) headers.push_back({"content-type", "application/json"});
  auto reply =
      co_await api->send(std::move(method), std::move(path), std::move(headers), std::move(body));
  if (!reply) co_return std::nullopt;
  co_return ServiceReply{reply->status, std::move(reply->body)};
}

// The JSON document of an answer with a 2xx status, read as the service tools read one; none
// for no answer, another status or a body that is not JSON (an empty 204, a proxy's page).
std::optional<Json> json_of(const std::optional<ServiceReply>& reply) {
  if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
  auto parsed = json::parse(reply->body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed.value);
}

Task<std::optional<Json>> get_json(const Hooks& hooks, std::string path) {
  auto reply = co_await hooks.send("GET", std::move(path), std::string());
  co_return json_of(reply);
}

// The array `key` of `document`; empty when it is missing or not an array.
Json array_member(const Json& document, std::string_view key) {
  if (!document.is_object()) return Json::array();
  auto it = document.find(key);
  if (it == document.end() || !it->is_array()) return Json::array();
  return *it;
}

// Waits `delay` on the clock, calling `asleep` once the wait is set up. From then on the
// clock holds this task, not the other way round, so a host that goes away while the loop
// sleeps is not kept alive by it.
Task<void> nap(std::shared_ptr<rt::Clock> clock, rt::Millis delay,
               const std::function<void()>& asleep) {
  auto executor = co_await asio::this_coro::executor;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&clock, &asleep, delay, executor](auto handler) {
        // Once the wait is set up the task may resume on another thread and this frame go:
        // only locals are used after it.
        std::shared_ptr<rt::Clock> held = std::move(clock);
        std::function<void()> told = asleep;
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        held->after(delay, [shared, executor] { asio::post(executor, [shared] { (*shared)(); }); });
        if (told) told();
      },
      asio::use_awaitable);
}

// Binds every zorl that the service records for this device and that is not bound here.
Task<void> bind_device_zorls(std::shared_ptr<Companion> host, const Hooks& hooks) {
  const std::string device = store::device_id(host->shared()->root);
  auto list = co_await get_json(hooks, api::endpoints::zorls());
  if (!list) co_return;
  for (const auto& zorl : array_member(*list, "zorls")) {
    auto id = json::get_string(zorl, "id");
    auto owner = json::get_string(zorl, "device_id");
    if (!id || !owner || *owner != device || host->agent(*id)) continue;
    co_await host->ensure_agent(*id);
  }
}

// The bound agent of `zorl_id`, binding it first when needed; none when that fails.
Task<std::shared_ptr<Agent>> bound_agent(std::shared_ptr<Companion> host, std::string zorl_id) {
  if (auto found = host->agent(zorl_id)) co_return *found;
  auto bound = co_await host->ensure_agent(zorl_id);
  if (!bound) co_return nullptr;
  auto found = host->agent(zorl_id);
  co_return found ? *found : nullptr;
}

// Reports one due routine as fired or skipped, and runs it when it fired.
Task<void> handle_routine(std::shared_ptr<Companion> host, const Hooks& hooks,
                          const Json& routine) {
  auto id = json::get_string(routine, "id");
  auto zorl_id = json::get_string(routine, "zorlId");
  auto prompt = json::get_string(routine, "prompt");
  auto due = json::get_string(routine, "due");
  if (!id || !zorl_id || !prompt || !due) co_return;
  std::shared_ptr<Agent> agent;
  bool free = false;
  Json outcome = {{"due", *due}};
  if (tools::is_clean_id(*id)) {
    agent = co_await bound_agent(host, *zorl_id);
    if (!agent) co_return;
    free =
        agent->configured() && !agent->with_state([](AgentState& s) { return s.run.has_value(); });
    outcome["outcome"] = free ? "fired" : "skipped";
    if (!free) outcome["reason"] = "device_busy";
  } else {
    // A routine whose id is not one of plain characters is not run here; the service still
    // hears of it (under the id escaped as one path segment), so that it does not stay due.
    if (!tools::is_clean_id(*zorl_id)) co_return;
    outcome["outcome"] = "skipped";
    outcome["reason"] = "invalid_id";
  }
  auto posted =
      co_await hooks.send("POST", api::endpoints::routine_fire(*zorl_id, *id), json::dump(outcome));
  // Only the service's own acknowledgement counts as told: the run starts after it.
  if (!json_of(posted) || !free) co_return;
  co_await start_run(agent, *prompt, std::nullopt, title(*prompt));
}

// One active round: binds the device's zorls every tenth time, then handles the due
// routines one after another.
Task<void> round(std::shared_ptr<Companion> host, const Hooks& hooks, std::uint32_t& counter) {
  if (counter % BIND_EVERY == 0) co_await bind_device_zorls(host, hooks);
  ++counter;
  const std::string device = store::device_id(host->shared()->root);
  auto due = co_await get_json(hooks, api::endpoints::routines_due(device));
  if (!due) co_return;
  for (const auto& routine : array_member(*due, "routines")) {
    co_await handle_routine(host, hooks, routine);
  }
}

}  // namespace

Hooks standard_hooks(const shell::App& app, std::shared_ptr<api::Api> api) {
  Hooks hooks;
  hooks.routines_on = [app] {
    auto prefs = app.get<prefs::PrefsStore>();
    return !prefs || prefs->get().routines;
  };
  hooks.signed_in = [api] { return !api->session().is_empty(); };
  hooks.send = [api](std::string method, std::string path, std::string body) {
    return send_json(api, std::move(method), std::move(path), std::move(body));
  };
  return hooks;
}

std::string title(std::string_view prompt) {
  std::string_view line = prompt.substr(0, prompt.find('\n'));
  if (line.size() < prompt.size() && line.ends_with('\r')) line.remove_suffix(1);
  line = text::trim_white_space(line);
  std::string out(text::first_chars(line, TITLE_LENGTH));
  if (out.size() < line.size()) out += "\u2026";
  return out;
}

Task<void> loop(std::weak_ptr<Companion> weak, Hooks hooks) {
  std::uint32_t counter = 0;
  for (;;) {
    std::shared_ptr<rt::Clock> clock;
    if (auto host = weak.lock()) clock = host->shared()->clock;
    if (!clock) co_return;
    co_await nap(std::move(clock), ROUND_INTERVAL, hooks.idle);
    auto host = weak.lock();
    if (!host) co_return;
    if (!hooks.routines_on() || !hooks.signed_in()) continue;
    co_await round(host, hooks, counter);
  }
}

}  // namespace velmora::companion::scheduler
