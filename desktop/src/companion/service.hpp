#pragma once
// Reading documents from the service, and the model a zorl record names.

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "shell/json.hpp"

namespace velmora::companion {

template <typename T>
using Task = boost::asio::awaitable<T>;

struct Model {
  std::string provider;
  std::string model;
  std::optional<std::string> thinking;
  friend bool operator==(const Model&, const Model&) = default;
};

// {"provider", "model", "thinking" (null when absent)}.
Json model_json(const Model& model);

// The model of a zorl record: present only when "model_key_id", "model_provider" and
// "model_name" are all strings.
std::optional<Model> model_of(const Json& zorl);

// One answer of the service: its status and whole body.
struct ServiceReply {
  long status = 0;
  std::string body;
};

// Sends GET `path` to the service with "accept: application/json" and no body; none when
// the request could not be sent or answered. Start-up builds it on `Api::send`.
using ServiceGetter = std::function<Task<std::optional<ServiceReply>>(std::string path)>;

// The parsed JSON of an answer with status 200 whose body is JSON; otherwise none.
Task<std::optional<Json>> service_get(const ServiceGetter& get, std::string path);

}  // namespace velmora::companion
