#pragma once
// IPC from the page: invocations of named commands, their one answer, and page channels.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "shell/json.hpp"
#include "shell/types.hpp"

namespace velmora::shell {

class Page;

// A channel created by a page; the native side sends items into it while the page lives.
// Every operation is safe from any thread. Copies name the same channel.
class Channel {
 public:
  Channel(std::shared_ptr<Page> page, std::uint32_t id) : page_(std::move(page)), id_(id) {}

  std::uint32_t id() const { return id_; }
  // Queue an item for the page; false once the page's load has ended or the channel ended.
  bool send(const Json& item) const;
  // The same with the item given as its JSON text (written once for several channels).
  bool send_text(std::string_view json_text) const;
  // Queue raw bytes; the page receives them as bytes (no Base64).
  bool send_bytes(Bytes bytes) const;
  // Queues several raw byte items in order at once.
  bool send_bytes(std::vector<Bytes> items) const;
  // Tells the page that no more items come; later sends answer false.
  void end() const;
  bool is_closed() const;
  // False while the bytes queued and not yet read by the page exceed the channel's cap.
  bool has_room() const;
  // Runs `ready` (on the main thread) once the channel has room or is closed.
  void when_room(std::function<void()> ready) const;

 private:
  std::shared_ptr<Page> page_;
  std::uint32_t id_;
};

// The text a page puts in its arguments for a channel: "__CHANNEL__:" followed by the id.
std::optional<std::uint32_t> parse_channel_ref(std::string_view text);

struct Answer {
  bool ok = true;
  Json value;                  // the JSON answer or the error value
  std::optional<Bytes> bytes;  // a raw byte answer instead of JSON
};

// Answers an invocation exactly once; later answers are ignored. Safe from any thread.
// A resolver whose last copy is dropped without an answer rejects the call.
class Resolver {
 public:
  using Deliver = std::function<void(Answer)>;
  Resolver() = default;
  explicit Resolver(Deliver deliver);

  void resolve(Json value) const;
  void resolve_bytes(Bytes bytes) const;
  void reject(Json error) const;
  // Rejects with a shell refusal text (not an error code).
  void refuse(std::string text) const { reject(Json(std::move(text))); }
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The largest bodies an invocation may carry: its JSON arguments, or its raw bytes. A larger
// one is refused before it is read any further or parsed.
struct IpcLimits {
  std::size_t arguments = 16u << 20;
  std::size_t bytes = 256u << 20;
};

struct Invocation {
  std::string command;
  std::variant<Json, Bytes> body = Json::object();
  Headers headers;
  std::string window_label;    // the calling page's window
  bool from_app_page = false;  // the app-origin top frame of a bridge window
  std::shared_ptr<Page> page;  // the calling page load (null when unknown)
  Resolver resolver;

  bool is_raw() const { return std::holds_alternative<Bytes>(body); }
  const Json* args() const { return std::get_if<Json>(&body); }
  const Bytes* raw() const { return std::get_if<Bytes>(&body); }
  // The calling page's channel named by `ref` ("__CHANNEL__:<id>"), if it names one.
  std::optional<Channel> channel(const Json& ref) const;
};

}  // namespace velmora::shell
