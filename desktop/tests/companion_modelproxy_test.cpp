// The model proxy on loopback, spoken to over raw sockets so its answers can be checked
// byte for byte, in front of the fake service.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/api.hpp"
#include "companion/modelproxy.hpp"
#include "support/fake_service.hpp"

namespace velmora::companion {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using testing::FakeReply;
using testing::FakeService;

// A client connection to the proxy with blocking reads that give up after five seconds.
class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    timeval limit{5, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }
  // Reads until `needle` has arrived (or the connection ends); everything read so far.
  const std::string& read_until(std::string_view needle) {
    while (received_.find(needle) == std::string::npos && read_some()) {
    }
    return received_;
  }
  // Reads until the proxy closes the connection.
  const std::string& read_all() {
    while (read_some()) {
    }
    return received_;
  }

 private:
  bool read_some() {
    char buf[64 * 1024];
    boost::system::error_code ec;
    std::size_t n = socket_.read_some(asio::buffer(buf), ec);
    received_.append(buf, n);
    return !ec;
  }
  asio::io_context io_;
  tcp::socket socket_;
  std::string received_;
};

// An answer split into its head (status line and headers, without the blank line) and its
// body, taken out of its chunks when it came chunked.
struct Answer {
  std::string head;
  std::string body;
};

Answer split(const std::string& raw) {
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return {raw, {}};
  Answer a{raw.substr(0, end), raw.substr(end + 4)};
  if (a.head.find("Transfer-Encoding: chunked") == std::string::npos) return a;
  std::string body;
  std::size_t at = 0;
  for (;;) {
    auto line_end = a.body.find("\r\n", at);
    if (line_end == std::string::npos) return {a.head, body + "<unterminated>"};
    std::size_t size = std::stoul(a.body.substr(at, line_end - at), nullptr, 16);
    if (size == 0) break;
    body += a.body.substr(line_end + 2, size);
    at = line_end + 2 + size + 2;
  }
  a.body = body;
  return a;
}

std::string error_answer(std::string_view status_line, std::string_view code) {
  std::string body = "{\"error\":\"" + std::string(code) + "\"}";
  return "HTTP/1.1 " + std::string(status_line) +
         "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string post(std::string_view target, std::string_view body = "{}",
                 std::string_view extra_headers = "") {
  return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         std::string(extra_headers) + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

const std::string kModelPath = "/api/v1/zorls/z1/model-proxy/v1/messages";

struct ProxyTest : ::testing::Test {
  FakeService service;
  std::shared_ptr<session::Session> session = session::Session::with_cookies(
      {{"sid", "s1"}}, [] { return std::unique_ptr<session::KeychainEntry>(); });
  std::shared_ptr<api::Api> api = *api::Api::create(service.origin(), session);
  std::shared_ptr<ModelProxy> proxy = bound(*ModelProxy::start(api));

  static std::shared_ptr<ModelProxy> bound(std::shared_ptr<ModelProxy> p) {
    p->bind("z1");
    p->bind("z2");
    return p;
  }
  // "/<token>/<zorl id>", the path part of the base URL; for a zorl that is not bound, z1's
  // token with its id.
  static std::string prefix_of(const ModelProxy& p, std::string_view id = "z1") {
    std::string url = p.base_url(id).value_or(*p.base_url("z1"));
    std::string path = url.substr(url.find('/', std::string_view("http://").size()));
    return path.substr(0, 33) + "/" + std::string(id);
  }
  std::string prefix(std::string_view id = "z1") const { return prefix_of(*proxy, id); }
  std::string exchange(std::string_view bytes) { return exchange_with(proxy->port(), bytes); }
  static std::string exchange_with(std::uint16_t port, std::string_view bytes) {
    Client client(port);
    client.send(bytes);
    return client.read_all();
  }
};

TEST_F(ProxyTest, BaseUrlCarriesATokenOfThirtyTwoHexDigitsForEachBoundZorl) {
  std::string url = *proxy->base_url("z1");
  std::string start = "http://127.0.0.1:" + std::to_string(proxy->port()) + "/";
  ASSERT_TRUE(url.starts_with(start)) << url;
  std::string token = url.substr(start.size(), 32);
  EXPECT_EQ(url.substr(start.size() + 32), "/z1");
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_EQ(proxy->base_url("z1"), url);
  EXPECT_NE(proxy->base_url("z2")->substr(start.size(), 32), token);
  EXPECT_EQ(proxy->base_url("z3"), std::nullopt);
  auto other = bound(*ModelProxy::start(api));
  EXPECT_NE(other->base_url("z1")->substr(start.size(), 32), token);
  EXPECT_NE(other->port(), proxy->port());
}

// An unbound agent's URL stops at once, even mid-answer; binding again gives a new token and
// the old one stays dead.
TEST_F(ProxyTest, UnbindingEndsAZorlsTokenAtOnceAndABindingGetsANewOne) {
  service.answer(kModelPath, FakeReply::json(200, "{}"));
  const std::string first = prefix();
  EXPECT_TRUE(split(exchange(post(first + "/v1/messages"))).head.starts_with("HTTP/1.1 200 OK"));

  auto stream = service.stream("/api/v1/zorls/z1/model-proxy/v1/stream");
  Client streaming(proxy->port());
  streaming.send(post(first + "/v1/stream"));
  ASSERT_TRUE(stream.wait_connections(1, std::chrono::seconds(30)));
  stream.event("one");
  streaming.read_until("data: one\n\n");
  proxy->unbind("z1");
  stream.event("two");
  // The answer ends without its last chunk, and nothing after the unbinding came through.
  auto cut = split(streaming.read_all());
  EXPECT_EQ(cut.body, "data: one\n\n<unterminated>");

  EXPECT_EQ(proxy->base_url("z1"), std::nullopt);
  EXPECT_EQ(exchange(post(first + "/v1/messages")), error_answer("404 Not Found", "not_found"));
  proxy->bind("z1");
  const std::string second = prefix();
  EXPECT_NE(second, first);
  EXPECT_EQ(exchange(post(first + "/v1/messages")), error_answer("404 Not Found", "not_found"));
  EXPECT_TRUE(split(exchange(post(second + "/v1/messages"))).head.starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(service.requests_for(kModelPath).size(), 2u);
}

TEST_F(ProxyTest, AZorlsTokenOpensOnlyThatZorlsEndpoint) {
  service.answer("/api/v1/zorls/z2/model-proxy/v1/messages", FakeReply::json(200, "{}"));
  const std::string z1 = prefix("z1");
  const std::string z1_token = z1.substr(1, 32);
  // z1's token with another id, in any spelling the id check accepts, is not z2's.
  for (const char* id : {"z2", "Z1", "z1-", "z10"}) {
    EXPECT_EQ(exchange(post("/" + z1_token + "/" + id + "/v1/messages")),
              error_answer("404 Not Found", "not_found"))
        << id;
  }
  EXPECT_TRUE(service.requests().empty());
  auto own = split(exchange(post(prefix("z2") + "/v1/messages")));
  EXPECT_TRUE(own.head.starts_with("HTTP/1.1 200 OK")) << own.head;
  EXPECT_EQ(service.requests_for("/api/v1/zorls/z2/model-proxy/v1/messages").size(), 1u);
}

// What a client may hold of the proxy, with short limits so that they run out quickly.
struct BoundedProxyTest : ProxyTest {
  static constexpr modelproxy::Limits kLimits{std::chrono::milliseconds(400),
                                              std::chrono::milliseconds(400),
                                              std::chrono::milliseconds(400), 8};
  std::shared_ptr<ModelProxy> bounded = bound(*ModelProxy::start(api, kLimits));
  const std::string busy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
      "Connection: close\r\nContent-Length: 16\r\n\r\n{\"error\":\"busy\"}";

  std::string bounded_prefix() const { return prefix_of(*bounded); }
};

// A bare client socket, for floods: one descriptor each, and blocking reads that give up
// after five seconds.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  bool connected() const { return connected_; }
  void send(std::string_view bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Everything until the peer closes (or five seconds pass without a byte).
  std::string read_all() {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, n);
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The descriptors this process has open.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

TEST_F(BoundedProxyTest, ClientsThatStallAreClosedAtTheirDeadline) {
  service.answer(kModelPath, FakeReply::json(200, "{}"));
  const std::string p = bounded_prefix();
  struct Case {
    const char* what;
    std::string sent;
    std::string answer;  // what the proxy answers before it closes (nothing: it just closes)
  } cases[] = {
      {"a connection that sends nothing", "", ""},
      {"a head that never ends", "POST " + p + "/v1/messages HTTP/1.1\r\nHost: x\r\n", ""},
      {"a request line cut short", "POST /", ""},
      {"a body that never ends",
       "POST " + p + "/v1/messages HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", ""},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    Client client(bounded->port());
    if (!c.sent.empty()) client.send(c.sent);
    EXPECT_EQ(client.read_all(), c.answer) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << c.what;
  }
  // A connection kept open after an answer waits for the next request only as long.
  const auto start = std::chrono::steady_clock::now();
  Client client(bounded->port());
  client.send("POST " + p + "/v1/messages HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
  const std::string& all = client.read_all();
  EXPECT_TRUE(all.starts_with("HTTP/1.1 200 OK")) << all;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// Any local process may connect; only a connection that showed a token holds its place, so
// a flood of connections without one never keeps an agent's own requests out.
TEST_F(BoundedProxyTest, AFloodWithoutTokensHoldsNoMoreThanTheCapAndNeverKeepsAnAgentOut) {
  service.answer(kModelPath, FakeReply::json(200, "{}"));
  // Deadlines long enough that none runs out while the flood is still being sent: what
  // ends the flood's connections is the newcomers.
  constexpr modelproxy::Limits kSlow{std::chrono::seconds(5), std::chrono::seconds(5),
                                     std::chrono::seconds(5), 8, std::chrono::seconds(5)};
  auto proxy = bound(*ModelProxy::start(api, kSlow));
  const std::string own = post(prefix_of(*proxy) + "/v1/messages");
  const std::size_t before = open_descriptors();
  constexpr std::size_t kFlood = 200;
  std::vector<std::unique_ptr<RawClient>> flood;
  for (std::size_t i = 0; i < kFlood; ++i) {
    flood.push_back(std::make_unique<RawClient>(proxy->port()));
    ASSERT_TRUE(flood.back()->connected());
    flood.back()->send(i % 2 ? "POST /" : "");
  }
  // Each newcomer ended the oldest of them, without a word (or, while more than twice the cap
  // were still ending, was turned away); the last ones are still held.
  std::size_t ended = 0;
  for (std::size_t i = 0; i + kSlow.connections < kFlood; ++i) {
    const std::string answer = flood[i]->read_all();
    if (answer.empty() || answer == busy) ++ended;
  }
  EXPECT_EQ(ended, kFlood - kSlow.connections);
  // The proxy holds a descriptor for each connection it serves, and no more.
  EXPECT_LE(open_descriptors(), before + kFlood + kSlow.connections + 4);

  // With a flood still coming, every request of the agent is answered.
  std::atomic<bool> flooding{true};
  std::atomic<std::size_t> sent{0};
  std::thread flooder([&] {
    while (flooding) {
      RawClient c(proxy->port());
      c.send("POST /");
      ++sent;
    }
  });
  std::size_t answered = 0;
  for (int i = 0; i < 20; ++i) {
    if (split(exchange_with(proxy->port(), own)).head.starts_with("HTTP/1.1 200 OK")) ++answered;
  }
  flooding = false;
  flooder.join();
  EXPECT_EQ(answered, 20u) << sent << " flood connections meanwhile";
  EXPECT_EQ(service.requests_for(kModelPath).size(), 20u);
}

// Only when every place is held by a connection with a token is a newcomer turned away.
TEST_F(BoundedProxyTest, ANewcomerIsTurnedAwayOnlyWhenEveryPlaceHoldsAToken) {
  constexpr modelproxy::Limits kSlow{std::chrono::seconds(5), std::chrono::seconds(5),
                                     std::chrono::seconds(5), 8, std::chrono::seconds(5)};
  auto proxy = bound(*ModelProxy::start(api, kSlow));
  // Each has shown its token (the proxy asked for its body) and is still to send its body.
  const std::string head = "POST " + prefix_of(*proxy) +
                           "/v1/messages HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n"
                           "Expect: 100-continue\r\n\r\n";
  std::vector<std::unique_ptr<Client>> held;
  for (std::size_t i = 0; i < kSlow.connections; ++i) {
    held.push_back(std::make_unique<Client>(proxy->port()));
    held.back()->send(head);
    ASSERT_EQ(held.back()->read_until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  }
  // A newcomer without a token finds no place to take, and neither does one with a token.
  for (const std::string& sent : {std::string("POST /"), head}) {
    RawClient newcomer(proxy->port());
    newcomer.send(sent);
    EXPECT_EQ(newcomer.read_all(), busy) << sent;
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST(ModelProxyRules, TokensAreKeyedHashesOfTheBindingAndTheZorlId) {
  modelproxy::Secret secret{};
  secret.fill(0x0b);
  modelproxy::Nonce nonce{};
  // HMAC-SHA256 of 16 zero bytes and "z1" under 32 bytes of 0x0b, cut to 16 bytes (as
  // Python's hmac gives it).
  EXPECT_EQ(modelproxy::agent_token(secret, nonce, "z1"), "9b8501d7d1ab56652bfa50533b7e6a22");
  modelproxy::Nonce other{};
  other[15] = 1;
  EXPECT_NE(modelproxy::agent_token(secret, other, "z1"),
            modelproxy::agent_token(secret, nonce, "z1"));
  EXPECT_NE(modelproxy::agent_token(modelproxy::new_secret(), nonce, "z1"),
            modelproxy::agent_token(modelproxy::new_secret(), nonce, "z1"));
  // Each binding draws a nonce of its own.
  modelproxy::Keys keys(secret);
  EXPECT_EQ(keys.token("z1"), std::nullopt);
  keys.bind("z1");
  auto token = *keys.token("z1");
  EXPECT_TRUE(keys.admits("z1", token));
  EXPECT_FALSE(keys.admits("z2", token));
  keys.bind("z1");
  EXPECT_NE(*keys.token("z1"), token);
  EXPECT_FALSE(keys.admits("z1", token));
}

TEST_F(ProxyTest, RefusalsAreAnsweredExactlyAndNothingReachesTheService) {
  const std::string p = prefix();
  const std::string wrong_token = "/" + std::string(32, '0') + "/z1/v1/messages";
  struct Case {
    std::string request;
    std::string answer;
  } cases[] = {
      {post(wrong_token), error_answer("404 Not Found", "not_found")},
      {post("/" + prefix().substr(1, 31) + "/z1/v1/messages"),
       error_answer("404 Not Found", "not_found")},
      {post(p), error_answer("404 Not Found", "not_found")},
      {post(p + "?beta=true"), error_answer("404 Not Found", "not_found")},
      {post(prefix(std::string(81, 'a')) + "/v1/messages"),
       error_answer("404 Not Found", "not_found")},
      {post(prefix("z.1") + "/v1/messages"), error_answer("404 Not Found", "not_found")},
      {post(prefix("") + "/v1/messages"), error_answer("404 Not Found", "not_found")},
      // The method is checked before the tail.
      {"GET " + p + "/v1/messages HTTP/1.1\r\nHost: x\r\n\r\n",
       error_answer("405 Method Not Allowed", "method_not_allowed")},
      {"GET " + p + "/v1/../../x HTTP/1.1\r\nHost: x\r\n\r\n",
       error_answer("405 Method Not Allowed", "method_not_allowed")},
      {post(p + "/v1/messages").replace(0, 4, "PUT"),
       error_answer("405 Method Not Allowed", "method_not_allowed")},
      // Tails that could leave the zorl's model endpoint.
      {post(p + "/v1/../../z2/model-proxy/v1"), error_answer("400 Bad Request", "invalid_request")},
      {post(p + "/v1/../x"), error_answer("400 Bad Request", "invalid_request")},
      {post(p + "/./v1"), error_answer("400 Bad Request", "invalid_request")},
      {post(p + "/v1/%2e%2E/x"), error_answer("400 Bad Request", "invalid_request")},
      {post(p + "/v1/.%2e/x"), error_answer("400 Bad Request", "invalid_request")},
      {post(p + "/v1/%2E"), error_answer("400 Bad Request", "invalid_request")},
      {post(p + "/v1/a%2fb"), error_answer("400 Bad Request", "invalid_request")},
      {post(p + "/v1/a%5Cb"), error_answer("400 Bad Request", "invalid_request")},
      {post(p + "/v1/a\\b"), error_answer("400 Bad Request", "invalid_request")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exchange(c.request), c.answer) << c.request.substr(0, c.request.find('\r'));
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ProxyTest, ForwardsThePathQueryChosenHeadersAndBodyWithTheSession) {
  service.answer(kModelPath, [](const testing::FakeRequest&) {
    FakeReply r = FakeReply::json(200, R"({"id":"msg_1"})");
    r.headers.emplace_back("x-request-id", "abc");
    r.headers.emplace_back("set-cookie", "sid=s2; Path=/");
    return r;
  });
  const std::string headers =
      "Content-Type: application/json\r\nAccept: application/json\r\n"
      "Anthropic-Version: 2023-06-01\r\nAnthropic-Beta: tools\r\nOpenAI-Beta: v2\r\n"
      "Authorization: Bearer sk-secret\r\nX-Api-Key: sk-other\r\nCookie: mine=1\r\n";
  auto answer = split(exchange(post(prefix() + "/v1/messages?beta=true", R"({"m":1})", headers)));
  EXPECT_EQ(answer.head,
            "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nContent-Type: application/json\r\n"
            "x-request-id: abc\r\nConnection: close\r\nTransfer-Encoding: chunked");
  EXPECT_EQ(answer.body, R"({"id":"msg_1"})");

  auto seen = service.requests_for(kModelPath);
  ASSERT_EQ(seen.size(), 1u);
  const auto& r = seen[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, kModelPath + "?beta=true");
  EXPECT_EQ(r.body, R"({"m":1})");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("accept"), "application/json");
  EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(r.header("anthropic-beta"), "tools");
  EXPECT_EQ(r.header("openai-beta"), "v2");
  EXPECT_EQ(r.header("origin"), service.origin());
  EXPECT_EQ(r.header("x-zorls-csrf"), "1");
  EXPECT_EQ(r.header("x-zorls-client"), "desktop/0.2.0");
  EXPECT_EQ(r.header("cookie"), "sid=s1");
  EXPECT_FALSE(r.header("authorization"));
  EXPECT_FALSE(r.header("x-api-key"));
  // The answer's cookie went to the session, not to the sidecar.
  EXPECT_EQ(session->cookie_header(), "sid=s2");
}

TEST_F(ProxyTest, AnEmptyTailIsForwardedToTheEndpointWithItsSlash) {
  service.answer("/api/v1/zorls/z1/model-proxy/", FakeReply::json(200, "{}"));
  auto answer = split(exchange(post(prefix() + "/")));
  EXPECT_TRUE(answer.head.starts_with("HTTP/1.1 200 OK")) << answer.head;
  EXPECT_EQ(service.requests_for("/api/v1/zorls/z1/model-proxy/").size(), 1u);
}

TEST_F(ProxyTest, BodiesUpToTheLimitAreForwardedAndLargerOnesRefused) {
  service.answer(kModelPath, [](const testing::FakeRequest& r) {
    return FakeReply::json(200, std::to_string(r.body.size()));
  });
  const std::string at_limit(modelproxy::BODY_LIMIT, 'x');
  auto answer = split(exchange(post(prefix() + "/v1/messages", at_limit)));
  EXPECT_EQ(answer.body, std::to_string(modelproxy::BODY_LIMIT));

  const std::string over = at_limit + "x";
  EXPECT_EQ(exchange(post(prefix() + "/v1/messages", over)),
            error_answer("413 Payload Too Large", "body_limit"));
  // A chunked body is counted as it comes.
  std::string chunked = "POST " + prefix() +
                        "/v1/messages HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                        "Connection: close\r\n\r\n";
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", over.size());
  chunked += size + over + "\r\n0\r\n\r\n";
  EXPECT_EQ(exchange(chunked), error_answer("413 Payload Too Large", "body_limit"));
  EXPECT_EQ(service.requests_for(kModelPath).size(), 1u);
}

// A run's SDK decides from these headers whether and when to retry, as it would calling the
// model API itself; what names the account or the session stays behind.
TEST_F(ProxyTest, ErrorStatusesPassThroughWithTheRetryAdviceRequestIdsAndRateLimits) {
  service.answer(kModelPath, [](const testing::FakeRequest&) {
    FakeReply r = FakeReply::json(500, R"({"error":{"type":"api_error"}})");
    for (auto [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"X-Should-Retry", "false"},
             {"request-id", "req_011"},
             {"x-request-id", "req_012"},
             {"retry-after", "7"},
             {"retry-after-ms", "6500"},
             {"anthropic-ratelimit-requests-remaining", "0"},
             {"anthropic-ratelimit-tokens-reset", "2025-01-01T00:00:07Z"},
             {"x-ratelimit-remaining-tokens", "12"},
             {"x-ratelimit-reset-requests", "1s"},
             {"anthropic-organization-id", "org-of-the-service"},
             {"openai-organization", "org-2"},
             {"openai-project", "proj-1"},
             {"set-cookie", "sid=s2; Path=/"},
             {"x-zorls-user", "u1"},
             {"x-ratelimit-", "bare prefix"},
             {"x-request-id-extra", "x"},
         }) {
      r.headers.emplace_back(name, value);
    }
    return r;
  });
  auto answer = split(exchange(post(prefix() + "/v1/messages")));
  EXPECT_EQ(answer.head,
            "HTTP/1.1 500 Internal Server Error\r\nCache-Control: no-store\r\n"
            "Content-Type: application/json\r\nx-should-retry: false\r\n"
            "request-id: req_011\r\nx-request-id: req_012\r\nRetry-After: 7\r\n"
            "retry-after-ms: 6500\r\nanthropic-ratelimit-requests-remaining: 0\r\n"
            "anthropic-ratelimit-tokens-reset: 2025-01-01T00:00:07Z\r\n"
            "x-ratelimit-remaining-tokens: 12\r\nx-ratelimit-reset-requests: 1s\r\n"
            "Connection: close\r\nTransfer-Encoding: chunked");
  EXPECT_EQ(answer.body, R"({"error":{"type":"api_error"}})");
}

// A body that breaks off on the way ends the connection without the last chunk, so that the
// client cannot take what came for the whole answer.
TEST_F(ProxyTest, AnAnswerCutShortEndsWithoutItsLastChunk) {
  service.answer(kModelPath, [](const testing::FakeRequest&) {
    FakeReply r = FakeReply::json(200, std::string(256 * 1024, 'x'));
    r.cut = true;  // half of the announced body, then the connection drops
    return r;
  });
  auto answer = split(exchange(post(prefix() + "/v1/messages")));
  EXPECT_TRUE(answer.head.starts_with("HTTP/1.1 200 OK")) << answer.head;
  ASSERT_TRUE(answer.body.ends_with("<unterminated>"));
  EXPECT_LT(answer.body.size(), 256u * 1024);
}

TEST_F(ProxyTest, SignedOutAnswersTakeTheCookieAndDropTheBody) {
  for (int status : {401, 403}) {
    service.answer(kModelPath, [status](const testing::FakeRequest&) {
      FakeReply r = FakeReply::json(status, R"({"error":"session expired"})");
      r.headers.emplace_back("set-cookie", "sid=gone" + std::to_string(status) + "; Path=/");
      return r;
    });
    EXPECT_EQ(exchange(post(prefix() + "/v1/messages")),
              error_answer("502 Bad Gateway", "not_signed_in"));
    EXPECT_EQ(session->cookie_header(), "sid=gone" + std::to_string(status));
  }
}

TEST_F(ProxyTest, AServiceThatCannotBeReachedIsServiceUnavailable) {
  auto unreachable = *api::Api::create("http://127.0.0.1:1", session);
  auto lonely = bound(*ModelProxy::start(unreachable));
  std::string url = *lonely->base_url("z1");
  Client client(lonely->port());
  client.send(post(url.substr(url.find('/', 7)) + "/v1/messages"));
  EXPECT_EQ(client.read_all(), error_answer("502 Bad Gateway", "service_unavailable"));
}

TEST_F(ProxyTest, AStreamedAnswerArrivesPieceByPiece) {
  auto stream = service.stream(kModelPath);
  Client client(proxy->port());
  client.send(post(prefix() + "/v1/messages", R"({"stream":true})"));
  ASSERT_TRUE(stream.wait_connections(1, std::chrono::seconds(30)));
  stream.event("one");
  // The first event is through while the service's answer is still open.
  const std::string& first = client.read_until("data: one\n\n");
  EXPECT_NE(first.find("data: one\n\n"), std::string::npos) << first;
  stream.event("two");
  stream.end();
  auto answer = split(client.read_all());
  EXPECT_EQ(answer.head,
            "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nContent-Type: text/event-stream\r\n"
            "Connection: close\r\nTransfer-Encoding: chunked");
  EXPECT_EQ(answer.body, "data: one\n\ndata: two\n\n");
}

TEST_F(ProxyTest, OneConnectionServesRequestsInTurnAndHonoursExpectContinue) {
  service.answer(kModelPath,
                 [](const testing::FakeRequest& r) { return FakeReply::json(200, r.body); });
  Client client(proxy->port());
  std::string first = "POST " + prefix() +
                      "/v1/messages HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n"
                      "Expect: 100-continue\r\n\r\n";
  client.send(first);
  EXPECT_EQ(client.read_until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  client.send("one");
  client.send(post(prefix() + "/v1/messages", "two"));
  const std::string& all = client.read_all();
  auto second_at = all.find("HTTP/1.1 200 OK", std::string("HTTP/1.1 100").size());
  ASSERT_NE(second_at, std::string::npos) << all;
  auto rest = all.substr(second_at);
  auto next_at = rest.find("HTTP/1.1 200 OK", 1);
  ASSERT_NE(next_at, std::string::npos) << all;
  EXPECT_EQ(split(rest.substr(0, next_at)).body, "one");
  EXPECT_EQ(split(rest.substr(next_at)).body, "two");
}

TEST(ModelProxyRules, CleanIdsAndErrorBodies) {
  EXPECT_TRUE(modelproxy::clean("Ab-_09"));
  EXPECT_TRUE(modelproxy::clean(std::string(80, 'z')));
  EXPECT_FALSE(modelproxy::clean(std::string(81, 'z')));
  EXPECT_FALSE(modelproxy::clean(""));
  EXPECT_FALSE(modelproxy::clean("a.b"));
  EXPECT_FALSE(modelproxy::clean("a/b"));
  auto answer = modelproxy::json(413, "body_limit");
  EXPECT_EQ(answer.status, 413u);
  EXPECT_EQ(answer.body, R"({"error":"body_limit"})");
}

}  // namespace
}  // namespace velmora::companion
