#pragma once
// The loopback server that runs hand their model requests to. A POST to
// "/<token>/<zorl id>/<rest>" is forwarded to that zorl's model endpoint on the service with
// the client identification and the session cookie, and the service's answer streams back
// as it arrives. The sidecar never holds a credential: the token in the path is the only
// key. Each binding of a zorl has a token of its own, derived from a random secret of the
// process, a random nonce of the binding and the zorl id, so one run's base URL reaches only
// its own zorl, and only while it is bound: unbinding ends its token at once, and binding it
// again gives a new one. Secret, nonces and tokens live in memory only.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
// `body` of the head; at most `connections` are open at once. Any local process can connect,
// so a connection holds its place only once a request of it showed a valid token: until
// then its head must be whole within `token` of its first byte, and a newcomer at the cap
// ends the oldest such connection instead of being turned away. Only when every place is
// held by a connection with a token is a newcomer answered 503 {"error":"busy"} and closed at
// once. The answer to a request, however it streams, must be taken within EXCHANGE_TIMEOUT.
struct Limits {
  std::chrono::milliseconds idle{30'000};
  std::chrono::milliseconds head{5'000};
  std::chrono::milliseconds body{30'000};
  std::size_t connections = 64;
  std::chrono::milliseconds token{1'500};
};

// The random secret of one proxy that its tokens are derived from.
using Secret = std::array<unsigned char, 32>;
// The random nonce of one binding of a zorl.
using Nonce = std::array<unsigned char, 16>;

// A fresh secret from the system's random source.
Secret new_secret();

// The path token of zorl `zorl_id` in the binding `nonce` under `secret`: the first 16 bytes
// of HMAC-SHA256 of the nonce followed by the id, as 32 lower-case hexadecimal digits. Any
// thread.
std::string agent_token(const Secret& secret, const Nonce& nonce, std::string_view zorl_id);

// The bindings of one proxy: a nonce for each bound zorl. Safe from any thread.
class Keys {
 public:
  explicit Keys(const Secret& secret) : secret_(secret) {}
  // Binds `zorl_id` afresh with a random nonce: a token of an earlier binding stops working.
  void bind(std::string_view zorl_id);
  // The same with a given nonce (for tests).
  void bind(std::string_view zorl_id, const Nonce& nonce);
  // The zorl's token stops working; a request of it that is on its way is cut off.
  void unbind(std::string_view zorl_id);
  // The token of the zorl's binding; none when it is not bound.
  std::optional<std::string> token(std::string_view zorl_id) const;
  // The binding `token` opens for `zorl_id`; none when the zorl is not bound or the token is
  // not its binding's (compared in constant time).
  std::optional<Nonce> admits(std::string_view zorl_id, std::string_view token) const;
  // Whether the zorl is still bound with `nonce`.
  bool bound(std::string_view zorl_id, const Nonce& nonce) const;

 private:
  const Secret secret_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Nonce> nonces_;
};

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

// Where an admitted request goes: the service URL, and the binding whose token it showed.
struct Route {
  std::string url;
  std::string zorl_id;
  Nonce nonce{};
};

// The route of a request with `head` to the proxy of `keys`, or the answer that refuses it.
// The checks run before the body is read, in this order: the zorl id and its binding's token
// (404), the method (405), the forwarded path (400), the service (502 when `service` is null:
// no client) and the declared body size (413). Any thread.
std::variant<Route, ErrorAnswer> admit(const Keys& keys, const api::url_rules::PathBase* service,
                                       const RequestHead& head);

// Whether the first bytes of a connection already show the token of a bound zorl: a request
// line whose target begins "/<token>/<zorl id>/". Any thread.
bool shows_token(const Keys& keys, std::string_view first_bytes);

// Whether an answer's header `name` (lower case) is passed on to the run: the content type,
// the retry advice, the request ids and the rate-limit headers of the model APIs served;
// nothing that names the user, the organisation or the session. Any thread.
bool passed_on(std::string_view name);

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

  // The port never changes. Safe from any thread.
  std::uint16_t port() const { return port_; }
  // A zorl bound to this computer gets a token; unbinding ends it at once (see `Keys`).
  // Safe from any thread.
  void bind(std::string_view zorl_id);
  void unbind(std::string_view zorl_id);
  // "http://127.0.0.1:<port>/<token>/<zorl id>": the model base URL of a run of that zorl in
  // its current binding; none when it is not bound. It carries the zorl's token, so it is
  // never logged or shown. Safe from any thread.
  std::optional<std::string> base_url(std::string_view zorl_id) const;

  struct Listener;

 private:
  ModelProxy(std::shared_ptr<Listener> listener, std::shared_ptr<modelproxy::Keys> keys,
             std::uint16_t port)
      : listener_(std::move(listener)), keys_(std::move(keys)), port_(port) {}
  std::shared_ptr<Listener> listener_;
  std::shared_ptr<modelproxy::Keys> keys_;
  std::uint16_t port_ = 0;
};

}  // namespace velmora::companion
