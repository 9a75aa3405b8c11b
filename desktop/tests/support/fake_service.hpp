#pragma once
// A stand-in for the service on 127.0.0.1: HTTP/1.1 with scripted answers per path,
// server-sent event streams a test drives (pause, stall, cut), WebSocket endpoints, and a
// record of every request it received. It runs on a thread of its own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/headers.hpp"

namespace velmora::testing {

struct FakeRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;
  std::string query;      // without the "?"
  text::Headers headers;  // names in lower case
  std::string body;
  bool has_body = false;  // a Content-Length or chunked body was announced

  std::optional<std::string> header(std::string_view name) const;
  std::size_t count(std::string_view name) const;
};

struct FakeReply {
  int status = 200;
  text::Headers headers;
  std::string body;
  std::chrono::milliseconds delay{0};
  // Accept the request and never answer it (the connection stays open).
  bool hang = false;
  // Send the head, announcing the whole body, and half of the body; then drop the connection.
  bool cut = false;

  static FakeReply json(int status, std::string body);
  static FakeReply redirect(int status, std::string location);
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

// A server-sent event stream on one path. Sends made while no client is connected wait for
// the next connection; each new connection takes the stream over.
class SseStream {
 public:
  struct State;
  explicit SseStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void send(std::string raw);         // raw bytes, as one chunk
  void event(std::string_view data);  // "data: <data>\n\n"
  void pause();                       // hold sends back ...
  void resume();                      // ... and let them go
  void stall();                       // stay connected and never send anything again
  void cut();                         // drop the connection in the middle of the body
  void end();                         // finish the body cleanly
  // Waits until `n` connections have been made to the stream in all.
  bool wait_connections(std::size_t n, std::chrono::milliseconds timeout);
  std::size_t connections() const;

 private:
  std::shared_ptr<State> state_;
};

// One accepted WebSocket connection; safe from any thread.
class WsPeer {
 public:
  struct State;
  explicit WsPeer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void send_text(std::string data);
  void send_binary(std::string data);
  void close(std::uint16_t code, std::string reason = {});
  const FakeRequest& handshake() const;

 private:
  std::shared_ptr<State> state_;
};

struct WsScript {
  int refuse_status = 0;  // answer the upgrade with this status instead of accepting it
  std::function<void(WsPeer&)> on_open;
  std::function<void(WsPeer&, std::string data, bool binary)> on_message;
};

class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::uint16_t port() const;
  std::string origin() const;  // "http://127.0.0.1:<port>"

  // Answers every request for `path` (the path alone, any method). Unscripted paths get 404.
  void answer(std::string path, FakeReply reply);
  void answer(std::string path, FakeHandler handler);
  // A server-sent event stream (status 200, text/event-stream, chunked) on `path`.
  SseStream stream(std::string path);
  void websocket(std::string path, WsScript script);

  std::vector<FakeRequest> requests() const;
  std::vector<FakeRequest> requests_for(std::string_view path) const;
  bool wait_requests(std::size_t n, std::chrono::milliseconds timeout) const;
  void clear_requests();
  // Recording is on by default; long runs (benchmarks) turn it off.
  void set_recording(bool on);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::testing
