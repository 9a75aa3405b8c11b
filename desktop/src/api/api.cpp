#include "api/api.hpp"

#include <array>
#include <cstdlib>
#include <type_traits>

#include "config.hpp"
#include "shell/types.hpp"

namespace velmora::api {
namespace {

namespace asio = rt::asio;

constexpr std::array<std::string_view, 9> kAnswerHeaders = {
    "content-type", "content-disposition", "cache-control", "etag",         "last-modified",
    "retry-after",  "content-language",    "content-range", "accept-ranges"};

constexpr std::array<std::string_view, 7> kForwardedHeaders = {
    "content-type",      "accept", "accept-language", "x-file-name", "if-none-match",
    "if-modified-since", "range"};

constexpr std::size_t kMaxVisited = 5;

// Visible ASCII text: the tab, the space and the printable characters.
bool visible_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

void absorb_into(session::Session& session, const http::Headers& headers) {
  std::vector<std::string> cookies;
  for (const auto& h : headers) {
    if (shell::iequals(h.name, "set-cookie") && visible_ascii(h.value)) cookies.push_back(h.value);
  }
  if (!cookies.empty()) session.absorb(cookies);
}

// The allow-listed headers of `headers`, in the list's order; the values are moved out of
// an rvalue.
template <typename Headers>
http::Headers allowed_headers(Headers&& headers) {
  constexpr bool take = !std::is_lvalue_reference_v<Headers>;
  http::Headers out;
  for (auto name : kAnswerHeaders) {
    for (auto& h : headers) {
      if (!shell::iequals(h.name, name)) continue;
      if constexpr (take) {
        out.push_back({std::string(name), std::move(h.value)});
      } else {
        out.push_back({std::string(name), h.value});
      }
    }
  }
  return out;
}

// The path of an absolute URL (without query or fragment).
std::string_view path_of(std::string_view url, std::size_t origin_length) {
  std::string_view rest = url.substr(origin_length);
  return rest.substr(0, rest.find_first_of("?#"));
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool has_dot_segment(std::string_view path) {
  while (!path.empty()) {
    auto slash = path.find('/');
    auto segment = path.substr(0, slash);
    if (segment == "." || segment == "..") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

bool contains_lowered(std::string_view s, std::string_view needle) {
  std::string lowered(s);
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered.find(needle) != std::string::npos;
}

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
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return std::nullopt;
    int port = 0;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
  }
  return std::string(kPrefix) + std::string(rest);
}
#endif

}  // namespace

std::string_view header_client() {
  return config::CLIENT_VERSION;
}

http::Headers response_headers(const http::Headers& headers) {
  return allowed_headers(headers);
}

std::string startup_origin() {
#ifdef VELMORA_TESTING
  if (const char* env = std::getenv("VELMORA_TEST_ORIGIN")) {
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
  settings.follow = [o = *origin](std::string_view target, std::size_t visited) {
    return visited < kMaxVisited && url_rules::origin_of(target) == o;
  };
  // Every followed hop's cookies are taken in, and the next hop carries the result.
  settings.on_hop = [s = session](const http::Headers& answer, http::Headers& next) {
    absorb_into(*s, answer);
    std::erase_if(next, [](const http::Header& h) { return h.name == "cookie"; });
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
  if (!path.starts_with("/api/")) return ErrorKind::forbidden_path;
  auto resolved = paths_.resolve(path);
  if (!resolved) return ErrorKind::invalid_request;
  if (!resolved->starts_with(origin_text_) || resolved->size() == origin_text_.size() ||
      (*resolved)[origin_text_.size()] != '/')
    return ErrorKind::forbidden_path;
  std::string_view resolved_path = path_of(*resolved, origin_text_.size());
  if (!resolved_path.starts_with("/api/")) return ErrorKind::forbidden_path;
  // Without a percent sign the decoded path is the path itself.
  const bool encoded = resolved_path.find('%') != std::string_view::npos;
  std::string decoded = encoded ? percent_decode(resolved_path) : std::string();
  std::string_view plain = encoded ? std::string_view(decoded) : resolved_path;
  if (plain.find('\\') != std::string_view::npos || has_dot_segment(plain))
    return ErrorKind::forbidden_path;
  if (encoded && (contains_lowered(resolved_path, "%2f") || contains_lowered(resolved_path, "%5c")))
    return ErrorKind::forbidden_path;
  return std::move(*resolved);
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

HeaderPairs Api::handshake_headers() const {
  HeaderPairs out;
  out.emplace_back("origin", origin_text_);
  out.emplace_back("x-zorls-client", std::string(header_client()));
  auto cookie = session_->cookie_header();
  if (cookie && http::valid_header_value(*cookie)) out.emplace_back("cookie", std::move(*cookie));
  return out;
}

void Api::absorb(const http::Headers& headers) const {
  absorb_into(*session_, headers);
}

void Api::send(std::string_view method, std::string_view path, const http::Headers& headers,
               std::string body, std::function<void(Result<Reply>)> done) const {
  send_on(rt::get().executor(), method, path, headers, std::move(body), std::move(done));
}

void Api::send_on(asio::any_io_executor executor, std::string_view method, std::string_view path,
                  const http::Headers& headers, std::string body,
                  std::function<void(Result<Reply>)> done) const {
  auto target = url(path);
  if (!target) {
    asio::post(executor, [done = std::move(done), e = target.error()] { done(e); });
    return;
  }
  http::Request request = builder(method, std::move(*target));
  request.timeout = SEND_TIMEOUT;
  for (auto name : kForwardedHeaders) {
    if (auto value = http::find_header(headers, name)) {
      request.headers.push_back({std::string(name), std::string(*value)});
    }
  }
  if (!body.empty() || method_sends_body(method)) request.body = std::move(body);
  client_->fetch(
      std::move(request), executor,
      [session = session_, done = std::move(done)](Result<http::Response> r) {
        if (!r) return done(r.error());
        absorb_into(*session, r->headers);
        done(Reply{r->status, allowed_headers(std::move(r->headers)), std::move(r->body)});
      });
}

asio::awaitable<Result<Reply>> Api::send(std::string method, std::string path,
                                         http::Headers headers, std::string body) const {
  auto executor = co_await asio::this_coro::executor;
  auto result = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                              void(std::optional<Result<Reply>>)>(
      [&](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        send_on(executor, method, path, headers, std::move(body),
                [shared](Result<Reply> r) { (*shared)(std::optional(std::move(r))); });
      },
      asio::use_awaitable);
  co_return std::move(*result);
}

}  // namespace velmora::api
