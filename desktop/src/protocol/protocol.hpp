#pragma once
// The "zorls-api" scheme: the page's API and image requests, answered from the image cache
// or forwarded to the service, always with CORS headers.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "error.hpp"
#include "imagecache/imagecache.hpp"
#include "shell/scheme.hpp"

namespace velmora::api {
class Api;
}
namespace velmora::rt {
class Clock;
}

namespace velmora::protocol {

inline constexpr std::string_view SCHEME = "zorls-api";

// How large answers reach a page that reads them window by window (protocol/windows.hpp).
struct WindowLimits {
  // Bytes of body in one window; the first window also holds what was read before the answer
  // was known to be large.
  std::size_t window = std::size_t{1} << 20;
  // How long an answer waits for its page to ask for the next window.
  std::chrono::milliseconds idle{30'000};
  // Answers one page load may hold between windows.
  std::size_t per_page = 8;
  // The most of a long answer passed on to a request that does not read it window by window (a
  // picture's, say): WebKit reads such a body whatever the page takes of it, so a longer one
  // fails rather than fill the program and the web process.
  std::size_t unwindowed = std::size_t{64} << 20;
  // The clock of the idle deadline; the run time's when null.
  std::shared_ptr<rt::Clock> clock;
};

// Adds the five CORS headers to `response`.
void finish(shell::SchemeResponse& response);
shell::SchemeResponse image_response(const CachedImage& image);
shell::SchemeResponse failure(ErrorKind kind);

// The cache key of a request URI: its path and query as written ("/" for an empty path).
std::string cache_key(std::string_view uri);

// The scheme handler; it answers each request exactly once: a preflight and an image held in
// memory at once, a versioned avatar from the disk cache (a task on the run time), a next
// window of a large answer (protocol/windows.hpp), and every other request from the service
// (its answer arrives on the run time). It returns at once.
shell::SchemeHandler serve_scheme(std::shared_ptr<api::Api> api, std::shared_ptr<ImageCache> cache,
                                  WindowLimits limits = {});

}  // namespace velmora::protocol
