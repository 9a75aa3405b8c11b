/*
 * Connects the agent host's hooks to the program's API client, notifier and notifications. Each
 * hook owns a copy of the handle it uses, so the hooks stay valid after the caller's arguments are
 * gone.
 */
#include "companion/wiring.hpp"

#include "api/api.hpp"
#include "companion/mod.hpp"
#include "notify/deliver.hpp"
#include "notify/notifier.hpp"

namespace velmora::companion {

// Takes its parameters by value, since the coroutine can outlive the caller's own variables.
Task<std::optional<ServiceReply>> api_get(std::shared_ptr<api::Api> api, std::string path) {
  text::Headers headers{{"accept", "application/json"}};
  auto reply = co_await api->send("GET", std::move(path), std::move(headers), std::string());
  if (!reply) co_return std::nullopt;
  co_return ServiceReply{reply->status, std::move(reply->body)};
}

Hooks standard_hooks(const shell::App& app, std::shared_ptr<api::Api> api) {
  Hooks hooks;
  // Plain functions that hand back the coroutine, so no lambda capture lives in a frame.
  hooks.service_get = [api](std::string path) { return api_get(api, std::move(path)); };
  hooks.set_local = [app](std::uint64_t working, std::uint64_t waiting) {
    // The notifier is looked up on each call, so one managed after the hooks were built is still
    // found.
    if (auto notifier = app.get<notify::Notifier>()) notifier->set_local(working, waiting);
  };
  hooks.deliver = [app](std::string title, std::string body, std::optional<std::string> route) {
    notify::deliver(app, std::move(title), std::move(body), std::move(route));
  };
  hooks.computer_name = system_computer_name;
  return hooks;
}

}  // namespace velmora::companion
