#pragma once
// The routine scheduler. Every 30 seconds, while the user is signed in and has routines on,
// it asks the service which routines are due on this device, tells the service for each
// whether it fired or skipped it, and runs the fired ones as local turns of their agents.
// Every tenth active round it also binds this device's zorls that are not bound here yet.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "companion/service.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"

namespace velmora::api {
class Api;
}

namespace velmora::companion {

class Companion;

namespace scheduler {

// The pause before each round.
inline constexpr rt::Millis ROUND_INTERVAL{30'000};
// The device's zorls are bound in every round whose count is a multiple of this.
inline constexpr std::uint32_t BIND_EVERY = 10;
// A routine's title keeps at most this many characters of its prompt's first line.
inline constexpr std::size_t TITLE_LENGTH = 48;

// What the scheduler reaches outside the host through; every member but `idle` is required.
// They are called on the run time.
struct Hooks {
  // The preference "routines".
  std::function<bool()> routines_on;
  // A session is held.
  std::function<bool()> signed_in;
  // Sends `method` to the API `path` with the JSON text `body` (empty: none) and
  // "accept: application/json"; none when the request could not be sent or answered.
  std::function<Task<std::optional<ServiceReply>>(std::string method, std::string path,
                                                  std::string body)>
      send;
  // Called each time the loop has gone to sleep (before the first round too), from the
  // thread that set the wait up. Optional.
  std::function<void()> idle;
};

// The hooks of the running program: the preference from the managed `PrefsStore` (on when
// there is none), and the session and `Api::send` of `api`. Any thread.
Hooks standard_hooks(const shell::App& app, std::shared_ptr<api::Api> api);

// A routine's title: its prompt's first line (a carriage return before the line feed
// removed), trimmed of white space, cut to 48 characters with "…" added when longer. Any
// thread.
std::string title(std::string_view prompt);

// The scheduler's task: forever, sleeps 30 s on the host's clock, then runs a round when
// routines are on and a session is held. It holds the host weakly and ends once the host is
// gone. Runs on the run time.
Task<void> loop(std::weak_ptr<Companion> host, Hooks hooks);

}  // namespace scheduler
}  // namespace velmora::companion
