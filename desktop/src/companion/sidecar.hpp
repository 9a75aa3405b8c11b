#pragma once
// The link to the companion sidecar: the process that computes the agents' turns. The host
// starts it on demand, writes JSON lines to its standard input and routes the JSON lines of
// its standard output to the agents whose runs they belong to.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/experimental/concurrent_channel.hpp>

#include "companion/agent.hpp"
#include "companion/sidecar_lines.hpp"
#include "error.hpp"
#include "shell/json.hpp"

namespace velmora::companion {

// How often a streaming reply reaches the page at most.
inline constexpr rt::Millis LIVE_INTERVAL{60};
// How long one line to the sidecar may take to write; a sidecar that stops reading for
// longer is ended as gone.
inline constexpr rt::Millis WRITE_LIMIT{10'000};

// A mutex for coroutines: waiting for it suspends the task instead of blocking its thread.
class AsyncMutex {
 public:
  class Lock {
   public:
    explicit Lock(AsyncMutex* mutex) : mutex_(mutex) {}
    Lock(Lock&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock();

   private:
    AsyncMutex* mutex_;
  };

  explicit AsyncMutex(boost::asio::any_io_executor executor) : slot_(executor, 1) {}
  Task<Lock> lock();
  // The lock when it is free now.
  std::optional<Lock> try_lock();

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> slot_;
};

// A started child process. Dropping it kills the process unless it was already reaped, and
// reaps it; only this pid is ever waited for.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  // Asks without waiting: true once the process has exited.
  bool exited();

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// A file descriptor that is closed with its owner.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  ~OwnedFd();
  int get() const { return fd_; }

 private:
  int fd_;
};

// The link holds the write end as a plain descriptor: each write wraps it for the run time
// only while it lasts, so a link that outlives the run time (at exit) never reaches into it.
struct SidecarLink {
  std::unique_ptr<Child> child;
  OwnedFd stdin_pipe;
  std::uint64_t generation = 0;  // tells this link's runs and reader from later ones
};

// The `sidecar` field of `Shared`: holding `mutex` is the write lock for lines.
struct Sidecar {
  explicit Sidecar(boost::asio::any_io_executor executor) : mutex(std::move(executor)) {}
  AsyncMutex mutex;
  std::optional<SidecarLink> link;
  std::uint64_t generations = 0;
};

// The file "companion" in the folder of the running executable, when its metadata can be
// read.
std::optional<fs::path> sidecar_path();

// Makes sure a live sidecar is linked; answers the link's generation, or
// "service_unavailable".
Task<Result<std::uint64_t>> ensure_sidecar(std::shared_ptr<Shared> shared);

// Writes one line to the sidecar; "service_unavailable" without a link or when the write
// fails. With `run_id`, the run is tied to the link that received its "run" line. A line
// that cannot be written within WRITE_LIMIT ends the sidecar: its process is killed, its
// link dropped and its runs end as on its exit (a run whose "run" line it was is left to the
// caller).
Task<Status> send_line(std::shared_ptr<Shared> shared, Json value,
                       std::optional<std::string> run_id = std::nullopt);

// Routes one message from the sidecar.
void dispatch(const std::shared_ptr<Shared>& shared, const Json& message);

// Ends every run of the link `generation` after its sidecar went away.
void on_exit(const std::shared_ptr<Shared>& shared, std::uint64_t generation);

// Drops the link, which kills the sidecar; for the host's end. At once when no line is
// being written (so also after the run time stopped), else on the run time.
void close_sidecar(std::shared_ptr<Shared> shared);

}  // namespace velmora::companion
