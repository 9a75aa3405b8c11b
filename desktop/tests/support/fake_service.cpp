/*
 * Runs an HTTP, event stream and WebSocket server on a loopback port, with one thread of its own
 * for all connections. Each connection is a coroutine that reads a request, records it, looks up
 * its path and then answers once, holds an event stream or becomes a WebSocket. Tests steer it
 * from their own threads: they change state under a mutex and then post a wake-up to the server's
 * thread, where the connection looks at the state again. Stream and peer handles refer to the
 * server weakly, so they can outlive it.
 */
#include "support/fake_service.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "text/ascii.hpp"

namespace velmora::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// A timer used as a wake-up: waits until cancelled.
struct Wakeup {
  // The timer never runs out by itself; cancelling it is the signal. A cancel with no wait under
  // way is lost, so users check their state right before they wait. Check and wait run on the one
  // server thread without a break, and the cancel is posted to that same thread, so it can't slip
  // in between.
  explicit Wakeup(asio::any_io_executor ex) : timer(ex) {
    timer.expires_at(asio::steady_timer::time_point::max());
  }
  asio::awaitable<void> wait() {
    error_code ec;
    // A cancelled wait ends with an error, which is the normal case here. Taking it in `ec` keeps
    // co_await from throwing.
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    timer.expires_at(asio::steady_timer::time_point::max());
  }
  asio::steady_timer timer;
};

// Runs `fn` on the service's thread when the service still exists.
void post_to(const std::weak_ptr<asio::io_context>& io, std::function<void()> fn) {
  // The lock keeps the context alive while the work is posted. Once the service is gone, the work
  // is dropped without a sign.
  if (auto ctx = io.lock()) asio::post(*ctx, std::move(fn));
}

}  // namespace

std::optional<std::string> FakeRequest::header(std::string_view name) const {
  auto value = text::find_header(headers, name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::size_t FakeRequest::count(std::string_view name) const {
  return text::header_values(headers, name).size();
}

FakeReply FakeReply::json(int status, std::string body) {
  FakeReply r;
  r.status = status;
  r.headers = {{"content-type", "application/json"}};
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::redirect(int status, std::string location) {
  FakeReply r;
  r.status = status;
  r.headers = {{"location", std::move(location)}};
  return r;
}

// --- server-sent event streams ----------------------------------------------------------

struct SseStream::State {
  std::weak_ptr<asio::io_context> io;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> pending;
  // The flags are requests that next_step reads. `cut` and `end` are used up by the connection
  // that acts on them, so a client can connect again afterwards; `stalled` is not cleared again.
  bool paused = false;
  bool stalled = false;
  bool cut = false;
  bool end = false;
  std::size_t connections = 0;
  // Goes up with each connection. A connection whose number is no longer the current one has lost
  // the stream to a newer one.
  std::uint64_t generation = 0;
  std::function<void()> wake;  // wakes the connection that holds the stream

  // Calls a copy of `wake` after the mutex is released, so the callback never runs under the
  // stream's lock. With no connection so far it does nothing, and what was queued waits for the
  // first one.
  void poke() {
    std::function<void()> w;
    {
      std::lock_guard lock(mutex);
      w = wake;
    }
    if (w) w();
  }
};

void SseStream::send(std::string raw) {
  {
    std::lock_guard lock(state_->mutex);
    // After stall() new data is dropped, not kept for later.
    if (state_->stalled) return;
    state_->pending.push_back(std::move(raw));
  }
  state_->poke();
}

void SseStream::event(std::string_view data) {
  // For "hi" this sends "data: hi" and an empty line, which ends the event for the client.
  send("data: " + std::string(data) + "\n\n");
}

// Needs no wake-up: the connection reads the flag before its next write. Data sent meanwhile stays
// queued until resume().
void SseStream::pause() {
  std::lock_guard lock(state_->mutex);
  state_->paused = true;
}

void SseStream::resume() {
  {
    std::lock_guard lock(state_->mutex);
    state_->paused = false;
  }
  state_->poke();
}

// The connection stays open but silent. Dropping what is queued makes sure that nothing sent
// earlier still goes out afterwards.
void SseStream::stall() {
  std::lock_guard lock(state_->mutex);
  state_->stalled = true;
  state_->pending.clear();
}

// Works on a paused or stalled stream too, as next_step looks at this flag first. With no client
// connected the flag stays set, and the next one is cut right after its response head.
void SseStream::cut() {
  {
    std::lock_guard lock(state_->mutex);
    state_->cut = true;
  }
  state_->poke();
}

// What is queued goes out before the end of the body. While the stream is paused, the end waits
// for resume().
void SseStream::end() {
  {
    std::lock_guard lock(state_->mutex);
    state_->end = true;
  }
  state_->poke();
}

bool SseStream::wait_connections(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  // Counts the connections made so far, not those open now: waiting for 2 waits for a client to
  // connect a second time.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->connections >= n; });
}

std::size_t SseStream::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

// --- WebSocket peers ---------------------------------------------------------------------

struct WsPeer::State {
  std::weak_ptr<asio::io_context> io;
  FakeRequest handshake;
  std::mutex mutex;
  struct Out {
    std::string data;
    bool binary = false;
    // When set, the item is a close frame with this code and `reason`, and `data` is not sent.
    std::optional<std::uint16_t> close;
    std::string reason;
  };
  std::deque<Out> out;
  std::function<void()> wake;

  // Messages and closes share one queue, so a close goes out after the messages pushed before it.
  void push(Out item) {
    std::function<void()> w;
    {
      std::lock_guard lock(mutex);
      out.push_back(std::move(item));
      w = wake;
    }
    if (w) w();
  }
};

void WsPeer::send_text(std::string data) {
  state_->push({std::move(data), false, std::nullopt, {}});
}

void WsPeer::send_binary(std::string data) {
  state_->push({std::move(data), true, std::nullopt, {}});
}

void WsPeer::close(std::uint16_t code, std::string reason) {
  state_->push({{}, false, code, std::move(reason)});
}

const FakeRequest& WsPeer::handshake() const {
  return state_->handshake;
}

// --- the server --------------------------------------------------------------------------

struct FakeService::Impl {
  using Route = std::variant<FakeHandler, std::shared_ptr<SseStream::State>, WsScript>;

  // Shared so that streams and peers can hold it weakly and notice when the service is gone.
  std::shared_ptr<asio::io_context> io = std::make_shared<asio::io_context>();
  tcp::acceptor acceptor{*io};
  std::thread thread;
  std::uint16_t port = 0;

  // Guards the routes, the requests and the recording flag, which tests and the server's thread
  // both use.
  mutable std::mutex mutex;
  mutable std::condition_variable recorded;
  std::map<std::string, Route, std::less<>> routes;
  std::vector<FakeRequest> requests;
  bool recording = true;

  std::optional<Route> route(const std::string& path) {
    std::lock_guard lock(mutex);
    auto it = routes.find(path);
    if (it == routes.end()) return std::nullopt;
    // Returns a copy, so a handler runs without the lock and may itself change routes or read the
    // requests. A route replaced meanwhile stays valid for the request in progress.
    return it->second;
  }

  // Requests that arrive while recording is off are not counted by wait_requests either.
  void record(const FakeRequest& r) {
    std::lock_guard lock(mutex);
    if (!recording) return;
    requests.push_back(r);
    recorded.notify_all();
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      error_code ec;
      tcp::socket socket =
          co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      // Small writes, such as single events, leave at once and are not held back to be merged.
      socket.set_option(tcp::no_delay(true), ec);
      asio::co_spawn(*io, serve(std::move(socket)), asio::detached);
    }
  }

  static FakeRequest to_record(const bhttp::request<bhttp::string_body>& req) {
    FakeRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    auto q = r.target.find('?');
    // "/v1/items?a=1" gives the path "/v1/items" and the query "a=1". Without a question mark,
    // find gives npos and the path is the whole target.
    r.path = r.target.substr(0, q);
    if (q != std::string::npos) r.query = r.target.substr(q + 1);
    for (const auto& field : req) {
      // A repeated header gives one entry for each time it was sent, in order. Names are lowered,
      // values are kept as they came.
      r.headers.push_back({text::ascii_lower(field.name_string()), std::string(field.value())});
    }
    r.body = req.body();
    // Tells an empty body from none: "Content-Length: 0" counts as a body.
    r.has_body = req.find(bhttp::field::content_length) != req.end() || req.chunked();
    return r;
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    // Lives across requests because a read can take in the first bytes of the next request on the
    // same connection.
    beast::flat_buffer buffer;
    for (;;) {
      bhttp::request_parser<bhttp::string_body> parser;
      // 256 << 20 is 268435456 bytes, far above Beast's default for requests, so large uploads get
      // through.
      parser.body_limit(std::uint64_t{256} << 20);
      parser.header_limit(64 * 1024);
      error_code ec;
      co_await bhttp::async_read(socket, buffer, parser,
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      auto req = parser.release();
      FakeRequest record_entry = to_record(req);
      // Recorded before the answer is made, so a test can see a request whose reply is delayed or
      // never comes.
      record(record_entry);
      auto route_entry = route(record_entry.path);

      // A plain request to a WebSocket path matches none of the three cases and gets the 404.
      if (route_entry && std::holds_alternative<WsScript>(*route_entry) &&
          websocket::is_upgrade(req)) {
        co_await serve_websocket(std::move(socket), std::move(req), std::move(record_entry),
                                 std::get<WsScript>(*route_entry));
        co_return;
      }
      if (route_entry && std::holds_alternative<std::shared_ptr<SseStream::State>>(*route_entry)) {
        co_await serve_stream(std::move(socket), std::get<1>(*route_entry));
        co_return;
      }
      FakeReply reply;
      if (route_entry && std::holds_alternative<FakeHandler>(*route_entry)) {
        // Runs on the server's thread, so a handler that blocks holds up all other connections.
        reply = std::get<FakeHandler>(*route_entry)(record_entry);
      } else {
        reply = FakeReply::json(404, R"({"error":"not_found"})");
      }
      if (reply.hang) {
        // Nothing else knows this timer, so the socket stays open and unanswered until the service
        // goes away.
        Wakeup forever(socket.get_executor());
        co_await forever.wait();
        co_return;
      }
      if (reply.delay.count() > 0) {
        asio::steady_timer timer(socket.get_executor(), reply.delay);
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(reply.status),
                                              req.version()};
      for (const auto& [name, value] : reply.headers) res.insert(name, value);
      res.body() = std::move(reply.body);
      res.keep_alive(req.keep_alive());
      // Sets Content-Length from the body, so it has to come after the body is in place.
      res.prepare_payload();
      // The head announces the full length but only half of the body follows: of 9 bytes 4 are
      // sent. Returning then closes the socket, and the client sees a body that broke off.
      if (reply.cut) {
        bhttp::response_serializer<bhttp::string_body> head(res);
        co_await bhttp::async_write_header(socket, head,
                                           asio::redirect_error(asio::use_awaitable, ec));
        const std::string& body = res.body();
        co_await asio::async_write(socket, asio::buffer(body.data(), body.size() / 2),
                                   asio::redirect_error(asio::use_awaitable, ec));
        co_return;
      }
      co_await bhttp::async_write(socket, res, asio::redirect_error(asio::use_awaitable, ec));
      if (ec || !req.keep_alive()) co_return;
    }
  }

  // Holds a stream for one client at a time: a new connection takes it over, and data still queued
  // goes to the new one.
  asio::awaitable<void> serve_stream(tcp::socket socket, std::shared_ptr<SseStream::State> s) {
    auto wakeup = std::make_shared<Wakeup>(socket.get_executor());
    std::weak_ptr<asio::io_context> weak_io = io;
    std::uint64_t generation = 0;
    std::function<void()> previous;
    {
      std::lock_guard lock(s->mutex);
      generation = ++s->generation;
      ++s->connections;
      previous = std::move(s->wake);
      // Holds the timer weakly, as this callback stays in the stream's state after the connection
      // has ended.
      s->wake = [weak_io, w = std::weak_ptr<Wakeup>(wakeup)] {
        post_to(weak_io, [w] {
          if (auto p = w.lock()) p->timer.cancel();
        });
      };
      s->changed.notify_all();
    }
    if (previous) previous();  // the connection that held the stream lets go
    error_code ec;
    // Written by hand, since the body has no known length and next_step frames its chunks itself.
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(head),
                               asio::redirect_error(asio::use_awaitable, ec));
    for (;;) {
      if (ec) co_return;
      Step step = next_step(*s, generation);
      if (step.kind == Step::gone) co_return;
      if (step.kind == Step::cut) {
        // Closes without the last chunk, so the client can tell a broken stream from one that
        // ended.
        socket.close(ec);
        co_return;
      }
      if (!step.bytes.empty()) {
        co_await asio::async_write(socket, asio::buffer(step.bytes),
                                   asio::redirect_error(asio::use_awaitable, ec));
      }
      if (step.kind == Step::end) {
        socket.shutdown(tcp::socket::shutdown_send, ec);
        co_return;
      }
      if (step.kind == Step::wait) co_await wakeup->wait();
    }
  }

  // What a stream's connection does next, decided under the stream's lock.
  struct Step {
    enum Kind { wait, write, end, cut, gone } kind = wait;
    std::string bytes;  // chunk-framed, and the last chunk when the body ends
  };

  static Step next_step(SseStream::State& s, std::uint64_t generation) {
    std::lock_guard lock(s.mutex);
    Step step;
    // The order of the checks is the rule: a lost stream must not use up a cut or take data meant
    // for its successor, and a cut comes before a pause or stall.
    if (s.generation != generation) {
      step.kind = Step::gone;
      return step;
    }
    if (s.cut) {
      s.cut = false;
      step.kind = Step::cut;
      return step;
    }
    if (s.paused || s.stalled) return step;
    for (auto& chunk : s.pending) {
      // A chunk of size 0 marks the end of a chunked body, so an empty one must not be framed.
      if (chunk.empty()) continue;
      char size[32];
      // The size is in hex: an event for "hi" has 10 bytes, so "a" and a line break go before it.
      int n = std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      step.bytes.append(size, static_cast<std::size_t>(n));
      step.bytes += chunk;
      step.bytes += "\r\n";
    }
    s.pending.clear();
    step.kind = step.bytes.empty() ? Step::wait : Step::write;
    if (s.end) {
      s.end = false;
      step.bytes += "0\r\n\r\n";
      step.kind = Step::end;
    }
    return step;
  }

  asio::awaitable<void> serve_websocket(tcp::socket socket, bhttp::request<bhttp::string_body> req,
                                        FakeRequest handshake, WsScript script) {
    error_code ec;
    // Any status but 0 refuses the upgrade with a plain HTTP response and no WebSocket.
    if (script.refuse_status) {
      bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(script.refuse_status),
                                              req.version()};
      res.keep_alive(false);
      res.prepare_payload();
      co_await bhttp::async_write(socket, res, asio::redirect_error(asio::use_awaitable, ec));
      co_return;
    }
    auto ws = std::make_shared<websocket::stream<tcp::socket>>(std::move(socket));
    co_await ws->async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    auto state = std::make_shared<WsPeer::State>();
    state->io = io;
    state->handshake = std::move(handshake);
    auto wakeup = std::make_shared<Wakeup>(ws->get_executor());
    {
      std::weak_ptr<asio::io_context> weak_io = io;
      std::lock_guard lock(state->mutex);
      state->wake = [weak_io, w = std::weak_ptr<Wakeup>(wakeup)] {
        post_to(weak_io, [w] {
          if (auto p = w.lock()) p->timer.cancel();
        });
      };
    }
    auto peer = std::make_shared<WsPeer>(state);
    // Runs before anything is read, so what it sends is queued and goes out in the first round
    // below, ahead of answers to messages.
    if (script.on_open) script.on_open(*peer);
    // Reading runs beside the write loop because a WebSocket allows one read and one write at the
    // same time. All writes of messages stay in the loop below, so two never overlap.
    asio::co_spawn(*io, read_websocket(ws, peer, script.on_message), asio::detached);
    for (;;) {
      std::deque<WsPeer::State::Out> out;
      {
        std::lock_guard lock(state->mutex);
        // Takes the whole queue at once so that the lock is not held during the writes.
        out.swap(state->out);
      }
      for (auto& item : out) {
        if (item.close) {
          co_await ws->async_close(
              websocket::close_reason(static_cast<websocket::close_code>(*item.close), item.reason),
              asio::redirect_error(asio::use_awaitable, ec));
          // Items queued behind the close are dropped.
          co_return;
        }
        ws->binary(item.binary);
        co_await ws->async_write(asio::buffer(item.data),
                                 asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
      }
      // After a round that wrote something the loop looks again first, since a wake-up during a
      // write finds no wait to end.
      if (out.empty()) {
        if (!ws->is_open()) co_return;
        co_await wakeup->wait();
      }
    }
  }

  static asio::awaitable<void> read_websocket(
      std::shared_ptr<websocket::stream<tcp::socket>> ws, std::shared_ptr<WsPeer> peer,
      std::function<void(WsPeer&, std::string, bool)> on_message) {
    for (;;) {
      beast::flat_buffer buffer;
      error_code ec;
      co_await ws->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      // Like on_open, this runs on the server's thread. Replies made through the peer are only
      // queued here.
      if (on_message) on_message(*peer, beast::buffers_to_string(buffer.data()), ws->got_binary());
    }
  }
};

FakeService::FakeService() : impl_(std::make_unique<Impl>()) {
  // Port 0 lets the system pick a free one, so services in parallel tests don't collide; the real
  // number is read back after the bind.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Started before the thread, because run() returns at once when a context has no work.
  asio::co_spawn(*impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([io = impl_->io] {
    // Benchmarks leave the service's own work out of their CPU time by this name.
    pthread_setname_np(pthread_self(), "peer-service");
    io->run();
  });
}

FakeService::~FakeService() {
  // The thread must have ended before the members go, as its coroutines use them. stop() makes
  // run() return even with connections open.
  impl_->io->stop();
  impl_->thread.join();
  error_code ec;
  impl_->acceptor.close(ec);
}

std::uint16_t FakeService::port() const {
  return impl_->port;
}

std::string FakeService::origin() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void FakeService::answer(std::string path, FakeReply reply) {
  answer(std::move(path), [reply = std::move(reply)](const FakeRequest&) { return reply; });
}

void FakeService::answer(std::string path, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  // A second answer for a path replaces the first from the next request on.
  impl_->routes.insert_or_assign(std::move(path), Impl::Route(std::move(handler)));
}

SseStream FakeService::stream(std::string path) {
  auto state = std::make_shared<SseStream::State>();
  state->io = impl_->io;
  std::lock_guard lock(impl_->mutex);
  // Replaces any route on this path. Clients of an earlier stream there stay with the old state
  // and its handle.
  impl_->routes.insert_or_assign(std::move(path), Impl::Route(state));
  return SseStream(state);
}

void FakeService::websocket(std::string path, WsScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.insert_or_assign(std::move(path), Impl::Route(std::move(script)));
}

std::vector<FakeRequest> FakeService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<FakeRequest> FakeService::requests_for(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<FakeRequest> out;
  for (const auto& r : impl_->requests) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

bool FakeService::wait_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // Counts the requests still in the list, so after clear_requests() the count starts from zero.
  return impl_->recorded.wait_for(lock, timeout, [&] { return impl_->requests.size() >= n; });
}

void FakeService::set_recording(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->recording = on;
}

void FakeService::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

}  // namespace velmora::testing
