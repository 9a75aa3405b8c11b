// Running a sandboxed command: the child process, its output readers and the time limit.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "companion/sandbox.hpp"
#include "companion/store.hpp"
#include "shell/log.hpp"
#include "text/number.hpp"

// g++ 12 takes Asio's coroutine frame allocator, which frees what it got from aligned_alloc,
// for a mismatched delete once it inlines it into a large coroutine (a false positive of that
// version).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace velmora::companion::sandbox {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;

void OutputPipe::stop() {
  stopped = true;
  boost::system::error_code ec;
  pipe.cancel(ec);
}

Task<Capped> read_capped(OutputPipe& output) {
  CappedBuffer buffer;
  std::vector<char> chunk(READ_CHUNK);
  while (!output.stopped) {
    auto [ec, n] = co_await output.pipe.async_read_some(asio::buffer(chunk),
                                                        asio::as_tuple(asio::use_awaitable));
    buffer.add({chunk.data(), n});
    if (ec || n == 0) break;
  }
  if (output.stopped) {
    // Take what the pipe holds now, without waiting for more.
    int available = 0;
    if (::ioctl(output.pipe.native_handle(), FIONREAD, &available) == 0) {
      boost::system::error_code ec;
      output.pipe.non_blocking(true, ec);
      while (available > 0 && !ec) {
        std::size_t want = std::min<std::size_t>(chunk.size(), available);
        std::size_t n = output.pipe.read_some(asio::buffer(chunk.data(), want), ec);
        buffer.add({chunk.data(), n});
        available -= static_cast<int>(n);
        if (n == 0) break;
      }
    }
  }
  auto [text, truncated] = buffer.finish();
  co_return Capped{std::move(text), truncated};
}

bool network_available(const fs::path& unshare, const fs::path& slirp) {
  return ::access(unshare.c_str(), X_OK) == 0 && ::access(slirp.c_str(), X_OK) == 0;
}

std::optional<fs::path> default_supervisor() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  auto path = self.parent_path() / SUPERVISOR_NAME;
  if (::access(path.c_str(), X_OK) != 0) return std::nullopt;
  return path;
}

namespace {

// glibc 2.36 declares pidfd_open without C linkage for C++.
int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// A descriptor closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The started bubblewrap: the leader of a process group of its own. Dropping it before it
// was reaped kills the group and reaps it; only this pid is ever waited for.
class Sandbox {
 public:
  explicit Sandbox(pid_t pid) : pid_(pid) {}
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox() {
    if (reaped_) return;
    kill_group();
    reap();
  }
  // SIGKILL to the group and to bubblewrap itself, whose death ends the processes inside.
  // Only before reaping, while the pid cannot have been reused.
  void kill_group() {
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
  // Waits for the exit; none when waiting failed.
  std::optional<int> reap() {
    if (reaped_) return status_;
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (got == pid_) status_ = status;
    return status_;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
  std::optional<int> status_;
};

struct Pipes {
  Fd read, write;
};

std::optional<Pipes> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipes{Fd(fds[0]), Fd(fds[1])};
}

// The status descriptor's number inside the sandbox.
constexpr int STATUS_FD = 3;

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// A program to start: standard input the null device, `fds` (a descriptor and its number in
// the child) and nothing else passed on, a process group of its own, the default signal
// actions and an empty mask.
struct Spawn {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::vector<std::pair<int, int>> fds;
  std::optional<fs::path> folder;
  bool quiet = false;  // standard output and error go to the null device
};

std::optional<pid_t> spawn(Spawn& plan) {
  auto argv_pointers = pointers(plan.argv);
  auto envp_pointers = pointers(plan.env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (plan.quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  int highest = 2;
  for (auto [fd, number] : plan.fds) {
    posix_spawn_file_actions_adddup2(&actions, fd, number);
    highest = std::max(highest, number);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
  if (plan.folder) posix_spawn_file_actions_addchdir_np(&actions, plan.folder->c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, mask;
  sigfillset(&defaults);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, plan.argv[0].c_str(), &actions, &attr, argv_pointers.data(),
                         envp_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  return pid;
}

struct Started {
  std::unique_ptr<Sandbox> sandbox;
  pid_t pid = 0;
  Fd pidfd, out, err, status;
  // With network access: bubblewrap's details once its namespaces are made, and the byte
  // that lets it go on.
  Fd info, block;
};

// Starts bubblewrap around the supervisor and the shell (under `unshare` for a command with
// network access): output and status pipes, the workspace as working folder.
std::optional<Started> start(const ShellRequest& request, const fs::path& workspace,
                             const fs::path& supervisor) {
  auto out = make_pipe(), err = make_pipe(), status = make_pipe();
  if (!out || !err || !status) return std::nullopt;
  Spawn plan;
  plan.folder = workspace;
  plan.env = shell_environment(workspace);
  plan.fds = {{out->write.get(), 1}, {err->write.get(), 2}, {status->write.get(), STATUS_FD}};
  std::optional<Pipes> info, block, resolver;
  if (request.network) {
    info = make_pipe(), block = make_pipe(), resolver = make_pipe();
    if (!info || !block || !resolver) return std::nullopt;
    // A few bytes: the pipe holds them until bubblewrap reads them.
    auto text = resolver_file();
    if (::write(resolver->write.get(), text.data(), text.size()) !=
        static_cast<ssize_t>(text.size()))
      return std::nullopt;
    resolver->write = Fd();
    plan.fds.insert(plan.fds.end(), {{info->write.get(), INFO_FD},
                                     {block->read.get(), BLOCK_FD},
                                     {resolver->read.get(), RESOLVER_FD}});
    plan.argv = network_prefix(request.unshare);
  }
  plan.argv.push_back(request.bwrap.native());
  for (auto& arg : bwrap_arguments(workspace, request.network, supervisor)) {
    plan.argv.push_back(std::move(arg));
  }
  for (std::string arg :
       {supervisor.native(), std::to_string(STATUS_FD), std::string(SHELL), std::string("-c")}) {
    plan.argv.push_back(std::move(arg));
  }
  plan.argv.push_back(request.command);
  auto pid = spawn(plan);
  if (!pid) return std::nullopt;

  Started started;
  started.sandbox = std::make_unique<Sandbox>(*pid);
  started.pid = *pid;
  started.pidfd = Fd(open_pidfd(*pid));
  started.out = std::move(out->read);
  started.err = std::move(err->read);
  started.status = std::move(status->read);
  if (info) {
    started.info = std::move(info->read);
    started.block = std::move(block->write);
  }
  if (started.pidfd.get() < 0) return std::nullopt;  // dropping it kills and reaps
  return started;
}

// The user-mode network of a running sandbox: closing `exit` ends slirp4netns, which is then
// killed and reaped with its process group.
struct Network {
  std::unique_ptr<Sandbox> slirp;
  Fd exit;
};

// How long connecting the network may take before the command is refused.
constexpr rt::Millis NETWORK_SETUP{10'000};

// Reads `fd` until `end` arrived, it ended or failed, or 4 KiB came; what was read.
Task<std::string> read_until(Descriptor& fd, char end) {
  std::string received;
  std::array<char, 512> chunk;
  while (received.size() < 4096 && received.find(end) == std::string::npos) {
    auto [ec, n] =
        co_await fd.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    received.append(chunk.data(), n);
    if (ec || n == 0) break;
  }
  co_return received;
}

// Connects the network namespace of a sandbox that bubblewrap holds before its command:
// waits until the namespaces are made, starts slirp4netns on the namespace that `unshare`
// made, waits until it is up and lets bubblewrap go on. None when any of it failed or took
// longer than `NETWORK_SETUP`. On the strand that reads the sandbox's pipes.
Task<std::optional<Network>> connect_network(std::shared_ptr<Started> started,
                                             fs::path slirp_program,
                                             std::shared_ptr<rt::Clock> clock) {
  auto strand = co_await asio::this_coro::executor;
  auto info = std::make_shared<Descriptor>(strand, started->info.release());
  auto ready_pipe = make_pipe(), exit_pipe = make_pipe();
  if (!ready_pipe || !exit_pipe) co_return std::nullopt;
  auto ready = std::make_shared<Descriptor>(strand, ready_pipe->read.release());
  auto timer = clock->after(NETWORK_SETUP, [strand, info, ready] {
    asio::post(strand, [info, ready] {
      boost::system::error_code ec;
      info->cancel(ec);
      ready->cancel(ec);
    });
  });
  struct Cancel {
    std::shared_ptr<rt::TimerHandle> timer;
    ~Cancel() { timer->cancel(); }
  } cancel{timer};

  // bubblewrap writes its details once its namespaces are there; `unshare` made its own first.
  if ((co_await read_until(*info, '}')).find('}') == std::string::npos) co_return std::nullopt;
  Spawn plan;
  plan.argv = slirp_arguments(slirp_program, started->pid);
  plan.fds = {{ready_pipe->write.get(), 3}, {exit_pipe->read.get(), 4}};
  plan.quiet = true;
  auto pid = spawn(plan);
  if (!pid) co_return std::nullopt;
  Network network{std::make_unique<Sandbox>(*pid), std::move(exit_pipe->write)};
  ready_pipe->write = Fd();
  exit_pipe->read = Fd();
  if (co_await read_until(*ready, '1') != "1") co_return std::nullopt;
  if (::write(started->block.get(), "1", 1) != 1) co_return std::nullopt;
  started->block = Fd();
  co_return network;
}

// What the supervisor told about the shell.
struct Report {
  bool ready = false;         // the sandbox was built
  bool refused = false;       // the shell could not be started in it
  std::optional<int> status;  // the shell's wait status
};

// Reads the supervisor's lines that are there now.
Report read_report(const Fd& fd) {
  std::string received;
  std::array<char, 256> chunk;
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || received.size() > 4096) break;
    received.append(chunk.data(), static_cast<std::size_t>(n));
  }
  Report report;
  std::size_t start = 0;
  for (auto at = received.find('\n'); at != std::string::npos; at = received.find('\n', start)) {
    std::string_view line(received.data() + start, at - start);
    start = at + 1;
    if (line == "ready") report.ready = true;
    if (line.substr(0, 8) == "refused ") report.refused = true;
    if (line.substr(0, 5) == "exit ") {
      auto status = text::parse_decimal(line.substr(5), std::numeric_limits<int>::max());
      if (status) report.status = static_cast<int>(*status);
    }
  }
  return report;
}

enum class Event { exited, out_done, err_done, deadline };
using Events = asio::experimental::concurrent_channel<void(boost::system::error_code, Event)>;

struct Streams {
  Streams(asio::any_io_executor strand, int out_fd, int err_fd)
      : out(strand, out_fd), err(strand, err_fd) {}
  OutputPipe out, err;
  Capped out_result, err_result;
};

Task<void> read_stream(std::shared_ptr<Streams> streams, bool standard_error,
                       std::shared_ptr<Events> events) {
  OutputPipe& pipe = standard_error ? streams->err : streams->out;
  Capped result = co_await read_capped(pipe);
  (standard_error ? streams->err_result : streams->out_result) = std::move(result);
  events->try_send(boost::system::error_code{}, standard_error ? Event::err_done : Event::out_done);
}

Task<void> watch_exit(std::shared_ptr<Descriptor> pidfd, std::shared_ptr<Events> events) {
  // Readable once the process exited; an error ends the wait the same way.
  co_await pidfd->async_wait(Descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
  events->try_send(boost::system::error_code{}, Event::exited);
}

struct Collected {
  Capped out, err;
  bool killed = false;  // the shell was still running at the time limit
  Report report;
};

// Waits for the sandbox to exit and both readers to end, at most until the time limit, on
// the strand that reads the pipes.
Task<Collected> supervise(std::shared_ptr<Started> started, rt::Millis limit,
                          std::shared_ptr<rt::Clock> clock) {
  auto strand = co_await asio::this_coro::executor;
  auto events = std::make_shared<Events>(strand, 8);
  auto streams = std::make_shared<Streams>(strand, started->out.release(), started->err.release());
  auto pidfd = std::make_shared<Descriptor>(strand, started->pidfd.release());
  asio::co_spawn(strand, read_stream(streams, false, events), asio::detached);
  asio::co_spawn(strand, read_stream(streams, true, events), asio::detached);
  asio::co_spawn(strand, watch_exit(pidfd, events), asio::detached);
  auto timer = clock->after(
      limit, [events] { events->try_send(boost::system::error_code{}, Event::deadline); });

  Collected collected;
  bool exited = false, out_done = false, err_done = false;
  while (!(exited && out_done && err_done)) {
    auto [ec, event] = co_await events->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      // The call was cancelled: its sandbox ends with it.
      started->sandbox->kill_group();
      break;
    }
    switch (event) {
      case Event::exited:
        exited = true;
        started->sandbox->reap();
        break;
      case Event::out_done:
        out_done = true;
        break;
      case Event::err_done:
        err_done = true;
        break;
      case Event::deadline:
        if (!exited) {
          collected.killed = true;
          started->sandbox->kill_group();
        }
        // A process left behind may hold the pipes open: the limit ends their reading too.
        if (!out_done) streams->out.stop();
        if (!err_done) streams->err.stop();
        break;
    }
  }
  timer->cancel();
  collected.out = std::move(streams->out_result);
  collected.err = std::move(streams->err_result);
  collected.report = read_report(started->status);
  co_return collected;
}

ShellOutcome code(std::string_view text) {
  return ShellOutcome{std::nullopt, std::string(text)};
}

}  // namespace

Task<ShellOutcome> run_shell(ShellRequest request) {
  std::error_code ec;
  fs::path workspace =
      request.workspace.empty() ? fs::path() : fs::canonical(request.workspace, ec);
  if (workspace.empty() || ec) co_return code(WORKSPACE_UNAVAILABLE);
  store::make_folders(workspace /
                      TMP_FOLDER);  // 0700 like every companion folder; failures ignored

  auto supervisor = request.supervisor ? request.supervisor : default_supervisor();
  if (supervisor && ::access(supervisor->c_str(), X_OK) != 0) supervisor.reset();
  // No argument can carry a NUL byte: such a command cannot be started as it was given.
  if (!supervisor || request.command.find('\0') != std::string::npos) {
    co_return code(SANDBOX_UNAVAILABLE);
  }
  if (request.network && !network_available(request.unshare, request.slirp)) {
    log::warn("sandbox", "a command with network access needs {} and {}; it was not run",
              request.unshare.native(), request.slirp.native());
    co_return code(NETWORK_UNAVAILABLE);
  }
  auto started = start(request, workspace, *supervisor);
  if (!started) co_return code(SANDBOX_UNAVAILABLE);

  auto clock = request.clock ? request.clock : rt::get().clock_ptr();
  auto strand = asio::make_strand(rt::get().executor());
  auto shared = std::make_shared<Started>(std::move(*started));
  std::optional<Network> network;
  if (request.network) {
    network = co_await asio::co_spawn(strand, connect_network(shared, request.slirp, clock),
                                      asio::use_awaitable);
    if (!network) {
      // bubblewrap still waits before the command: it never ran.
      shared->sandbox->kill_group();
      log::warn("sandbox", "the network of a sandboxed command could not be connected");
      co_return code(NETWORK_UNAVAILABLE);
    }
  }
  Collected collected =
      co_await asio::co_spawn(strand, supervise(shared, request.limit, clock), asio::use_awaitable);

  Exec exec;
  exec.out = std::move(collected.out.text);
  exec.err = std::move(collected.err.text);
  exec.truncated = collected.out.truncated || collected.err.truncated;
  const Report& report = collected.report;
  if (report.refused || (!report.ready && !collected.killed)) {
    // The sandbox was never built (bubblewrap refused or failed), or the shell could not be
    // started in it: nothing ran.
    log::warn("sandbox", "the shell sandbox could not be built: {}", exec.err);
    co_return code(SANDBOX_UNAVAILABLE);
  }
  if (report.status) {
    // The shell ended on its own, even when the limit came before its sandbox was gone.
    if (WIFEXITED(*report.status)) exec.exit_code = WEXITSTATUS(*report.status);
  } else if (collected.killed) {
    exec.timed_out = true;
  }
  // Otherwise the supervisor was ended from inside before it could tell: no exit code.
  co_return ShellOutcome{std::move(exec), ""};
}

}  // namespace velmora::companion::sandbox
