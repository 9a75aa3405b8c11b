#pragma once
// Opening a remote desktop and relaying it between the service's WebSocket and a page.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/desktops.hpp"
#include "desktop/frames.hpp"
#include "desktop/socket.hpp"
#include "error.hpp"
#include "shell/types.hpp"
#include "text/headers.hpp"

namespace velmora::desktop {

// Limits on incoming messages: longer ones are dropped without ending the relay.
inline constexpr std::size_t FRAME_LIMIT = 16u << 20;
inline constexpr std::size_t TEXT_LIMIT = 4096;
// How long a relay waits for the service's first binary frame before it ends as failed, its
// error message carrying the reason "unanswered".
inline constexpr std::chrono::seconds FIRST_FRAME_LIMIT{15};

// What an open needs from the service client.
struct Service {
  // The checked socket URL for an API path, or the error kind that refuses it.
  std::function<Result<std::string>(const std::string& path)> socket_url;
  std::function<text::Headers()> handshake_headers;
};

// Opens the desktop of `zorl_id` and starts its relay into `frames`; answers the new
// desktop id, or "invalid_request", the socket URL's error, or "service_unavailable".
// (No default for `options`: g++ 12 copies defaulted coroutine arguments wrongly.)
Task<Result<std::uint64_t>> open(std::shared_ptr<Desktops> desktops, const Service& service,
                                 std::string zorl_id, std::shared_ptr<Frames> frames,
                                 ConnectOptions options);

// Runs one relay until it ends; its id leaves `desktops` before the close message is sent.
void relay_desktop(std::unique_ptr<Socket> socket, std::shared_ptr<Frames> frames, std::uint64_t id,
                   std::shared_ptr<Desktops> desktops, std::shared_ptr<Inbox> inbox);

}  // namespace velmora::desktop
