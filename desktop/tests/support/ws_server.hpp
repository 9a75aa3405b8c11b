#pragma once
// A WebSocket server on 127.0.0.1 for tests: it records each handshake, lets a test send
// binary and text messages, close with or without a code, or drop the connection, and
// hands out what the client sent. Optionally TLS with a certificate from `TestCa`.
// Every call is safe from the test's thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "text/headers.hpp"

namespace velmora::test {

using namespace std::chrono_literals;

struct WsMessage {
  bool text = false;
  std::string data;
};

// A test certificate authority and a server certificate it signed, in PEM.
struct TestCa {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};
// A fresh CA and a certificate for `names` (DNS names or IP addresses).
TestCa make_test_ca(const std::vector<std::string>& names);

class WsConnection {
 public:
  virtual ~WsConnection() = default;
  // The handshake request.
  virtual const std::string& target() const = 0;
  virtual const text::Headers& headers() const = 0;
  std::optional<std::string> header(std::string_view name) const;

  virtual void send_binary(std::string bytes) = 0;
  virtual void send_text(std::string text) = 0;
  // Writes `bytes` as they are beneath the WebSocket layer: frames made by hand.
  virtual void send_raw(std::string bytes) = 0;
  // Sends a close frame; without a code the frame has no status.
  virtual void close(std::optional<std::uint16_t> code) = 0;
  // Ends the TCP connection without a close frame.
  virtual void drop() = 0;

  // The next message the client sent, waiting up to `timeout`.
  std::optional<WsMessage> next_message(std::chrono::milliseconds timeout = 30s);
  // Waits until the connection has ended; answers whether it has.
  bool wait_ended(std::chrono::milliseconds timeout = 30s);
  // The client's close frame, once it came: its code (0 for none).
  std::optional<std::uint16_t> client_close() const;

 protected:
  void received(WsMessage message);
  void ended(std::optional<std::uint16_t> client_close);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<WsMessage> messages_;
  bool ended_ = false;
  std::optional<std::uint16_t> client_close_;
};

class WsServer {
 public:
  enum class Mode {
    accept,  // upgrade every handshake
    refuse,  // answer the handshake with 403
    stall,   // take the TCP connection and never answer
    deaf,    // upgrade every handshake, then never read what the client sends
  };

  // Plain "ws"; with a CA, "wss" with its server certificate.
  explicit WsServer(std::optional<TestCa> tls = std::nullopt);
  ~WsServer();
  WsServer(const WsServer&) = delete;
  WsServer& operator=(const WsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The origin of this server as the service client is given it ("http://127.0.0.1:port").
  std::string origin() const;
  void set_mode(Mode mode);

  // The next upgraded connection, waiting up to `timeout`.
  std::shared_ptr<WsConnection> next_connection(std::chrono::milliseconds timeout = 30s);
  // TCP connections taken so far.
  std::size_t tcp_connections() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace velmora::test
