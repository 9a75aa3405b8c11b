// The WebSocket client over Beast, with OpenSSL for "wss". Slow to compile: keep Beast and
// SSL out of other translation units.
#include "desktop/socket.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "text/number.hpp"

namespace velmora::desktop {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// How long a closing handshake may take once the relay has ended.
constexpr std::chrono::seconds CLOSE_TIMEOUT{5};

bool is_ip_literal(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// The Host header's value: the host, bracketed when IPv6, and a port that is not the default.
std::string host_header(const SocketUrl& url) {
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  if (!url.default_port) host += ":" + std::to_string(url.port);
  return host;
}

// A Beast dynamic buffer that reads into a byte list of at most `max` bytes. The list's
// size runs ahead of the bytes read while a read is prepared; the owner trims it to size().
class BytesBuffer {
 public:
  using const_buffers_type = asio::const_buffer;
  using mutable_buffers_type = asio::mutable_buffer;

  BytesBuffer(shell::Bytes& bytes, std::size_t max) : bytes_(bytes), max_(max) {}

  std::size_t size() const { return size_; }
  std::size_t max_size() const { return max_; }
  std::size_t capacity() const { return std::max(bytes_.capacity(), size_); }
  const_buffers_type data() const { return {bytes_.data(), size_}; }
  mutable_buffers_type prepare(std::size_t n) {
    if (n > max_ - size_) throw std::length_error("websocket message over its limit");
    bytes_.resize(size_ + n);
    return {bytes_.data() + size_, n};
  }
  void commit(std::size_t n) { size_ += std::min(n, bytes_.size() - size_); }
  void consume(std::size_t n) {
    n = std::min(n, size_);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    size_ -= n;
  }

 private:
  shell::Bytes& bytes_;
  const std::size_t max_;
  std::size_t size_ = 0;
};

template <typename Ws>
class BeastSocket final : public Socket {
 public:
  BeastSocket(std::shared_ptr<ssl::context> tls, std::unique_ptr<Ws> ws)
      : tls_(std::move(tls)), ws_(std::move(ws)) {}

  asio::any_io_executor executor() const override { return ws_->get_executor(); }

  Task<Incoming> read_message(std::size_t max) override {
    // The message is read straight into the bytes that go to the page: no copy on the way.
    // Beast sizes each read from the frame headers. It must never be asked for more than
    // the room left: a full buffer is an error that fails the whole stream.
    shell::Bytes bytes;
    bytes.reserve(std::min(expected_, max));
    BytesBuffer buffer(bytes, max);
    for (;;) {
      const std::size_t room = max - buffer.size();
      if (room == 0) break;
      auto [ec, n] = co_await ws_->async_read_some(buffer, room, use_tuple);
      if (ec) co_return ended(ec);
      if (ws_->is_message_done()) break;
    }
    const bool text = ws_->got_text();
    if (!ws_->is_message_done()) {
      auto draining = drain();
      auto [ec, dropped] = co_await std::move(draining);
      if (ec) co_return ended(ec);
      if (dropped > 0) co_return Incoming{Incoming::Kind::oversized, text};
    }
    bytes.resize(buffer.size());
    // The next message is likely of this one's size: room for it is taken at once.
    expected_ = std::clamp(bytes.size(), std::size_t{1}, EXPECTED_LIMIT);
    co_return Incoming{Incoming::Kind::message, text, std::move(bytes)};
  }

  bool ready() const override {
    error_code ec;
    auto n = beast::get_lowest_layer(*ws_).socket().available(ec);
    return !ec && n > 0;
  }

  Task<bool> write_binary(const shell::Bytes& bytes) override {
    auto [ec, n] = co_await ws_->async_write(asio::buffer(bytes), use_tuple);
    co_return !ec;
  }

  Task<void> close() override { co_await ws_->async_close(websocket::close_reason{}, use_tuple); }

  void abort() override { beast::get_lowest_layer(*ws_).close(); }

 private:
  // The most room taken ahead for a message before its bytes arrive.
  static constexpr std::size_t EXPECTED_LIMIT = 1u << 20;

  Incoming ended(error_code ec) const {
    if (ec != websocket::error::closed) return Incoming{Incoming::Kind::failed};
    auto code = static_cast<std::uint16_t>(ws_->reason().code);
    return Incoming{Incoming::Kind::closed,
                    false,
                    {},
                    code == websocket::close_code::none ? std::uint16_t{1005} : code};
  }

  // Reads and drops the rest of the current message, keeping the bytes already read;
  // answers the read error, if any, and how many bytes were dropped.
  Task<std::pair<error_code, std::size_t>> drain() {
    std::vector<std::uint8_t> scratch(64u << 10);
    error_code ec;
    std::size_t dropped = 0;
    while (!ec && !ws_->is_message_done()) {
      std::size_t n = 0;
      std::tie(ec, n) = co_await ws_->async_read_some(asio::buffer(scratch), use_tuple);
      dropped += n;
    }
    co_return std::pair{ec, dropped};
  }

  std::shared_ptr<ssl::context> tls_;  // outlives the stream that uses it
  std::unique_ptr<Ws> ws_;
  std::size_t expected_ = 4096;  // the size of the last message read
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Resolves the host, giving up at `deadline` even while the system's look-up still runs.
Task<std::optional<tcp::resolver::results_type>> resolve_until(asio::any_io_executor strand,
                                                               const SocketUrl& url,
                                                               Clock::time_point deadline) {
  using Results = std::optional<tcp::resolver::results_type>;
  auto resolver = std::make_shared<tcp::resolver>(strand);
  auto timer = std::make_shared<asio::steady_timer>(strand, deadline);
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Results)>(
      [&](auto handler) {
        // The look-up and the timer race on the strand; the first to finish answers.
        using Handler = decltype(handler);
        auto slot = std::make_shared<std::optional<Handler>>(std::move(handler));
        auto answer = [slot](Results results) {
          if (!*slot) return;
          auto h = std::move(**slot);
          slot->reset();
          std::move(h)(std::move(results));
        };
        resolver->async_resolve(url.host, std::to_string(url.port),
                                [answer, timer, resolver](error_code ec, auto results) {
                                  timer->cancel();
                                  answer(ec ? Results() : Results(std::move(results)));
                                });
        timer->async_wait([answer, resolver](error_code ec) {
          if (ec) return;
          resolver->cancel();
          answer(Results());
        });
      },
      asio::use_awaitable);
}

std::shared_ptr<ssl::context> make_tls_context(const ConnectOptions& options) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  error_code ec;
  context->set_default_verify_paths(ec);
  if (!options.extra_ca_pem.empty())
    context->add_certificate_authority(asio::buffer(options.extra_ca_pem), ec);
  context->set_verify_mode(ssl::verify_peer);
  return context;
}

void set_handshake_headers(auto& ws, text::Headers headers) {
  ws.set_option(websocket::stream_base::decorator(
      [headers = std::move(headers)](websocket::request_type& request) {
        // Only the service's handshake headers go out besides the protocol's own.
        request.erase(http::field::user_agent);
        for (const auto& [name, value] : headers) request.set(name, value);
      }));
}

// Connects, secures and upgrades `ws` within the time limits of `options`.
template <typename Ws>
Task<bool> open_stream(Ws& ws, asio::any_io_executor strand, const SocketUrl& url,
                       const ConnectOptions& options) {
  const auto start = Clock::now();
  // Calls are kept out of co_await expressions: g++ 12 mishandles temporaries there.
  auto resolving = resolve_until(strand, url, start + options.connect_timeout);
  auto endpoints = co_await std::move(resolving);
  if (!endpoints) co_return false;

  auto& tcp_stream = beast::get_lowest_layer(ws);
  tcp_stream.expires_at(start + options.connect_timeout);
  auto [connect_ec, endpoint] = co_await tcp_stream.async_connect(*endpoints, use_tuple);
  if (connect_ec) co_return false;
  tcp_stream.socket().set_option(tcp::no_delay(true), connect_ec);

  // TLS and the upgrade share the rest of the whole time limit.
  tcp_stream.expires_at(start + options.total_timeout);
  if constexpr (std::is_same_v<Ws, TlsWs>) {
    auto& tls = ws.next_layer();
    if (!is_ip_literal(url.host) &&
        !SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str()))
      co_return false;
    tls.set_verify_callback(ssl::host_name_verification(url.host));
    auto [tls_ec] = co_await tls.async_handshake(ssl::stream_base::client, use_tuple);
    if (tls_ec) co_return false;
  }
  const std::string host = host_header(url);
  auto [upgrade_ec] = co_await ws.async_handshake(host, url.target, use_tuple);
  if (upgrade_ec) co_return false;

  tcp_stream.expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = CLOSE_TIMEOUT;  // bounds the closing handshake from now on
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  ws.set_option(timeouts);
  co_return true;
}

template <typename Ws>
void configure(Ws& ws) {
  ws.binary(true);
  ws.auto_fragment(false);
  // The relay limits message sizes itself (an oversized one is dropped, not fatal).
  ws.read_message_max(0);
}

Task<Result<std::unique_ptr<Socket>>> connect_on_strand(asio::any_io_executor strand,
                                                        std::string url_text, text::Headers headers,
                                                        ConnectOptions options) {
  auto url = parse_socket_url(url_text);
  if (!url) co_return ErrorKind::invalid_request;
  for (const auto& [name, value] : headers) {
    if (!text::valid_header_name(name) || !text::valid_header_value(value))
      co_return ErrorKind::invalid_request;
  }

  if (url->tls) {
    auto tls = make_tls_context(options);
    auto ws = std::make_unique<TlsWs>(strand, *tls);
    configure(*ws);
    set_handshake_headers(*ws, std::move(headers));
    auto opening = open_stream(*ws, strand, *url, options);
    if (!co_await std::move(opening)) co_return ErrorKind::service_unavailable;
    co_return std::unique_ptr<Socket>(new BeastSocket<TlsWs>(std::move(tls), std::move(ws)));
  }
  auto ws = std::make_unique<PlainWs>(strand);
  configure(*ws);
  set_handshake_headers(*ws, std::move(headers));
  auto opening = open_stream(*ws, strand, *url, options);
  if (!co_await std::move(opening)) co_return ErrorKind::service_unavailable;
  co_return std::unique_ptr<Socket>(new BeastSocket<PlainWs>(nullptr, std::move(ws)));
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
  if (digits.size() > 5) return std::nullopt;
  auto value = text::parse_decimal(digits, 65535);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::optional<SocketUrl> parse_socket_url(std::string_view url) {
  SocketUrl out;
  if (url.starts_with("wss://")) {
    out.tls = true;
    url.remove_prefix(6);
  } else if (url.starts_with("ws://")) {
    url.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  if (url.find('#') != std::string_view::npos) return std::nullopt;
  auto end = url.find_first_of("/?");
  std::string_view authority = url.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority, port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    auto after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  out.host = std::string(host);
  out.port = out.tls ? 443 : 80;
  if (!port.empty()) {
    auto value = parse_port(port);
    if (!value) return std::nullopt;
    out.default_port = *value == out.port;
    out.port = *value;
  }
  if (rest.empty()) {
    out.target = "/";
  } else {
    out.target = rest.starts_with('?') ? "/" + std::string(rest) : std::string(rest);
  }
  for (unsigned char c : out.target)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  return out;
}

Task<Result<std::unique_ptr<Socket>>> connect(asio::any_io_executor strand, std::string url,
                                              text::Headers headers, ConnectOptions options) {
  // co_spawn hands results through a default-constructed slot: wrap it.
  auto on_strand = [](asio::any_io_executor ex, std::string u, text::Headers h,
                      ConnectOptions o) -> Task<std::optional<Result<std::unique_ptr<Socket>>>> {
    auto connecting = connect_on_strand(ex, std::move(u), std::move(h), std::move(o));
    co_return co_await std::move(connecting);
  };
  auto task = on_strand(strand, std::move(url), std::move(headers), std::move(options));
  auto spawned = asio::co_spawn(strand, std::move(task), asio::use_awaitable);
  auto result = co_await std::move(spawned);
  co_return std::move(*result);
}

}  // namespace velmora::desktop
