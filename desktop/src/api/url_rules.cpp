#include "api/url_rules.hpp"

#include "text/ascii.hpp"
#include "url/encoding.hpp"
#include "url/url.hpp"

namespace velmora::api::url_rules {
namespace {

// The path of an absolute URL (without query or fragment).
std::string_view path_of(std::string_view url, std::size_t origin_length) {
  std::string_view rest = url.substr(origin_length);
  return rest.substr(0, rest.find_first_of("?#"));
}

bool contains_lowered(std::string_view s, std::string_view needle) {
  return text::ascii_lower(s).find(needle) != std::string::npos;
}

// Bytes that the URL parser keeps as they are in a path and in a query, and that no check of
// `api_url` looks for (no percent sign, backslash, white space, "#" or quote).
bool kept_as_is(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~/?=&+,:;@!$*()").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// Whether `path` (beginning with "/") resolves against an origin to the origin followed by
// `path` itself, unchanged and without a dot segment: the common case, which then needs no
// parse.
bool resolves_as_written(std::string_view path) {
  for (unsigned char c : path)
    if (!kept_as_is(c)) return false;
  return !has_dot_segment(path.substr(0, path.find('?')));
}

}  // namespace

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
  std::string text = origin.serialize();
  if (auto parsed = url::parse(text + "/")) {
    base_ = std::move(parsed.value());
    origin_ = std::move(text);
  }
}

std::optional<std::string> PathBase::resolve(std::string_view reference) const {
  if (!base_ || reference.empty() || reference.front() != '/') return std::nullopt;
  auto resolved = url::parse(reference, &*base_);
  if (!resolved) return std::nullopt;
  return url::serialize(resolved.value());
}

Result<std::string> api_url(const PathBase& base, std::string_view path) {
  if (!path.starts_with("/api/")) return ErrorKind::forbidden_path;
  if (!base.origin().empty() && resolves_as_written(path)) return base.origin() + std::string(path);
  auto resolved = base.resolve(path);
  if (!resolved) return ErrorKind::invalid_request;
  const std::string& origin = base.origin();
  if (!resolved->starts_with(origin) || resolved->size() == origin.size() ||
      (*resolved)[origin.size()] != '/')
    return ErrorKind::forbidden_path;
  std::string_view resolved_path = path_of(*resolved, origin.size());
  if (!resolved_path.starts_with("/api/")) return ErrorKind::forbidden_path;
  // Without a percent sign the decoded path is the path itself.
  const bool encoded = resolved_path.find('%') != std::string_view::npos;
  std::string decoded = encoded ? url::percent_decode(resolved_path) : std::string();
  std::string_view plain = encoded ? std::string_view(decoded) : resolved_path;
  if (plain.find('\\') != std::string_view::npos || has_dot_segment(plain))
    return ErrorKind::forbidden_path;
  if (encoded && (contains_lowered(resolved_path, "%2f") || contains_lowered(resolved_path, "%5c")))
    return ErrorKind::forbidden_path;
  return std::move(*resolved);
}

bool has_dot_segment(std::string_view path) {
  while (!path.empty()) {
    auto slash = path.find('/');
    auto segment = path.substr(0, slash);
    if (segment == "." || segment == "..") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

}  // namespace velmora::api::url_rules
