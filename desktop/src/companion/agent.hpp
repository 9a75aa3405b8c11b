#pragma once
// One bound zorl on this computer (`Agent`), the host's shared state (`Shared`), and the
// approvals and grants through which the user allows an agent's work.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "companion/modelproxy.hpp"
#include "companion/service.hpp"
#include "companion/store.hpp"
#include "error.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"

namespace velmora::companion {

namespace fs = std::filesystem;

// How long an approval waits for the user.
inline constexpr rt::Millis APPROVAL_WAIT{900'000};
// How long after the first change of a burst the conversation is written.
inline constexpr rt::Millis SAVE_DELAY{400};

// --- approvals ----------------------------------------------------------------------

enum class Decision { once, session, always, deny };
std::optional<Decision> parse_decision(std::string_view text);
std::string_view decision_text(Decision decision);

// The state behind one approval's answer: completed once, by an answer, a denial, the
// time-out or the sender's end.
class DecisionSlot {
 public:
  void complete(Decision decision);
  // Runs `fn` with the decision once there is one (at once when there already is).
  void on_complete(std::function<void(Decision)> fn);

 private:
  std::mutex mutex_;
  bool done_ = false;
  Decision value_ = Decision::deny;
  std::function<void(Decision)> waiter_;
};

// The answering end of an approval. Dropping it unsent answers deny.
class DecisionSender {
 public:
  explicit DecisionSender(std::shared_ptr<DecisionSlot> slot) : slot_(std::move(slot)) {}
  DecisionSender(DecisionSender&& other) noexcept = default;
  DecisionSender& operator=(DecisionSender&& other) noexcept;
  DecisionSender(const DecisionSender&) = delete;
  DecisionSender& operator=(const DecisionSender&) = delete;
  ~DecisionSender();
  void send(Decision decision);

 private:
  std::shared_ptr<DecisionSlot> slot_;
};

struct Approval {
  std::optional<DecisionSender> reply;  // taken out when answered or denied
  std::string id;
  std::string kind;  // "browser", "mac_files", "shell_network", "mcp_write", ...
  std::string subject;
  std::string detail;
  std::vector<std::string> options;  // among "once", "session", "always"
};

// --- agents -------------------------------------------------------------------------

// The turn in progress.
struct RunRecord {
  std::string run_id;
  std::string message_id;  // the reply being streamed; empty between replies
  std::string text;        // that reply's text so far
  std::optional<std::string> routine;
  std::optional<rt::TimePoint> last_live;  // the last "companion:live" of that reply
};

struct AgentState {
  std::vector<store::Message> messages;
  std::vector<Approval> approvals;
  std::vector<fs::path> session_dirs;
  std::optional<RunRecord> run;
  std::optional<std::string> agent_tab;
  std::set<std::string> session_hosts;
  store::Grants grants;
  std::uint64_t message_count = 0;
  // Counts copies of `messages` taken for saving, so that a late save never undoes a newer
  // one.
  std::uint64_t save_generation = 0;
};

enum class Notice { finished, failed, permission };

// What the host reaches outside itself through; start-up fills them.
struct Hooks {
  ServiceGetter service_get;  // GET on the service (from `Api::send`)
  // `Notifier::set_local`.
  std::function<void(std::uint64_t working, std::uint64_t waiting)> set_local;
  // `notify::deliver`.
  std::function<void(std::string title, std::string body, std::optional<std::string> route)>
      deliver;
  // The computer's name as the system tells it; none when it cannot. Default: the pretty
  // host name, else the host name.
  std::function<std::optional<std::string>()> computer_name;
  // Where the sidecar executable is. Default: "companion" beside the running program.
  std::function<std::optional<fs::path>()> sidecar_path;
};

class Agent;
struct Sidecar;
std::shared_ptr<Sidecar> make_sidecar();

// A run in flight: its agent, and the sidecar link that took its "run" line (0 until then).
struct RunEntry {
  std::string zorl_id;
  std::uint64_t generation = 0;
};

struct Shared {
  shell::App app;
  std::optional<fs::path> root;  // none: nothing is kept on disk
  Hooks hooks;
  std::shared_ptr<ModelProxy> proxy;
  std::shared_ptr<rt::Clock> clock;

  std::mutex agents_mutex;
  std::unordered_map<std::string, std::shared_ptr<Agent>> agents;
  std::mutex runs_mutex;
  std::unordered_map<std::string, RunEntry> runs;  // by run id
  std::shared_ptr<Sidecar> sidecar = make_sidecar();
  std::mutex counts_mutex;
  std::pair<std::uint64_t, std::uint64_t> counts{0, 0};  // working, waiting

  Shared(shell::App a, std::optional<fs::path> r, Hooks h, std::shared_ptr<ModelProxy> p,
         std::shared_ptr<rt::Clock> c)
      : app(std::move(a)),
        root(std::move(r)),
        hooks(std::move(h)),
        proxy(std::move(p)),
        clock(std::move(c)) {}

  std::vector<std::shared_ptr<Agent>> all_agents();
};

class Agent : public std::enable_shared_from_this<Agent> {
 public:
  // A new agent with the conversation and grants read from `store`.
  static std::shared_ptr<Agent> create(std::string id, store::Store store,
                                       std::shared_ptr<Shared> shared);

  const std::string& id() const { return id_; }
  const store::Store& store() const { return store_; }
  Shared& shared() const { return *shared_; }
  const std::shared_ptr<Shared>& shared_handle() const { return shared_; }
  // The agent was unbound: it emits and writes nothing any more.
  bool gone() const { return store_.gone(); }

  std::pair<std::string, std::string> profile() const;
  std::optional<Model> model() const;
  bool configured() const;
  Json view() const;
  void emit();
  std::string push(std::string role, std::string content, std::optional<std::string> tool,
                   std::optional<std::string> status);
  void tell(Notice notice, std::string_view title = {});
  Task<void> refresh();
  void save_soon();
  // Writes the conversation now.
  void save_now();

  // Runs `fn` on the state under its lock.
  template <typename F>
  auto with_state(F&& fn) {
    std::lock_guard lock(state_mutex_);
    return fn(state_);
  }

  // --- grants ---
  bool dir_granted(const fs::path& path);
  void grant_dir(const fs::path& path);
  void remember_dir(const fs::path& path);
  bool host_granted(const std::string& host);
  bool session_host(const std::string& host);
  void allow_host_for_session(const std::string& host);
  void remember_host(const std::string& host);
  bool zorl_granted(const std::string& id);
  void remember_zorl(const std::string& id);
  bool mcp_granted(const std::string& key);
  void remember_mcp(const std::string& key);
  bool credential_granted(const std::string& key);
  void remember_credential(const std::string& key);
  void set_agent_tab(std::string tab);
  void forget_permissions();

  // --- approvals ---
  // true: this agent held the approval; false: it did not; or "invalid_request".
  Result<bool> answer(const std::string& approval_id, std::string_view decision);
  void deny_all();

 private:
  Agent(std::string id, store::Store store, std::shared_ptr<Shared> shared)
      : id_(std::move(id)), store_(std::move(store)), shared_(std::move(shared)) {}
  void remember(std::set<std::string> store::Grants::*set, std::string entry);

  const std::string id_;
  const store::Store store_;
  const std::shared_ptr<Shared> shared_;
  mutable std::mutex profile_mutex_;
  std::string name_, instructions_;
  mutable std::mutex model_mutex_;
  std::optional<Model> model_;
  mutable std::mutex state_mutex_;
  AgentState state_;
  std::atomic<bool> saving_{false};
};

// Asks the user; answers the decision, deny after 900 s without one.
Task<Decision> ask_approval(std::shared_ptr<Agent> agent, std::string kind, std::string subject,
                            std::string detail, std::vector<std::string> options);

// The "remembered" object of a state view.
Json remembered_json(const store::Grants& grants);

// True when `path` lies inside `folder`, compared by whole components.
bool path_inside(const fs::path& path, const fs::path& folder);

}  // namespace velmora::companion
