#pragma once
// The permission authority: which of the shell's own and its plugins' commands
// ("shell:<area>.<operation>") a page may call. The program's own commands are outside it.
//
// One grant set, fixed when the program is built: the app-origin pages of the windows "main"
// and "quick" may call the granted commands and nothing else; every other page, window or
// origin gets none of them. Opening a URL is further bounded by the opener's URL scope.

#include <span>
#include <string>
#include <string_view>

#include "shell/ipc.hpp"

namespace velmora::context::capability {

struct Authority {
  std::span<const std::string_view> commands;   // granted, sorted
  std::span<const std::string_view> windows;    // window (and web view) labels
  std::span<const std::string_view> url_allow;  // the opener's URL patterns ("*" = any text)
};

// The desktop capability.
const Authority& desktop();

// Whether the authority decides about `command` (a shell command, not one of the program's).
bool governs(std::string_view command);

// Whether the opener's scope allows opening `url`.
bool url_in_scope(const Authority& authority, std::string_view url);

// Whether the call may run: a granted command, from an app-origin page of a granted window,
// and for the opener's URL command a URL within the scope. False for commands it does not
// govern.
bool admits(const Authority& authority, const shell::Invocation& invocation);
inline bool admits(const shell::Invocation& invocation) {
  return admits(desktop(), invocation);
}

// The refusal a page sees for a call that is not admitted.
std::string refusal(const shell::Invocation& invocation);

}  // namespace velmora::context::capability
