#pragma once
// The events hub: one long-lived connection to the service's event stream, fanned out to
// in-process taps and to the page channels that subscribed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "events/service.hpp"
#include "events/wait.hpp"
#include "runtime/runtime.hpp"
#include "shell/ipc.hpp"
#include "shell/json.hpp"

namespace velmora::events {

// A receiver of events. `send` answers false once the receiver is gone for good; a
// receiver that keeps the event takes its own copy.
class Subscriber {
 public:
  virtual ~Subscriber() = default;
  virtual bool send(const Json& event) = 0;
  // The same, given also the event's JSON text (written once for every receiver of a
  // delivery); a receiver that sends text on takes it instead of writing its own.
  virtual bool send_written(const Json& event, std::string_view text) {
    (void)text;
    return send(event);
  }
};

// A page's channel as a subscriber.
class ChannelSubscriber final : public Subscriber {
 public:
  explicit ChannelSubscriber(shell::Channel channel) : channel_(std::move(channel)) {}
  bool send(const Json& event) override { return channel_.send(event); }
  bool send_written(const Json&, std::string_view text) override {
    return channel_.send_text(text);
  }

 private:
  shell::Channel channel_;
};

using Tap = std::function<void(const Json& event)>;
using StatusTap = std::function<void(bool online)>;

class EventsHub : public std::enable_shared_from_this<EventsHub> {
 public:
  // `clock` defaults to the run time's clock, looked up at each use.
  static std::shared_ptr<EventsHub> create(std::shared_ptr<StreamService> service,
                                           std::shared_ptr<rt::Clock> clock = nullptr);

  // Any thread. Stores the subscriber, starts the stream unless it runs, answers the id.
  std::uint64_t subscribe(std::shared_ptr<Subscriber> subscriber);
  // Removes the subscriber; the last one leaving stops the stream unless it keeps running.
  void unsubscribe(std::uint64_t id);
  // Taps are never removed. A tap runs under the taps' lock and must not add taps.
  void add_tap(Tap tap);
  void add_status_tap(StatusTap tap);
  // Runs the status taps when `online` differs from the current state.
  void set_online(bool online);
  // Taps first, then every subscriber; subscribers that are gone are removed.
  void deliver(const Json& event);
  // Stops the stream and forgets its position and online state; nobody is told.
  void reset();
  // Starts the stream task unless one runs.
  void ensure_running();
  void set_keep_running(bool keep) { keep_running_.store(keep, std::memory_order_release); }
  bool keep_running() const { return keep_running_.load(std::memory_order_acquire); }

  // For tests and the task.
  std::optional<bool> online() const;
  std::optional<std::uint64_t> last_sequence() const;
  std::size_t subscriber_count() const;
  bool running() const;

 private:
  friend class StreamTask;
  EventsHub(std::shared_ptr<StreamService> service, std::shared_ptr<rt::Clock> clock);

  rt::Clock& clock() const;
  // Under mutex A, for the task: whether `task` is still the hub's task.
  bool is_current(const TaskControl* task) const;

  std::shared_ptr<StreamService> service_;
  std::shared_ptr<rt::Clock> clock_;

  struct State {
    std::optional<std::uint64_t> last;
    std::map<std::uint64_t, std::shared_ptr<Subscriber>> subscribers;
    std::uint64_t next_id = 1;
    std::shared_ptr<TaskControl> task;
  };
  mutable std::mutex state_mutex_;  // A
  State state_;
  std::mutex taps_mutex_;  // B
  std::vector<Tap> taps_;
  std::mutex status_taps_mutex_;  // C
  std::vector<StatusTap> status_taps_;
  mutable std::mutex online_mutex_;  // D
  std::optional<bool> online_;
  std::atomic<bool> keep_running_{false};
};

}  // namespace velmora::events
