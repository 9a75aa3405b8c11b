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
#include "error.hpp"
#include "shell/json.hpp"

namespace velmora::companion {

// How often a streaming reply reaches the page at most.
inline constexpr rt::Millis LIVE_INTERVAL{60};
// The longest line the sidecar may write; a longer one counts as a failed read.
inline constexpr std::size_t MAX_LINE = 64u << 20;
// How long one line to the sidecar may take to write; a sidecar that stops reading for
// longer is ended as gone.
inline constexpr rt::Millis WRITE_LIMIT{10'000};

// The sidecar's output cut into lines. Each byte is searched for a line feed once, so a long
// line that arrives in many small reads costs time in proportion to its length. For one
// reader at a time.
class LineSplitter {
 public:
  // Adds `bytes` and hands `on_line` each line they complete, without its line feed;
  // `on_line` answers false to stop. Answers false once stopped, or when the unfinished line
  // has grown beyond MAX_LINE.
  template <typename OnLine>
  bool feed(std::string_view bytes, OnLine&& on_line) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (auto at = pending_.find('\n', scanned_); at != std::string::npos;
         at = pending_.find('\n', start)) {
      std::string_view line(pending_.data() + start, at - start);
      start = at + 1;
      if (!on_line(line)) {
        stopped_ = true;
        break;
      }
    }
    pending_.erase(0, start);
    scanned_ = pending_.size();
    return !stopped_ && pending_.size() <= MAX_LINE;
  }
  // The unfinished last line.
  std::string_view rest() const { return pending_; }

 private:
  std::string pending_;
  std::size_t scanned_ = 0;  // the bytes of `pending_` known to hold no line feed
  bool stopped_ = false;
};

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

// True for a "ready" message whose "protocol" is not exactly the unsigned integer 1.
bool speaks_another_protocol(const Json& message);

// `value` as one compact line with every object's keys in ascending byte order, ended by a
// line feed.
std::string line_text(const Json& value);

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
