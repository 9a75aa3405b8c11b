#pragma once
// The program's one client of the service: checked URLs for API paths, requests that carry
// the client identification and the session cookie, and one request-and-reply operation.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/http.hpp"
#include "api/url_rules.hpp"
#include "error.hpp"
#include "session/session.hpp"
#include "text/headers.hpp"

namespace velmora::api {

// What start-up says when the client cannot be built.
inline constexpr std::string_view CLIENT_BUILD_FAILURE = "the HTTP client builds";
inline constexpr http::Millis SEND_TIMEOUT{65'000};

struct Reply {
  long status = 0;
  text::Headers headers;  // the allow-listed answer headers
  std::string body;
};

// "desktop/0.2.0", sent as "x-zorls-client".
std::string_view header_client();

// The allow-listed copy of an answer's headers, in the list's order.
text::Headers response_headers(const text::Headers& headers);

// The service origin for this run: the production origin; a test build takes
// VELMORA_TEST_ORIGIN instead when it is an http origin on 127.0.0.1.
std::string startup_origin();

class Api {
 public:
  // Builds the client for the service at `base`; fails when `base` is not an http(s) URL or
  // the HTTP client cannot be built.
  static Result<std::shared_ptr<Api>> create(std::string_view base,
                                             std::shared_ptr<session::Session> session);

  // The ASCII serialization of the service origin, without a trailing "/".
  const std::string& origin() const { return origin_text_; }
  // The service origin, parsed once as the base of API paths.
  const url_rules::PathBase& paths() const { return paths_; }
  // The checked absolute URL for an API path: "forbidden_path" or "invalid_request".
  Result<std::string> url(std::string_view path) const;
  // `url` with "https" replaced by "wss" and any other scheme by "ws".
  Result<std::string> socket_url(std::string_view path) const;
  // A request for `method` and `url` with the client identification headers (origin,
  // x-zorls-csrf, x-zorls-client, and cookie when signed in), no time-out and no body.
  http::Request builder(std::string_view method, std::string url) const;
  // The headers of a WebSocket handshake: origin, x-zorls-client, and cookie when there is
  // a valid one.
  text::Headers handshake_headers() const;
  // Hands every visible-ASCII Set-Cookie value of an answer to the session.
  void absorb(const text::Headers& headers) const;

  // One request to an API path and its whole reply; an HTTP error status is a reply.
  // Only the forwarded request headers of `headers` are used. `done` runs on the run time,
  // on the thread that read the reply; it must not block. Safe from any thread.
  void send(std::string_view method, std::string_view path, const text::Headers& headers,
            std::string body, std::function<void(Result<Reply>)> done) const;
  rt::asio::awaitable<Result<Reply>> send(std::string method, std::string path,
                                          text::Headers headers, std::string body) const;
  // The request `send` makes, its answer handed out as it arrives: the head, then the body
  // in pieces. Cookies are taken in with the head as `send` takes them; the head's headers
  // are the service's own (`response_headers` gives the allow-listed ones). Fails as `url`
  // fails. Safe from any thread.
  Result<std::shared_ptr<http::BodyStream>> open(std::string_view method, std::string_view path,
                                                 const text::Headers& headers,
                                                 std::string body) const;

  http::Client& client() const { return *client_; }
  session::Session& session() const { return *session_; }
  const std::shared_ptr<session::Session>& session_ptr() const { return session_; }

 private:
  Api() = default;
  Result<http::Request> request_for(std::string_view method, std::string_view path,
                                    const text::Headers& headers, std::string body) const;
  void send_on(rt::asio::any_io_executor executor, std::string_view method, std::string_view path,
               const text::Headers& headers, std::string body,
               std::function<void(Result<Reply>)> done) const;
  url_rules::Origin base_;
  url_rules::PathBase paths_;  // `base_` parsed once for `url`
  std::string origin_text_;
  text::Headers identity_;  // the identification headers but the cookie, built once
  std::shared_ptr<session::Session> session_;
  std::shared_ptr<http::Client> client_;
};

}  // namespace velmora::api
