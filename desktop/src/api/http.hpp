#pragma once
// The HTTP client: libcurl's multi interface driven from the run time. Every curl call runs on
// one strand of the run time; curl's sockets are watched by the run time's reactor and its
// time-outs by one steady timer, so no thread of the client's own stands between a caller and
// the network. A caller on the run time starts its transfer on its own thread when the strand
// is free, and the thread that read the answer resumes it. Redirects are followed here, by
// hand, under the owner's policy.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "runtime/runtime.hpp"
#include "text/headers.hpp"

namespace velmora::api::http {

using Millis = std::chrono::milliseconds;

struct Request {
  std::string method = "GET";
  std::string url;
  text::Headers headers;
  std::optional<std::string> body;  // none: no body; an empty string: an empty body
  std::optional<Millis> timeout;    // the whole exchange, redirects and body included
  // Runs once with the final answer's headers as soon as they have arrived, before its body
  // is read, so that what they carry is kept even when the body then fails (the redirects that
  // are followed go to `Settings::on_hop` instead). On the client's strand; must not block.
  std::function<void(const text::Headers&)> on_head;
};

struct Head {
  long status = 0;
  text::Headers headers;  // names in lower case
  std::string url;        // the URL that gave this answer
};

struct Response {
  long status = 0;
  text::Headers headers;  // names in lower case
  std::string body;
  std::string url;
};

// Decides whether to follow a redirect to `target` after `visited` URLs (the first one
// counting). Unset: redirects are never followed.
using RedirectPolicy = std::function<bool(std::string_view target, std::size_t visited)>;
// Runs for every redirect answer that is followed, before the next hop goes out, on the
// client's strand; it may adjust the next hop's request headers. Must not block.
using HopHook = std::function<void(const text::Headers& answer, text::Headers& next_request)>;

struct Settings {
  std::string user_agent;
  Millis connect_timeout{10'000};
  std::chrono::seconds idle_timeout{90};
  long max_idle_connections = 8;
  // How long a connection may stay silent, idle in the pool too, before a keep-alive probe
  // goes out, and then between probes. The probes are TCP's: libcurl sends HTTP/2 pings only
  // for transfers of its easy interface (`curl_easy_upkeep` reaches no pool of a multi
  // handle), and this client runs on the multi interface.
  std::chrono::seconds keep_alive{30};
  // The public roots of Debian's ca-certificates.
  std::string ca_file = "/etc/ssl/certs/ca-certificates.crt";
  RedirectPolicy follow;
  HopHook on_hop;
};

class BodyStream;

class Client {
 public:
  // Builds the client on the process's run time; fails when libcurl cannot be set up.
  static Result<std::shared_ptr<Client>> create(Settings settings);
  // Transfers still open end as failures ("service_unavailable"); callable from any thread,
  // one of the client's own completions included.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs `request` to its whole answer; `done` runs on `executor`: dispatched from the
  // run-time thread that read the answer, so a caller on the run time resumes there without
  // a hand-over (and must not block). Every failure (connect, TLS, send, body, time-out, a
  // header that is not valid) is "service_unavailable". Safe from any thread.
  void fetch(Request request, rt::asio::any_io_executor executor,
             std::function<void(Result<Response>)> done);
  rt::asio::awaitable<Result<Response>> fetch(Request request);

  // Runs `request` handing out the answer's head first and then its body as it arrives.
  // At most about 1 MiB is held for a reader that is behind; the transfer waits meanwhile.
  // Safe from any thread; a reader on the run time is resumed by the thread that read.
  std::shared_ptr<BodyStream> open(Request request);

  struct Impl;

 private:
  explicit Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

// A streamed answer. Its reads are for one reader at a time; `cancel` is safe from any thread.
class BodyStream {
 public:
  struct State;
  explicit BodyStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~BodyStream();
  BodyStream(const BodyStream&) = delete;
  BodyStream& operator=(const BodyStream&) = delete;

  // The final answer's status and headers.
  rt::asio::awaitable<Result<Head>> head();
  // The next piece of the body; none at its end; "service_unavailable" on a failure, a
  // time-out or after `cancel`.
  rt::asio::awaitable<Result<std::optional<std::string>>> next();
  // Stops the transfer; the connection is dropped.
  void cancel();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmora::api::http
