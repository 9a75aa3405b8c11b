#pragma once
// Pictures of web views: what a web view shows, as a PNG image.

#include <cstdint>
#include <functional>
#include <vector>

#include "error.hpp"

namespace velmora::webkit {

using Png = std::vector<std::uint8_t>;

// Runs `job` away from the main thread (the program's blocking pool).
using Runner = std::function<void(std::function<void()> job)>;

// Photographs the visible area of `web_view` (a WebKitWebView*, as a shell tab's
// `platform_view` gives it) at the view's own size, whether or not the view is on screen, and
// encodes the picture as PNG through `encode_on` (inline without one). `done` is called once:
// on the encoding thread with the image, or on the main thread with service_unavailable when
// there is no view or WebKit gives no picture. Main thread.
void snapshot_png(void* web_view, Runner encode_on, std::function<void(Result<Png>)> done);

}  // namespace velmora::webkit
