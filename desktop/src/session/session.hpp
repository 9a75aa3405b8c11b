#pragma once
// The user's sign-in: the cookies the service sets, kept in memory and copied to the
// secret store so that the user stays signed in across launches.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/keychain.hpp"
#include "session/signal.hpp"

namespace velmora::session {

using Cookies = std::map<std::string, std::string>;  // byte order of the names

// The secret-store text for `cookies`: one compact JSON object, members in name order.
std::string encode_cookies(const Cookies& cookies);
// Reads a secret-store text back; none unless it is UTF-8 JSON of one object of strings.
// Entries that could not go into a Cookie header are left out.
std::optional<Cookies> decode_cookies(std::string_view data);

class Session : public std::enable_shared_from_this<Session> {
 public:
  // Starts reading the secret-store item on the blocking pool and returns at once, so that a
  // start does not wait on the store. Never fails: every problem gives an empty session. The
  // first use of the cookies waits for the read (bounded by its time-out).
  static std::shared_ptr<Session> load(KeychainOpener opener = keychain_entry);
  // A session holding `cookies`, saving through `opener`. For tests and tools.
  static std::shared_ptr<Session> with_cookies(Cookies cookies, KeychainOpener opener);

  // The Cookie header value ("a=1; b=2"), none when there is no cookie.
  std::optional<std::string> cookie_header() const;
  // Applies a response's Set-Cookie texts in order; saves when anything changed, and raises
  // the signal when the session went from no cookie to some.
  void absorb(const std::vector<std::string>& set_cookies);
  // Writes the current cookies to the secret store, or deletes the item when there is none.
  // Saves run one at a time on the blocking pool; each copies the cookies when it starts, so
  // the item never goes back to an older state. Returns at once.
  void save();
  // Removes every cookie and deletes the item. Raises nothing.
  void clear();
  bool is_empty() const;
  Cookies cookies() const;

  // Raised when the session goes from no cookie to at least one.
  const std::shared_ptr<WakeSignal>& signal() const { return signal_; }

  // Waits until every save asked for so far has run; false when `timeout` passed first.
  // Called at exit before the run time stops, and by tests.
  bool flush(std::chrono::milliseconds timeout);

 private:
  // Sessions live behind a counted reference (saves hold one): build them with `load`.
  Session(Cookies cookies, KeychainOpener opener);
  // Takes the stored cookies once their read is done or its time is up. `mutex_` held.
  void settle() const;
  void save_loop();
  void write_copy();

  KeychainOpener opener_;
  std::shared_ptr<WakeSignal> signal_ = std::make_shared<WakeSignal>();
  mutable std::mutex mutex_;
  mutable Cookies cookies_;
  // The read of the stored cookies while it has not been taken, and until when to wait for it.
  mutable std::shared_future<Cookies> stored_;
  std::chrono::steady_clock::time_point stored_deadline_;

  std::mutex save_mutex_;
  std::condition_variable save_done_;
  std::uint64_t save_requested_ = 0;
  std::uint64_t save_completed_ = 0;
  bool saving_ = false;
};

}  // namespace velmora::session
