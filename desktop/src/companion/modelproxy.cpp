#include "companion/modelproxy.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <list>
#include <mutex>
#include <utility>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "api/api.hpp"
#include "companion/service.hpp"
#include "runtime/runtime.hpp"
#include "text/ascii.hpp"

namespace velmora::companion {

namespace asio = rt::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using modelproxy::ErrorAnswer;

namespace {
class Served;
}
// The connections being served that have shown no valid token yet: the oldest such one makes
// room for a newcomer at the cap.
using Tokenless = std::list<Served*>;

struct ModelProxy::Listener {
  Listener(asio::any_io_executor executor, modelproxy::Limits l)
      : strand(rt::strand_on(executor)), acceptor(strand), limits(l) {}
  // The acceptor is used only on its strand once the accept loop runs.
  asio::any_io_executor strand;
  tcp::acceptor acceptor;
  const modelproxy::Limits limits;
  std::atomic<std::size_t> open{0};  // connections being served, ended ones on their way out too
  std::mutex mutex;
  Tokenless tokenless;  // oldest first
};

namespace {

// The request headers passed on to the service, in this order.
constexpr std::array<std::string_view, 5> kForwardedHeaders = {
    "content-type", "accept", "anthropic-version", "anthropic-beta", "openai-beta"};
// A refused request's remaining bytes are read and dropped before the connection closes, so
// that the client reads the answer instead of a reset: at most this much, this long.
constexpr std::size_t kLingerBytes = 2 * modelproxy::BODY_LIMIT;
constexpr std::chrono::seconds kLingerTime{2};
// The answer to a connection past the cap.
constexpr std::string_view kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
    "Connection: close\r\nContent-Length: 16\r\n\r\n{\"error\":\"busy\"}";
// After a failed accept (too many open files, say) the loop waits before trying again.
constexpr std::chrono::milliseconds kFirstBackoff{10};
constexpr std::chrono::milliseconds kLongestBackoff{1000};

using Parser = bhttp::request_parser<bhttp::string_body>;
using Request = bhttp::request<bhttp::string_body>;

auto with(error_code& ec) {
  return asio::redirect_error(asio::use_awaitable, ec);
}

void close_on_exec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

bool expects_continue(const Request& request) {
  auto it = request.find(bhttp::field::expect);
  return it != request.end() && beast::iequals(it->value(), "100-continue");
}

// Writes an error answer; true when the connection may serve another request.
Task<bool> write_error(beast::tcp_stream& stream, unsigned version, bool keep_alive,
                       ErrorAnswer answer) {
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(answer.status), version};
  res.set(bhttp::field::content_type, "application/json");
  res.body() = std::move(answer.body);
  res.keep_alive(keep_alive);
  res.prepare_payload();
  error_code ec;
  co_await bhttp::async_write(stream, res, with(ec));
  co_return !ec && keep_alive;
}

// Answers a request whose body was not read, then closes: what the client still sends is
// read and dropped for a while, so that it sees the answer rather than a reset connection.
Task<void> refuse(beast::tcp_stream& stream, unsigned version, ErrorAnswer answer) {
  co_await write_error(stream, version, false, std::move(answer));
  error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  std::array<char, 16 * 1024> scratch;
  std::size_t dropped = 0;
  stream.expires_after(kLingerTime);
  while (!ec && dropped < kLingerBytes) {
    dropped += co_await stream.async_read_some(asio::buffer(scratch), with(ec));
  }
  stream.close();
}

// Writes `buffers` at once as far as the socket takes them, and waits only for the rest: a
// body piece that fits costs no hand-over to the run time and back.
template <typename Buffers>
Task<void> write_now(beast::tcp_stream& stream, Buffers buffers, error_code& ec) {
  beast::buffers_suffix<Buffers> rest(buffers);
  auto& socket = stream.socket();
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  if (!ec) rest.consume(socket.write_some(rest, ec));
  if (ec == asio::error::would_block || ec == asio::error::try_again) ec = {};
  if (ec || beast::buffer_bytes(rest) == 0) co_return;
  co_await asio::async_write(stream, rest, with(ec));
}

// The answer's headers that the run gets (`modelproxy::passed_on`), in the service's order:
// known fields in their usual spelling, the others in lower case.
void pass_headers(bhttp::response<bhttp::empty_body>& res, const text::Headers& headers) {
  bool typed = false;
  for (const auto& h : headers) {
    const std::string name = text::ascii_lower(h.name);
    if (!modelproxy::passed_on(name) || !text::printable_ascii(h.value)) continue;
    const auto field = bhttp::string_to_field(name);
    if (field == bhttp::field::content_type && std::exchange(typed, true)) continue;
    if (field != bhttp::field::unknown) {
      res.insert(field, h.value);
    } else {
      res.insert(name, h.value);
    }
  }
}

// Passes the service's answer on: its status, "cache-control: no-store", the headers the run
// gets, and its body chunk by chunk as it arrives, for as long as the zorl stays bound in the
// binding the request came with. True when the connection may serve another request.
Task<bool> relay(beast::tcp_stream& stream, unsigned version, bool keep_alive,
                 const api::http::Head& head, api::http::BodyStream& body,
                 const modelproxy::Keys& keys, const modelproxy::Route& route) {
  const auto status = static_cast<unsigned>(head.status);
  const bool bodiless = status == 204 || status == 304;
  const bool chunked = !bodiless && version >= 11;
  bhttp::response<bhttp::empty_body> res;
  res.version(version);
  res.result(status);
  res.set(bhttp::field::cache_control, "no-store");
  pass_headers(res, head.headers);
  // Without chunks (HTTP/1.0) the body ends where the connection does.
  res.keep_alive(keep_alive && (bodiless || chunked));
  if (chunked) res.chunked(true);
  bhttp::response_serializer<bhttp::empty_body> serializer{res};
  error_code ec;
  co_await bhttp::async_write_header(stream, serializer, with(ec));
  if (ec) co_return false;
  if (bodiless) {
    body.cancel();
    co_return res.keep_alive();
  }
  for (;;) {
    auto piece = co_await body.next();
    // A body that breaks off ends the connection without the last chunk, so the client
    // cannot take it for a whole answer; so does an unbinding on the way.
    if (!piece || !keys.bound(route.zorl_id, route.nonce)) {
      body.cancel();
      co_return false;
    }
    if (!*piece) break;
    const std::string& bytes = **piece;
    if (bytes.empty()) continue;
    if (chunked) {
      co_await write_now(stream, bhttp::make_chunk(asio::buffer(bytes)), ec);
    } else {
      co_await write_now(stream, asio::buffer(bytes), ec);
    }
    if (ec) co_return false;
  }
  if (chunked) co_await asio::async_write(stream, bhttp::make_chunk_last(), with(ec));
  co_return !ec && res.keep_alive();
}

// Sends the request to the service and answers with what comes back.
Task<bool> forward(beast::tcp_stream& stream, const std::shared_ptr<api::Api>& api,
                   const modelproxy::Keys& keys, Request request, modelproxy::Route route) {
  const unsigned version = request.version();
  const bool keep_alive = request.keep_alive();
  // The zorl may have been unbound while the body came.
  if (!keys.bound(route.zorl_id, route.nonce))
    co_return co_await write_error(stream, version, false, modelproxy::json(404, "not_found"));
  auto outgoing = api->builder("POST", route.url);
  outgoing.timeout = modelproxy::EXCHANGE_TIMEOUT;
  for (auto name : kForwardedHeaders) {
    auto it = request.find(name);
    if (it != request.end())
      outgoing.headers.push_back({std::string(name), std::string(it->value())});
  }
  outgoing.body = std::move(request.body());
  std::shared_ptr<api::http::BodyStream> body = api->client().open(std::move(outgoing));
  auto head = co_await body->head();
  if (!head)
    co_return co_await write_error(stream, version, keep_alive,
                                   modelproxy::json(502, "service_unavailable"));
  api->absorb(head->headers);
  if (head->status == 401 || head->status == 403) {
    body->cancel();
    co_return co_await write_error(stream, version, keep_alive,
                                   modelproxy::json(502, "not_signed_in"));
  }
  co_return co_await relay(stream, version, keep_alive, *head, *body, keys, route);
}

// Counts a connection as open for as long as it is served, and lists it among those without
// a token until one of its requests shows a valid one.
class Served {
 public:
  explicit Served(std::shared_ptr<ModelProxy::Listener> l) : listener(std::move(l)) {}
  ~Served() {
    trusted();
    listener->open.fetch_sub(1);
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  void list(const std::shared_ptr<beast::tcp_stream>& stream) {
    std::lock_guard lock(listener->mutex);
    if (trusted_from_start_) return;
    stream_ = stream;
    at_ = listener->tokenless.insert(listener->tokenless.end(), this);
    listed_ = true;
  }
  // A request showed a valid token: the connection holds its place from now on.
  void trusted() {
    std::lock_guard lock(listener->mutex);
    if (std::exchange(listed_, false)) listener->tokenless.erase(at_);
  }
  bool is_trusted() const {
    std::lock_guard lock(listener->mutex);
    return !listed_;
  }

  // Ends the oldest connection that has shown no token, to make room for a newcomer; false
  // when there is none. Any thread.
  static bool evict_oldest(ModelProxy::Listener& listener) {
    std::shared_ptr<beast::tcp_stream> stream;
    {
      std::lock_guard lock(listener.mutex);
      while (!stream && !listener.tokenless.empty()) {
        Served* oldest = listener.tokenless.front();
        listener.tokenless.pop_front();
        oldest->listed_ = false;  // its task still counts it as open until it ends
        stream = oldest->stream_.lock();
      }
    }
    if (!stream) return false;
    asio::post(stream->get_executor(), [stream] {
      error_code ec;
      stream->socket().shutdown(tcp::socket::shutdown_both, ec);
      stream->socket().close(ec);
    });
    return true;
  }

  std::shared_ptr<ModelProxy::Listener> listener;
  // Its first bytes showed a token when it was accepted: it is never listed.
  bool trusted_from_start_ = false;

 private:
  std::weak_ptr<beast::tcp_stream> stream_;
  Tokenless::iterator at_;
  bool listed_ = false;
};

// Waits, at most `idle`, for the first byte of the next request; false when none came.
Task<bool> next_request_begins(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                               std::chrono::milliseconds idle) {
  if (buffer.size() > 0) co_return true;
  stream.expires_after(idle);
  error_code ec;
  std::size_t n = co_await stream.async_read_some(buffer.prepare(4096), with(ec));
  buffer.commit(n);
  co_return !ec && n > 0;
}

// Serves one connection, one request after another, until it ends or fails.
Task<void> serve_connection(tcp::socket socket, std::shared_ptr<modelproxy::Keys> keys,
                            std::shared_ptr<api::Api> api, std::unique_ptr<Served> served) {
  const modelproxy::Limits& limits = served->listener->limits;
  auto held = std::make_shared<beast::tcp_stream>(std::move(socket));
  beast::tcp_stream& stream = *held;
  served->list(held);
  beast::flat_buffer buffer;
  for (;;) {
    if (!co_await next_request_begins(stream, buffer, limits.idle)) break;
    Parser parser;
    parser.header_limit(modelproxy::HEADER_LIMIT);
    // The size is checked once the path and the method have been.
    parser.body_limit(boost::none);
    error_code ec;
    // Until it has shown a token, a connection gets only a short while for its head.
    stream.expires_after(served->is_trusted() ? limits.head : std::min(limits.head, limits.token));
    co_await bhttp::async_read_header(stream, buffer, parser, with(ec));
    if (ec) co_return;
    const unsigned version = parser.get().version();
    modelproxy::RequestHead head{parser.get().method() == bhttp::verb::post, parser.get().target(),
                                 std::nullopt};
    if (auto length = parser.content_length()) head.content_length = *length;
    auto routed = modelproxy::admit(*keys, api ? &api->paths() : nullptr, head);
    if (auto* refusal = std::get_if<ErrorAnswer>(&routed)) {
      co_await refuse(stream, version, std::move(*refusal));
      co_return;
    }
    served->trusted();
    parser.body_limit(modelproxy::BODY_LIMIT);
    stream.expires_after(limits.body);
    if (expects_continue(parser.get())) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      co_await asio::async_write(stream, asio::buffer(kContinue), with(ec));
      if (ec) co_return;
    }
    co_await bhttp::async_read(stream, buffer, parser, with(ec));
    if (ec) {
      co_await refuse(stream, version, modelproxy::json(413, "body_limit"));
      co_return;
    }
    // The client must take the answer within the exchange's time, however it streams.
    stream.expires_after(modelproxy::EXCHANGE_TIMEOUT);
    bool again = co_await forward(stream, api, *keys, parser.release(),
                                  std::move(std::get<modelproxy::Route>(routed)));
    if (!again) break;
  }
  error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.close();
}

// Whether what a new connection sent already shows a bound zorl's token. A run's client sends
// its request as soon as it connects, so its request line is usually there when the
// connection is accepted; such a connection holds its place at once and no newcomer can end
// it before it is read.
bool arrives_with_token(tcp::socket& socket, const modelproxy::Keys& keys) {
  std::array<char, 160> first;
  const ssize_t n =
      ::recv(socket.native_handle(), first.data(), first.size(), MSG_PEEK | MSG_DONTWAIT);
  return n > 0 && modelproxy::shows_token(keys, std::string_view(first.data(), n));
}

// Answers a connection past the cap as far as the socket takes it at once, and closes it.
// What the client sent already is read and dropped first, so that the close does not reset
// the connection under the answer.
void turn_away(tcp::socket socket) {
  error_code ec;
  socket.non_blocking(true, ec);
  std::array<char, 4096> scratch;
  for (int i = 0; !ec && i < 16; ++i) socket.read_some(asio::buffer(scratch), ec);
  ec = {};
  socket.write_some(asio::buffer(kBusy), ec);
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

Task<void> accept_loop(std::shared_ptr<ModelProxy::Listener> listener,
                       std::shared_ptr<modelproxy::Keys> keys, std::shared_ptr<api::Api> api) {
  auto backoff = kFirstBackoff;
  for (;;) {
    error_code ec;
    tcp::socket socket =
        co_await listener->acceptor.async_accept(rt::strand_on(rt::get().executor()), with(ec));
    if (!listener->acceptor.is_open()) co_return;
    if (ec) {
      asio::steady_timer pause(listener->strand, backoff);
      co_await pause.async_wait(with(ec));
      backoff = std::min(backoff * 2, kLongestBackoff);
      continue;
    }
    backoff = kFirstBackoff;
    close_on_exec(socket.native_handle());
    // At the cap, the oldest connection without a token makes room. Those ended so are still
    // counted until their tasks end, so twice the cap bounds what can be open at once.
    const std::size_t cap = listener->limits.connections;
    const std::size_t open = listener->open.fetch_add(1);
    if (open >= 2 * cap || (open >= cap && !Served::evict_oldest(*listener))) {
      listener->open.fetch_sub(1);
      turn_away(std::move(socket));
      continue;
    }
    auto served = std::make_unique<Served>(listener);
    served->trusted_from_start_ = arrives_with_token(socket, *keys);
    socket.set_option(tcp::no_delay(true), ec);
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve_connection(std::move(socket), keys, api, std::move(served)),
                   asio::detached);
  }
}

}  // namespace

Result<std::shared_ptr<ModelProxy>> ModelProxy::start(std::shared_ptr<api::Api> api,
                                                      modelproxy::Limits limits) {
  auto listener = std::make_shared<Listener>(rt::get().executor(), limits);
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  error_code ec;
  listener->acceptor.open(loopback.protocol(), ec);
  if (!ec) close_on_exec(listener->acceptor.native_handle());
  if (!ec) listener->acceptor.bind(loopback, ec);
  if (!ec) listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  tcp::endpoint local;
  if (!ec) local = listener->acceptor.local_endpoint(ec);
  if (ec) return ErrorKind::service_unavailable;
  auto keys = std::make_shared<modelproxy::Keys>(modelproxy::new_secret());
  asio::co_spawn(listener->strand, accept_loop(listener, keys, std::move(api)), asio::detached);
  return std::shared_ptr<ModelProxy>(new ModelProxy(std::move(listener), keys, local.port()));
}

ModelProxy::~ModelProxy() {
  asio::post(listener_->strand, [listener = listener_] {
    error_code ec;
    listener->acceptor.close(ec);
  });
}

void ModelProxy::bind(std::string_view zorl_id) {
  keys_->bind(zorl_id);
}

void ModelProxy::unbind(std::string_view zorl_id) {
  keys_->unbind(zorl_id);
}

std::optional<std::string> ModelProxy::base_url(std::string_view zorl_id) const {
  auto token = keys_->token(zorl_id);
  if (!token) return std::nullopt;
  std::string out = "http://127.0.0.1:" + std::to_string(port_);
  out += '/';
  out += *token;
  out += '/';
  out += zorl_id;
  return out;
}

}  // namespace velmora::companion
