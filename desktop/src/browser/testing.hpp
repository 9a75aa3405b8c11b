#pragma once
// Test builds only: a way for the windowed tests to drive the browser and to see into its
// tabs, whose pages WebDriver cannot reach (they live in a web context of their own). Release
// builds contain none of it.

#ifdef VELMORA_TESTING

#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace velmora::browser::testing {

// Takes the app pages' calls named "test:browser.*" and answers them; false for any other
// call. Main thread.
//   "test:browser.command" {"name", "args"}: one of the browser commands ("browser_open",
//       "browser_attach", ...) through its handler, with the arguments the page would send.
//   "test:browser.eval" {"id", "body", "agentWorld"?}: runs `body` as the body of an async
//       function in the tab's page and answers what it returns (as JSON), or rejects with the
//       script's error; with "agentWorld" true, runs it as a plain script in the page agent's
//       world and answers its last statement's value.
//   "test:browser.agent" {"op", "id", "args"}: one agent operation ("tabs", "open", "navigate",
//       "close", "wait_loaded", "read", "find", "describe", "act", "send_keys", "scroll",
//       "fill_credential", "screenshot") as the agent host calls it; answers its value (PNG
//       bytes for "screenshot") or rejects with its error code.
//   "test:browser.shot" {"id"}: a picture of the tab, as PNG bytes, whether it shows or not.
bool handle(const shell::App& app, shell::Invocation& invocation);

}  // namespace velmora::browser::testing

#endif
