#pragma once
// The host's hooks as the running program fills them: the service client for reads, the
// notifier for the tray counts, and native notifications.

#include <memory>

#include "companion/agent.hpp"

namespace velmora::api {
class Api;
}

namespace velmora::companion {

// GET `path` through `Api::send` with "accept: application/json" and no body.
Task<std::optional<ServiceReply>> api_get(std::shared_ptr<api::Api> api, std::string path);

// service_get through `api`, set_local on the managed `Notifier` (when there is one),
// deliver through `notify::deliver`, and the system's computer name.
Hooks standard_hooks(const shell::App& app, std::shared_ptr<api::Api> api);

}  // namespace velmora::companion
