#pragma once
// libcurl's multi handle driven from the run time: every curl call on one strand, curl's
// sockets watched through the run time's reactor (Asio descriptors that are released, never
// closed, when curl drops a socket) and its time-outs on one steady timer. The HTTP client
// builds on it; this part knows nothing of requests.

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>

#include "runtime/runtime.hpp"

namespace velmora::api::http {

class CurlMulti : public std::enable_shared_from_this<CurlMulti> {
 public:
  using Strand = rt::asio::strand<rt::asio::io_context::executor_type>;

  // A multi handle on `io`; `handle()` is null when curl cannot make one.
  CurlMulti(rt::asio::io_context& io, long max_connections);
  virtual ~CurlMulti();
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  // Safe from any thread.
  Strand& strand() { return strand_; }

  // Everything below is for the strand only.

  CURLM* handle() const { return multi_; }
  // Lets `easy`'s connections open and close their sockets through this handle, so that a
  // socket stays registered with the reactor while its connection waits in curl's pool.
  void own_sockets(CURL* easy);
  // Adds `easy` and starts its transfer at once; false when curl refuses it or the handle
  // is closed.
  bool add(CURL* easy);
  void remove(CURL* easy);
  // Runs curl's due work after a change made from outside (an unpaused transfer).
  void poke();
  // Removes no transfer: the owner ends its own first. Releases every socket, stops the
  // timer and cleans the multi handle up; the handle is null afterwards.
  void close();

  // Hands `fn` to `executor`. Straight away (dispatched) when the strand was entered by the
  // reactor and no caller holds the stack; otherwise deferred, so that a caller never runs
  // inside its own initiation and a chain of immediate completions cannot grow the stack.
  template <typename Executor, typename Fn>
  void hand_over(const Executor& executor, Fn&& fn) {
    if (!reactor_turn_) {
      rt::asio::defer(executor, std::forward<Fn>(fn));
      return;
    }
    reactor_turn_ = false;
    rt::asio::dispatch(executor, std::forward<Fn>(fn));
    reactor_turn_ = true;
  }

 protected:
  // A transfer ended (it is still added); `easy` may be removed and added again from here.
  virtual void finished(CURL* easy, CURLcode code) = 0;
  // After each round of curl work, once its completions were handed to `finished`.
  virtual void settled() {}

 private:
  struct Watch;
  using Clock = std::chrono::steady_clock;
  using Timer = rt::asio::basic_waitable_timer<Clock, rt::asio::wait_traits<Clock>, Strand>;

  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* user, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* user);
  static curl_socket_t on_open(void* user, curlsocktype purpose, curl_sockaddr* address);
  static int on_close(void* user, curl_socket_t fd);

  // One curl call on a socket (or CURL_SOCKET_TIMEOUT), then what it produced.
  void act(curl_socket_t fd, int events);
  void after_curl();
  void drain();
  void apply_timer();
  void arm_timer(Clock::time_point at);
  void watch(const std::shared_ptr<Watch>& w);
  void ready(const std::shared_ptr<Watch>& w, int direction, bool failed);
  void forget(curl_socket_t fd);

  Strand strand_;
  CURLM* multi_ = nullptr;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  // The sockets opened through `on_open`: curl closes them through `on_close`.
  std::unordered_set<curl_socket_t> own_;
  Timer timer_;
  // What curl asked for last: a time to be called back, none for no time-out.
  std::optional<Clock::time_point> due_;
  bool due_now_ = false;  // curl asked to be called back as soon as possible
  bool timer_changed_ = false;
  bool kick_posted_ = false;
  // When the steady timer fires; it may fire before `due_`, which is then waited for anew.
  std::optional<Clock::time_point> armed_;
  std::uint64_t timer_round_ = 0;
  // The strand was entered from the reactor and no caller holds the stack.
  bool reactor_turn_ = false;
};

}  // namespace velmora::api::http
