/*
 * Runs the loop behind the hub: wait for sign-in, open the stream at the last position, pass body
 * chunks through the parser to the hub, then pause and reconnect. The waits all go through
 * wait_for with the task's control, so an abort can cut them short. Before using or advancing the
 * hub's position, the task checks under state_mutex_ that it is still the hub's current one. A 401
 * ends the task, while other failed attempts lead to another try after a growing pause.
 */
#include "events/stream.hpp"

#include <string>

#include "api/endpoints.hpp"
#include "events/event.hpp"
#include "events/hub.hpp"
#include "events/sse.hpp"
#include "shell/log.hpp"

namespace velmora::events {

using rt::asio::awaitable;
using namespace std::chrono_literals;

// One run of the stream under one control. It shares ownership of the hub, which therefore lives
// at least until the run is over.
class StreamTask {
 public:
  StreamTask(std::shared_ptr<EventsHub> hub, std::shared_ptr<TaskControl> control)
      : hub_(std::move(hub)), control_(std::move(control)) {}

  awaitable<void> run();

 private:
  // go_on says only that the loop may continue; a failed attempt answers it too.
  enum class Step { go_on, end };

  awaitable<Step> wait_for_sign_in();
  // One connection attempt, up to the end of its body; `end` when the task must stop.
  awaitable<Step> attempt();
  awaitable<Step> read_body(std::unique_ptr<StreamBody> body);
  awaitable<Step> back_off(rt::TimePoint attempt_began);
  // Marks the task ended and drops its handle from the hub, under the hub's lock.
  void end_here();
  bool current() const;

  std::shared_ptr<EventsHub> hub_;
  std::shared_ptr<TaskControl> control_;
  // The next pause, kept across attempts so that repeated failures wait longer.
  rt::Millis delay_ = 1s;
};

awaitable<void> StreamTask::run() {
  try {
    for (;;) {
      if (control_->aborted()) break;
      if (hub_->service_->signed_out()) {
        if (co_await wait_for_sign_in() == Step::end) break;
        // A wait that timed out comes here as well, so the session is asked again before any
        // attempt.
        continue;
      }
      auto began = hub_->clock().now();
      if (co_await attempt() == Step::end) break;
      if (co_await back_off(began) == Step::end) break;
    }
  } catch (const std::exception& e) {
    log::error("events", "the event stream stopped: {}", e.what());
  }
  // Reached by each break and after a caught exception. ensure_running can then start a new task
  // even if the hub still holds this handle.
  control_->mark_finished();
}

awaitable<StreamTask::Step> StreamTask::wait_for_sign_in() {
  auto service = hub_->service_;
  // The signal carries no value, so true stands in for one to fit wait_for.
  std::function<Cancel(std::function<void(bool)>)> start = [service](auto done) {
    return service->when_signed_in([done] { done(true); });
  };
  auto woke =
      co_await wait_for<bool>(control_, hub_->clock(), rt::Millis(SIGN_IN_WAIT), std::move(start));
  if (woke.how == Woke::aborted || control_->aborted()) co_return Step::end;
  std::lock_guard lock(hub_->state_mutex_);
  if (!current()) co_return Step::end;
  if (hub_->state_.subscribers.empty() && !hub_->keep_running()) {
    // Decided under the lock, so a subscriber that arrives now starts a new task.
    control_->mark_finished();
    co_return Step::end;
  }
  co_return Step::go_on;
}

awaitable<StreamTask::Step> StreamTask::attempt() {
  std::string path;
  {
    std::lock_guard lock(hub_->state_mutex_);
    if (!current()) co_return Step::end;
    // Read anew for each attempt: with 41 accepted last, a reconnect asks from "41", and without a
    // position from "latest".
    path = api::endpoints::events(hub_->state_.last ? std::to_string(*hub_->state_.last)
                                                    : std::string("latest"));
  }
  auto service = hub_->service_;
  // The service may accept the connection and never answer: that counts as a failed send.
  std::function<Cancel(std::function<void(Result<StreamReply>)>)> start =
      [service, path](auto done) { return service->open(path, std::move(done)); };
  auto opened = co_await wait_for<Result<StreamReply>>(
      control_, hub_->clock(), rt::Millis(STREAM_SILENCE), std::move(start));
  // An abort may arrive just after the wait got its value, so the control is asked as well.
  if (opened.how == Woke::aborted || control_->aborted()) co_return Step::end;
  if (opened.how == Woke::timed_out) {
    hub_->set_online(false);
    co_return Step::go_on;
  }
  Result<StreamReply>& result = *opened.value;
  if (!result) {
    // A refused path is no news about the connection.
    if (result.error().kind == ErrorKind::service_unavailable) hub_->set_online(false);
    co_return Step::go_on;
  }
  StreamReply reply = std::move(result.value());
  // Retrying cannot help while signed out. Taps and subscribers get the marker, the online flag
  // stays as it is, and a later subscribe or ensure_running starts a new task.
  if (reply.status == 401) {
    reply.body.reset();
    hub_->deliver(expiry_marker());
    end_here();
    co_return Step::end;
  }
  if (reply.status < 200 || reply.status > 299) {
    reply.body.reset();
    hub_->set_online(false);
    co_return Step::go_on;
  }
  // A body that merely ends does not turn this off, so a reconnect that succeeds at once tells the
  // status taps nothing.
  hub_->set_online(true);
  Step step = co_await read_body(std::move(reply.body));
  co_return step;
}

awaitable<StreamTask::Step> StreamTask::read_body(std::unique_ptr<StreamBody> body) {
  if (!body) co_return Step::go_on;
  // One parser per connection, so a line cut off by a lost connection is not joined to the next
  // one's first bytes.
  SseParser parser;
  for (;;) {
    // std::function needs a copyable callable, so the lambda borrows a raw pointer and the body
    // stays in this frame. Its destructor ends the transfer when the coroutine returns, hence the
    // empty Cancel.
    StreamBody* reader = body.get();
    std::function<Cancel(std::function<void(std::optional<std::string>)>)> start =
        [reader](auto done) {
          reader->read(std::move(done));
          return Cancel{};
        };
    auto got = co_await wait_for<std::optional<std::string>>(
        control_, hub_->clock(), rt::Millis(STREAM_SILENCE), std::move(start));
    if (got.how == Woke::aborted || control_->aborted()) co_return Step::end;
    // The outer optional belongs to wait_for, the inner one is empty at the end of the body. The
    // time-out is tested first so that the outer one is not read then.
    if (got.how == Woke::timed_out || !*got.value) co_return Step::go_on;  // silence or end
    // Named locals: g++ 12 does not keep the temporaries of a range-for alive in a coroutine.
    std::string chunk = std::move(**got.value);
    std::vector<std::string> texts = parser.push(chunk);
    for (auto& text : texts) {
      std::optional<Json> event;
      {
        // Checked for each text, since a reset can fall between two texts of one chunk. Holding
        // the lock over check and accept keeps a disowned task from advancing a position that was
        // just cleared.
        std::lock_guard lock(hub_->state_mutex_);
        if (!current()) co_return Step::end;
        event = accept(text, hub_->state_.last);
      }
      // Called after the lock is released, because deliver takes state_mutex_ itself.
      if (event) hub_->deliver(*event);
    }
  }
}

awaitable<StreamTask::Step> StreamTask::back_off(rt::TimePoint attempt_began) {
  auto& clock = hub_->clock();
  // Quick failures pause 1 s, 2 s, 4 s and so on, capped at MAX_BACKOFF. An attempt that lasted
  // STAYED_UP, connecting included, starts again at 1 s.
  if (clock.now() - attempt_began >= STAYED_UP) delay_ = 1s;
  // Nothing ever calls done, so wait_for serves as a sleep that an abort can interrupt.
  std::function<Cancel(std::function<void(bool)>)> start = [](auto) { return Cancel{}; };
  auto slept = co_await wait_for<bool>(control_, clock, delay_, std::move(start));
  if (slept.how == Woke::aborted || control_->aborted()) co_return Step::end;
  delay_ = std::min<rt::Millis>(delay_ * 2, MAX_BACKOFF);
  co_return Step::go_on;
}

void StreamTask::end_here() {
  std::lock_guard lock(hub_->state_mutex_);
  // After a reset the handle may already belong to a newer task, which must not be dropped here.
  if (current()) hub_->state_.task.reset();
  control_->mark_finished();
}

bool StreamTask::current() const {
  return hub_->is_current(control_.get());
}

void start_stream_task(std::shared_ptr<EventsHub> hub, std::shared_ptr<TaskControl> task) {
  // run works on the members, so the spawned function shares ownership of the task object instead
  // of borrowing it.
  auto body = std::make_shared<StreamTask>(std::move(hub), std::move(task));
  rt::spawn([body]() -> awaitable<void> { co_await body->run(); });
}

}  // namespace velmora::events
