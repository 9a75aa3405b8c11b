#pragma once
// The "zorls-api" scheme: the page's API and image requests, answered from the image cache
// or forwarded to the service, always with CORS headers.

#include <memory>
#include <string>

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

// The scheme handler; it answers each request exactly once: a preflight and an image held in
// memory at once, a versioned avatar from the disk cache (a task on the run time), and every
// other request from the service (its answer arrives on the run time). It returns at once.
shell::SchemeHandler serve_scheme(std::shared_ptr<api::Api> api, std::shared_ptr<ImageCache> cache);

}  // namespace velmora::protocol
