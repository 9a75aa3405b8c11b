#pragma once
// The loopback server that runs hand their model requests to. A POST to
// "/<token>/<zorl id>/<rest>" is forwarded to that zorl's model endpoint on the service with
// the client identification and the session cookie, and the service's answer streams back
// as it arrives. The sidecar never holds a credential: the token in the path is the only
// key. Each zorl has a token of its own, derived from a random secret of the process and the
// zorl id, so one run's base URL reaches only its own zorl. Secret and tokens live in memory
// only.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "error.hpp"

namespace velmora::api {
class Api;
namespace url_rules {
class PathBase;
}
}  // namespace velmora::api

namespace velmora::companion {

// What start-up says when no loopback port can be had.
inline constexpr const char* PROXY_START_FAILURE = "a loopback port is available";

namespace modelproxy {

// The largest request body that is forwarded, in bytes.
inline constexpr std::size_t BODY_LIMIT = 8'388'608;
// The largest request head that is read, in bytes.
inline constexpr std::size_t HEADER_LIMIT = 64 * 1024;
// The whole exchange with the service, from connecting until the answer's last byte.
inline constexpr std::chrono::milliseconds EXCHANGE_TIMEOUT{300'000};

// What one client may hold of the proxy. A connection waits at most `idle` for a request to
// begin, a request head must be whole within `head` of its first byte and its body within
// `body` of the head; at most `connections` are open at once, and one past them is answered
// 503 {"error":"busy"} and closed at once. The answer to a request, however it streams, must
// be taken within EXCHANGE_TIMEOUT.
struct Limits {
  std::chrono::milliseconds idle{30'000};
  std::chrono::milliseconds head{5'000};
  std::chrono::milliseconds body{30'000};
  std::size_t connections = 64;
};

// The random secret of one proxy that its tokens are derived from.
using Secret = std::array<unsigned char, 32>;

// A fresh secret from the system's random source.
Secret new_secret();

// The path token of zorl `zorl_id` under `secret`: the first 16 bytes of HMAC-SHA256 of the
// id, as 32 lower-case hexadecimal digits. Any thread.
std::string agent_token(const Secret& secret, std::string_view zorl_id);

// True when `id` is a well-formed zorl id: 1 to 80 characters out of "A"-"Z", "a"-"z",
// "0"-"9", "-" and "_". Any thread.
bool clean(std::string_view id);

// An error answer of the proxy: `status`, "content-type: application/json" and `body`.
struct ErrorAnswer {
  unsigned status = 0;
  std::string body;
};

// The error answer for `code`: the body is {"error":"<code>"}, the code written as it is
// (codes are fixed identifiers). Any thread.
ErrorAnswer json(unsigned status, std::string_view code);

// A request's head as the connection read it.
struct RequestHead {
  bool post = false;
  std::string_view target;  // as written in the request line
  std::optional<std::uint64_t> content_length;
};

// The service URL of a request with `head` to the proxy of `secret`, or the answer that
// refuses it. The checks run before the body is read, in this order: the zorl id and its
// token (404), the method (405), the forwarded path (400), the service (502 when `service` is
// null: no client) and the declared body size (413). Any thread.
std::variant<std::string, ErrorAnswer> admit(const Secret& secret,
                                             const api::url_rules::PathBase* service,
                                             const RequestHead& head);

}  // namespace modelproxy

class ModelProxy {
 public:
  // Listens on 127.0.0.1 at a port the system picks and serves every connection on the run
  // time until this object goes; fails with "service_unavailable" when no listener can be
  // had. Binding is done when it returns. Requests go to the service through `api`; without
  // one, every forward fails as an unreachable service does. Safe from any thread.
  static Result<std::shared_ptr<ModelProxy>> start(std::shared_ptr<api::Api> api,
                                                   modelproxy::Limits limits = {});
  // Stops accepting; connections already accepted finish their work.
  ~ModelProxy();
  ModelProxy(const ModelProxy&) = delete;
  ModelProxy& operator=(const ModelProxy&) = delete;

  // The port and the base URL never change; both are safe from any thread.
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>/<token>/<zorl id>": the model base URL of a run of that zorl.
  // It carries the zorl's token, so it is never logged or shown.
  std::string base_url(std::string_view zorl_id) const;

  struct Listener;

 private:
  ModelProxy(std::shared_ptr<Listener> listener, const modelproxy::Secret& secret,
             std::uint16_t port)
      : listener_(std::move(listener)), secret_(secret), port_(port) {}
  std::shared_ptr<Listener> listener_;
  modelproxy::Secret secret_;
  std::uint16_t port_ = 0;
};

}  // namespace velmora::companion
