#include "events/hub.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "events/api_service.hpp"
#include "events/event.hpp"
#include "events/setup.hpp"
#include "events/stream.hpp"
#include "lib/dispatch.hpp"
#include "nav/nav.hpp"
#include "prefs/prefs.hpp"
#include "shell/fake/fake.hpp"
#include "shell/fake/notification.hpp"
#include "shell/fake/plugins.hpp"
#include "support/await.hpp"
#include "support/fake_service.hpp"
#include "tray/tray.hpp"

namespace velmora::events {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

// A response body the test writes into.
struct BodyScript {
  std::mutex mutex;
  std::deque<std::optional<std::string>> chunks;  // none: the end
  std::function<void(std::optional<std::string>)> reader;
  bool dropped = false;

  void feed(std::optional<std::string> chunk) {
    std::function<void(std::optional<std::string>)> r;
    {
      std::lock_guard lock(mutex);
      if (reader) {
        r = std::move(reader);
        reader = nullptr;
      } else {
        chunks.push_back(std::move(chunk));
        return;
      }
    }
    r(std::move(chunk));
  }
  void end() { feed(std::nullopt); }
  bool reading() {
    std::lock_guard lock(mutex);
    return reader != nullptr;
  }
  bool was_dropped() {
    std::lock_guard lock(mutex);
    return dropped;
  }
};

class ScriptedBody final : public StreamBody {
 public:
  explicit ScriptedBody(std::shared_ptr<BodyScript> s) : s_(std::move(s)) {}
  ~ScriptedBody() override {
    std::lock_guard lock(s_->mutex);
    s_->dropped = true;
    s_->reader = nullptr;
  }
  void read(std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> chunk;
    {
      std::lock_guard lock(s_->mutex);
      if (s_->chunks.empty()) {
        s_->reader = std::move(done);
        return;
      }
      chunk = std::move(s_->chunks.front());
      s_->chunks.pop_front();
    }
    done(std::move(chunk));
  }

 private:
  std::shared_ptr<BodyScript> s_;
};

// The service side of the stream, answered by the test.
class ScriptedService final : public StreamService {
 public:
  struct Request {
    std::string path;
    std::function<void(Result<StreamReply>)> done;
    std::atomic<bool> cancelled{false};
  };

  bool signed_out() const override {
    std::lock_guard lock(mutex_);
    return signed_out_;
  }
  Cancel when_signed_in(std::function<void()> raised) override {
    {
      std::lock_guard lock(mutex_);
      if (!permit_) {
        waiter_ = std::move(raised);
        return [this] {
          std::lock_guard l(mutex_);
          waiter_ = nullptr;
        };
      }
      permit_ = false;
    }
    raised();
    return {};
  }
  Cancel open(const std::string& path, std::function<void(Result<StreamReply>)> done) override {
    auto r = std::make_shared<Request>();
    r->path = path;
    r->done = std::move(done);
    std::lock_guard lock(mutex_);
    requests_.push_back(r);
    return [r] { r->cancelled = true; };
  }

  void set_signed_out(bool out) {
    std::lock_guard lock(mutex_);
    signed_out_ = out;
  }
  // Signs in: the session gets a cookie and raises its signal.
  void sign_in() {
    std::function<void()> w;
    {
      std::lock_guard lock(mutex_);
      signed_out_ = false;
      if (waiter_) {
        w = std::move(waiter_);
        waiter_ = nullptr;
      } else {
        permit_ = true;
      }
    }
    if (w) w();
  }
  bool waiting_for_sign_in() const {
    std::lock_guard lock(mutex_);
    return waiter_ != nullptr;
  }
  std::size_t requests() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  // The n-th request (from 0), once it came.
  std::shared_ptr<Request> request(std::size_t n) {
    if (!eventually([&] { return requests() > n; })) return nullptr;
    std::lock_guard lock(mutex_);
    return requests_[n];
  }

 private:
  mutable std::mutex mutex_;
  bool signed_out_ = false;
  bool permit_ = false;
  std::function<void()> waiter_;
  std::vector<std::shared_ptr<Request>> requests_;
};

StreamReply reply(int status, std::shared_ptr<BodyScript> body = nullptr) {
  StreamReply r;
  r.status = status;
  if (body) r.body = std::make_unique<ScriptedBody>(std::move(body));
  return r;
}

struct Recorder final : Subscriber {
  std::mutex mutex;
  std::vector<Json> got;
  std::atomic<bool> gone{false};
  bool send(const Json& event) override {
    if (gone) return false;
    std::lock_guard lock(mutex);
    got.push_back(event);
    return true;
  }
  std::vector<Json> events() {
    std::lock_guard lock(mutex);
    return got;
  }
};

std::string seqs(const std::vector<Json>& events) {
  std::string out;
  for (const auto& e : events) {
    if (!out.empty()) out += ",";
    out += e.contains("sequence") ? e["sequence"].dump() : e.dump();
  }
  return out;
}

struct Rig {
  std::shared_ptr<rt::ManualClock> clock = std::make_shared<rt::ManualClock>();
  std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
  std::shared_ptr<EventsHub> hub = EventsHub::create(service, clock);
  std::mutex mutex;
  std::vector<bool> statuses;
  std::vector<Json> tapped;

  Rig() {
    hub->add_status_tap([this](bool online) {
      std::lock_guard lock(mutex);
      statuses.push_back(online);
    });
    hub->add_tap([this](const Json& e) {
      std::lock_guard lock(mutex);
      tapped.push_back(e);
    });
  }
  ~Rig() {
    hub->reset();
    eventually([&] { return !hub->running(); });
  }
  std::vector<bool> status_log() {
    std::lock_guard lock(mutex);
    return statuses;
  }
  std::vector<Json> taps() {
    std::lock_guard lock(mutex);
    return tapped;
  }
  // Waits until the task sleeps for `by` (and nothing else is in flight) and lets it pass. The
  // sleep is told apart by its length: a read's two-minute limit can be pending for a moment
  // before a chunk that was already there answers the read.
  void sleep_passes(rt::Millis by) {
    ASSERT_TRUE(eventually([&] { return clock->pending_in(by) == 1 && clock->pending() == 1; }));
    clock->advance(by);
  }
  // Opens a 2xx stream for request `n`; answers its body.
  std::shared_ptr<BodyScript> stream(std::size_t n) {
    auto body = std::make_shared<BodyScript>();
    auto r = service->request(n);
    EXPECT_TRUE(r);
    if (r) r->done(reply(200, body));
    return body;
  }
};

TEST(EventsHub, DeliversInOrderDropsRepeatsAndResumesAfterTheLastEvent) {
  Rig rig;
  auto page = std::make_shared<Recorder>();
  EXPECT_EQ(rig.hub->subscribe(page), 1u);
  auto first = rig.service->request(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, "/api/v1/zorls/events?after=latest");

  auto body = rig.stream(0);
  ASSERT_TRUE(eventually([&] { return body->reading(); }));
  body->feed("data: {\"sequence\":5,\"kind\":\"task_step\"}\n\ndata: {\"sequence\":5}\n\n");
  body->feed("data: {\"sequence\":4}\n\ndata: {\"sequ");
  body->feed("ence\":\"6\"}\r\n");
  ASSERT_TRUE(eventually([&] { return page->events().size() == 1; }));
  body->feed("\r\n");
  ASSERT_TRUE(eventually([&] { return page->events().size() == 2; }));
  EXPECT_EQ(seqs(page->events()), "5,6");
  EXPECT_EQ(seqs(rig.taps()), "5,6");
  EXPECT_EQ(json::dump(page->events()[0]),
            R"({"sequence":5,"kind":"task_step","task_id":null,"zorl_id":null,"data":null})");

  // The body ends: after the first back-off the stream asks from the last sequence on.
  body->end();
  rig.sleep_passes(1s);
  auto second = rig.service->request(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, "/api/v1/zorls/events?after=6");
  EXPECT_EQ(rig.status_log(), std::vector<bool>{true});  // the end changed nothing

  // After a reset the position is gone.
  rig.hub->reset();
  EXPECT_FALSE(rig.hub->online());
  EXPECT_FALSE(rig.hub->last_sequence());
  EXPECT_TRUE(second->cancelled);
  rig.hub->ensure_running();
  auto third = rig.service->request(2);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->path, "/api/v1/zorls/events?after=latest");
}

TEST(EventsHub, BackOffDoublesToThirtySecondsAndOnlineChangesAreReportedOnce) {
  Rig rig;
  rig.hub->set_keep_running(true);
  rig.hub->ensure_running();
  const std::int64_t waits[] = {1, 2, 4, 8, 16, 30, 30};
  std::size_t n = 0;
  for (auto wait : waits) {
    auto r = rig.service->request(n);
    ASSERT_TRUE(r);
    // Alternate a failed send and a 503: both are failures of the attempt.
    if (n % 2) {
      r->done(reply(503));
    } else {
      r->done(Error{ErrorKind::service_unavailable});
    }
    ASSERT_TRUE(eventually([&] { return rig.clock->pending_in(std::chrono::seconds(wait)) == 1; }));
    rig.clock->advance(std::chrono::seconds(wait) - 1ms);
    EXPECT_EQ(rig.service->requests(), n + 1) << "waited less than " << wait << " s";
    rig.clock->advance(1ms);
    ++n;
  }
  EXPECT_EQ(rig.status_log(), std::vector<bool>{false});

  // A stream that stays up for 30 s is followed by a 1 s wait; a refused path is no news.
  auto body = rig.stream(n++);
  ASSERT_TRUE(eventually([&] { return body->reading(); }));
  rig.clock->advance(30s);
  body->end();
  rig.sleep_passes(1s);
  auto r = rig.service->request(n++);
  ASSERT_TRUE(r);
  r->done(Error{ErrorKind::forbidden_path});
  rig.sleep_passes(2s);
  ASSERT_TRUE(rig.service->request(n));
  EXPECT_EQ(rig.status_log(), (std::vector<bool>{false, true}));
}

TEST(EventsHub, SilenceAndUnansweredRequestsAreDroppedAfterTwoMinutes) {
  Rig rig;
  rig.hub->set_keep_running(true);
  rig.hub->ensure_running();
  auto body = rig.stream(0);
  ASSERT_TRUE(eventually([&] { return body->reading(); }));
  rig.clock->advance(119s);
  body->feed(": keep-alive\n");
  ASSERT_TRUE(eventually([&] { return body->reading(); }));
  rig.clock->advance(119s);  // a chunk restarts the limit
  EXPECT_FALSE(body->was_dropped());
  rig.clock->advance(1s);
  ASSERT_TRUE(eventually([&] { return body->was_dropped(); }));

  // The retry succeeds: no change of the online state is reported.
  rig.sleep_passes(1s);
  auto again = rig.stream(1);
  ASSERT_TRUE(eventually([&] { return again->reading(); }));
  EXPECT_EQ(rig.status_log(), std::vector<bool>{true});
  again->end();

  // A service that never answers: after 120 s the attempt counts as failed.
  rig.sleep_passes(2s);
  auto stalled = rig.service->request(2);
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(eventually([&] { return rig.clock->pending_in(120s) == 1; }));
  rig.clock->advance(120s);
  ASSERT_TRUE(eventually([&] { return stalled->cancelled.load(); }));
  ASSERT_TRUE(eventually([&] { return rig.status_log().size() == 2; }));
  EXPECT_EQ(rig.status_log(), (std::vector<bool>{true, false}));
  // The whole attempt took 120 s: the next wait is the shortest again.
  rig.sleep_passes(1s);
  ASSERT_TRUE(rig.service->request(3));
}

TEST(EventsHub, UnauthorizedEndsTheStreamUntilTheNextSubscription) {
  Rig rig;
  auto a = std::make_shared<Recorder>(), b = std::make_shared<Recorder>();
  rig.hub->subscribe(a);
  rig.hub->subscribe(b);
  auto body = rig.stream(0);
  ASSERT_TRUE(eventually([&] { return body->reading(); }));
  body->feed("data: {\"sequence\":3}\n\n");
  body->end();
  rig.sleep_passes(1s);
  rig.service->request(1)->done(reply(401));
  ASSERT_TRUE(eventually([&] { return !rig.hub->running(); }));
  EXPECT_EQ(seqs(a->events()), R"(3,{"__expired":true})");
  EXPECT_EQ(seqs(b->events()), R"(3,{"__expired":true})");
  EXPECT_EQ(seqs(rig.taps()), R"(3,{"__expired":true})");
  EXPECT_EQ(rig.status_log(), std::vector<bool>{true});  // a 401 leaves the state

  rig.clock->advance(10min);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(rig.service->requests(), 2u);
  // The next subscription starts again, from the position kept across the 401.
  rig.hub->subscribe(std::make_shared<Recorder>());
  auto r = rig.service->request(2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, "/api/v1/zorls/events?after=3");
}

TEST(EventsHub, SignedOutStreamWaitsForSignInAndEndsWhenNobodyNeedsIt) {
  Rig rig;
  rig.service->set_signed_out(true);
  auto page = std::make_shared<Recorder>();
  auto id = rig.hub->subscribe(page);
  ASSERT_TRUE(eventually([&] { return rig.service->waiting_for_sign_in(); }));
  rig.clock->advance(30s);  // still needed: waits again
  ASSERT_TRUE(eventually([&] { return rig.service->waiting_for_sign_in(); }));
  rig.service->sign_in();  // at once, not after the rest of the 30 s
  ASSERT_TRUE(rig.service->request(0));
  rig.hub->reset();

  // Signed out with nobody listening: the task ends after its wait.
  rig.service->set_signed_out(true);
  rig.hub->unsubscribe(id);
  rig.hub->ensure_running();
  ASSERT_TRUE(eventually([&] { return rig.service->waiting_for_sign_in(); }));
  rig.clock->advance(30s);
  ASSERT_TRUE(eventually([&] { return !rig.hub->running(); }));
}

TEST(EventsHub, LastUnsubscribeStopsTheStreamUnlessItKeepsRunning) {
  Rig rig;
  auto id = rig.hub->subscribe(std::make_shared<Recorder>());
  auto body = rig.stream(0);
  ASSERT_TRUE(eventually([&] { return body->reading(); }));
  body->feed("data: {\"sequence\":9}\n\n");
  ASSERT_TRUE(eventually([&] { return rig.hub->last_sequence() == 9u; }));
  rig.hub->unsubscribe(12345);  // not held: nothing happens
  EXPECT_TRUE(rig.hub->running());
  rig.hub->unsubscribe(id);
  EXPECT_FALSE(rig.hub->running());
  EXPECT_FALSE(rig.hub->last_sequence());
  ASSERT_TRUE(eventually([&] { return body->was_dropped(); }));

  rig.hub->set_keep_running(true);
  id = rig.hub->subscribe(std::make_shared<Recorder>());
  ASSERT_TRUE(rig.service->request(1));
  rig.hub->unsubscribe(id);
  EXPECT_TRUE(rig.hub->running());
  EXPECT_FALSE(rig.service->request(1)->cancelled);
}

TEST(EventsHub, GoneSubscribersAreRemovedWhileTheOthersKeepReceiving) {
  Rig rig;
  auto stays = std::make_shared<Recorder>(), leaves = std::make_shared<Recorder>();
  rig.hub->subscribe(stays);
  rig.hub->subscribe(leaves);
  leaves->gone = true;
  rig.hub->deliver(Json{{"sequence", 1}});
  EXPECT_EQ(rig.hub->subscriber_count(), 1u);
  rig.hub->deliver(Json{{"sequence", 2}});
  EXPECT_EQ(seqs(stays->events()), "1,2");
  EXPECT_TRUE(leaves->events().empty());
}

// The commands through the dispatcher and a page channel of the recording backend.
TEST(EventsCommands, SubscribeSendsThePageExactItemsAndConnectionChangesReachMain) {
  auto backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  ipc::Registry commands;
  register_commands(commands);
  builder.on_invoke([&](shell::App& a, shell::Invocation& inv) {
    return lib::invoke_dispatch(commands, a, inv);
  });
  auto clock = std::make_shared<rt::ManualClock>();
  auto service = std::make_shared<ScriptedService>();
  auto hub = EventsHub::create(service, clock);
  app.manage(hub);
  hub->add_status_tap(connection_tap(app));

  auto page = backend->load_page(app.core(), "main");
  page.page->listen("desktop:connection", std::nullopt);
  auto answer = backend->call(app.core(), page, "events_subscribe", {{"onEvent", "__CHANNEL__:3"}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, Json(1));

  auto body = std::make_shared<BodyScript>();
  service->request(0)->done(reply(200, body));
  ASSERT_TRUE(eventually([&] { return body->reading(); }));
  body->feed(
      "data: {\"sequence\":1,\"kind\":\"run_text\",\"task_id\":\"t\",\"zorl_id\":\"z\","
      "\"data\":{\"text\":\"hi\"},\"other\":true}\n\n");
  ASSERT_TRUE(backend->drain_until([&] { return page.items(3).size() == 1; }));
  EXPECT_EQ(json::dump(page.items(3)[0]),
            R"({"sequence":1,"kind":"run_text","task_id":"t","zorl_id":"z","data":{"text":"hi"}})");
  ASSERT_TRUE(backend->drain_until([&] { return page.events().size() == 1; }));
  EXPECT_EQ(json::dump(page.events()[0]), R"({"event":"desktop:connection","payload":true})");

  body->end();
  ASSERT_TRUE(eventually([&] { return clock->pending_in(1s) == 1; }));
  clock->advance(1s);
  auto retry = service->request(1);
  ASSERT_TRUE(retry);
  retry->done(reply(401));
  ASSERT_TRUE(backend->drain_until([&] { return page.items(3).size() == 2; }));
  EXPECT_EQ(json::dump(page.items(3)[1]), R"({"__expired":true})");

  answer = backend->call(app.core(), page, "events_unsubscribe", {{"id", 1u}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(hub->subscriber_count(), 0u);
  hub->reset();
}

// The stream against the loopback service, through the real client: 2xx, a cut, 503s, a
// stall, a 401. Only the stream's own limits run on the manual clock.
TEST(EventsStream, OnlineStateAgainstTheFakeService) {
  testing::FakeService service;
  auto session = session::Session::with_cookies({{"sid", "s1"}}, [] { return nullptr; });
  auto api = api::Api::create(service.origin(), session);
  ASSERT_TRUE(api);
  auto clock = std::make_shared<rt::ManualClock>();
  auto hub = EventsHub::create(api_stream_service(*api), clock);
  std::mutex mutex;
  std::vector<bool> statuses;
  hub->add_status_tap([&](bool online) {
    std::lock_guard lock(mutex);
    statuses.push_back(online);
  });
  auto status_log = [&] {
    std::lock_guard lock(mutex);
    return statuses;
  };
  // Lets the stream's back-off sleeps pass, at most `at_most` of them in all, until `done`
  // holds. The network answers in real time, so the clock moves only while the stream sleeps
  // (a timer no longer than the longest back-off is pending), never while a request or a read
  // is under way.
  auto passes_until = [&](const std::function<bool()>& done, rt::Millis at_most) {
    rt::Millis passed{0};
    for (;;) {
      std::optional<rt::Millis> sleep;
      eventually([&] {
        if (done()) return true;
        sleep = clock->next_due();
        return sleep && *sleep <= MAX_BACKOFF;
      });
      if (done()) return true;
      if (!sleep || *sleep > MAX_BACKOFF || passed + *sleep > at_most) return false;
      clock->advance(*sleep);
      passed += *sleep;
    }
  };
  const std::string path = "/api/v1/zorls/events";
  auto page = std::make_shared<Recorder>();

  auto first = service.stream(path);
  hub->subscribe(page);
  ASSERT_TRUE(first.wait_connections(1, 20s));
  first.send("data: {\"sequence\":1,\"kind\":\"task_step\"}\r\n");
  first.send("\r\n");
  ASSERT_TRUE(eventually([&] { return page->events().size() == 1; }));
  auto asked = service.requests_for(path);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].query, "after=latest");
  EXPECT_EQ(asked[0].header("accept"), "text/event-stream");
  EXPECT_EQ(asked[0].header("cookie"), "sid=s1");
  EXPECT_EQ(status_log(), std::vector<bool>{true});

  // Cut in the middle of the body; the retry is answered 503, twice.
  service.answer(path, testing::FakeReply::json(503, "{}"));
  first.cut();
  ASSERT_TRUE(passes_until([&] { return service.requests_for(path).size() == 3; }, 10s));
  ASSERT_TRUE(eventually([&] { return status_log().size() == 2; }));
  EXPECT_EQ(status_log(), (std::vector<bool>{true, false}));

  // The stream is back: it resumes after the last event.
  auto second = service.stream(path);
  ASSERT_TRUE(passes_until([&] { return second.connections() == 1; }, 10s));
  ASSERT_TRUE(eventually([&] { return status_log().size() == 3; }));
  EXPECT_EQ(service.requests_for(path).back().query, "after=1");
  second.event(R"({"sequence":1})");
  second.event(R"({"sequence":"2"})");
  ASSERT_TRUE(eventually([&] { return page->events().size() == 2; }));
  EXPECT_EQ(seqs(page->events()), "1,2");

  // A stall: after 120 s of silence the stream is dropped and taken up again, unnoticed.
  second.stall();
  auto third = service.stream(path);
  ASSERT_TRUE(eventually([&] { return clock->pending_in(STREAM_SILENCE) == 1; }));
  clock->advance(STREAM_SILENCE - 1s);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(third.connections(), 0u);
  clock->advance(1s);
  ASSERT_TRUE(passes_until([&] { return third.connections() == 1; }, 10s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(status_log(), (std::vector<bool>{true, false, true}));

  // Signed out by the service: the page hears it once and the stream stops.
  service.answer(path, testing::FakeReply::json(401, "{}"));
  third.cut();
  ASSERT_TRUE(passes_until([&] { return !hub->running(); }, 10s));
  EXPECT_EQ(seqs(page->events()), R"(1,2,{"__expired":true})");
  EXPECT_EQ(status_log(), (std::vector<bool>{true, false, true}));
  auto requests = service.requests_for(path).size();
  clock->advance(10min);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(service.requests_for(path).size(), requests);
}

// Signing in wakes a waiting stream at once, also after a reset left a stale wait behind.
TEST(EventsStream, SignInThroughTheSessionStartsTheStreamAtOnce) {
  testing::FakeService service;
  auto stream = service.stream("/api/v1/zorls/events");
  auto session = session::Session::with_cookies({}, [] { return nullptr; });
  auto api = api::Api::create(service.origin(), session);
  ASSERT_TRUE(api);
  auto hub = EventsHub::create(api_stream_service(*api), std::make_shared<rt::ManualClock>());
  hub->set_keep_running(true);
  hub->ensure_running();
  std::this_thread::sleep_for(50ms);
  hub->reset();  // the first task's wait on the session is left behind
  hub->ensure_running();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(stream.connections(), 0u);
  session->absorb({"sid=s1; Path=/"});
  EXPECT_TRUE(stream.wait_connections(1, 20s));
  EXPECT_EQ(service.requests_for("/api/v1/zorls/events").at(0).header("cookie"), "sid=s1");
  hub->reset();
}

// The setup step's wiring, with the real client against the loopback service: one stream of
// events reaches the page's channel, the notifier's notification with the zorl's name and
// route, the tray, and "desktop:connection"; signing out empties the service's share.
TEST(EventsWiring, ServiceEventsReachThePageTheNotifierAndTheTray) {
  testing::FakeService service;
  service.answer("/api/v1/zorls",
                 testing::FakeReply::json(200, R"({"zorls":[{"id":"z1","name":"Ada"}]})"));
  auto stream = service.stream("/api/v1/zorls/events");
  auto session = session::Session::with_cookies({{"sid", "s1"}}, [] { return nullptr; });
  auto api = api::Api::create(service.origin(), session);
  ASSERT_TRUE(api);

  auto backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  ipc::Registry commands;
  register_commands(commands);
  builder.on_invoke([&](shell::App& a, shell::Invocation& inv) {
    return lib::invoke_dispatch(commands, a, inv);
  });
  auto notifications = std::make_shared<shell::fake::FakeNotifications>();
  auto tray = std::make_shared<shell::fake::FakeTray>();
  auto badge = std::make_shared<shell::fake::FakeBadge>();
  app.manage(*api);
  app.manage(create_hub(*api));
  app.manage<shell::Notifications>(notifications);
  app.manage<shell::Tray>(tray);
  app.manage<shell::Badge>(badge);
  app.manage(std::make_shared<prefs::PrefsStore>(std::nullopt, prefs::Prefs{}));
  nav::install(app);
  shell::WindowPlan main;
  main.label = "main";
  main.bridge = true;
  main.visible = main.focused = false;
  ASSERT_TRUE(app.build_window(main));
  ASSERT_TRUE(tray::build_tray(app, "en"));

  auto page = backend->load_page(app.core(), "main");
  page.page->listen("desktop:connection", std::nullopt);
  setup_step(app);
  auto hub = app.get<EventsHub>();
  EXPECT_TRUE(hub->keep_running());
  ASSERT_TRUE(stream.wait_connections(1, 20s));  // running before anybody subscribed
  auto answer = backend->call(app.core(), page, "events_subscribe", {{"onEvent", "__CHANNEL__:2"}});
  ASSERT_TRUE(answer.ok);

  stream.event(R"({"sequence":1,"kind":"task_queued","task_id":"t1","zorl_id":"z1"})");
  stream.event(R"({"sequence":2,"kind":"approval_required","task_id":"t1","zorl_id":"z1"})");
  ASSERT_TRUE(backend->drain_until([&] { return page.items(2).size() == 2; }));
  EXPECT_EQ(
      json::dump(page.items(2)[1]),
      R"({"sequence":2,"kind":"approval_required","task_id":"t1","zorl_id":"z1","data":null})");
  EXPECT_EQ(json::dump(page.events().at(0)), R"({"event":"desktop:connection","payload":true})");
  EXPECT_EQ(tray->text("main", "status"), "1 waiting for you");
  ASSERT_TRUE(eventually([&] {
    backend->drain();
    return notifications->posted().size() == 1;
  }));
  EXPECT_EQ(notifications->posted()[0].title, "Ada");
  EXPECT_EQ(notifications->posted()[0].body, "Needs your approval.");
  EXPECT_EQ(app.get<nav::Nav>()->take_fresh_target(rt::get().clock().now()), "/zorls/z1");
  {
    std::lock_guard lock(badge->mutex);
    EXPECT_EQ(badge->count, 1u);
  }

  session_cleared(app);
  EXPECT_FALSE(hub->running());
  EXPECT_EQ(tray->text("main", "status"), "All quiet");
}

}  // namespace
}  // namespace velmora::events
