/*
 * Reads a model out of a zorl record, writes one as JSON, and wraps a GET so that an unset getter,
 * a missing reply, another status and an unreadable body all come back as the same empty optional.
 */
#include "companion/service.hpp"

namespace velmora::companion {

Json model_json(const Model& model) {
  Json out = Json::object();
  out["provider"] = model.provider;
  out["model"] = model.model;
  out["thinking"] = model.thinking ? Json(*model.thinking) : Json(nullptr);
  return out;
}

std::optional<Model> model_of(const Json& zorl) {
  if (!zorl.is_object()) return std::nullopt;
  auto key = json::get_string(zorl, "model_key_id");
  auto provider = json::get_string(zorl, "model_provider");
  auto name = json::get_string(zorl, "model_name");
  if (!key || !provider || !name) return std::nullopt;
  // Thinking is optional: a record without it still gives a model, which model_json writes with
  // "thinking": null.
  return Model{std::move(*provider), std::move(*name), json::get_string(zorl, "model_thinking")};
}

Task<std::optional<Json>> service_get(const ServiceGetter& get, std::string path) {
  if (!get) co_return std::nullopt;
  auto reply = co_await get(std::move(path));
  if (!reply || reply->status != 200) co_return std::nullopt;
  auto parsed = json::parse(reply->body);
  if (!parsed) co_return std::nullopt;
  co_return std::move(*parsed.value);
}

}  // namespace velmora::companion
