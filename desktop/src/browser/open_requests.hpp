#pragma once
// The channel through which tabs ask for new tabs: a page that wants a new window posts its
// URL here, and the open-request task opens a tab for it.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace velmora::browser {

// A new tab asked for by the page of a tab: the URL, and whether the asking tab is an agent
// tab.
struct OpenRequest {
  std::string url;
  bool agent = false;
  friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};

namespace detail {
struct OpenChannel;
}
class OpenReceiver;

// Posts requests; copies post into the same channel, which closes once every copy is gone.
// Safe from any thread.
class OpenSender {
 public:
  // Queues `request` without waiting; false when the receiver is gone or, to keep memory
  // bounded, when `MAX_WAITING` requests wait already.
  bool send(OpenRequest request) const;

 private:
  friend std::pair<OpenSender, OpenReceiver> open_channel();
  struct Core;
  explicit OpenSender(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::shared_ptr<Core> core_;
};

// Takes requests in the order they were posted. One receiver per channel.
class OpenReceiver {
 public:
  OpenReceiver(OpenReceiver&&) = default;
  OpenReceiver& operator=(OpenReceiver&&) = default;
  ~OpenReceiver();
  // The next request, waiting for one; none once the channel has closed and is empty.
  // Resumes on the awaiting coroutine's executor. One wait at a time.
  boost::asio::awaitable<std::optional<OpenRequest>> next();

 private:
  friend std::pair<OpenSender, OpenReceiver> open_channel();
  explicit OpenReceiver(std::shared_ptr<detail::OpenChannel> channel)
      : channel_(std::move(channel)) {}
  std::shared_ptr<detail::OpenChannel> channel_;
};

// Requests that may wait at a time; a page cannot make the program hold more.
inline constexpr std::size_t MAX_WAITING = 64;

std::pair<OpenSender, OpenReceiver> open_channel();

}  // namespace velmora::browser
