#include "protocol/protocol.hpp"

#include "api/api.hpp"
#include "runtime/runtime.hpp"

namespace velmora::protocol {
namespace {

bool visible_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

shell::Bytes to_bytes(std::string_view text) {
  return shell::Bytes(text.begin(), text.end());
}

}  // namespace

void finish(shell::SchemeResponse& response) {
  auto& h = response.headers;
  h.emplace_back("access-control-allow-origin", "*");
  h.emplace_back("access-control-allow-methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  h.emplace_back("access-control-allow-headers", "*");
  h.emplace_back("access-control-expose-headers",
                 "content-type, content-disposition, retry-after, etag, content-range");
  h.emplace_back("access-control-max-age", "86400");
}

shell::SchemeResponse image_response(const CachedImage& image) {
  shell::SchemeResponse r;
  r.status = 200;
  finish(r);
  r.headers.emplace_back("content-type", image.content_type);
  r.headers.emplace_back("cache-control", "private, max-age=300");
  r.shared_body = image.body;
  return r;
}

shell::SchemeResponse failure(ErrorKind kind) {
  shell::SchemeResponse r;
  r.status = kind == ErrorKind::forbidden_path    ? 403
             : kind == ErrorKind::invalid_request ? 400
                                                  : 503;
  finish(r);
  r.headers.emplace_back("content-type", "application/json");
  r.body = to_bytes("{\"error\":\"" + std::string(error_code(kind)) + "\"}");
  return r;
}

std::string cache_key(std::string_view uri) {
  // Skip "scheme://authority" and drop the fragment.
  auto scheme_end = uri.find("://");
  std::string_view rest = uri;
  if (scheme_end != std::string_view::npos) {
    rest = uri.substr(scheme_end + 3);
    auto path_start = rest.find_first_of("/?#");
    rest = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  }
  rest = rest.substr(0, rest.find('#'));
  if (rest.empty() || rest.front() == '?') return "/" + std::string(rest);
  return std::string(rest);
}

boost::asio::awaitable<void> proxy_request(std::shared_ptr<api::Api> api,
                                           std::shared_ptr<ImageCache> cache,
                                           shell::SchemeRequest request,
                                           shell::Responder responder) {
  if (request.method == "OPTIONS") {
    shell::SchemeResponse r;
    r.status = 204;
    finish(r);
    responder.respond(std::move(r));
    co_return;
  }
  std::string key = cache_key(request.url);
  bool cacheable = request.method == "GET" && request.body.empty();
  if (cacheable && cache) {
    if (auto hit = cache->get(key)) {
      responder.respond(image_response(*hit));
      co_return;
    }
  }
  api::http::Headers headers;
  headers.reserve(request.headers.size());
  for (auto& [name, value] : request.headers) headers.push_back({name, value});
  std::string body(request.body.begin(), request.body.end());
  auto reply = co_await api->send(request.method, key, std::move(headers), std::move(body));
  if (!reply) {
    responder.respond(failure(reply.error().kind));
    co_return;
  }
  auto& r = reply.value();
  shell::SchemeResponse out;
  out.status = static_cast<int>(r.status);
  finish(out);
  std::string content_type;
  for (auto& h : r.headers) {
    if (h.name == "content-type" && content_type.empty() && visible_ascii(h.value))
      content_type = h.value;
    out.headers.emplace_back(h.name, h.value);
  }
  auto decision = cacheable && cache
                      ? imagecache::policy(key, out.status, content_type, r.body.size())
                      : imagecache::Policy::skip;
  if (decision != imagecache::Policy::skip) {
    // One buffer serves the page and the cache.
    auto image = std::make_shared<const shell::Bytes>(to_bytes(r.body));
    cache->put(key, content_type, image, decision == imagecache::Policy::short_lived);
    out.shared_body = std::move(image);
  } else {
    out.shared_text = std::make_shared<const std::string>(std::move(r.body));
  }
  responder.respond(std::move(out));
}

shell::SchemeHandler serve_scheme(std::shared_ptr<api::Api> api,
                                  std::shared_ptr<ImageCache> cache) {
  return [api = std::move(api), cache = std::move(cache)](shell::SchemeRequest request,
                                                          shell::Responder responder) {
    // An image held in memory is answered at once; everything else (disk reads included)
    // runs as a task.
    if (cache && request.method == "GET" && request.body.empty()) {
      if (auto hit = cache->get_from_memory(cache_key(request.url))) {
        responder.respond(image_response(*hit));
        return;
      }
    }
    rt::spawn(proxy_request(api, cache, std::move(request), std::move(responder)));
  };
}

}  // namespace velmora::protocol
