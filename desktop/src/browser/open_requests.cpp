/*
 * Passes new-tab requests from many senders to one awaiting receiver, through a queue and a single
 * waiter slot guarded by one mutex. A request goes straight to the stored waiter when there is one
 * and is queued otherwise; a wait takes from the queue first and stores itself only when nothing
 * is there. The sender copies share one core whose destruction closes the channel, while the
 * receiver's destructor makes later sends fail.
 */
#include "browser/open_requests.hpp"

#include <deque>
#include <functional>
#include <mutex>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velmora::browser {

namespace detail {

struct OpenChannel {
  using Waiter = std::function<void(std::optional<OpenRequest>)>;

  std::mutex mutex;
  std::deque<OpenRequest> waiting;
  bool closed = false;         // every sender is gone
  bool receiver_gone = false;  // nobody takes requests any more
  // Set only while `waiting` is empty and the channel is open, so a stored waiter and a queued
  // request never exist together.
  Waiter waiter;

  bool push(OpenRequest request) {
    Waiter wake;
    {
      std::lock_guard lock(mutex);
      if (closed || receiver_gone || waiting.size() >= MAX_WAITING) return false;
      if (!waiter) {
        waiting.push_back(std::move(request));
        return true;
      }
      wake = std::move(waiter);
      // A moved-from std::function is left in an unspecified state, so it is emptied explicitly;
      // the next push tests it.
      waiter = nullptr;
    }
    // Called with the lock released: the mutex is not recursive, and a waiter that came back to
    // the channel would deadlock.
    wake(std::move(request));
    return true;
  }

  void close() {
    Waiter wake;
    {
      std::lock_guard lock(mutex);
      closed = true;
      // Requests still queued stay readable: with two left, two waits take them and the third gets
      // none.
      if (!waiting.empty() || !waiter) return;
      wake = std::move(waiter);
      waiter = nullptr;
    }
    wake(std::nullopt);
  }

  void wait(Waiter w) {
    std::optional<OpenRequest> ready;
    {
      std::lock_guard lock(mutex);
      if (waiting.empty() && !closed) {
        waiter = std::move(w);
        return;
      }
      if (!waiting.empty()) {
        ready = std::move(waiting.front());
        waiting.pop_front();
      }
    }
    w(std::move(ready));
  }
};

}  // namespace detail

// Shared by every copy of a sender; the last copy to go closes the channel.
struct OpenSender::Core {
  std::shared_ptr<detail::OpenChannel> channel;
  explicit Core(std::shared_ptr<detail::OpenChannel> c) : channel(std::move(c)) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core() { channel->close(); }
};

bool OpenSender::send(OpenRequest request) const {
  return core_ && core_->channel->push(std::move(request));
}

OpenReceiver::~OpenReceiver() {
  // A moved-from receiver holds no channel.
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_gone = true;
  channel_->waiting.clear();
}

boost::asio::awaitable<std::optional<OpenRequest>> OpenReceiver::next() {
  namespace asio = boost::asio;
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<OpenRequest>)>(
      [channel = channel_](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        // std::function needs a copyable callable and the coroutine's handler can only be moved,
        // so it is held by pointer.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        channel->wait([shared, executor](std::optional<OpenRequest> request) {
          // Posted, so the coroutine resumes on its own executor and not inside the sender's call.
          asio::post(executor, [shared, request = std::move(request)]() mutable {
            (*shared)(std::move(request));
          });
        });
      },
      asio::use_awaitable);
}

std::pair<OpenSender, OpenReceiver> open_channel() {
  auto channel = std::make_shared<detail::OpenChannel>();
  return {OpenSender(std::make_shared<OpenSender::Core>(channel)), OpenReceiver(channel)};
}

}  // namespace velmora::browser
