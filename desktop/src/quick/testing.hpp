#pragma once
// Test builds only: what the windowed tests cannot see from outside on every display (a Wayland
// compositor tells a client nothing of other clients' windows). Release builds contain none of it.

#ifdef VELMORA_TESTING

#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace velmora::quick::testing {

// Takes the app pages' call "test:windows" and answers it; false for any other call. Main
// thread.
//   "test:windows" {}: {"<label>": {"visible", "focused"}} for each window of the program.
bool handle(const shell::App& app, shell::Invocation& invocation);

}  // namespace velmora::quick::testing

#endif
