#include "protocol/protocol.hpp"

#include "api/api.hpp"
#include "runtime/runtime.hpp"
#include "text/ascii.hpp"

namespace velmora::protocol {
namespace {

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

namespace {

shell::SchemeResponse options_response() {
  shell::SchemeResponse r;
  r.status = 204;
  finish(r);
  return r;
}

// The service's reply as the page gets it; an image the policy keeps goes into the cache.
shell::SchemeResponse answer_reply(Result<api::Reply> reply, const std::string& key, bool cacheable,
                                   const std::shared_ptr<ImageCache>& cache) {
  if (!reply) return failure(reply.error().kind);
  auto& r = reply.value();
  shell::SchemeResponse out;
  out.status = static_cast<int>(r.status);
  finish(out);
  std::string content_type;
  for (auto& h : r.headers) {
    if (h.name == "content-type" && content_type.empty() && text::printable_ascii(h.value))
      content_type = h.value;
    out.headers.push_back(std::move(h));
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
  return out;
}

// Sends the request to the service; the answer is handed over on the run time.
void forward(const std::shared_ptr<api::Api>& api, std::shared_ptr<ImageCache> cache,
             shell::SchemeRequest request, shell::Responder responder, std::string key,
             bool cacheable) {
  std::string body(request.body.begin(), request.body.end());
  api->send(
      request.method, key, request.headers, std::move(body),
      [cache = std::move(cache), responder, key, cacheable](Result<api::Reply> reply) mutable {
        responder.respond(answer_reply(std::move(reply), key, cacheable, cache));
      });
}

// A versioned avatar may be on disk: that look-up reads a file, so it runs as a task, and a
// miss goes to the service like any other request.
boost::asio::awaitable<void> answer_from_disk(std::shared_ptr<api::Api> api,
                                              std::shared_ptr<ImageCache> cache,
                                              shell::SchemeRequest request,
                                              shell::Responder responder, std::string key) {
  if (auto hit = cache->get(key)) {
    responder.respond(image_response(*hit));
    co_return;
  }
  forward(api, std::move(cache), std::move(request), std::move(responder), std::move(key), true);
}

}  // namespace

shell::SchemeHandler serve_scheme(std::shared_ptr<api::Api> api,
                                  std::shared_ptr<ImageCache> cache) {
  return [api = std::move(api), cache = std::move(cache)](shell::SchemeRequest request,
                                                          shell::Responder responder) {
    if (request.method == "OPTIONS") return responder.respond(options_response());
    std::string key = cache_key(request.url);
    bool cacheable = request.method == "GET" && request.body.empty();
    if (cacheable && cache) {
      // An image held in memory is answered at once.
      if (auto hit = cache->get_from_memory(key)) return responder.respond(image_response(*hit));
      if (cache->folder() && imagecache::versioned_avatar(key)) {
        rt::spawn(
            answer_from_disk(api, cache, std::move(request), std::move(responder), std::move(key)));
        return;
      }
    }
    forward(api, cache, std::move(request), std::move(responder), std::move(key), cacheable);
  };
}

}  // namespace velmora::protocol
