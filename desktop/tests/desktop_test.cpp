/*
 * Exercises the relay that carries desktop traffic between a page and a service WebSocket, from
 * the opening handshake to the close code. `Page` records what the relay delivers, while
 * `WsServer` or `FakeService` plays the service and `Desktops` holds the running relays by id.
 * `open_now` turns the coroutine `open` into a blocking call, and `Open` bundles server, registry,
 * page and a hand-driven clock around one live relay. The relay works on the runtime's executor,
 * not on the test's thread, so tests wait for a recorded message before they assert, and the close
 * message marks the end of a record. The last part repeats the path through page commands.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <future>

#include "api/api.hpp"
#include "desktop/install.hpp"
#include "desktop/relay.hpp"
#include "lib/dispatch.hpp"
#include "runtime/runtime.hpp"
#include "shell/fake/fake.hpp"
#include "support/await.hpp"
#include "support/fake_service.hpp"
#include "support/ws_server.hpp"

namespace velmora::desktop {
namespace {

using namespace std::chrono_literals;
using test::WsConnection;
using test::WsServer;

// A page as the relay sees it: every message in order, with switches for a page that is
// gone or has too much unread.
class Page final : public Frames {
 public:
  // `raw` tells which member counts: `bytes` for a binary message, `json` for a control message.
  struct Item {
    bool raw = false;
    Json json;
    shell::Bytes bytes;
  };

  // Returning false is how the page reports that it is gone. Nothing is recorded then, and the
  // relay is expected to end.
  bool binary(shell::Bytes bytes) override {
    if (gone) return false;
    add(Item{true, {}, std::move(bytes)});
    return true;
  }
  // Ignores `gone` on purpose of the tests: the close message is still recorded, so `wait_close`
  // works for a page that takes no more frames.
  void control(const Json& message) override { add(Item{false, message, {}}); }
  bool has_room() const override { return !full; }
  // Runs `ready` at once when there is room, otherwise keeps it for `make_room`. Only one callback
  // is kept, so a second one would replace the first.
  void when_room(std::function<void()> ready) override {
    std::unique_lock lock(mutex_);
    if (full) {
      waiter_ = std::move(ready);
      return;
    }
    // Unlocked first because `ready` may lead back into this page, and the mutex is not recursive.
    lock.unlock();
    ready();
  }
  // `full` is cleared before the lock is taken. A `when_room` call that still saw it set has
  // stored its callback by the time the swap runs, and a later one sees room and calls back
  // directly, so no wake-up is lost.
  void make_room() {
    full = false;
    std::function<void()> waiter;
    {
      std::lock_guard lock(mutex_);
      // The swap empties the stored callback, so it runs once, and it runs below without the lock
      // held.
      waiter.swap(waiter_);
    }
    if (waiter) waiter();
  }

  // Returns a copy, so a caller can go through it while the relay keeps adding.
  std::vector<Item> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  // Waits for at least `count` messages and answers false when the time runs out. The opening
  // message counts, so one frame after it means a count of two.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = 30s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return items_.size() >= count; });
  }
  // Waits for the close message and answers its code.
  std::optional<std::int64_t> wait_close(std::chrono::milliseconds timeout = 30s) {
    std::unique_lock lock(mutex_);
    auto closed = [&] {
      // Looks at the last message only, so a message recorded after the close would hide it from
      // this check.
      return !items_.empty() && !items_.back().raw && items_.back().json["type"] == "close";
    };
    if (!cv_.wait_for(lock, timeout, closed)) return std::nullopt;
    return items_.back().json["code"].get<std::int64_t>();
  }
  bool has_error() const {
    // Works on the copy from `items()`, which takes the lock by itself; holding it here as well
    // would deadlock.
    for (const auto& item : items())
      if (!item.raw && item.json["type"] == "error") return true;
    return false;
  }

  // Atomic because the test thread sets these while the relay reads them from the executor.
  std::atomic<bool> gone{false};
  std::atomic<bool> full{false};

 private:
  void add(Item item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    cv_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Item> items_;
  std::function<void()> waiter_;
};

Json control(const char* type) {
  return Json{{"type", type}};
}
shell::Bytes bytes_of(std::string_view text) {
  return shell::Bytes(text.begin(), text.end());
}
std::string text_of(const shell::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// What an `Api` for `server` would give: its socket URL and the handshake headers.
Service service_for(const WsServer& server, std::string cookie = "sid=s3cret") {
  std::string origin = server.origin();
  std::string socket_origin =
      (origin.starts_with("https") ? "wss" : "ws") + origin.substr(origin.find(':'));
  return Service{[socket_origin](const std::string& path) -> Result<std::string> {
                   return socket_origin + path;
                 },
                 [origin, cookie] {
                   return text::Headers{
                       {"origin", origin}, {"x-zorls-client", "desktop/0.2.0"}, {"cookie", cookie}};
                 }};
}

// The service client for `origin`, signed in with `cookies`.
std::shared_ptr<api::Api> api_for(const std::string& origin, session::Cookies cookies) {
  auto session = session::Session::with_cookies(std::move(cookies), [] { return nullptr; });
  auto api = api::Api::create(origin, std::move(session));
  EXPECT_TRUE(api.ok());
  return api.ok() ? *api : nullptr;
}

Result<std::uint64_t> open_now(std::shared_ptr<Desktops> desktops, const Service& service,
                               std::string zorl_id, std::shared_ptr<Frames> frames,
                               ConnectOptions options = {}) {
  // The coroutine uses this frame's variables by reference. They stay alive because `future.get()`
  // holds the function until the result is set. Call it from a test thread, since blocking an
  // executor thread could keep the coroutine from running.
  std::promise<Result<std::uint64_t>> promise;
  auto future = promise.get_future();
  boost::asio::co_spawn(
      rt::get().executor(),
      [&]() -> boost::asio::awaitable<void> {
        promise.set_value(co_await open(desktops, service, zorl_id, frames, options));
      },
      boost::asio::detached);
  return future.get();
}

// The error an open answers, or none when it opened.
std::optional<ErrorKind> open_error(std::shared_ptr<Desktops> desktops, const Service& service,
                                    std::string zorl_id, std::shared_ptr<Frames> frames,
                                    ConnectOptions options = {}) {
  auto opened = open_now(std::move(desktops), service, std::move(zorl_id), std::move(frames),
                         std::move(options));
  // Reduces the result to the error kind; the id of a successful open is discarded, so that relay
  // can only be ended through the registry.
  if (opened.ok()) return std::nullopt;
  return opened.error().kind;
}

// One open relay against the test server. Its time stands still (the first-frame limit never
// passes) unless the test moves `clock`.
struct Open {
  std::shared_ptr<rt::ManualClock> clock = std::make_shared<rt::ManualClock>();
  // Member initialisers run before the constructor body, so this saves the clock that was in use
  // before the manual one is set.
  std::shared_ptr<rt::Clock> old_clock = rt::get().clock_ptr();
  WsServer server;
  std::shared_ptr<Desktops> desktops = std::make_shared<Desktops>();
  std::shared_ptr<Page> page = std::make_shared<Page>();
  std::uint64_t id = 0;
  std::shared_ptr<WsConnection> peer;

  explicit Open(std::optional<test::TestCa> tls = std::nullopt) : server(std::move(tls)) {
    rt::get().set_clock(clock);
  }
  // The runtime is shared by the whole process, so the earlier clock has to be put back before the
  // next test. Timers left on the manual clock are then cleared.
  ~Open() {
    rt::get().set_clock(old_clock);
    clock->clear();
  }
  void start(ConnectOptions options = {}) {
    auto opened = open_now(desktops, service_for(server), "z1", page, options);
    ASSERT_TRUE(opened.ok()) << opened.error().code();
    id = *opened;
    peer = server.next_connection();
    ASSERT_TRUE(peer);
    // Waits for the "open" message, so it is always item 0 and the first message from the service
    // is item 1.
    ASSERT_TRUE(page->wait_for(1));
  }
};

TEST(Desktop, ZorlIdsAreCheckedBeforeAnyConnection) {
  struct Case {
    std::string id;
    bool ok;
  };
  // The pairs at 64 and 65 characters mark the length limit. "a%2fb" is refused as written,
  // without decoding, and the last entry is a two-byte UTF-8 letter, so only ASCII letters count.
  const Case cases[] = {
      {"z1", true},
      {std::string(64, 'a'), true},
      {"Az-_09", true},
      {"", false},
      {std::string(65, 'a'), false},
      {"a/b", false},
      {"a.b", false},
      {"..", false},
      {"a b", false},
      {"a%2fb", false},
      {"\xc3\xa9", false},
  };
  WsServer server;
  auto desktops = std::make_shared<Desktops>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The connection count is compared after a refused id, which shows that the check came before
    // any socket was opened.
    auto before = server.tcp_connections();
    auto opened = open_now(desktops, service_for(server), c.id, std::make_shared<Page>());
    if (!c.ok) {
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error().kind, ErrorKind::invalid_request);
      EXPECT_EQ(server.tcp_connections(), before);
      continue;
    }
    ASSERT_TRUE(opened.ok());
    auto peer = server.next_connection();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->target(), "/api/v1/zorls/" + c.id + "/computer/desktop");
    desktops->close(*opened);
  }
}

TEST(Desktop, HandshakeCarriesTheServiceHeadersOnly) {
  WsServer server;
  auto desktops = std::make_shared<Desktops>();
  for (bool signed_in : {true, false}) {
    SCOPED_TRACE(signed_in);
    // Without cookies the header must be absent altogether, not present with an empty value.
    auto api = api_for(server.origin(),
                       signed_in ? session::Cookies{{"sid", "s3cret"}} : session::Cookies{});
    auto opened = open_now(desktops, service_of(api), "z1", std::make_shared<Page>());
    ASSERT_TRUE(opened.ok());
    auto peer = server.next_connection();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->header("origin"), server.origin());
    EXPECT_EQ(peer->header("x-zorls-client"), "desktop/0.2.0");
    EXPECT_EQ(peer->header("cookie"),
              signed_in ? std::optional<std::string>("sid=s3cret") : std::nullopt);
    EXPECT_FALSE(peer->header("user-agent"));
    EXPECT_FALSE(peer->header("x-zorls-csrf"));
    desktops->close(*opened);
  }
}

TEST(Desktop, RelaysTheFakeServiceDesktop) {
  testing::FakeService service;
  testing::WsScript script;
  script.on_open = [](testing::WsPeer& peer) { peer.send_binary("hello"); };
  // The reply repeats the data behind a prefix that names the frame type, so "binary:ping" shows
  // that page input left as a binary message.
  script.on_message = [](testing::WsPeer& peer, std::string data, bool binary) {
    peer.send_binary((binary ? "binary:" : "text:") + data);
  };
  service.websocket("/api/v1/zorls/z9/computer/desktop", script);
  testing::WsScript refusing;
  refusing.refuse_status = 403;
  service.websocket("/api/v1/zorls/z8/computer/desktop", refusing);

  auto api = service_of(api_for(service.origin(), {{"sid", "1"}}));
  auto desktops = std::make_shared<Desktops>();
  auto page = std::make_shared<Page>();
  // The refused open shares the page with the next one. It must record nothing, or "hello" would
  // not be item 1 further down.
  EXPECT_EQ(open_error(desktops, api, "z8", page), ErrorKind::service_unavailable);
  auto id = open_now(desktops, api, "z9", page);
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(page->wait_for(2));
  EXPECT_EQ(text_of(page->items()[1].bytes), "hello");
  desktops->send(*id, bytes_of("ping"));
  ASSERT_TRUE(page->wait_for(3));
  EXPECT_EQ(text_of(page->items()[2].bytes), "binary:ping");
  desktops->close_all();
  EXPECT_EQ(page->wait_close(), 1000);
}

TEST(Desktop, FailedOpensAnswerACodeAndStoreNothing) {
  WsServer server;
  auto desktops = std::make_shared<Desktops>();
  auto page = std::make_shared<Page>();
  auto refusing = service_for(server);
  // An error from the URL callback comes back unchanged, while a URL that is no WebSocket address
  // is reported as `invalid_request`.
  refusing.socket_url = [](const std::string&) -> Result<std::string> {
    return ErrorKind::forbidden_path;
  };
  EXPECT_EQ(open_error(desktops, refusing, "z1", page), ErrorKind::forbidden_path);

  auto not_socket = service_for(server);
  not_socket.socket_url = [](const std::string& p) -> Result<std::string> {
    return "http://127.0.0.1" + p;
  };
  EXPECT_EQ(open_error(desktops, not_socket, "z1", page), ErrorKind::invalid_request);

  // A cookie read back with a line break must not inject a header.
  auto injected = service_for(server, "sid=1\r\nx-evil: 1");
  EXPECT_EQ(open_error(desktops, injected, "z1", page), ErrorKind::invalid_request);
  // The three opens above failed before connecting, so the server has not seen a single
  // connection.
  EXPECT_EQ(server.tcp_connections(), 0u);

  server.set_mode(WsServer::Mode::refuse);
  EXPECT_EQ(open_error(desktops, service_for(server), "z1", page), ErrorKind::service_unavailable);

  // The temporary server picks a free port and gives it up at the end of the scope, which leaves
  // an address where nobody is expected to listen.
  std::uint16_t closed_port;
  {
    WsServer gone;
    closed_port = gone.port();
  }
  auto nobody = service_for(server);
  nobody.socket_url = [closed_port](const std::string& p) -> Result<std::string> {
    return "ws://127.0.0.1:" + std::to_string(closed_port) + p;
  };
  EXPECT_EQ(open_error(desktops, nobody, "z1", page), ErrorKind::service_unavailable);

  // A service that takes the connection and never answers the upgrade is given up on.
  server.set_mode(WsServer::Mode::stall);
  auto started = std::chrono::steady_clock::now();
  ConnectOptions quick;
  // The limit is 300 ms of real time, while the check allows 20 s so that a slow machine does not
  // fail it.
  quick.total_timeout = 300ms;
  EXPECT_EQ(open_error(desktops, service_for(server), "z1", page, quick),
            ErrorKind::service_unavailable);
  // Given up on by the limit, long before the stall would ever end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

  // A failed open leaves no entry in the registry and sends the page neither an "open" nor a
  // "close" message.
  EXPECT_EQ(desktops->size(), 0u);
  EXPECT_TRUE(page->items().empty());
}

TEST(Desktop, MessagesArriveInOrderWithinTheirLimits) {
  Open o;
  o.start();
  // 64 << 10 is 65536 bytes, one more than a 16-bit frame length can hold, so this message uses
  // the 64-bit form.
  std::string frame(64 << 10, '\x01');
  std::string largest(FRAME_LIMIT, '\x02');
  o.peer->send_binary(frame);
  o.peer->send_text(std::string(TEXT_LIMIT, 't'));
  o.peer->send_text(std::string(TEXT_LIMIT + 1, 'u'));  // dropped
  o.peer->send_binary(largest);
  o.peer->send_binary(std::string(FRAME_LIMIT + 1, '\x03'));  // dropped, relay goes on
  o.peer->send_binary("");
  o.peer->send_binary("tail");
  o.peer->close(4001);
  ASSERT_EQ(o.page->wait_close(), 4001);

  auto items = o.page->items();
  // Seven messages were sent and two were over their limit. The remaining five, with "open" in
  // front and "close" behind, make seven again; the empty binary message is one of them.
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].json, control("open"));
  EXPECT_TRUE(items[1].raw);
  EXPECT_EQ(text_of(items[1].bytes), frame);
  EXPECT_EQ(items[2].json, (Json{{"type", "text"}, {"text", std::string(TEXT_LIMIT, 't')}}));
  EXPECT_EQ(items[3].bytes.size(), FRAME_LIMIT);
  EXPECT_EQ(text_of(items[3].bytes), largest);
  EXPECT_TRUE(items[4].raw);
  EXPECT_TRUE(items[4].bytes.empty());
  EXPECT_EQ(text_of(items[5].bytes), "tail");
  EXPECT_EQ(items[6].json, (Json{{"type", "close"}, {"code", 4001}}));
}

// A frozen desktop server: it takes the connection and never says a word.
TEST(Desktop, ADesktopThatSendsNoFrameEndsAsUnansweredAfterTheLimit) {
  Open silent;
  silent.start();
  // The timer must be pending before the clock moves. Advancing earlier would pass the time before
  // the limit was set, and the relay would go on waiting.
  ASSERT_TRUE(
      testing::eventually([&] { return silent.clock->pending_in(FIRST_FRAME_LIMIT) == 1; }));
  // Text notices are no frame of the screen: they do not stop the clock.
  silent.peer->send_text("notice");
  ASSERT_TRUE(silent.page->wait_for(2));
  silent.clock->advance(FIRST_FRAME_LIMIT);
  ASSERT_EQ(silent.page->wait_close(), 1006);
  auto items = silent.page->items();
  // In order: "open", the text notice, the error with its reason, and the close with 1006.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2].json, (Json{{"type", "error"}, {"reason", "unanswered"}}));
  EXPECT_TRUE(silent.peer->wait_ended());
  EXPECT_FALSE(silent.desktops->contains(silent.id));

  // One that answered in time is never cut by the limit.
  Open answering;
  // Constructing this second `Open` put its own clock into the runtime and saved the first one's.
  // Both are destroyed in reverse order, so the original clock comes back last.
  answering.start();
  ASSERT_TRUE(
      testing::eventually([&] { return answering.clock->pending_in(FIRST_FRAME_LIMIT) == 1; }));
  answering.peer->send_binary("RFB 003.008\n");
  // The frame has to arrive before the clock moves, otherwise the limit could still strike. The
  // advance is twice the limit, so a timer left running would have fired.
  ASSERT_TRUE(answering.page->wait_for(2));
  answering.clock->advance(FIRST_FRAME_LIMIT * 2);
  answering.peer->send_binary("more");
  ASSERT_TRUE(answering.page->wait_for(3));
  EXPECT_EQ(text_of(answering.page->items()[2].bytes), "more");
  EXPECT_FALSE(answering.page->has_error());
  answering.desktops->close_all();
  EXPECT_EQ(answering.page->wait_close(), 1000);
}

TEST(Desktop, CloseCodesAsThePageReceivesThem) {
  enum class Ending { service_normal, service_without_code, service_own_code, dropped, closed };
  struct Case {
    const char* name;
    Ending ending;
    std::int64_t code;
  };
  // 1005 and 1006 are not sent by a peer. They are reported locally for a close frame without a
  // code and for a connection that ended without a close frame.
  const Case cases[] = {
      {"service closes with 1000", Ending::service_normal, 1000},
      {"service closes without a code", Ending::service_without_code, 1005},
      {"service closes with its own code", Ending::service_own_code, 4321},
      {"connection dropped", Ending::dropped, 1006},
      {"desktop_close", Ending::closed, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open o;
    o.start();
    ASSERT_TRUE(o.desktops->contains(o.id));
    switch (c.ending) {
      case Ending::service_normal:
        o.peer->close(1000);
        break;
      case Ending::service_without_code:
        o.peer->close(std::nullopt);
        break;
      case Ending::service_own_code:
        o.peer->close(4321);
        break;
      case Ending::dropped:
        o.peer->drop();
        break;
      case Ending::closed:
        o.desktops->close(o.id);
        break;
    }
    ASSERT_EQ(o.page->wait_close(), c.code);
    EXPECT_FALSE(o.desktops->contains(o.id));
    auto items = o.page->items();
    EXPECT_EQ(items.front().json, control("open"));
    // An error message comes with 1006 and with no other ending in this table.
    EXPECT_EQ(o.page->has_error(), c.code == 1006);
    if (c.code == 1006) {
      ASSERT_EQ(items.size(), 3u);
      // The whole object is compared, so a dropped connection gives no reason, unlike the
      // unanswered desktop above.
      EXPECT_EQ(items[1].json, control("error"));
    }
    if (c.ending == Ending::closed) {
      // Our close frame carries no status code.
      ASSERT_TRUE(o.peer->wait_ended());
      // Zero is how the test server reports a close frame that has no status.
      EXPECT_EQ(o.peer->client_close(), 0);
    }
    // Nothing follows the close message.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(o.page->items().size(), items.size());
  }
}

TEST(Desktop, PageInputReachesTheServiceAndUnknownIdsDropIt) {
  Open o;
  o.start();
  // No relay has this id, so the input and the close must vanish without touching the one that is
  // open.
  o.desktops->send(o.id + 1, bytes_of("lost"));
  o.desktops->close(o.id + 1);
  o.desktops->send(o.id, bytes_of("key"));
  o.desktops->send(o.id, shell::Bytes(200'000, 7));
  auto first = o.peer->next_message();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->text);
  // Messages keep their order, so "key" coming first also shows that "lost" was not sent to this
  // connection.
  EXPECT_EQ(first->data, "key");
  auto second = o.peer->next_message();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->data, std::string(200'000, '\x07'));
  EXPECT_TRUE(o.desktops->contains(o.id));

  o.desktops->close(o.id);
  ASSERT_EQ(o.page->wait_close(), 1000);
  o.desktops->send(o.id, bytes_of("late"));
  ASSERT_TRUE(o.peer->wait_ended());
  // The connection has ended by now, so a short wait is enough to show that "late" was not passed
  // on.
  EXPECT_FALSE(o.peer->next_message(50ms));
}

TEST(Desktop, CloseBeforeOpenTouchesNothing) {
  Open o;
  // Ids start at 1, so this names the relay that is opened next. The early close must not be
  // remembered and applied to it.
  o.desktops->close(1);
  o.desktops->close_all();
  o.start();
  EXPECT_EQ(o.id, 1u);
  o.peer->send_binary("after");
  ASSERT_TRUE(o.page->wait_for(2));
  EXPECT_EQ(text_of(o.page->items()[1].bytes), "after");
  EXPECT_TRUE(o.desktops->contains(1));
}

TEST(Desktop, ManyDesktopsRunIndependently) {
  constexpr int kCount = 8;
  WsServer server;
  auto desktops = std::make_shared<Desktops>();
  std::vector<std::shared_ptr<Page>> pages;
  std::vector<std::future<Result<std::uint64_t>>> opens;
  for (int i = 0; i < kCount; ++i) {
    pages.push_back(std::make_shared<Page>());
    // `page` is copied into the lambda when it is created. Reading `pages.back()` inside the
    // thread would pick whichever page was added last by then.
    opens.push_back(std::async(std::launch::async, [&, page = pages.back()] {
      return open_now(desktops, service_for(server), "same-zorl", page);
    }));
  }
  std::vector<std::uint64_t> ids;
  // The futures are read in the order of the pages, so `ids[i]` belongs to `pages[i]` whichever
  // open finished first.
  for (auto& f : opens) {
    auto r = f.get();
    ASSERT_TRUE(r.ok());
    ids.push_back(*r);
  }
  std::vector<std::shared_ptr<WsConnection>> peers;
  // Connections are listed as the server took them, which need not match the order of the pages.
  // The check below therefore follows the id inside the data.
  for (int i = 0; i < kCount; ++i) peers.push_back(server.next_connection());
  std::vector<std::uint64_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(sorted[i], static_cast<std::uint64_t>(i + 1));
  EXPECT_EQ(desktops->size(), static_cast<std::size_t>(kCount));

  // Each relay's input goes to its own connection, and each connection's frames to its page.
  for (int i = 0; i < kCount; ++i) desktops->send(ids[i], bytes_of("in" + std::to_string(ids[i])));
  for (auto& peer : peers) {
    ASSERT_TRUE(peer);
    auto m = peer->next_message();
    ASSERT_TRUE(m);
    peer->send_binary("echo:" + m->data);
  }
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(pages[i]->wait_for(2));
    EXPECT_EQ(text_of(pages[i]->items()[1].bytes), "echo:in" + std::to_string(ids[i]));
  }

  // One ends on its own; close_all ends the rest.
  peers[0]->close(4000);
  desktops->close_all();
  // Any of the pages may belong to the first peer, and its 4000 may race with `close_all`, so only
  // the presence of a close code is checked.
  for (auto& page : pages) EXPECT_TRUE(page->wait_close().has_value());
  EXPECT_EQ(desktops->size(), 0u);
}

TEST(Desktop, APageThatIsGoneEndsTheRelay) {
  Open o;
  o.start();
  o.page->gone = true;
  // The relay learns that the page is gone when a delivery fails, so a frame is needed to trigger
  // it.
  o.peer->send_binary("frame");
  // A page that went away is an ordinary ending: code 1000 and no error message.
  ASSERT_EQ(o.page->wait_close(), 1000);
  EXPECT_FALSE(o.page->has_error());
  ASSERT_TRUE(o.peer->wait_ended());
  EXPECT_EQ(o.peer->client_close(), 0);
}

TEST(Desktop, AFullPageHoldsFramesBackUntilItHasRoom) {
  Open o;
  o.start();
  o.page->full = true;
  o.peer->send_binary("a");
  o.peer->send_binary("b");
  o.peer->send_binary("c");
  std::this_thread::sleep_for(100ms);
  // Only a message whose read began before the page filled up gets through.
  EXPECT_LE(o.page->items().size(), 2u);
  o.page->make_room();
  // "open" and the three frames make four; holding them back neither lost nor reordered any.
  ASSERT_TRUE(o.page->wait_for(4));
  auto items = o.page->items();
  EXPECT_EQ(text_of(items[1].bytes), "a");
  EXPECT_EQ(text_of(items[2].bytes), "b");
  EXPECT_EQ(text_of(items[3].bytes), "c");

  // A close is still taken while the relay waits for room.
  o.page->full = true;
  o.peer->send_binary("d");
  o.peer->send_binary("e");
  std::this_thread::sleep_for(50ms);
  // The relay is waiting for room here and `make_room` is not called again, so the close alone has
  // to end it.
  o.desktops->close(o.id);
  EXPECT_EQ(o.page->wait_close(), 1000);
}

TEST(Desktop, InboxOverflowCountsAsAFailedSend) {
  Inbox inbox;
  // Exactly the limit is still accepted; the single byte that follows is what tips it over.
  inbox.push(RelayCommand{RelayCommand::Kind::send, shell::Bytes(Inbox::MAX_QUEUED_BYTES, 1)});
  EXPECT_FALSE(inbox.overflowed());
  inbox.push(RelayCommand{RelayCommand::Kind::send, shell::Bytes(1, 1)});
  EXPECT_TRUE(inbox.overflowed());
  // After an overflow nothing is handed out any more, not even the message that had fitted.
  EXPECT_FALSE(inbox.pop());
}

// A frame as the service writes it (unmasked): FIN, the opcode and the payload, with
// `first_byte_bits` or'ed into the first byte and `mask` set for a frame a server must not send.
std::string frame(bool fin, std::uint8_t opcode, std::string_view payload,
                  std::uint8_t first_byte_bits = 0, bool mask = false) {
  std::string out;
  // A final binary frame starts with 0x80 | 2 = 0x82; without FIN it starts with 0x02.
  out += static_cast<char>((fin ? 0x80 : 0) | first_byte_bits | opcode);
  const std::uint8_t masked = mask ? 0x80 : 0;
  // Lengths up to 125 fit into the second byte. 126 announces two length bytes, high one first, so
  // 300 becomes 0x01 0x2c, and 127 announces eight.
  if (payload.size() < 126) {
    out += static_cast<char>(masked | payload.size());
  } else if (payload.size() < 65536) {
    out += static_cast<char>(masked | 126);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xff);
  } else {
    out += static_cast<char>(masked | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      out += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xff);
  }
  if (mask) out += std::string(4, '\0');  // a zero mask leaves the payload as it is
  out += payload;
  return out;
}

// These are the opcodes of the WebSocket protocol. 3 is not among them, which is why a test below
// uses it as the unknown one.
constexpr std::uint8_t kContinuation = 0, kText = 1, kBinary = 2, kPing = 9, kPong = 10;

TEST(DesktopHostile, FragmentsWithControlFramesBetweenThemArriveWholeWithinTheLimit) {
  Open o;
  o.start();
  // A binary message in three fragments with a ping and a pong between them.
  o.peer->send_raw(frame(false, kBinary, "ab") + frame(true, kPing, "p") +
                   frame(false, kContinuation, "cd") + frame(true, kPong, "") +
                   frame(true, kContinuation, "ef"));
  // A text message in two.
  o.peer->send_raw(frame(false, kText, "hel") + frame(true, kContinuation, "lo"));
  // Ten thousand fragments of one byte each.
  std::string tiny = frame(false, kBinary, "0");
  // The digits run on from the "0" of the first fragment: 9,998 pieces here plus the final "9"
  // make 10,000 bytes, and a lost or swapped piece would show in the pattern.
  for (int i = 1; i < 9'999; ++i) tiny += frame(false, kContinuation, std::string(1, '0' + i % 10));
  tiny += frame(true, kContinuation, "9");
  o.peer->send_raw(tiny);
  // Fragments of 1 MiB that add up to one byte past the limit: dropped, the relay goes on.
  const std::string mib(1u << 20, 'x');
  std::string over = frame(false, kBinary, mib);
  // With a limit of N MiB the loop stops at N - 1 MiB, and the last fragment brings one MiB and
  // one byte. This works out only while the limit is a whole number of MiB.
  for (std::size_t sent = mib.size(); sent + mib.size() < FRAME_LIMIT; sent += mib.size())
    over += frame(false, kContinuation, mib);
  over += frame(true, kContinuation, mib.substr(0, 1) + mib);
  o.peer->send_raw(over);
  // A text message whose fragments add up past its limit is dropped too.
  o.peer->send_raw(frame(false, kText, std::string(TEXT_LIMIT, 't')) +
                   frame(true, kContinuation, "t"));
  o.peer->send_binary("tail");
  o.peer->close(1000);
  ASSERT_EQ(o.page->wait_close(10s), 1000);

  auto items = o.page->items();
  // "open", the two short messages, the ten thousand digits, "tail" and "close"; both oversized
  // messages are absent.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(text_of(items[1].bytes), "abcdef");
  EXPECT_EQ(items[2].json, (Json{{"type", "text"}, {"text", "hello"}}));
  std::string counted;
  for (int i = 0; i < 10'000; ++i) counted += static_cast<char>('0' + i % 10);
  EXPECT_EQ(text_of(items[3].bytes), counted);
  EXPECT_EQ(text_of(items[4].bytes), "tail");
  EXPECT_FALSE(o.page->has_error());
}

TEST(DesktopHostile, FramesThatBreakTheProtocolEndTheRelayAsFailed) {
  // Each entry is sent on a fresh connection, since the first violation already ends the relay.
  // 0x40 sets a reserved bit, and the bytes 0xff and 0xfe do not occur in UTF-8.
  const std::pair<const char*, std::string> cases[] = {
      {"a new message inside a fragmented one",
       frame(false, kBinary, "a") + frame(true, kText, "b")},
      {"a continuation without a message", frame(true, kContinuation, "x")},
      {"a fragmented ping", frame(false, kPing, "p")},
      {"a control frame over 125 bytes", frame(true, kPing, std::string(126, 'p'))},
      {"a masked frame from the service", frame(true, kBinary, "m", 0, true)},
      {"reserved bits without an extension", frame(true, kBinary, "r", 0x40)},
      {"an unknown opcode", frame(true, 3, "?")},
      {"a text that is not UTF-8", frame(true, kText, "\xff\xfe")},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    Open o;
    o.start();
    o.peer->send_raw(bytes);
    ASSERT_EQ(o.page->wait_close(), 1006);
    EXPECT_TRUE(o.page->has_error());
    EXPECT_FALSE(o.desktops->contains(o.id));
  }
  // A frame that announces more than any message may hold is read no further than the limit
  // and dropped with the connection.
  Open o;
  o.start();
  // The header announces a final binary frame with the 64-bit length form and a length of 2^63 -
  // 1, of which only one MiB follows.
  o.peer->send_raw(std::string("\x82\x7f\x7f\xff\xff\xff\xff\xff\xff\xff", 10) +
                   std::string(1u << 20, 'z'));
  std::this_thread::sleep_for(200ms);
  o.peer->drop();
  ASSERT_EQ(o.page->wait_close(), 1006);
  EXPECT_EQ(o.page->items().size(), 3u);  // open, error, close
}

TEST(DesktopHostile, AServiceThatReadsNothingCannotHoldTheRelay) {
  // The page's input outruns it: past the queue's limit the relay fails.
  {
    Open o;
    // Set before the connection is made, so that the server never reads from it.
    o.server.set_mode(WsServer::Mode::deaf);
    o.start();
    const shell::Bytes mib(1u << 20, 1);
    // Sends well past the limit, because part of the input leaves the queue for the socket's
    // buffers before the connection stalls.
    for (std::size_t sent = 0; sent <= Inbox::MAX_QUEUED_BYTES + (8u << 20); sent += mib.size())
      o.desktops->send(o.id, mib);
    ASSERT_EQ(o.page->wait_close(10s), 1006);
    EXPECT_TRUE(o.page->has_error());
    EXPECT_FALSE(o.desktops->contains(o.id));
  }
  // A close while its input waits on the service ends the relay at once.
  {
    Open o;
    o.server.set_mode(WsServer::Mode::deaf);
    o.start();
    // Large enough to get stuck in the connection, yet it must stay within the queue's limit, or
    // the relay would end with 1006 instead of 1000.
    o.desktops->send(o.id, shell::Bytes(16u << 20, 2));
    // Gives the relay time to get into the blocked write, which is the state the close has to
    // break.
    std::this_thread::sleep_for(200ms);
    o.desktops->close(o.id);
    ASSERT_EQ(o.page->wait_close(), 1000);
    EXPECT_FALSE(o.page->has_error());
    EXPECT_FALSE(o.desktops->contains(o.id));
  }
}

TEST(Desktop, TlsVerifiesTheCertificateAndTheHostName) {
  auto ca = test::make_test_ca({"127.0.0.1", "localhost"});
  ConnectOptions trusted;
  // The test CA is trusted through the options of this one open; the opens below that lack it must
  // fail.
  trusted.extra_ca_pem = ca.ca_pem;
  {
    Open o(ca);
    o.start(trusted);
    o.peer->send_binary("secure");
    ASSERT_TRUE(o.page->wait_for(2));
    EXPECT_EQ(text_of(o.page->items()[1].bytes), "secure");
    o.desktops->close(o.id);
    EXPECT_EQ(o.page->wait_close(), 1000);
  }
  auto desktops = std::make_shared<Desktops>();
  auto page = std::make_shared<Page>();
  {
    WsServer server(ca);  // signed by a CA that is not trusted
    EXPECT_EQ(open_error(desktops, service_for(server), "z1", page),
              ErrorKind::service_unavailable);
  }
  {
    auto elsewhere = test::make_test_ca({"elsewhere.test"});  // trusted CA, other name
    WsServer server(elsewhere);
    ConnectOptions options;
    options.extra_ca_pem = elsewhere.ca_pem;
    // The CA is accepted here, so the failure comes from the name: the certificate is for
    // "elsewhere.test" while the client connects to the server's own address.
    EXPECT_EQ(open_error(desktops, service_for(server), "z1", page, options),
              ErrorKind::service_unavailable);
  }
  EXPECT_EQ(desktops->size(), 0u);
}

// --- through the command table and a page channel ---------------------------------

struct Harness {
  WsServer server;
  std::shared_ptr<shell::fake::FakeBackend> backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  shell::fake::FakePage page;
  ipc::Registry commands;

  Harness() {
    // The harness outlives its app; a copy of the app here would keep the app alive.
    builder.on_invoke([this](shell::App& a, shell::Invocation& inv) {
      return lib::invoke_dispatch(commands, a, inv);
    });
    // The desktop commands work on the registry and the service client managed by the app, so both
    // are in place before the page makes its first call.
    app.manage(std::make_shared<Desktops>());
    app.manage(api_for(server.origin(), {{"sid", "s3cret"}}));
    register_commands(commands);
    page = backend->load_page(app.core(), "main");
  }
  // Sends a command whose body is plain bytes, with its parameters in headers, and drains the
  // backend until the answer is there.
  shell::Answer call_raw(const std::string& command, shell::Bytes body, shell::Headers headers) {
    auto c = backend->invoke_raw(app.core(), page, command, std::move(body), std::move(headers));
    backend->drain_until([&] { return c->done(); });
    return c->get();
  }
};

TEST(DesktopCommands, OpenSendAndCloseThroughAPageChannel) {
  Harness h;
  // The refused open uses channel 3, so the checks on channel 4 see only the successful one.
  auto refused = h.backend->call(h.app.core(), h.page, "desktop_open",
                                 {{"zorlId", "a.b"}, {"onMessage", "__CHANNEL__:3"}});
  EXPECT_EQ(refused.value, "invalid_request");

  auto answer = h.backend->call(h.app.core(), h.page, "desktop_open",
                                {{"zorlId", "z1"}, {"onMessage", "__CHANNEL__:4"}});
  ASSERT_TRUE(answer.ok) << answer.value;
  ASSERT_TRUE(answer.value.is_number_unsigned());
  auto id = answer.value.get<std::uint64_t>();
  auto peer = h.server.next_connection();
  ASSERT_TRUE(peer);

  peer->send_binary("screen");
  // Binary messages are kept apart from JSON ones by the fake page: the frame shows up in
  // `bytes(4)`, and `items(4)` holds only control messages.
  ASSERT_TRUE(h.backend->drain_until([&] { return !h.page.bytes(4).empty(); }));
  EXPECT_EQ(text_of(h.page.bytes(4)[0]), "screen");
  EXPECT_EQ(h.page.items(4).front(), control("open"));

  // The body is taken up by the raw input, so the id travels as a header.
  auto sent = h.call_raw("desktop_send", bytes_of("keys"), {{"x-desktop-id", std::to_string(id)}});
  EXPECT_TRUE(sent.ok);
  EXPECT_EQ(sent.value, nullptr);
  auto m = peer->next_message();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data, "keys");

  auto closed = h.backend->call(h.app.core(), h.page, "desktop_close", {{"id", id}});
  EXPECT_EQ(closed.value, nullptr);
  ASSERT_TRUE(h.backend->drain_until([&] {
    auto items = h.page.items(4);
    // Two items are "open" and "close"; the screen frame is not counted here.
    return items.size() == 2;
  }));
  EXPECT_EQ(h.page.items(4).back(), (Json{{"type", "close"}, {"code", 1000}}));

  // Input for the closed desktop answers null and goes nowhere.
  auto late = h.call_raw("desktop_send", bytes_of("late"), {{"x-desktop-id", std::to_string(id)}});
  EXPECT_EQ(late.value, nullptr);
  ASSERT_TRUE(peer->wait_ended());
  EXPECT_FALSE(peer->next_message(50ms));
}

}  // namespace
}  // namespace velmora::desktop
