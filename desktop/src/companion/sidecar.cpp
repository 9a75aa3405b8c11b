#include "companion/sidecar.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "companion/runs.hpp"
#include "companion/tools.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace velmora::companion {

namespace asio = boost::asio;
using Pipe = asio::posix::stream_descriptor;

// --- async mutex and child ------------------------------------------------------------

Task<AsyncMutex::Lock> AsyncMutex::lock() {
  co_await slot_.async_send(boost::system::error_code{}, asio::use_awaitable);
  co_return Lock(this);
}

std::optional<AsyncMutex::Lock> AsyncMutex::try_lock() {
  if (!slot_.try_send(boost::system::error_code{})) return std::nullopt;
  return Lock(this);
}

AsyncMutex::Lock::~Lock() {
  if (mutex_) mutex_->slot_.try_receive([](boost::system::error_code) {});
}

Child::~Child() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

bool Child::exited() {
  if (reaped_) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;  // running, or no answer
  reaped_ = true;
  return true;
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<Sidecar> make_sidecar() {
  return std::make_shared<Sidecar>(rt::get().executor());
}

namespace {

enum class Written { whole, failed, timed_out };

// One write of a line, lent the link's descriptor while it lasts (the link keeps it). The
// write and its cancellation run on one strand, so the time-out may come from any thread.
struct LineWrite {
  LineWrite(asio::strand<asio::any_io_executor> s, int fd) : strand(s), pipe(s, fd) {}
  ~LineWrite() { pipe.release(); }
  asio::strand<asio::any_io_executor> strand;
  Pipe pipe;
  std::shared_ptr<rt::TimerHandle> timer;
  bool finished = false;
  bool timed_out = false;
};

// Writes `text` whole to `fd`, or gives up once `limit` has passed on `clock`. `text` must
// outlive the wait.
Task<Written> write_within(int fd, std::string_view text, rt::Clock& clock, rt::Millis limit) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(Written)>(
      [fd, text, &clock, limit](auto handler) {
        auto executor = asio::get_associated_executor(handler, rt::get().executor());
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        auto op = std::make_shared<LineWrite>(asio::make_strand(rt::get().executor()), fd);
        asio::dispatch(op->strand, [op, text, &clock, limit, resume, executor] {
          // The timer holds the write weakly: a stopped timer that a clock keeps around
          // keeps nothing of it.
          op->timer = clock.after(limit, [weak = std::weak_ptr<LineWrite>(op)] {
            auto write = weak.lock();
            if (!write) return;
            asio::post(write->strand, [write] {
              if (write->finished) return;
              write->timed_out = true;
              write->pipe.cancel();
            });
          });
          const std::size_t size = text.size();
          auto done = [op, resume, executor, size](boost::system::error_code, std::size_t written) {
            op->finished = true;
            op->timer->cancel();
            // Give the descriptor back before the writer resumes: its next line lends the
            // same descriptor to the run time again, possibly from another thread.
            op->pipe.release();
            Written outcome = written == size ? Written::whole
                              : op->timed_out ? Written::timed_out
                                              : Written::failed;
            asio::post(executor, [resume, outcome] { (*resume)(outcome); });
          };
          // A cancel reaches only a write that waits at that moment; the check between two
          // partial writes stops a line whose time ran out while it was between them.
          auto until_timed_out = [op](const boost::system::error_code& ec, std::size_t) {
            return ec || op->timed_out ? std::size_t{0} : std::size_t{64 * 1024};
          };
          asio::async_write(op->pipe, asio::buffer(text), until_timed_out,
                            asio::bind_executor(op->strand, done));
        });
      },
      asio::use_awaitable);
}

struct Started {
  std::unique_ptr<Child> child;
  int stdin_fd = -1;
  int stdout_fd = -1;
};

// Starts `path` without arguments: its standard input and output are pipes, its standard
// error is discarded, and it sees only PATH. No other descriptor is passed on.
std::optional<Started> start_child(const fs::path& path) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program ignores SIGPIPE; the sidecar gets the default back, and an empty mask.
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program = path.string();
  char path_env[] = "PATH=/usr/bin:/bin";
  char* argv[] = {program.data(), nullptr};
  char* envp[] = {path_env, nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return std::nullopt;
  }
  return Started{std::make_unique<Child>(pid), in[1], out[0]};
}

// --- lines ------------------------------------------------------------------------------

void emit_live(Agent& agent, const std::string& message_id, const std::string& text) {
  Json payload = Json::object();
  payload["zorlId"] = agent.id();
  payload["messageId"] = message_id;
  payload["text"] = text;
  agent.shared().app.emit_to("main", "companion:live", payload);
}

// How a reply ended: whole (the sidecar closed it), or cut off (the sidecar went on to another
// reply, ended the run or exited first).
enum class Ending { whole, cut_off };

// The status of a reply that never got its end: it stays in the conversation as far as it
// came, but is never taken for a whole answer.
constexpr std::string_view CUT_OFF = "cut_off";

// Ends a reply: its text joins the conversation unless blank, and the page is told that it
// ended.
void close_reply(Agent& agent, const std::string& message_id, std::string text, Ending ending) {
  if (!text::trim(text).empty()) {
    std::optional<std::string> status;
    if (ending == Ending::cut_off) status = std::string(CUT_OFF);
    agent.push("assistant", std::move(text), std::nullopt, std::move(status));
  }
  emit_live(agent, message_id, "");
}

// A run that ends while a reply is still open keeps that reply, marked as cut off.
void close_open_reply(Agent& agent, RunRecord& run) {
  if (run.message_id.empty() && run.text.empty()) return;
  close_reply(agent, run.message_id, std::move(run.text), Ending::cut_off);
}

void on_text(Agent& agent, const std::string& message_id, const std::string& delta, bool end) {
  std::optional<std::pair<std::string, std::string>> unended;  // an earlier reply, never closed
  std::optional<std::string> live;
  std::optional<std::string> ended;
  auto now = agent.shared().clock->now();
  bool present = agent.with_state([&](AgentState& s) {
    if (!s.run) return false;
    RunRecord& run = *s.run;
    if (run.message_id != message_id) {
      if (!run.message_id.empty() || !run.text.empty()) {
        unended.emplace(std::move(run.message_id), std::move(run.text));
      }
      run.message_id = message_id;
      run.text.clear();
      run.last_live.reset();
    }
    run.text += delta;
    if (end) {
      ended = std::exchange(run.text, std::string());
      run.message_id.clear();
      return true;
    }
    if (delta.empty()) return true;
    if (run.last_live && now - *run.last_live < LIVE_INTERVAL) return true;
    run.last_live = now;
    live = run.text;
    return true;
  });
  if (!present) return;
  if (unended) close_reply(agent, unended->first, std::move(unended->second), Ending::cut_off);
  if (ended) close_reply(agent, message_id, std::move(*ended), Ending::whole);
  if (unended || ended) agent.emit();
  if (live) emit_live(agent, message_id, *live);
}

void on_end(Agent& agent, const std::string& run_id, const std::string& code, bool failed) {
  auto run = agent.with_state([&](AgentState& s) {
    std::optional<RunRecord> taken;
    if (s.run && s.run->run_id == run_id) taken = std::exchange(s.run, std::nullopt);
    return taken;
  });
  if (!run) return;
  if (failed) agent.deny_all();
  close_open_reply(agent, *run);
  if (failed) {
    agent.push("note", code, std::nullopt, std::nullopt);
  }
  agent.emit();
  if (run->routine) agent.tell(failed ? Notice::failed : Notice::finished, *run->routine);
}

// Takes the link of `generation` down, if it is still the linked one: its process is
// killed, so the next run starts a new sidecar.
Task<void> take_down(std::shared_ptr<Shared> shared, std::uint64_t generation) {
  std::optional<SidecarLink> old;  // dropped after the lock is let go
  auto lock = co_await shared->sidecar->mutex.lock();
  auto& link = shared->sidecar->link;
  if (link && link->generation == generation) {
    old = std::move(link);
    link.reset();
  }
}

enum class LineOutcome { next, stop };

LineOutcome handle_line(const std::shared_ptr<Shared>& shared, std::string_view line) {
  auto read = read_line(line);
  if (read.kind == ReadLine::Kind::stop) return LineOutcome::stop;
  if (read.kind == ReadLine::Kind::message) dispatch(shared, read.message);
  return LineOutcome::next;
}

// Reads and dispatches the sidecar's lines, in order, until its output ends or fails.
Task<void> read_sidecar(std::shared_ptr<Shared> shared, std::unique_ptr<Pipe> output,
                        std::uint64_t generation) {
  LineSplitter lines;
  std::vector<char> buffer(8192);
  bool going = true;
  while (going) {
    auto [ec, n] =
        co_await output->async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (ec || n == 0) {
      // The last line may lack its line feed.
      if (!lines.rest().empty()) handle_line(shared, lines.rest());
      break;
    }
    going = lines.feed(std::string_view(buffer.data(), n), [&](std::string_view line) {
      return handle_line(shared, line) == LineOutcome::next;
    });
  }
  output.reset();
  co_await take_down(shared, generation);
  on_exit(shared, generation);
}

Task<void> drop_link(std::shared_ptr<Shared> shared) {
  std::optional<SidecarLink> old;
  auto lock = co_await shared->sidecar->mutex.lock();
  old = std::move(shared->sidecar->link);
  shared->sidecar->link.reset();
}

}  // namespace

std::optional<fs::path> sidecar_path() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  auto path = self.parent_path() / "companion";
  (void)fs::status(path, ec);
  if (ec) return std::nullopt;
  return path;
}

Task<Result<std::uint64_t>> ensure_sidecar(std::shared_ptr<Shared> shared) {
  Sidecar& sidecar = *shared->sidecar;
  std::optional<SidecarLink> replaced;  // dropped after the lock is let go
  auto lock = co_await sidecar.mutex.lock();
  if (sidecar.link && !sidecar.link->child->exited()) co_return sidecar.link->generation;
  auto path = shared->hooks.sidecar_path ? shared->hooks.sidecar_path() : sidecar_path();
  if (!path) co_return ErrorKind::service_unavailable;
  auto started = start_child(*path);
  if (!started) co_return ErrorKind::service_unavailable;
  auto executor = rt::get().executor();
  OwnedFd input(started->stdin_fd);
  auto output = std::make_unique<Pipe>(executor, started->stdout_fd);
  std::uint64_t generation = ++sidecar.generations;
  rt::spawn(read_sidecar(shared, std::move(output), generation));
  replaced = std::move(sidecar.link);
  sidecar.link = SidecarLink{std::move(started->child), std::move(input), generation};
  co_return generation;
}

Task<Status> send_line(std::shared_ptr<Shared> shared, Json value,
                       std::optional<std::string> run_id) {
  std::string text = line_text(value);
  Sidecar& sidecar = *shared->sidecar;
  auto tie_run = [&](std::uint64_t generation) {
    std::lock_guard runs_lock(shared->runs_mutex);
    auto it = shared->runs.find(*run_id);
    if (it != shared->runs.end()) it->second.generation = generation;
  };
  std::optional<SidecarLink> stalled;  // a sidecar that stopped reading; dropped unlocked
  {
    auto lock = co_await sidecar.mutex.lock();
    if (!sidecar.link) co_return ErrorKind::service_unavailable;
    if (run_id) tie_run(sidecar.link->generation);
    auto written =
        co_await write_within(sidecar.link->stdin_pipe.get(), text, *shared->clock, WRITE_LIMIT);
    if (written == Written::whole) co_return ok_status();
    if (written == Written::failed) co_return ErrorKind::service_unavailable;
    // The run whose line this was never started: its caller ends it.
    if (run_id) tie_run(0);
    stalled = std::move(sidecar.link);
    sidecar.link.reset();
  }
  std::uint64_t generation = stalled->generation;
  stalled.reset();  // kills the process
  on_exit(shared, generation);
  co_return ErrorKind::service_unavailable;
}

void dispatch(const std::shared_ptr<Shared>& shared, const Json& message) {
  auto read = read_run_message(message);
  if (!read) return;
  RunMessage& m = *read;
  bool ends = m.type == "error" || m.type == "done";
  std::string zorl_id;
  {
    std::lock_guard lock(shared->runs_mutex);
    auto it = shared->runs.find(m.run_id);
    if (it == shared->runs.end()) return;
    zorl_id = it->second.zorl_id;
    // Removed even when its agent is gone, so no id stays behind.
    if (ends) shared->runs.erase(it);
  }
  std::shared_ptr<Agent> agent;
  {
    std::lock_guard lock(shared->agents_mutex);
    auto it = shared->agents.find(zorl_id);
    if (it == shared->agents.end()) return;
    agent = it->second;
  }
  bool current =
      agent->with_state([&](AgentState& s) { return s.run && s.run->run_id == m.run_id; });
  if (!current) return;
  if (m.type == "text") {
    on_text(*agent, m.message_id, m.delta, m.end);
  } else if (m.type == "tool_call") {
    rt::spawn(run_tool_call(agent, std::move(m.call_id), std::move(m.tool), std::move(m.args)));
  } else if (ends) {
    on_end(*agent, m.run_id, m.code, m.type == "error");
  }
}

void on_exit(const std::shared_ptr<Shared>& shared, std::uint64_t generation) {
  std::set<std::string> ended;
  {
    std::lock_guard lock(shared->runs_mutex);
    for (auto it = shared->runs.begin(); it != shared->runs.end();) {
      if (it->second.generation == generation) {
        ended.insert(it->first);
        it = shared->runs.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& agent : shared->all_agents()) {
    // An agent whose run belongs to another sidecar (or is still starting) is left alone.
    std::optional<RunRecord> run;
    bool other = agent->with_state([&](AgentState& s) {
      if (!s.run) return false;
      if (!ended.count(s.run->run_id)) return true;
      run = std::exchange(s.run, std::nullopt);
      return false;
    });
    if (other) continue;
    agent->deny_all();
    if (run) {
      close_open_reply(*agent, *run);
      agent->push("note", "sidecar_exited", std::nullopt, std::nullopt);
    }
    agent->emit();
    if (run && run->routine) agent->tell(Notice::failed, *run->routine);
  }
}

void close_sidecar(std::shared_ptr<Shared> shared) {
  std::optional<SidecarLink> old;
  if (auto lock = shared->sidecar->mutex.try_lock()) {
    old = std::move(shared->sidecar->link);
    shared->sidecar->link.reset();
    return;
  }
  rt::spawn(drop_link(std::move(shared)));
}

}  // namespace velmora::companion
