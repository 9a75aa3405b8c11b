#pragma once
// The local agent host: one `Agent` per zorl bound to this computer, the companion folder,
// the model proxy and the maps of agents and runs. Start-up makes one `Companion` and keeps
// it as managed state.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/agent.hpp"
#include "companion/scheduler.hpp"
#include "error.hpp"
#include "shell/app.hpp"

namespace velmora::companion {

// The companion folder: "$XDG_DATA_HOME/<app_id>/companion" (or
// "$HOME/.local/share/<app_id>/companion"); none without either variable.
std::optional<fs::path> default_root(std::string_view app_id);

// This computer's label when the system names it not at all: what the platform calls it.
#ifdef __APPLE__
inline constexpr std::string_view UNNAMED_DEVICE = "Mac";
#else
inline constexpr std::string_view UNNAMED_DEVICE = "Computer";
#endif

// The label of this computer from the system's answer: the answer trimmed when it is UTF-8
// and not empty, else `UNNAMED_DEVICE`; cut to 80 characters.
std::string device_label(const std::optional<std::string>& name);
// The value of `key` in `text`, a file of shell-like assignments such as /etc/machine-info:
// "KEY=value" lines, the value in single or double quotes or bare, with backslash escapes and
// continued lines; "#" and ";" begin comment lines. The last assignment counts; none when
// there is none.
std::optional<std::string> env_file_value(std::string_view text, std::string_view key);
// The pretty host name, else the host name.
std::optional<std::string> system_computer_name();

class Companion : public std::enable_shared_from_this<Companion> {
 public:
  // Makes the folder `root` (none: nothing is kept on disk) and starts the model proxy, which
  // forwards through `api`; fails with "service_unavailable" when no loopback port can be
  // had. `clock` defaults to the run time's clock.
  static Result<std::shared_ptr<Companion>> create(shell::App app, Hooks hooks,
                                                   std::optional<fs::path> root,
                                                   std::shared_ptr<rt::Clock> clock = nullptr,
                                                   std::shared_ptr<api::Api> api = nullptr);
  // Starts the routine scheduler's task on the run time (it holds the host weakly). Called
  // once, by the setup step on the main thread; safe from any thread.
  void start_scheduler(scheduler::Hooks hooks);

  // Binds the agent (created from its folder when not bound yet), refreshes it from the
  // service and emits its state. "invalid_request" for an id that fails the check.
  Task<Status> ensure_agent(std::string id);
  Result<std::shared_ptr<Agent>> agent(const std::string& id) const;
  Result<Json> state(const std::string& id) const;
  std::vector<Json> states() const;
  Status answer(const std::string& approval_id, std::string_view decision) const;
  Json device() const;
  Result<fs::path> disk_root(const std::string& id) const;
  Status forget_permissions(const std::string& id) const;
  // Removes the agent, denies its approvals, stops its run and deletes its folder; an id
  // that is not bound does nothing.
  Task<void> unbind(std::string id) const;
  // Writes every agent's conversation now.
  void flush() const;

  const std::shared_ptr<Shared>& shared() const { return shared_; }

  // Lets go of the bound agents (tasks that still hold one keep it until they end).
  ~Companion();
  Companion(const Companion&) = delete;
  Companion& operator=(const Companion&) = delete;

 private:
  explicit Companion(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmora::companion
