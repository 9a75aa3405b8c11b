/*
 * Sends HTTP requests to one fixed origin on behalf of a session, and gives callers answers cut
 * down to an allow-list of headers. `create` ties together the origin, the session and the client;
 * after that `request_for` turns a path, headers and a body into a checked request. The callback
 * `send` and the coroutine `send` both go through `send_on`, while `open` hands back the body as a
 * stream. Cookies run in a loop through the shared session: its cookie header goes out with a
 * request, and the set-cookie values of followed hops and of the answer's head go back into it.
 */
#include "api/api.hpp"

#include <array>
#include <cstdlib>
#include <type_traits>

#include "config.hpp"
#include "text/ascii.hpp"
#include "text/number.hpp"
#include "url/encoding.hpp"

namespace velmora::api {
namespace {

namespace asio = rt::asio;

// Answer headers a caller may see. "set-cookie" is not among them: cookies go to the session and
// are not handed on. `allowed_headers` writes names as spelled here, and relies on no name
// appearing twice.
constexpr std::array<std::string_view, 9> kAnswerHeaders = {
    "content-type", "content-disposition", "cache-control", "etag",         "last-modified",
    "retry-after",  "content-language",    "content-range", "accept-ranges"};

// Request headers taken over from the caller. "cookie", "origin" and the "x-zorls-" names are left
// out, so a caller's headers cannot replace or double the ones `builder` sets.
constexpr std::array<std::string_view, 7> kForwardedHeaders = {
    "content-type",      "accept", "accept-language", "x-file-name", "if-none-match",
    "if-modified-since", "range"};

constexpr std::size_t kMaxVisited = 5;

void absorb_into(session::Session& session, const text::Headers& headers) {
  std::vector<std::string> cookies;
  for (std::string_view value : text::header_values(headers, "set-cookie")) {
    // A value with other characters is skipped by itself; the answer's remaining cookies are still
    // taken in.
    if (text::visible_ascii(value)) cookies.emplace_back(value);
  }
  if (!cookies.empty()) session.absorb(cookies);
}

// The allow-listed headers of `headers`, in the list's order; the values are moved out of
// an rvalue.
template <typename Headers>
text::Headers allowed_headers(Headers&& headers) {
  // An lvalue argument makes `Headers` a reference type, so values are copied and the source stays
  // whole; an rvalue's are moved. Since each header matches at most one listed name, no value is
  // moved twice. Repeated headers are all kept.
  constexpr bool take = !std::is_lvalue_reference_v<Headers>;
  text::Headers out;
  for (auto name : kAnswerHeaders) {
    for (auto& h : headers) {
      if (!text::iequals(h.name, name)) continue;
      if constexpr (take) {
        out.push_back({std::string(name), std::move(h.value)});
      } else {
        out.push_back({std::string(name), h.value});
      }
    }
  }
  return out;
}

// Tells which methods get a body even when it is empty. The comparison is case-sensitive, so
// "post" does not count.
bool method_sends_body(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

#ifdef VELMORA_TESTING
// An http origin on 127.0.0.1 ("http://127.0.0.1" with an optional port and "/").
std::optional<std::string> loopback_origin(std::string_view text) {
  constexpr std::string_view kPrefix = "http://127.0.0.1";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = text.substr(kPrefix.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (!rest.empty()) {
    if (rest.front() != ':' || rest.size() > 6) return std::nullopt;
    auto port = text::parse_decimal(rest.substr(1), 65535);
    if (!port || *port == 0) return std::nullopt;
  }
  return std::string(kPrefix) + std::string(rest);
}
#endif

}  // namespace

std::string_view header_client() {
  return config::CLIENT_VERSION;
}

text::Headers response_headers(const text::Headers& headers) {
  return allowed_headers(headers);
}

std::string startup_origin() {
#ifdef VELMORA_TESTING
  if (const char* env = std::getenv("VELMORA_TEST_ORIGIN")) {
    // A value that is not a loopback origin is ignored, and the production URL is used.
    if (auto origin = loopback_origin(env)) return *origin;
  }
#endif
  return std::string(config::PRODUCTION_URL);
}

Result<std::shared_ptr<Api>> Api::create(std::string_view base,
                                         std::shared_ptr<session::Session> session) {
  auto origin = url_rules::origin_of(base);
  if (!origin || !session) return ErrorKind::invalid_request;
  http::Settings settings;
  settings.user_agent = std::string(config::USER_AGENT);
  // A redirect is followed only within the base's origin, so the session's cookies and the
  // identification headers do not go to another host, and only while `visited` is below the limit.
  settings.follow = [o = *origin](std::string_view target, std::size_t visited) {
    return visited < kMaxVisited && url_rules::origin_of(target) == o;
  };
  // Every followed hop's cookies are taken in, and the next hop carries the result.
  settings.on_hop = [s = session](const text::Headers& answer, text::Headers& next) {
    // Order matters: the hop's cookies are taken in first, then the old cookie header is removed
    // and a new one built. Otherwise the next hop would carry outdated cookies or two cookie
    // headers. With no cookies left, it goes without the header.
    absorb_into(*s, answer);
    text::remove_header(next, "cookie");
    if (auto cookie = s->cookie_header()) next.push_back({"cookie", std::move(*cookie)});
  };
  auto client = http::Client::create(std::move(settings));
  if (!client) return client.error();
  std::shared_ptr<Api> api(new Api());
  api->base_ = *origin;
  api->paths_ = url_rules::PathBase(*origin);
  api->origin_text_ = origin->serialize();
  api->identity_ = {{"origin", api->origin_text_},
                    {"x-zorls-csrf", "1"},
                    {"x-zorls-client", std::string(header_client())}};
  api->session_ = std::move(session);
  api->client_ = std::move(*client);
  return api;
}

Result<std::string> Api::url(std::string_view path) const {
  return url_rules::api_url(paths_, path);
}

Result<std::string> Api::socket_url(std::string_view path) const {
  auto http_url = url(path);
  if (!http_url) return http_url.error();
  auto colon = http_url->find("://");
  if (colon == std::string::npos) return ErrorKind::invalid_request;
  std::string scheme = http_url->substr(0, colon);
  return (scheme == "https" ? "wss" : "ws") + http_url->substr(colon);
}

http::Request Api::builder(std::string_view method, std::string url) const {
  http::Request request;
  request.method = std::string(method);
  request.url = std::move(url);
  // Room for the cookie and the forwarded headers that `send` adds.
  request.headers.reserve(identity_.size() + 1 + kForwardedHeaders.size());
  request.headers.assign(identity_.begin(), identity_.end());
  if (auto cookie = session_->cookie_header()) {
    request.headers.push_back({"cookie", std::move(*cookie)});
  }
  return request;
}

text::Headers Api::handshake_headers() const {
  text::Headers out;
  out.emplace_back("origin", origin_text_);
  out.emplace_back("x-zorls-client", std::string(header_client()));
  auto cookie = session_->cookie_header();
  // A cookie that is not a valid header value is left out, and the handshake goes on without it.
  if (cookie && text::valid_header_value(*cookie)) out.emplace_back("cookie", std::move(*cookie));
  return out;
}

void Api::absorb(const text::Headers& headers) const {
  absorb_into(*session_, headers);
}

void Api::send(std::string_view method, std::string_view path, const text::Headers& headers,
               std::string body, std::function<void(Result<Reply>)> done) const {
  send_on(rt::get().executor(), method, path, headers, std::move(body), std::move(done));
}

// What `send` and `open` send: the checked URL, the identification, the forwarded headers and
// the body.
Result<http::Request> Api::request_for(std::string_view method, std::string_view path,
                                       const text::Headers& headers, std::string body) const {
  auto target = url(path);
  if (!target) return target.error();
  http::Request request = builder(method, std::move(*target));
  request.timeout = SEND_TIMEOUT;
  // Goes by the list, not by the caller's headers: anything unlisted is dropped, and each listed
  // name is sent at most once.
  for (auto name : kForwardedHeaders) {
    if (auto value = text::find_header(headers, name)) {
      request.headers.push_back({std::string(name), std::string(*value)});
    }
  }
  // A POST with no content still gets an empty body set, while a GET gets one only if the caller
  // gave bytes.
  if (!body.empty() || method_sends_body(method)) request.body = std::move(body);
  // The cookies are taken in with the head: a body that fails later does not lose them.
  request.on_head = [session = session_](const text::Headers& head) {
    absorb_into(*session, head);
  };
  return request;
}

void Api::send_on(asio::any_io_executor executor, std::string_view method, std::string_view path,
                  const text::Headers& headers, std::string body,
                  std::function<void(Result<Reply>)> done) const {
  auto request = request_for(method, path, headers, std::move(body));
  if (!request) {
    // The error is posted, not passed on directly, so `done` does not run before `send_on` has
    // returned.
    asio::post(executor, [done = std::move(done), e = request.error()] { done(e); });
    return;
  }
  client_->fetch(std::move(*request), executor, [done = std::move(done)](Result<http::Response> r) {
    if (!r) return done(r.error());
    done(Reply{r->status, allowed_headers(std::move(r->headers)), std::move(r->body)});
  });
}

// A request that cannot be built is reported through the return value, as there is no callback
// here.
Result<std::shared_ptr<http::BodyStream>> Api::open(std::string_view method, std::string_view path,
                                                    const text::Headers& headers,
                                                    std::string body) const {
  auto request = request_for(method, path, headers, std::move(body));
  if (!request) return request.error();
  return client_->open(std::move(*request));
}

asio::awaitable<Result<Reply>> Api::send(std::string method, std::string path,
                                         text::Headers headers, std::string body) const {
  auto executor = co_await asio::this_coro::executor;
  // The parameters are taken by value and live in the coroutine's frame, so the lambda may refer
  // to them while the coroutine is suspended.
  auto result = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                              void(std::optional<Result<Reply>>)>(
      [&](auto handler) {
        // The completion handler can only be moved, but `std::function` needs a copyable callable;
        // the shared pointer makes the callback copyable.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        send_on(executor, method, path, headers, std::move(body),
                [shared](Result<Reply> r) { (*shared)(std::optional(std::move(r))); });
      },
      asio::use_awaitable);
  // The optional always holds a result here, since the callback above wraps whatever it receives,
  // errors included.
  co_return std::move(*result);
}

}  // namespace velmora::api
