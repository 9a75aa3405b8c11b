#pragma once
// What a backend provides to the shell's common part. The program never uses this header.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/error.hpp"
#include "shell/scheme.hpp"
#include "shell/tab.hpp"
#include "shell/window.hpp"

namespace velmora::shell {

class AppCore;

class Backend {
 public:
  virtual ~Backend() = default;

  // Queues `fn` for the main thread; never runs it inline. Safe from any thread.
  virtual void post_main(std::function<void()> fn) = 0;
  // Registers a scheme for the app windows' web context; before `run`.
  virtual void register_scheme(const std::string& name, SchemeHandler handler) = 0;
  // Runs the event loop until `quit`; calls `core.ready()` once the loop is ready.
  // Answers the exit code; the builder then runs the exit event while windows still exist.
  virtual int run(AppCore& core) = 0;
  // Ends the event loop with `code`. Main thread.
  virtual void quit(int code) = 0;
  // Builds a window with its web view. Main thread.
  virtual Result<std::shared_ptr<WindowBackend>> build_window(const WindowPlan& plan) = 0;
  // Builds a tab laid over `parent`'s web view, in the tabs' own web context. Main thread.
  virtual Result<std::shared_ptr<TabBackend>> build_tab(WindowBackend& parent,
                                                        const TabPlan& plan) = 0;
  // The application ended (its builder went): the backend lets go of what the program gave
  // it (its handlers, the schemes' among them), so that nothing holds the application or
  // outlives the services they use. Main thread.
  virtual void end() {}
};

}  // namespace velmora::shell
