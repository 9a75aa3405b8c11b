#include "api/url_rules.hpp"

#include "url/url.hpp"

namespace velmora::api::url_rules {

std::string Origin::serialize() const {
  std::string out = scheme + "://" + host;
  auto fallback = url::default_port(scheme);
  if (!fallback || *fallback != port) out += ":" + std::to_string(port);
  return out;
}

std::optional<Origin> origin_of(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  const auto& u = parsed.value();
  if ((u.scheme != "http" && u.scheme != "https") || !u.host || u.host->empty())
    return std::nullopt;
  Origin o;
  o.scheme = u.scheme;
  o.host = *u.host;
  o.port = u.port ? *u.port : *url::default_port(u.scheme);
  return o;
}

std::optional<std::string> resolve_path_reference(const Origin& base, std::string_view reference) {
  return PathBase(base).resolve(reference);
}

PathBase::PathBase(const Origin& origin) {
  if (auto parsed = url::parse(origin.serialize() + "/")) base_ = std::move(parsed.value());
}

std::optional<std::string> PathBase::resolve(std::string_view reference) const {
  if (!base_ || reference.empty() || reference.front() != '/') return std::nullopt;
  auto resolved = url::parse(reference, &*base_);
  if (!resolved) return std::nullopt;
  return url::serialize(resolved.value());
}

}  // namespace velmora::api::url_rules
