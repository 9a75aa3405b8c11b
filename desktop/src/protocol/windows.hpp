#pragma once
// Large answers for a page that reads them window by window. WebKit reads a scheme's body as
// fast as it arrives, whatever the page's script takes of it, so a page that does not read a
// large answer would leave all of it in the program and the web process. The page's service
// client therefore asks for a large answer one window at a time: each window names the next
// one, which the page asks for when its reader wants more, and meanwhile the service's
// transfer waits (its own buffer full). What a page that stopped reading holds is one window
// and that buffer, whatever the answer's size.
//
// A window's answer carries NEXT_HEADER with a token for the next window while the body may
// go on; the page asks for it with a GET of NEXT_PATH followed by the token, from the page load
// that asked for the answer. The last request gets an empty body without NEXT_HEADER. A token
// serves once. An answer whose page does not ask for its next window in time, or whose page
// load has ended, is dropped; so is the oldest of a page's answers beyond the cap.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.hpp"
#include "protocol/protocol.hpp"
#include "runtime/runtime.hpp"
#include "shell/scheme.hpp"

namespace velmora::protocol {

// The page's request header asking for a large answer window by window.
inline constexpr std::string_view WINDOW_HEADER = "x-zorls-window";
// The answer header naming the next window.
inline constexpr std::string_view NEXT_HEADER = "x-zorls-next";
// Where the page asks for a next window (outside the API paths, so no service path is it).
inline constexpr std::string_view NEXT_PATH = "/__next__/";

// Who may ask for an answer's next window: the web view and the page load that asked for it.
struct Owner {
  std::string window;
  std::uint64_t page = 0;
  bool operator==(const Owner&) const = default;
};

class Windows : public std::enable_shared_from_this<Windows> {
 public:
  explicit Windows(WindowLimits limits = {});
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  // Answers the first window of a large answer: `head` is the service's status, its
  // allow-listed headers and the body read so far; the rest comes from `body`.
  rt::asio::awaitable<void> first(Owner owner, std::shared_ptr<api::http::BodyStream> body,
                                  api::Reply head, shell::Responder responder);
  // Answers the page's request for the window that `token` names: the next window, or the
  // empty end; "forbidden_path" for a token this page load does not hold (as for any path
  // outside the API). Returns at once. Answers of the web view's earlier page loads are
  // dropped first (`seen`).
  void next(std::string_view token, const Owner& owner, shell::Responder responder);

  // A request of `owner` has come: the answers its web view's earlier page loads asked for
  // are dropped, as their pages are gone.
  void seen(const Owner& owner);

  const WindowLimits& limits() const { return limits_; }

 private:
  struct Answer;
  using Held = std::shared_ptr<Answer>;

  // Under the lock: `answer` is being passed on, under a fresh token.
  std::string hold(Held answer);
  // Under the lock: takes out the answers of `owner`'s web view that other page loads asked
  // for, and, when `adding` one, the oldest of its own beyond the cap.
  std::vector<Held> drop_for(const Owner& owner, bool adding);
  // Stops the transfers of answers taken out.
  void release(std::vector<Held> dropped);
  void forget(const std::string& token);
  // A window has been passed on: its answer waits for the next request. False when the answer
  // was dropped meanwhile.
  bool park(const std::string& token, bool ended);
  void expire(const std::string& token);
  rt::asio::awaitable<void> next_window(std::string token, Held answer, shell::Responder responder);
  rt::asio::awaitable<void> pass_window(std::string token, Held answer, int status,
                                        shell::Headers headers, shell::Responder responder);

  const WindowLimits limits_;
  const std::shared_ptr<rt::Clock> clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Held> answers_;  // by the token of their next window
  std::uint64_t started_ = 0;
};

}  // namespace velmora::protocol
