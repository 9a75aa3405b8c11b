#pragma once
// The application: managed state, windows by label, emits, main-thread posting, run events.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/error.hpp"
#include "shell/ipc.hpp"
#include "shell/json.hpp"
#include "shell/page.hpp"
#include "shell/scheme.hpp"
#include "shell/state.hpp"
#include "shell/window.hpp"

namespace velmora::shell {

struct RunEvent {
  enum class Kind { exit_requested, exit, reopen };
  Kind kind;
  std::optional<int> code;           // exit_requested: the exit code asked for, if any
  bool has_visible_windows = false;  // reopen
  bool prevent_exit = false;         // exit_requested: set to keep running
};

class App;
// The program's handler of page invocations, handed the application with each call (so that
// it need not hold one, which would keep the application alive). Answers true when it took
// the call (it then answers through the resolver), false when the command is unknown (the
// shell refuses it as not found). Main thread.
using InvokeHandler = std::function<bool(App& app, Invocation& invocation)>;
// The program's handler of window events, handed the application with each. Main thread.
using WindowEventHandler = std::function<void(App& app, WindowEvent& event)>;
using RunEventHandler = std::function<void(App& app, RunEvent& event)>;
using SetupHandler = std::function<Status(App& app)>;
using SecondInstanceHandler =
    std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;

struct AppConfig {
  std::string app_id;
  std::vector<std::string> args;  // the launch arguments without the program name
  bool automation = false;        // test builds: hand a window's web view to WebDriver
  std::string automation_window;  // the window whose web view WebDriver drives
  IpcLimits ipc_limits;           // what a page's call may carry
};

// The shell's common part, shared by both backends. The program uses `App`.
class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(AppConfig config, std::shared_ptr<Backend> backend);

  const AppConfig& config() const { return config_; }
  Backend& backend() { return *backend_; }
  StateManager& state() { return state_; }
  // Queues work for the main thread while the backend lives (later work is dropped). The
  // poster holds no reference to the backend. Any thread.
  MainPoster poster() const;

  // Installed before `run` by the builder.
  SetupHandler setup;
  RunEventHandler on_run_event;
  WindowEventHandler on_window_event;
  InvokeHandler on_invoke;
  SecondInstanceHandler on_second_instance;

  // --- called by the backend, on the main thread ------------------------------------
  // The event loop is ready: runs the setup step; a failure ends the program.
  void ready();
  // A page load of an app window began; answers its record.
  std::shared_ptr<Page> open_page(const std::string& label, std::shared_ptr<PageSink> sink);
  void close_page(const std::shared_ptr<Page>& page);
  // An invocation from a page (already in that page's order).
  void invoke(Invocation invocation);
  void window_event(WindowEvent& event);
  void reopen();
  void second_instance(std::vector<std::string> args, std::string cwd);
  // A window was destroyed by the user or the system.
  void window_gone(const std::string& label);
  // The loop ended: the exit run event, then cleanup.
  void exited();
  // The application ends with its builder: its handlers, windows, page loads and managed
  // state are dropped, so that nothing they hold (handles of the application among them)
  // keeps it alive. Handles that remain see an application without windows or state.
  // Main thread.
  void end();

  // --- used through App -----------------------------------------------------------
  std::optional<Window> window(std::string_view label) const;
  std::vector<Window> windows() const;
  Result<Window> build_window(const WindowPlan& plan);
  void emit(std::optional<std::string_view> label, std::string_view event, const Json& payload);
  void request_exit(std::optional<int> code);
  std::vector<std::shared_ptr<Page>> pages() const;

 private:
  bool handle_shell_command(Invocation& invocation);

  AppConfig config_;
  std::shared_ptr<Backend> backend_;
  StateManager state_;
  mutable std::mutex mutex_;  // windows_ and pages_
  std::vector<Window> windows_;
  std::vector<std::shared_ptr<Page>> pages_;
  std::uint64_t next_page_ = 1;
};

// A handle to the application; cheap to copy. Each call says its thread.
class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // Any thread.
  void post_main(std::function<void()> fn) const { core_->backend().post_main(std::move(fn)); }
  StateManager& state() const { return core_->state(); }
  template <typename T>
  bool manage(std::shared_ptr<T> value) const {
    return core_->state().manage<T>(std::move(value));
  }
  template <typename T>
  std::shared_ptr<T> get() const {
    return core_->state().get<T>();
  }
  // Emits `event` to the pages of window `label` and every page listening on any target.
  void emit_to(std::string_view label, std::string_view event, const Json& payload) const {
    core_->emit(label, event, payload);
  }
  // Emits to every page that listens for `event`.
  void emit(std::string_view event, const Json& payload) const {
    core_->emit(std::nullopt, event, payload);
  }
  const AppConfig& config() const { return core_->config(); }

  // Main thread only.
  std::optional<Window> window(std::string_view label) const { return core_->window(label); }
  std::vector<Window> windows() const { return core_->windows(); }
  Result<Window> build_window(const WindowPlan& plan) const { return core_->build_window(plan); }
  // Asks to exit; with a code the run-event handler may still prevent it.
  void exit(int code) const { core_->request_exit(code); }
  void request_exit() const { core_->request_exit(std::nullopt); }

  AppCore& core() const { return *core_; }

 private:
  std::shared_ptr<AppCore> core_;
};

// Builds the application on a backend and runs it; owns it: the application ends when its
// builder goes.
class Builder {
 public:
  Builder(AppConfig config, std::shared_ptr<Backend> backend);
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  Builder& scheme(const std::string& name, SchemeHandler handler);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& on_invoke(InvokeHandler handler);
  Builder& on_second_instance(SecondInstanceHandler handler);
  Builder& setup(SetupHandler handler);

  App app() const { return App(core_); }
  // Runs the event loop; answers the exit code.
  int run(RunEventHandler handler);

 private:
  std::shared_ptr<AppCore> core_;
};

}  // namespace velmora::shell
