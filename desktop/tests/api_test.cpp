/*
 * Tests the API client and the HTTP client beneath it, mostly over real connections to a fake
 * service on 127.0.0.1. The URL, header and endpoint tests come first and send nothing. The
 * ApiService tests share a fixture whose client and session belong together, so a cookie taken in
 * by either side shows in the other. The HttpClient tests then use the lower client directly for
 * time-outs, streams and lifetimes, and the last test opens a WebSocket with the API's handshake
 * headers. Asynchronous results are turned into plain values by testing::await, which blocks the
 * test's thread.
 */
#include "api/api.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "api/endpoints.hpp"
#include "shell/log.hpp"
#include "support/await.hpp"
#include "support/fake_service.hpp"

namespace velmora::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::FakeRequest;
using testing::FakeService;

// A secret store that keeps nothing: these tests only look at the session in memory.
session::KeychainOpener no_store() {
  return [] { return std::unique_ptr<session::KeychainEntry>(); };
}

std::shared_ptr<session::Session> session_with(session::Cookies cookies = {}) {
  return session::Session::with_cookies(std::move(cookies), no_store());
}

// Without a session the client gets a new one that holds no cookies. A test that passes its own
// can change the cookies after the client is built and see the change in the next request.
std::shared_ptr<Api> make_api(std::string_view base,
                              std::shared_ptr<session::Session> s = nullptr) {
  auto api = Api::create(base, s ? s : session_with());
  EXPECT_TRUE(api.ok());
  return *api;
}

// Sends one request and waits for its result, so that a test reads top to bottom. Refused paths
// and network failures come back as the error of the Result, while an HTTP error status is an
// ordinary reply.
Result<Reply> send(const Api& api, std::string method, std::string path, text::Headers headers = {},
                   std::string body = {}) {
  return testing::await(
      api.send(std::move(method), std::move(path), std::move(headers), std::move(body)));
}

// A checked URL is the URL parser's resolution of the path, for the plain paths that are
// checked without a parse too, on both kinds of origin.
TEST(ApiUrl, PlainPathsResolveAsTheParserResolvesThem) {
  // The list mixes plain paths with ones that look special but are not, such as "a..b" and ".e",
  // and with ones that the parser does change: dot segments, quotes, a space and a backslash in
  // the query. No results are written out here, because the parser's own resolution is the
  // expected value.
  const char* paths[] = {
      "/api/v1/zorls/z1/tasks?after=12&limit=50",
      "/api/v1/a..b/c.d/.e/f.",
      "/api//x//",
      "/api/v1/x;y=1",
      "/api/v1/~u/(a)*!$+,:@-_",
      "/api/v1/x?y=/z?w=..&v=./",
      "/api/v1/x/.",
      "/api/v1/x/..",
      "/api/v1/./x",
      "/api/v1/x/.?q",
      "/api/v1/x'y?a'b",
      "/api/v1/x y",
      "/api/v1/x?\\",
  };
  for (const char* origin : {"https://velmora.app", "http://127.0.0.1:8123"}) {
    const auto base = url_rules::PathBase(*url_rules::origin_of(origin));
    for (const char* path : paths) {
      SCOPED_TRACE(std::string(origin) + path);
      // A shortcut that let a path through unchanged where the parser would alter it shows up as a
      // difference here. For "/api/v1/./x" the parser gives "/api/v1/x", so returning the text as
      // it came would fail.
      auto checked = url_rules::api_url(base, path);
      ASSERT_TRUE(checked.ok()) << checked.error().code();
      EXPECT_EQ(*checked, base.resolve(path));
      EXPECT_TRUE(checked->starts_with(std::string(origin) + "/api/"));
    }
  }
}

TEST(ApiUrl, AppliesThePathRulesInOrder) {
  auto api = make_api("https://velmora.app");
  struct Case {
    const char* path;
    const char* expected;  // nullptr: an error
    ErrorKind error = ErrorKind::forbidden_path;
  };
  // The rules look at the resolved path, not at the text. "/api/v1/a/./b/../c" loses its "." and
  // the pair "b/..", which leaves "/api/v1/a/c" and passes, while "/api/../admin" becomes "/admin"
  // and is refused. The parser also takes "%2e" as a dot and a plain backslash as a slash, so
  // "/api/..\\admin" leaves "/api/" too. An encoded slash or backslash stays encoded through the
  // parse, and is refused wherever it stands in the path.
  const Case cases[] = {
      {"/api/v1/zorls", "https://velmora.app/api/v1/zorls"},
      {"/api/v1/zorls?after=12&x=a b", "https://velmora.app/api/v1/zorls?after=12&x=a%20b"},
      {"/api/v1/a/./b/../c", "https://velmora.app/api/v1/a/c"},
      {"/api/v1/%2e/x", "https://velmora.app/api/v1/x"},
      {"/api/v1/files/na%20me.txt", "https://velmora.app/api/v1/files/na%20me.txt"},
      {"/api/v1/caf\xc3\xa9", "https://velmora.app/api/v1/caf%C3%A9"},
      {"/api/v1/x#frag", "https://velmora.app/api/v1/x#frag"},
      {"/api/", "https://velmora.app/api/"},
      {"/api/v1/%252e%252e/x", "https://velmora.app/api/v1/%252e%252e/x"},  // decoded once only
      {"/api", nullptr},
      {"/apix/v1", nullptr},
      {"/API/v1", nullptr},
      {"api/v1", nullptr},
      {"https://evil.example/api/v1", nullptr},
      {"", nullptr},
      {"/api/../admin", nullptr},
      {"/api/v1/../../admin", nullptr},
      {"/api/%2e%2e/admin", nullptr},
      {"/api/.%2E/admin", nullptr},
      {"/api/..\\admin", nullptr},
      {"/api/v1/a\\b", "https://velmora.app/api/v1/a/b"},
      {"/api/v1/a%5cb", nullptr},
      {"/api/v1/a%5Cb", nullptr},
      {"/api/v1/a%2fb", nullptr},
      {"/api/v1/a%2Fb", nullptr},
      {"/api/v1/a/%2e%2e%2f%2e%2e/admin", nullptr},
      {"/api/\t../admin", nullptr},  // a tab is dropped before resolving
      {"/api/v1/x?q=%2f", "https://velmora.app/api/v1/x?q=%2f"},  // the query is not checked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto url = api->url(c.path);
    if (c.expected) {
      ASSERT_TRUE(url.ok()) << url.error().code();
      EXPECT_EQ(*url, c.expected);
    } else {
      // The URL is streamed into the message only when the assertion fails, which is when there is
      // one to show.
      ASSERT_FALSE(url.ok()) << *url;
      EXPECT_EQ(url.error().kind, c.error);
    }
  }
}

TEST(ApiUrl, OriginAndSocketUrlFollowTheBase) {
  auto production = make_api("https://velmora.app");
  EXPECT_EQ(production->origin(), "https://velmora.app");
  // The socket URL takes its scheme from the base, wss for https and ws for http, and goes through
  // the same path rules as a request.
  EXPECT_EQ(production->socket_url("/api/v1/zorls/z1/computer/desktop").value(),
            "wss://velmora.app/api/v1/zorls/z1/computer/desktop");
  EXPECT_EQ(production->socket_url("/api/../x").error().kind, ErrorKind::forbidden_path);

  auto local = make_api("http://127.0.0.1:8123/");
  EXPECT_EQ(local->origin(), "http://127.0.0.1:8123");
  EXPECT_EQ(local->socket_url("/api/v1/s").value(), "ws://127.0.0.1:8123/api/v1/s");
  // The origin is normalised: scheme and host in lower case, and 443 dropped because it is the
  // default port of https. The trailing slash of the local base above is dropped in the same way.
  EXPECT_EQ(make_api("HTTPS://Velmora.APP:443")->origin(), "https://velmora.app");
  EXPECT_FALSE(Api::create("not a url", session_with()).ok());
  EXPECT_FALSE(Api::create("ftp://velmora.app", session_with()).ok());
}

// Checks the order as well as the values, since the cookie header has to come after the three
// fixed ones. The builder sets neither a time-out nor a body; those stay empty until someone fills
// them in.
TEST(ApiBuilder, CarriesTheIdentificationHeadersInOrder) {
  auto s = session_with();
  auto api = make_api("https://velmora.app", s);
  auto request = api->builder("GET", "https://velmora.app/api/v1/zorls");
  std::vector<std::string> names;
  for (const auto& h : request.headers) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"origin", "x-zorls-csrf", "x-zorls-client"}));
  EXPECT_EQ(text::find_header(request.headers, "x-zorls-client"), "desktop/0.2.0");
  EXPECT_FALSE(request.timeout.has_value());
  EXPECT_FALSE(request.body.has_value());
  // The handshake list leaves out "x-zorls-csrf", which ordinary requests carry.
  EXPECT_EQ(api->handshake_headers(), (text::Headers{{"origin", "https://velmora.app"},
                                                     {"x-zorls-client", "desktop/0.2.0"}}));

  // The session is changed after the client was made, and the next builder call sees it, so
  // cookies are read for each request. They go in as b, a and come out sorted by name as "a=1;
  // b=2".
  s->absorb({"b=2", "a=1"});
  request = api->builder("POST", "https://velmora.app/api/v1/x");
  ASSERT_EQ(request.headers.size(), 4u);
  EXPECT_EQ(request.headers[3].name, "cookie");
  EXPECT_EQ(request.headers[3].value, "a=1; b=2");
  EXPECT_EQ(api->handshake_headers().back(), (text::Header{"cookie", "a=1; b=2"}));
}

TEST(ApiStartup, TestOriginOnlyForHttpOnLoopback) {
  struct Case {
    const char* env;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "https://velmora.app"},
      {"http://127.0.0.1:4000", "http://127.0.0.1:4000"},
      {"http://127.0.0.1:4000/", "http://127.0.0.1:4000"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"https://127.0.0.1:4000", "https://velmora.app"},
      {"http://localhost:4000", "https://velmora.app"},
      {"http://127.0.0.1.evil.example", "https://velmora.app"},
      {"http://127.0.0.1:4000/api", "https://velmora.app"},
      {"http://127.0.0.1:99999", "https://velmora.app"},
      {"http://127.0.0.1@evil.example", "https://velmora.app"},
  };
  for (const auto& c : cases) {
    if (c.env)
      setenv("VELMORA_TEST_ORIGIN", c.env, 1);
    else
      unsetenv("VELMORA_TEST_ORIGIN");
    EXPECT_EQ(startup_origin(), c.expected) << (c.env ? c.env : "<unset>");
  }
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // run after this one.
  unsetenv("VELMORA_TEST_ORIGIN");
}

// Ids are percent-encoded before they go into a path, and query values as well: "dev 1&x" becomes
// "dev%201%26x", so the "&" cannot start a second parameter.
TEST(Endpoints, BuildThePathsAndKeepIdsInOneSegment) {
  EXPECT_EQ(endpoints::events("42"), "/api/v1/zorls/events?after=42");
  EXPECT_EQ(endpoints::zorls(), "/api/v1/zorls");
  EXPECT_EQ(endpoints::zorl("z_1"), "/api/v1/zorls/z_1");
  EXPECT_EQ(endpoints::zorl_memory_context("z1"), "/api/v1/zorls/z1/memory-context");
  EXPECT_EQ(endpoints::zorl_desktop("z1"), "/api/v1/zorls/z1/computer/desktop");
  EXPECT_EQ(endpoints::zorl_model_proxy("z1", "/v1/messages"),
            "/api/v1/zorls/z1/model-proxy/v1/messages");
  EXPECT_EQ(endpoints::routines_due("dev 1&x"),
            "/api/v1/zorls/companions/routines/due?deviceId=dev%201%26x");
  EXPECT_EQ(endpoints::routine_fire("z1", "r9"), "/api/v1/zorls/z1/recurrences/r9/fire");
  EXPECT_EQ(endpoints::zorl_mcp_call("z1", "s2"), "/api/v1/zorls/z1/mcp/s2/call");
  EXPECT_EQ(endpoints::zorl_task("z1", "t3"), "/api/v1/zorls/z1/tasks/t3");
  EXPECT_EQ(endpoints::zorl_credential_use("z1", "c4"), "/api/v1/zorls/z1/credentials/c4/use");
  // An id cannot step into another endpoint.
  EXPECT_EQ(endpoints::zorl("a#b%c d+e"), "/api/v1/zorls/a%23b%25c%20d%2Be");
  // With the slash and the question mark encoded, the dots are only the beginning of a longer
  // segment and no longer step up a level.
  EXPECT_EQ(endpoints::zorl("../x?y"), "/api/v1/zorls/..%2Fx%3Fy");
  auto api = make_api("https://velmora.app");
  // Encoding does not change dots, and an empty id has nothing to encode, so these three are left
  // to the URL check. Without it, ".." after "/api/v1/zorls/" would resolve to "/api/v1/", another
  // endpoint. The id is tried as the last segment of two different paths.
  for (const char* id : {"..", ".", ""}) {
    EXPECT_EQ(api->url(endpoints::zorl(id)).error().kind, ErrorKind::forbidden_path) << id;
    EXPECT_EQ(api->url(endpoints::zorl_task("z1", id)).error().kind, ErrorKind::forbidden_path)
        << id;
  }
  // The percent signs are themselves encoded, so "%2e%2e" goes out as "%252e%252e". Decoded once,
  // that is still text and not two dots, and the id is accepted.
  EXPECT_EQ(api->url(endpoints::zorl("%2e%2e")).value(),
            "https://velmora.app/api/v1/zorls/%252e%252e");
}

// A new fixture is built for each test, so requests and cookies do not carry over. The order of
// the members matters: the client is built from the service's origin and the session, so both must
// be declared before it.
class ApiService : public ::testing::Test {
 protected:
  FakeService service;
  std::shared_ptr<session::Session> session = session_with();
  std::shared_ptr<Api> api = make_api(service.origin(), session);
};

TEST_F(ApiService, SendsIdentificationAndOnlyTheFirstValueOfForwardedHeaders) {
  service.answer("/api/v1/zorls", FakeReply::json(200, R"({"zorls":[]})"));
  session->absorb({"sid=abc", "csrf=zz"});
  // Holds a second "Accept" in another case, a header that is not forwarded, and a cookie and an
  // origin that must not replace the client's own. The remaining ones are expected to arrive
  // unchanged.
  text::Headers headers = {{"accept", "application/json"},
                           {"Accept", "text/html"},
                           {"x-other", "dropped"},
                           {"content-type", "text/plain"},
                           {"range", "bytes=0-1"},
                           {"cookie", "evil=1"},
                           {"origin", "https://evil.example"},
                           {"x-file-name", "a.txt"},
                           {"if-none-match", "\"e1\""},
                           {"accept-language", "es"},
                           {"if-modified-since", "Tue, 14 Nov 2023 22:13:20 GMT"}};
  auto reply = send(*api, "GET", "/api/v1/zorls?after=1", headers);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"zorls":[]})");

  auto seen = service.requests();
  // Stops the test here if the count is wrong, because the next line reads the first element.
  ASSERT_EQ(seen.size(), 1u);
  const FakeRequest& r = seen[0];
  EXPECT_EQ(r.target, "/api/v1/zorls?after=1");
  EXPECT_EQ(r.header("origin"), service.origin());
  EXPECT_EQ(r.header("x-zorls-csrf"), "1");
  EXPECT_EQ(r.header("x-zorls-client"), "desktop/0.2.0");
  // The user agent is not among the headers that the builder lists; it is added further down, on
  // the way out.
  EXPECT_EQ(r.header("user-agent"), "VelmoraDesktop/0.2.0");
  EXPECT_EQ(r.header("cookie"), "csrf=zz; sid=abc");
  // The counts matter beside the values: a forwarded header sent in addition to the client's own
  // would still let a lookup by name find the right one.
  EXPECT_EQ(r.count("cookie"), 1u);
  EXPECT_EQ(r.count("origin"), 1u);
  EXPECT_EQ(r.count("accept"), 1u);
  EXPECT_EQ(r.header("accept"), "application/json");
  EXPECT_EQ(r.header("content-type"), "text/plain");
  EXPECT_EQ(r.header("range"), "bytes=0-1");
  EXPECT_EQ(r.header("x-file-name"), "a.txt");
  EXPECT_EQ(r.header("if-none-match"), "\"e1\"");
  EXPECT_EQ(r.header("accept-language"), "es");
  EXPECT_TRUE(r.header("if-modified-since").has_value());
  EXPECT_FALSE(r.header("x-other").has_value());
  EXPECT_FALSE(r.has_body);
}

TEST_F(ApiService, WithoutACookieNoCookieHeaderGoesOut) {
  auto reply = send(*api, "GET", "/api/v1/none");
  ASSERT_TRUE(reply.ok());
  // Nothing was registered for this path, so the service answers 404, which is still a successful
  // Result.
  EXPECT_EQ(reply->status, 404);
  EXPECT_EQ(service.requests().at(0).count("cookie"), 0u);
}

TEST_F(ApiService, AttachesBodiesByMethod) {
  service.answer("/api/v1/b", FakeReply::json(200, "{}"));
  struct Case {
    const char* method;
    std::string body;
    bool has_body;
  };
  // An empty body is sent with POST, PUT and PATCH, as a content length of 0, but not with GET or
  // DELETE. DELETE does carry a body that is not empty. The 3 MiB body is large enough for curl to
  // ask for "100 Continue" by itself, which the loop checks does not happen.
  const Case cases[] = {
      {"DELETE", "", false},
      {"GET", "", false},
      {"POST", "", true},
      {"PUT", "", true},
      {"PATCH", "", true},
      {"DELETE", "x=1", true},
      {"POST", std::string(3 << 20, 'b'), true},
      // The handles are kept from one request to the next: nothing of the last one stays.
      {"DELETE", "", false},
      {"GET", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.body.size()));
    // Forgets the request of the case before, so that the first one recorded is this case's.
    service.clear_requests();
    auto reply = send(*api, c.method, "/api/v1/b", {}, c.body);
    ASSERT_TRUE(reply.ok());
    auto r = service.requests().at(0);
    EXPECT_EQ(r.header("expect").value_or(""), "");  // no wait for "100 Continue"
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.has_body, c.has_body);
    EXPECT_EQ(r.body, c.body);
    if (c.has_body) {
      EXPECT_EQ(r.header("content-length"), std::to_string(c.body.size()));
      // curl's own form content type never goes out.
      EXPECT_FALSE(r.header("content-type").has_value());
    }
  }
}

TEST_F(ApiService, ErrorStatusesAreRepliesWithOnlyTheAllowListedHeaders) {
  FakeReply failing;
  failing.status = 500;
  failing.body = "boom";
  // Sent in an order that differs from the expected one, with two headers that must not reach the
  // caller, "x-secret" and "set-cookie", and one name that occurs twice.
  failing.headers = {{"content-type", "text/plain"},
                     {"x-secret", "no"},
                     {"etag", "\"1\""},
                     {"cache-control", "no-store"},
                     {"cache-control", "private"},
                     {"set-cookie", "sid=new"},
                     {"retry-after", "5"},
                     {"content-language", "es"},
                     {"accept-ranges", "bytes"},
                     {"last-modified", "x"},
                     {"content-disposition", "inline"},
                     {"content-range", "bytes 0-1/2"}};
  service.answer("/api/v1/fail", failing);
  auto reply = send(*api, "GET", "/api/v1/fail");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(reply->body, "boom");
  std::vector<std::string> got;
  for (const auto& h : reply->headers) got.push_back(h.name + ": " + h.value);
  // The order is the client's own and not that of the service: "content-disposition" was sent near
  // the end and comes second. Both "cache-control" values are kept, in the order they were sent.
  EXPECT_EQ(
      got, (std::vector<std::string>{
               "content-type: text/plain", "content-disposition: inline", "cache-control: no-store",
               "cache-control: private", "etag: \"1\"", "last-modified: x", "retry-after: 5",
               "content-language: es", "content-range: bytes 0-1/2", "accept-ranges: bytes"}));
  // The cookie reached the session before the caller saw the reply.
  EXPECT_EQ(session->cookie_header(), "sid=new");
}

TEST_F(ApiService, OnlyVisibleAsciiSetCookieValuesReachTheSession) {
  FakeReply reply = FakeReply::json(200, "{}");
  reply.headers.emplace_back("set-cookie", "good=1; Path=/");
  reply.headers.emplace_back("set-cookie", "bad=caf\xc3\xa9");
  reply.headers.emplace_back("set-cookie", "spaced=a b");
  service.answer("/api/v1/c", reply);
  ASSERT_TRUE(send(*api, "GET", "/api/v1/c").ok());
  // The attribute "Path=/" is not part of the stored cookie. The value with a byte outside ASCII
  // is dropped without failing the request, while a space inside a value is accepted.
  EXPECT_EQ(session->cookie_header(), "good=1; spaced=a b");
}

TEST_F(ApiService, CookiesAreTakenInWithTheHeadEvenWhenTheBodyThenFails) {
  // A sign-in, then a sign-out, each of whose bodies is cut off after its head.
  const std::pair<const char*, std::optional<std::string>> steps[] = {
      {"sid=new; Path=/", "sid=new"},
      {"sid=gone; Expires=Thu, 01 Jan 1970 00:00:00", std::nullopt},
  };
  // Both steps use the same session, so the second one has the cookie of the first to remove. Its
  // expiry date lies in the past, which deletes "sid" and leaves no cookie header at all.
  for (const auto& [set_cookie, held] : steps) {
    SCOPED_TRACE(set_cookie);
    FakeReply reply = FakeReply::json(200, std::string(4096, 'x'));
    reply.headers.emplace_back("set-cookie", set_cookie);
    // The reply breaks off inside its 4096 bytes, after the head has gone out. The caller gets an
    // error, yet the cookie must have been taken in.
    reply.cut = true;
    service.answer("/api/v1/cut", reply);
    EXPECT_EQ(send(*api, "POST", "/api/v1/cut", {}, "{}").error().kind,
              ErrorKind::service_unavailable);
    EXPECT_EQ(session->cookie_header(), held);
  }
}

TEST_F(ApiService, RefusedPathsNeverReachTheService) {
  EXPECT_EQ(send(*api, "GET", "/api/../admin").error().kind, ErrorKind::forbidden_path);
  EXPECT_EQ(send(*api, "GET", "/other").error().kind, ErrorKind::forbidden_path);
  // The error alone would not show where the refusal happened; the empty list shows that it came
  // before anything was sent.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ApiService, FollowsSameOriginRedirectsUnderTheMethodRules) {
  // Echoes the method and the body it received, so that a single string shows what the redirect
  // did to both: "GET:" is a GET without a body, "POST:data" an unchanged POST.
  service.answer("/api/v1/target", [](const FakeRequest& r) {
    return FakeReply::json(200, r.method + ":" + r.body);
  });
  struct Case {
    int status;
    const char* method;
    const char* seen;  // method and body at the target
    bool content_type_kept;
  };
  // 301 and 302 turn a POST into a GET but leave PUT and DELETE alone; 303 turns PUT into a GET as
  // well; 307 and 308 change nothing. When the method becomes GET the body is dropped, and the
  // content type that described it goes with it.
  const Case cases[] = {
      {301, "POST", "GET:", false},     {302, "POST", "GET:", false},
      {303, "POST", "GET:", false},     {303, "PUT", "GET:", false},
      {307, "POST", "POST:data", true}, {308, "PUT", "PUT:data", true},
      {301, "PUT", "PUT:data", true},   {302, "DELETE", "DELETE:data", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    service.clear_requests();
    service.answer("/api/v1/moved", FakeReply::redirect(c.status, "/api/v1/target"));
    auto reply = send(*api, c.method, "/api/v1/moved", {{"content-type", "text/plain"}}, "data");
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, c.seen);
    auto hops = service.requests();
    ASSERT_EQ(hops.size(), 2u);
    // The second request is the one after the redirect, so this looks at what was carried over and
    // not at what the caller passed.
    EXPECT_EQ(hops[1].header("content-type").has_value(), c.content_type_kept);
    EXPECT_EQ(hops[1].header("x-zorls-csrf"), "1");
  }
}

TEST_F(ApiService, RedirectsElsewhereOrTooManyAreTheReply) {
  // Another host (same address, other name), and another port.
  service.answer("/api/v1/away",
                 FakeReply::redirect(
                     302, "http://localhost:" + std::to_string(service.port()) + "/api/v1/target"));
  service.answer("/api/v1/port", FakeReply::redirect(302, "http://127.0.0.1:1/api/v1/target"));
  for (const char* path : {"/api/v1/away", "/api/v1/port"}) {
    service.clear_requests();
    auto reply = send(*api, "GET", path);
    ASSERT_TRUE(reply.ok());
    // The redirect itself is the result. The single recorded request shows that the first target,
    // which is on this very service under another name, was not visited: origins are compared by
    // name and port, not by address.
    EXPECT_EQ(reply->status, 302) << path;
    EXPECT_EQ(service.requests().size(), 1u) << path;
  }

  // A chain: four redirects are followed, the fifth is the reply.
  for (int i = 1; i <= 6; ++i) {
    // The location is relative: "hop2" is resolved against "/api/v1/hop1" and becomes
    // "/api/v1/hop2". Six hops are registered, more than the client may visit, so the chain ends
    // by the limit and not for want of an answer.
    service.answer("/api/v1/hop" + std::to_string(i),
                   FakeReply::redirect(307, "hop" + std::to_string(i + 1)));
  }
  service.clear_requests();
  auto reply = send(*api, "GET", "/api/v1/hop1");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->status, 307);
  // Five requests are the first one and the four redirects followed, so the last path seen is
  // hop5.
  EXPECT_EQ(service.requests().size(), 5u);
  EXPECT_EQ(service.requests().back().path, "/api/v1/hop5");

  // A loop ends the same way.
  service.answer("/api/v1/loop", FakeReply::redirect(302, "/api/v1/loop"));
  service.clear_requests();
  reply = send(*api, "GET", "/api/v1/loop");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->status, 302);
  // A repeated URL is not treated specially; the same limit of five requests ends the loop.
  EXPECT_EQ(service.requests().size(), 5u);
}

TEST_F(ApiService, EveryFollowedHopSetsCookiesAndTheNextHopCarriesThem) {
  FakeReply first = FakeReply::redirect(302, "/api/v1/second");
  first.headers.emplace_back("set-cookie", "a=1");
  first.headers.emplace_back("set-cookie", "gone=; Max-Age=0");
  FakeReply second = FakeReply::redirect(303, "/api/v1/done");
  second.headers.emplace_back("set-cookie", "b=2");
  service.answer("/api/v1/first", first);
  service.answer("/api/v1/second", second);
  service.answer("/api/v1/done", FakeReply::json(200, "{}"));
  // Gives the session a cookie for the first hop to delete, so that the test covers removal
  // between hops as well as addition.
  session->absorb({"gone=x"});
  auto reply = send(*api, "POST", "/api/v1/first", {}, "{}");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->status, 200);
  auto hops = service.requests();
  ASSERT_EQ(hops.size(), 3u);
  EXPECT_EQ(hops[0].header("cookie"), "gone=x");
  // The first reply set "a" and removed "gone" through "Max-Age=0". Both changes show in the very
  // next request, so each hop builds its cookie header anew and does not repeat the first one.
  EXPECT_EQ(hops[1].header("cookie"), "a=1");
  EXPECT_EQ(hops[2].header("cookie"), "a=1; b=2");
  EXPECT_EQ(session->cookie_header(), "a=1; b=2");
}

TEST_F(ApiService, NetworkFailuresAndBadHeadersAreServiceUnavailable) {
  // Nothing listens there.
  auto closed = make_api("http://127.0.0.1:1", session);
  EXPECT_EQ(send(*closed, "GET", "/api/v1/x").error().kind, ErrorKind::service_unavailable);

  // A cookie that could not go into a header fails the request before it leaves.
  auto bad = make_api(service.origin(),
                      session::Session::with_cookies({{"sid", "a\r\nx: y"}}, no_store()));
  // Put into a header as it stands, this value would end the line after "a" and begin a new header
  // "x: y". The session holds it as given, so the request is where it has to be stopped.
  EXPECT_EQ(send(*bad, "GET", "/api/v1/x").error().kind, ErrorKind::service_unavailable);
  // The same holds for a forwarded header: a line break in its value fails the request.
  EXPECT_EQ(send(*api, "GET", "/api/v1/x", {{"content-type", "a\nb"}}).error().kind,
            ErrorKind::service_unavailable);
  // Neither of the two malformed requests reached the service, although it was there to answer
  // them.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ApiService, NothingSecretReachesTheLog) {
  std::vector<std::string> lines;
  std::mutex mutex;
  // The sink can be called from the client's threads while the test runs, so the lines are
  // gathered under a mutex.
  log::set_sink([&](log::Level, std::string_view target, std::string_view message) {
    std::lock_guard lock(mutex);
    lines.push_back(std::string(target) + " " + std::string(message));
  });
  FakeReply reply = FakeReply::json(200, "reply-body-SECRET");
  reply.headers.emplace_back("set-cookie", "sid=cookie-SECRET");
  service.answer("/api/v1/s", reply);
  session->absorb({"old=cookie-SECRET-old"});
  // One request succeeds and the next one fails to connect, so that messages from both outcomes
  // are gathered. Each secret text stands in a different place: the request body, the reply body,
  // the stored cookie and the new one.
  ASSERT_TRUE(send(*api, "POST", "/api/v1/s", {}, "request-body-SECRET").ok());
  auto closed = make_api("http://127.0.0.1:1", session);
  EXPECT_FALSE(send(*closed, "POST", "/api/v1/s", {}, "request-body-SECRET").ok());
  // The sink refers to local variables of this test, so it is taken out before they go away, and
  // before the lines are read without the lock.
  log::set_sink({});
  for (const auto& line : lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

// When the keep-alive probe of the client's open connection to `port` is due, in seconds,
// from the kernel's table of TCP sockets; none without such a connection.
std::optional<double> keep_alive_due(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer;
    // Reads only the leading columns of a row. An address is written as hex address, colon, hex
    // port: port 8123 appears as "1FBB".
    fields >> slot >> local >> remote >> state >> queues >> timer;
    auto colon = remote.find(':');
    // The service runs in the same table with this port on its local side. Matching the remote
    // side picks the client's end of the connection.
    if (colon == std::string::npos || std::stoul(remote.substr(colon + 1), nullptr, 16) != port) {
      continue;
    }
    // Established, with timer 2 (keep-alive) running: "02:<ticks left, hex>".
    if (state != "01" || timer.size() < 4 || timer.substr(0, 3) != "02:") continue;
    // The kernel gives the time left in clock ticks. With 100 ticks a second, "02:00000BB8" is
    // 3000 ticks, or 30 seconds.
    return static_cast<double>(std::stoul(timer.substr(3), nullptr, 16)) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return std::nullopt;
}

TEST_F(ApiService, AnIdlePooledConnectionIsProbedWithinThirtySeconds) {
  service.answer("/api/v1/x", FakeReply::json(200, "{}"));
  ASSERT_TRUE(send(*api, "GET", "/api/v1/x").ok());
  // The answer is in; the connection now waits in the pool.
  auto due = keep_alive_due(service.port());
  ASSERT_TRUE(due);
  // The timer counts down from the idle time, so just after the answer it stands close to its full
  // value. The lower bound leaves room for a slow run, and also rules out a much shorter interval.
  EXPECT_GT(*due, 20.0);
  EXPECT_LE(*due, 30.0);
}

TEST_F(ApiService, ManyRequestsAtOnceShareTheClient) {
  service.answer("/api/v1/echo",
                 [](const FakeRequest& r) { return FakeReply::json(200, r.query); });
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value, because the loop changes it while the thread is
    // already running. The rest is shared by reference, which holds because all threads are joined
    // before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string q = std::to_string(t) + "-" + std::to_string(i);
        auto reply = send(*api, "GET", "/api/v1/echo?" + q);
        // Each query is different and comes back as the body, so an answer handed to the wrong
        // request is not counted. Eight threads of ten requests make 80.
        if (reply.ok() && reply->body == q) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 80);
}

// --- the HTTP client on its own: time-outs, streamed bodies, sockets and lifetimes ---------

std::shared_ptr<http::Client> plain_client() {
  // This client takes whole URLs and knows nothing of the API's path rules, so the tests below can
  // use short paths outside "/api/". Cookies and the API's headers are not involved either.
  http::Settings settings;
  settings.user_agent = "test";
  settings.connect_timeout = 2s;
  return *http::Client::create(std::move(settings));
}

TEST(HttpClient, AServerThatNeverAnswersEndsInTheTimeOut) {
  FakeService service;
  FakeReply hang;
  hang.hang = true;
  service.answer("/api/v1/hang", hang);
  auto client = plain_client();
  http::Request request;
  request.url = service.origin() + "/api/v1/hang";
  request.timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto result = testing::await(client->fetch(request));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, ErrorKind::service_unavailable);
  // The bound lies a little under the 300 ms set, which allows for rounding in the timer.
  EXPECT_GE(took, 250ms);  // ended by the time-out, not by a failure of its own
}

TEST(HttpClient, TheTimeOutCoversTheBodyAndEveryRedirect) {
  FakeService service;
  // Each answer takes 200 ms and leads to "/b", which leads to itself, so no single hop reaches
  // the time-out of 500 ms but the whole run does.
  FakeReply slow = FakeReply::redirect(307, "/b");
  slow.delay = 200ms;
  service.answer("/a", slow);
  service.answer("/b", slow);
  http::Settings settings;
  settings.user_agent = "test";
  // Allows up to five visits, about 1000 ms in all, so the redirect limit cannot end the request
  // first.
  settings.follow = [](std::string_view, std::size_t visited) { return visited < 5; };
  auto client = *http::Client::create(std::move(settings));
  http::Request request;
  request.url = service.origin() + "/a";
  request.timeout = 500ms;
  auto result = testing::await(client->fetch(request));
  EXPECT_FALSE(result.ok());
  // Requests start at about 0, 200 and 400 ms, which makes three before the time-out. A time-out
  // that began again at each hop would let all five through and end in a reply.
  EXPECT_LE(service.requests().size(), 3u);
}

TEST(HttpClient, EachRequestEndsInItsOwnTimeOut) {
  // Two services: requests to one plain-http origin wait for its first connection to show
  // whether it multiplexes.
  FakeService services[2];
  FakeReply hang;
  hang.hang = true;
  for (auto& service : services) service.answer("/hang", hang);
  auto client = plain_client();
  using Clock = std::chrono::steady_clock;
  // Started together, the later time-out first: the client's one timer serves both.
  struct Run {
    std::chrono::milliseconds timeout;
    FakeService& service;
    std::promise<Clock::duration> took;
  };
  // Each run keeps its own promise, and the completions refer to the array's elements, so the
  // array has to outlive both requests.
  Run runs[] = {{1500ms, services[0], {}}, {300ms, services[1], {}}};
  const auto start = Clock::now();
  for (auto& run : runs) {
    http::Request request;
    request.url = run.service.origin() + "/hang";
    request.timeout = run.timeout;
    client->fetch(request, rt::get().executor(), [&run, start](Result<http::Response> r) {
      EXPECT_FALSE(r.ok());
      run.took.set_value(Clock::now() - start);
    });
  }
  auto late = runs[0].took.get_future();
  auto early = runs[1].took.get_future();
  ASSERT_EQ(early.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(late.wait_for(30s), std::future_status::ready);
  auto early_took = early.get();
  auto late_took = late.get();
  // The lower bounds show that neither request ended before its time, again with some slack for
  // the timer.
  EXPECT_GE(early_took, 250ms);
  EXPECT_LT(early_took, late_took);  // the shorter time-out did not wait for the longer
  EXPECT_GE(late_took, 1400ms);
}

TEST(HttpClient, ConnectionsClosedAfterEachAnswerLeaveTheirSocketsToCurl) {
  // Each answer closes its connection: curl closes the socket and the next one often gets the
  // same number. A watch that closed the socket itself, or outlived it, would break them.
  FakeService service;
  service.answer("/x", [](const FakeRequest& r) { return FakeReply::json(200, r.query); });
  auto client = plain_client();
  for (int i = 0; i < 40; ++i) {
    http::Request request;
    request.url = service.origin() + "/x?" + std::to_string(i);
    // Asks the service to close the connection after its answer, so no round can reuse the
    // connection of the one before.
    request.headers = {{"connection", "close"}};
    // A lost socket event would leave the request waiting; this turns it into a failed round.
    request.timeout = 5s;
    auto response = testing::await(client->fetch(request));
    ASSERT_TRUE(response.ok()) << i;
    EXPECT_EQ(response->body, std::to_string(i));
  }
}

TEST(HttpClient, DroppingTheClientEndsItsOpenTransfersOnce) {
  FakeService service;
  FakeReply hang;
  hang.hang = true;
  service.answer("/hang", hang);
  service.answer("/x", FakeReply::json(200, "{}"));

  // Dropped from another thread while requests hang.
  auto client = plain_client();
  std::atomic<int> failed{0};
  std::promise<void> all;
  constexpr int kOpen = 5;
  for (int i = 0; i < kOpen; ++i) {
    http::Request request;
    request.url = service.origin() + "/hang";
    client->fetch(request, rt::get().executor(), [&](Result<http::Response> r) {
      EXPECT_FALSE(r.ok());
      // Only the fifth completion fulfils the promise, since setting a promise twice throws. The
      // count is compared again at the end, where a transfer completed twice would make it exceed
      // five.
      if (++failed == kOpen) all.set_value();
    });
  }
  http::Request streamed;
  streamed.url = service.origin() + "/hang";
  auto stream = client->open(streamed);
  // The first is out; the others wait in curl for its connection.
  ASSERT_TRUE(service.wait_requests(1, 30s));
  // The test gives up its reference here, with the five requests and the stream still open.
  client.reset();
  ASSERT_EQ(all.get_future().wait_for(30s), std::future_status::ready);
  // The stream object outlives the client, and asking for its head then gives an error instead of
  // waiting for ever.
  EXPECT_FALSE(testing::await(stream->head()).ok());
  EXPECT_EQ(failed.load(), kOpen);

  // Dropped by its own completion, on the thread that read the answer.
  auto own = plain_client();
  std::promise<bool> answered;
  http::Request request;
  request.url = service.origin() + "/x";
  // The owning pointer is moved into the completion in the same call, so the call itself goes
  // through a raw pointer.
  auto* raw = own.get();
  raw->fetch(request, rt::get().executor(),
             [&answered, keep = std::move(own)](Result<http::Response> r) mutable {
               // The lambda held the only reference that the test had, so the client may be
               // destroyed here, inside its own callback. The lambda is mutable because a captured
               // pointer could not be reset otherwise.
               keep.reset();
               answered.set_value(r.ok());
             });
  auto done = answered.get_future();
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(done.get());
}

// Collects a stream until it ends. An empty optional marks the regular end and an error a broken
// transfer; in both cases the text received so far is returned, and only an error fills `failure`.
// The stream is taken by value so that the coroutine keeps it alive, while `failure` must stay
// valid until the coroutine is done.
rt::asio::awaitable<std::string> read_all(std::shared_ptr<http::BodyStream> stream,
                                          std::optional<Error>* failure) {
  std::string out;
  for (;;) {
    auto chunk = co_await stream->next();
    if (!chunk.ok()) {
      *failure = chunk.error();
      co_return out;
    }
    if (!*chunk) co_return out;
    // The first star opens the Result and the second the optional piece inside it; both were
    // checked above.
    out += **chunk;
  }
}

TEST(HttpClient, StreamsAnEventStreamPieceByPieceAndSeesACut) {
  FakeService service;
  auto events = service.stream("/api/v1/zorls/events");
  auto client = plain_client();
  http::Request request;
  request.url = service.origin() + "/api/v1/zorls/events?after=0";
  request.headers = {{"accept", "text/event-stream"}};
  auto stream = client->open(request);

  // The head arrives while the body is still open and before any event was sent, so it does not
  // wait for data.
  auto head = testing::await(stream->head());
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(text::find_header(head->headers, "content-type"), "text/event-stream");

  events.event(R"({"sequence":1})");
  auto first = testing::await(stream->next());
  ASSERT_TRUE(first.ok() && *first);
  // The service wraps the text as an event-stream record, and the client passes those bytes on
  // without interpreting them.
  EXPECT_EQ(**first, "data: {\"sequence\":1}\n\n");

  // Held back while paused, then delivered.
  events.pause();
  events.event(R"({"sequence":2})");
  // Gives a client that wrongly received the paused event time to do so before sending resumes.
  std::this_thread::sleep_for(100ms);
  events.resume();
  auto second = testing::await(stream->next());
  ASSERT_TRUE(second.ok() && *second);
  EXPECT_EQ(**second, "data: {\"sequence\":2}\n\n");

  events.cut();
  // A connection that breaks off has to be told apart from a stream that ended, so this is an
  // error and not an empty piece.
  auto after_cut = testing::await(stream->next());
  ASSERT_FALSE(after_cut.ok());
  EXPECT_EQ(after_cut.error().kind, ErrorKind::service_unavailable);
}

TEST(HttpClient, AStalledStreamCanBeCancelledAndAnEndedOneEnds) {
  FakeService service;
  auto events = service.stream("/s");
  auto client = plain_client();
  http::Request request;
  request.url = service.origin() + "/s";
  auto stream = client->open(request);
  ASSERT_TRUE(testing::await(stream->head()).ok());
  events.stall();
  // The service is stalled, so this event does not arrive and the read below has nothing to
  // return.
  events.event("lost");
  // The cancel comes from a second thread while this one is waiting in next. The delay lets the
  // wait begin first.
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    stream->cancel();
  });
  auto chunk = testing::await(stream->next(), 30s);
  canceller.join();
  EXPECT_FALSE(chunk.ok());

  auto fresh = service.stream("/e");
  request.url = service.origin() + "/e";
  auto ended = client->open(request);
  fresh.event("one");
  fresh.end();
  std::optional<Error> failure;
  EXPECT_EQ(testing::await(read_all(ended, &failure)), "data: one\n\n");
  // An orderly end gives no error, unlike the cut in the test before; the one event sent is
  // returned in full.
  EXPECT_FALSE(failure.has_value());
}

TEST(HttpClient, ALargeStreamedBodyArrivesWholeForASlowReader) {
  FakeService service;
  std::string big(6 << 20, '\0');
  // The text repeats every 26 bytes and not at a power of two, so blocks swapped or repeated at
  // usual buffer sizes would change the content.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  FakeReply reply;
  reply.body = big;
  service.answer("/big", reply);
  auto client = plain_client();
  http::Request request;
  request.url = service.origin() + "/big";
  auto stream = client->open(request);
  ASSERT_TRUE(testing::await(stream->head()).ok());
  std::this_thread::sleep_for(300ms);  // the reader is behind: the transfer waits
  std::optional<Error> failure;
  auto body = testing::await(read_all(stream, &failure));
  EXPECT_FALSE(failure.has_value());
  EXPECT_EQ(body.size(), big.size());
  // Compared through a plain boolean, so that a failure does not print two texts of 6 MiB.
  EXPECT_TRUE(body == big);
  // The client goes on after a transfer that waited.
  auto whole = testing::await(client->fetch(request));
  // Fetches the same body again on the same client, this time without streaming, to show that the
  // pause left nothing blocked.
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(whole->body == big);
}

TEST(HttpClient, HeadOfAFailedStreamIsAnError) {
  auto client = plain_client();
  http::Request request;
  request.url = "http://127.0.0.1:1/x";
  auto stream = client->open(request);
  EXPECT_FALSE(testing::await(stream->head()).ok());
  // Reading on after a failed head gives an error as well, and neither waits nor looks like an
  // empty body.
  EXPECT_FALSE(testing::await(stream->next()).ok());
}

// --- WebSocket handshakes against the fake service ---------------------------------------

TEST(FakeServiceSocket, HandshakeCarriesTheApiHeadersAndEchoes) {
  namespace beast = boost::beast;
  namespace websocket = beast::websocket;
  using tcp = boost::asio::ip::tcp;
  FakeService service;
  testing::WsScript script;
  // The script has three answers: "bye" closes with code 4001, binary data goes back unchanged,
  // and other text comes back after "echo ". The test uses the close and the text.
  script.on_message = [](testing::WsPeer& peer, std::string data, bool binary) {
    if (std::string_view(data) == std::string_view("bye")) {
      peer.close(4001);
    } else if (binary) {
      peer.send_binary(std::move(data));
    } else {
      peer.send_text("echo " + data);
    }
  };
  service.websocket("/api/v1/zorls/z1/computer/desktop", script);

  // Runs once without and once with a cookie, because the handshake must carry the cookie header
  // only when the session has one.
  for (bool signed_in : {false, true}) {
    auto s = session_with();
    if (signed_in) s->absorb({"sid=abc"});
    auto api = make_api(service.origin(), s);
    auto url = api->socket_url(endpoints::zorl_desktop("z1"));
    ASSERT_TRUE(url.ok());
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    ASSERT_EQ(url->rfind("ws://127.0.0.1:", 0), 0u);

    boost::asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect(
        tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), service.port()));
    auto headers = api->handshake_headers();
    // Beast calls the decorator while it builds the upgrade request, so it has to be set before
    // the handshake. It holds its own copy of the headers.
    ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      for (const auto& [name, value] : headers) req.set(name, value);
    }));
    ws.handshake("127.0.0.1", "/api/v1/zorls/z1/computer/desktop");
    ws.write(boost::asio::buffer(std::string("hi")));
    beast::flat_buffer buffer;
    ws.read(buffer);
    EXPECT_EQ(beast::buffers_to_string(buffer.data()), "echo hi");
    ws.write(boost::asio::buffer(std::string("bye")));
    beast::error_code ec;
    // A read adds to what the buffer already holds, so the first answer is removed before the next
    // read.
    buffer.clear();
    // A close by the peer is reported as an error, so this read takes an error code instead of
    // throwing. The value `closed` stands for a proper WebSocket close, and the peer's code is
    // then in the reason.
    ws.read(buffer, ec);
    EXPECT_EQ(ec, websocket::error::closed);
    EXPECT_EQ(ws.reason().code, 4001);

    // The service keeps the requests of both rounds, so the last one is this round's handshake.
    auto handshake = service.requests().back();
    EXPECT_EQ(handshake.header("origin"), service.origin());
    EXPECT_EQ(handshake.header("x-zorls-client"), "desktop/0.2.0");
    EXPECT_FALSE(handshake.header("x-zorls-csrf").has_value());
    EXPECT_EQ(handshake.header("cookie").has_value(), signed_in);
  }
}

}  // namespace
}  // namespace velmora::api
