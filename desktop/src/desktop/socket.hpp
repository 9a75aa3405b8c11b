#pragma once
// The WebSocket client a relay reads from and writes to, and how it is opened: TCP, TLS for
// "wss" (certificate and host name verified), then the client handshake.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "error.hpp"
#include "shell/types.hpp"
#include "text/headers.hpp"

namespace velmora::desktop {

template <typename T>
using Task = boost::asio::awaitable<T>;

// A "ws" or "wss" URL taken apart for connecting.
struct SocketUrl {
  bool tls = false;
  std::string host;    // without brackets for an IPv6 address
  std::uint16_t port;  // the URL's, or 443 / 80
  bool default_port = true;
  std::string target;  // path and query, at least "/"
};

// Takes an absolute "ws:" or "wss:" URL apart; empty for anything else.
std::optional<SocketUrl> parse_socket_url(std::string_view url);

struct ConnectOptions {
  std::chrono::milliseconds connect_timeout{10'000};  // name look-up and TCP
  std::chrono::milliseconds total_timeout{65'000};    // until the handshake has been answered
  // PEM certificates trusted besides the system's roots (tests bring their own CA).
  std::string extra_ca_pem;
};

// One incoming message, or how the stream ended.
struct Incoming {
  enum class Kind { message, oversized, closed, failed };
  Kind kind = Kind::message;
  bool text = false;       // message, oversized
  shell::Bytes bytes;      // message
  std::uint16_t code = 0;  // the peer's close code, 1005 without one (closed)
};

// An open WebSocket client. One read and one write may be pending at a time; every
// operation runs on `executor()`.
class Socket {
 public:
  virtual ~Socket() = default;
  virtual boost::asio::any_io_executor executor() const = 0;
  // Reads the next message. One longer than `max` bytes is read to its end and dropped
  // (answered as oversized); memory stays within `max` plus one read.
  virtual Task<Incoming> read_message(std::size_t max) = 0;
  // Whether bytes have already arrived that the next read takes without waiting.
  virtual bool ready() const = 0;
  // Sends one binary message; false when it could not be sent.
  virtual Task<bool> write_binary(const shell::Bytes& bytes) = 0;
  // Sends a close frame without a status code and waits, bounded, for the closing handshake.
  virtual Task<void> close() = 0;
  // Drops the connection; pending operations fail.
  virtual void abort() = 0;
};

// Opens a WebSocket to `url` with `headers` set on the handshake request (each replacing
// any header of that name). Runs on `strand`, which the socket keeps. A URL or header that
// does not make a request: "invalid_request"; any failure of look-up, connection, TLS or
// handshake, or a time-out: "service_unavailable".
Task<Result<std::unique_ptr<Socket>>> connect(boost::asio::any_io_executor strand, std::string url,
                                              text::Headers headers, ConnectOptions options);

}  // namespace velmora::desktop
