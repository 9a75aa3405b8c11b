#pragma once
// The "zorls-api" scheme: the page's API and image requests, answered from the image cache
// or forwarded to the service, always with CORS headers.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "error.hpp"
#include "imagecache/imagecache.hpp"
#include "shell/scheme.hpp"

namespace velmora::api {
class Api;
}

namespace velmora::protocol {

inline constexpr std::string_view SCHEME = "zorls-api";

// Adds the five CORS headers to `response`.
void finish(shell::SchemeResponse& response);
shell::SchemeResponse image_response(const CachedImage& image);
shell::SchemeResponse failure(ErrorKind kind);

// The cache key of a request URI: its path and query as written ("/" for an empty path).
std::string cache_key(std::string_view uri);

// Handles one request; answers exactly once.
boost::asio::awaitable<void> proxy_request(std::shared_ptr<api::Api> api,
                                           std::shared_ptr<ImageCache> cache,
                                           shell::SchemeRequest request,
                                           shell::Responder responder);

// The scheme handler: starts `proxy_request` on the run time and returns at once.
shell::SchemeHandler serve_scheme(std::shared_ptr<api::Api> api, std::shared_ptr<ImageCache> cache);

}  // namespace velmora::protocol
