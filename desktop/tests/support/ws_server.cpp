/*
 * Runs a WebSocket server on a thread of its own while a test drives it with blocking calls.
 * Coroutines on that thread accept TCP connections, do the TLS handshake when a certificate was
 * given, then refuse or upgrade the HTTP request. An upgraded stream becomes a `Connection` and
 * waits in a queue for `next_connection`. Sends are posted to the server's thread and written one
 * at a time; received messages and the end of reading come back through a mutex and a condition
 * variable.
 */
#include "support/ws_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace velmora::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
template <typename T>
using Task = asio::awaitable<T>;

namespace {

// Each awaited operation gives its error code as the first element of a tuple instead of throwing,
// so a lost peer is handled with a plain `if`.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// --- test certificates -------------------------------------------------------------

struct Issued {
  // Both pointers are owned, so pass an `Issued` by reference: a copy would free them twice.
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Issued() {
    EVP_PKEY_free(key);
    X509_free(cert);
  }
};

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies the certificates that computed values need: "hash" reads the subject's
  // public key and "keyid" the issuer's key identifier, so those must be set beforehand.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  // -1 appends. The certificate stores a copy, so the extension is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Fills `out` with a new key and an unsigned certificate. The caller adds the extensions and signs
// last, because the signature covers them. A null `issuer` makes the certificate name itself as
// issuer.
void issue(Issued& out, const char* common_name, const Issued* issuer, long serial) {
  out.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  out.cert = X509_new();
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(out.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial);
  // Valid from an hour ago until a day ahead, so a small clock difference does no harm.
  X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(out.cert), 86400);
  X509_set_pubkey(out.cert, out.key);
  X509_NAME* name = X509_get_subject_name(out.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(out.cert, issuer ? X509_get_subject_name(issuer->cert) : name);
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own memory, so the bytes are copied before the BIO is freed.
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

std::string pem_of(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // Without a cipher the key is written unencrypted, and loading it needs no password.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

bool is_ip(const std::string& name) {
  boost::system::error_code ec;
  asio::ip::make_address(name, ec);
  return !ec;
}

}  // namespace

// The CA is finished first: the server certificate takes its issuer name, key identifier and
// signature from it.
TestCa make_test_ca(const std::vector<std::string>& names) {
  Issued ca, server;
  issue(ca, "Velmora Test CA", nullptr, 1);
  add_extension(ca.cert, ca.cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.cert, ca.cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(ca.cert, ca.cert, NID_subject_key_identifier, "hash");
  X509_sign(ca.cert, ca.key, EVP_sha256());

  issue(server, "Velmora Test Server", &ca, 2);
  std::string alt;
  for (const auto& n : names)
    alt += (alt.empty() ? "" : ",") + std::string(is_ip(n) ? "IP:" : "DNS:") + n;
  add_extension(server.cert, ca.cert, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.cert, ca.cert, NID_ext_key_usage, "serverAuth");
  add_extension(server.cert, ca.cert, NID_subject_alt_name, alt);
  add_extension(server.cert, ca.cert, NID_authority_key_identifier, "keyid");
  X509_sign(server.cert, ca.key, EVP_sha256());
  return TestCa{pem_of(ca.cert), pem_of(server.cert), pem_of(server.key)};
}

// --- connections ---------------------------------------------------------------------

std::optional<std::string> WsConnection::header(std::string_view name) const {
  auto value = text::find_header(headers(), name);
  return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

// The read loop calls this on the server's thread. The lock is released before notifying, so a
// woken waiter can take it at once.
void WsConnection::received(WsMessage message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  cv_.notify_all();
}

// The read loop's last act. In `deaf` mode no read loop runs, so nothing calls this and
// `wait_ended` runs into its timeout.
void WsConnection::ended(std::optional<std::uint16_t> client_close) {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    client_close_ = client_close;
  }
  cv_.notify_all();
}

std::optional<WsMessage> WsConnection::next_message(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate covers messages that came before the call as well as spurious wakeups. The end
  // of the connection does not cut the wait short, and messages queued before it can still be
  // taken.
  if (!cv_.wait_for(lock, timeout, [&] { return !messages_.empty(); })) return std::nullopt;
  WsMessage m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

bool WsConnection::wait_ended(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return ended_; });
}

std::optional<std::uint16_t> WsConnection::client_close() const {
  std::lock_guard lock(mutex_);
  return client_close_;
}

namespace {

// One upgraded connection over a plain or a TLS stream. Public calls only queue work; the stream
// is read and written on the server's thread. The object must be held by a `shared_ptr`, since
// posted work and both loops keep it alive through `shared_from_this`.
template <typename Ws>
class Connection final : public WsConnection, public std::enable_shared_from_this<Connection<Ws>> {
 public:
  Connection(Ws ws, std::string target, text::Headers headers)
      : ws_(std::move(ws)), target_(std::move(target)), headers_(std::move(headers)) {}

  const std::string& target() const override { return target_; }
  const text::Headers& headers() const override { return headers_; }

  void send_binary(std::string bytes) override { queue(Op{Op::binary, std::move(bytes), {}}); }
  void send_text(std::string text) override { queue(Op{Op::text, std::move(text), {}}); }
  void send_raw(std::string bytes) override { queue(Op{Op::raw, std::move(bytes), {}}); }
  void close(std::optional<std::uint16_t> code) override { queue(Op{Op::close, {}, code}); }
  void drop() override { queue(Op{Op::drop, {}, {}}); }

  void start(bool reading) {
    // 64 MiB (67,108,864 bytes); a larger message fails the read and so ends the read loop.
    ws_.read_message_max(64u << 20);
    if (reading)
      asio::co_spawn(ws_.get_executor(), read_loop(this->shared_from_this()), asio::detached);
  }

 private:
  struct Op {
    enum Kind { binary, text, raw, close, drop } kind;
    std::string data;
    std::optional<std::uint16_t> code;
  };

  // Hands the operation to the server's thread and starts a write loop unless one is running.
  // Beast allows one write at a time, so a running loop picks the new operation up itself.
  void queue(Op op) {
    asio::post(ws_.get_executor(), [self = this->shared_from_this(), op = std::move(op)]() mutable {
      self->ops_.push_back(std::move(op));
      if (self->writing_) return;
      self->writing_ = true;
      asio::co_spawn(self->ws_.get_executor(), write_loop(self), asio::detached);
    });
  }

  // The coroutine takes `self` by value, which keeps the connection alive while it is suspended.
  // Write errors are ignored, so operations queued after a lost connection are simply used up.
  static Task<void> write_loop(std::shared_ptr<Connection> self) {
    while (!self->ops_.empty()) {
      // Moved into the coroutine because `asio::buffer` only refers to the bytes, which must last
      // until the write completes.
      Op op = std::move(self->ops_.front());
      self->ops_.pop_front();
      switch (op.kind) {
        case Op::binary:
        case Op::text:
          self->ws_.binary(op.kind == Op::binary);
          co_await self->ws_.async_write(asio::buffer(op.data), use_tuple);
          break;
        case Op::raw:
          // Skips the WebSocket framing only: over TLS the next layer is the TLS stream, so the
          // bytes are still encrypted.
          co_await asio::async_write(self->ws_.next_layer(), asio::buffer(op.data), use_tuple);
          break;
        case Op::close:
          co_await self->ws_.async_close(
              op.code ? websocket::close_reason(*op.code) : websocket::close_reason{}, use_tuple);
          break;
        case Op::drop:
          // Closing the socket makes a pending read fail, and the read loop then reports an end
          // without a close code.
          beast::get_lowest_layer(self->ws_).close();
          break;
      }
    }
    // Nothing suspends between finding the queue empty and this line, so no operation can slip in
    // and be left without a loop.
    self->writing_ = false;
  }

  static Task<void> read_loop(std::shared_ptr<Connection> self) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await self->ws_.async_read(buffer, use_tuple);
      if (ec == websocket::error::closed) {
        // A close frame without a status gives code 0, which differs from `nullopt`, the value for
        // a connection that ended without a close frame.
        self->ended(static_cast<std::uint16_t>(self->ws_.reason().code));
        co_return;
      }
      if (ec) {
        self->ended(std::nullopt);
        co_return;
      }
      self->received(WsMessage{self->ws_.got_text(), beast::buffers_to_string(buffer.data())});
      // Reads append to the buffer, so without this the next message would begin with the bytes of
      // this one.
      buffer.consume(buffer.size());
    }
  }

  Ws ws_;
  std::string target_;
  text::Headers headers_;
  // Used on the server's thread alone, like `writing_`, so neither needs the lock.
  std::deque<Op> ops_;
  bool writing_ = false;
};

}  // namespace

// --- the server ----------------------------------------------------------------------

struct WsServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::optional<ssl::context> tls;
  std::thread thread;
  std::atomic<Mode> mode{Mode::accept};
  std::atomic<std::size_t> tcp_count{0};
  // Holding the streams keeps their sockets open, so the client sees silence and not a closed
  // connection.
  std::vector<std::shared_ptr<beast::tcp_stream>> stalled;  // io thread only

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::shared_ptr<WsConnection>> upgraded;

  void hand_out(std::shared_ptr<WsConnection> connection) {
    {
      std::lock_guard lock(mutex);
      upgraded.push_back(std::move(connection));
    }
    cv.notify_all();
  }

  static text::Headers headers_of(const http::request<http::string_body>& request) {
    text::Headers out;
    for (const auto& field : request)
      out.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return out;
  }

  // Reads the handshake on `stream` and upgrades it, or refuses it.
  template <typename Stream>
  Task<void> upgrade(Stream stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    auto [ec, n] = co_await http::async_read(stream, buffer, request, use_tuple);
    if (ec) co_return;
    // `refuse` applies after any TLS handshake; a request that is no WebSocket upgrade gets the
    // same 403 in the modes that read it.
    if (mode == Mode::refuse || !websocket::is_upgrade(request)) {
      http::response<http::string_body> response{http::status::forbidden, request.version()};
      response.body() = "refused";
      // Sets Content-Length, here 7 for "refused", so the client knows where the body ends.
      response.prepare_payload();
      co_await http::async_write(stream, response, use_tuple);
      co_return;
    }
    websocket::stream<Stream> ws(std::move(stream));
    auto [accept_ec] = co_await ws.async_accept(request, use_tuple);
    if (accept_ec) co_return;
    auto connection = std::make_shared<Connection<websocket::stream<Stream>>>(
        std::move(ws), std::string(request.target()), headers_of(request));
    connection->start(mode != Mode::deaf);
    hand_out(connection);
  }

  Task<void> serve(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    if (mode == Mode::stall) {
      stalled.push_back(std::make_shared<beast::tcp_stream>(std::move(stream)));
      co_return;
    }
    if (!tls) {
      co_await upgrade(std::move(stream));
      co_return;
    }
    beast::ssl_stream<beast::tcp_stream> secure(std::move(stream), *tls);
    auto [ec] = co_await secure.async_handshake(ssl::stream_base::server, use_tuple);
    if (ec) co_return;
    co_await upgrade(std::move(secure));
  }

  Task<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
      if (ec) co_return;
      // Counted before any handshake, so stalled and refused connections are included.
      ++tcp_count;
      // Each connection gets its own coroutine, so a slow handshake does not hold up the next
      // accept.
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

WsServer::WsServer(std::optional<TestCa> tls) : impl_(std::make_unique<Impl>()) {
  if (tls) {
    impl_->tls.emplace(ssl::context::tls_server);
    impl_->tls->use_certificate_chain(asio::buffer(tls->server_cert_pem));
    impl_->tls->use_private_key(asio::buffer(tls->server_key_pem), ssl::context::pem);
  }
  // Port 0 lets the system pick a free port, which is read back once the socket is bound.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  // Spawned before the thread starts, because `run` returns at once when it has no work.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

WsServer::~WsServer() {
  // Stopping abandons whatever is still suspended; the join then makes sure the thread has left
  // `Impl` before its members are destroyed.
  impl_->io.stop();
  impl_->thread.join();
}

std::string WsServer::origin() const {
  return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void WsServer::set_mode(Mode mode) {
  // Each connection reads the mode as it goes through its handshake, so those already upgraded do
  // not change.
  impl_->mode = mode;
}

std::shared_ptr<WsConnection> WsServer::next_connection(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->cv.wait_for(lock, timeout, [&] { return !impl_->upgraded.empty(); })) return nullptr;
  auto connection = impl_->upgraded.front();
  impl_->upgraded.pop_front();
  return connection;
}

std::size_t WsServer::tcp_connections() const {
  return impl_->tcp_count;
}

}  // namespace velmora::test
