#include "protocol/protocol.hpp"

#include <gtest/gtest.h>

#include "api/api.hpp"
#include "shell/fake/fake.hpp"
#include "support/fake_service.hpp"

namespace velmora::protocol {
namespace {

using testing::FakeReply;
using testing::FakeService;

session::KeychainOpener no_store() {
  return [] { return std::unique_ptr<session::KeychainEntry>(); };
}

struct Proxy {
  FakeService service;
  std::shared_ptr<session::Session> session =
      session::Session::with_cookies({{"sid", "abc"}}, no_store());
  std::shared_ptr<api::Api> api = *api::Api::create(service.origin(), session);
  std::shared_ptr<ImageCache> cache =
      std::make_shared<ImageCache>(std::nullopt, std::make_shared<rt::ManualClock>());
  std::shared_ptr<shell::fake::FakeBackend> backend = std::make_shared<shell::fake::FakeBackend>();

  Proxy() { backend->register_scheme(std::string(SCHEME), serve_scheme(api, cache)); }

  // The page's whole fetch: answered whole or streamed to its end (or failure).
  std::shared_ptr<shell::fake::FakeBackend::Fetch> ask(std::string method, std::string path,
                                                       std::string body = {},
                                                       shell::Headers headers = {}) {
    shell::SchemeRequest r;
    r.method = std::move(method);
    r.url = "zorls-api://localhost" + path;
    r.headers = std::move(headers);
    r.body.assign(body.begin(), body.end());
    auto slot = backend->fetch(std::string(SCHEME), std::move(r));
    backend->drain_until([&] { return slot->done(); }, std::chrono::seconds(70));
    return slot;
  }

  shell::SchemeResponse fetch(std::string method, std::string path, std::string body = {},
                              shell::Headers headers = {}) {
    auto slot = ask(std::move(method), std::move(path), std::move(body), std::move(headers));
    std::lock_guard lock(slot->mutex);
    return slot->response.value_or(shell::SchemeResponse{0, {}, {}});
  }
};

std::string text(const shell::SchemeResponse& r) {
  return std::string(r.body.begin(), r.body.end());
}

std::optional<std::string> header(const shell::SchemeResponse& r, std::string_view name) {
  auto v = text::find_header(r.headers, name);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

TEST(Protocol, OptionsIsAnsweredLocallyWithTheCorsHeaders) {
  Proxy p;
  auto r = p.fetch("OPTIONS", "/api/v1/anything");
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(r.body.empty());
  ASSERT_GE(r.headers.size(), 5u);
  EXPECT_EQ(r.headers[0].name, "access-control-allow-origin");
  EXPECT_EQ(r.headers[4], (text::Header{"access-control-max-age", "86400"}));
  EXPECT_TRUE(p.service.requests().empty());
}

TEST(Protocol, FailuresCarryTheCodeAndStatus) {
  Proxy p;
  auto r = p.fetch("POST", "/elsewhere", "{}");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(text(r), "{\"error\":\"forbidden_path\"}");
  EXPECT_EQ(header(r, "content-type"), "application/json");
  EXPECT_EQ(failure(ErrorKind::invalid_request).status, 400);
  EXPECT_EQ(failure(ErrorKind::service_unavailable).status, 503);
  EXPECT_EQ(failure(ErrorKind::not_found).status, 503);
}

TEST(Protocol, ForwardsAndFiltersHeadersAndAbsorbsCookies) {
  Proxy p;
  p.service.answer("/api/v1/me", [](const testing::FakeRequest&) {
    FakeReply reply = FakeReply::json(201, "{\"ok\":true}");
    reply.headers.push_back({"set-cookie", "sid=new; Path=/"});
    reply.headers.push_back({"x-internal", "secret"});
    reply.headers.push_back({"etag", "\"v1\""});
    return reply;
  });
  auto r = p.fetch("POST", "/api/v1/me?x=1", "{\"a\":1}", {{"content-type", "application/json"}});
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(text(r), "{\"ok\":true}");
  EXPECT_EQ(header(r, "etag"), "\"v1\"");
  EXPECT_FALSE(header(r, "set-cookie"));
  EXPECT_FALSE(header(r, "x-internal"));
  EXPECT_EQ(header(r, "access-control-allow-origin"), "*");
  auto seen = p.service.requests_for("/api/v1/me");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/v1/me?x=1");
  EXPECT_EQ(seen[0].body, "{\"a\":1}");
  EXPECT_EQ(seen[0].header("cookie"), "sid=abc");
  EXPECT_EQ(p.session->cookie_header(), "sid=new");
}

TEST(Protocol, ImagesAreCachedByPolicyAndServedWithoutTheService) {
  Proxy p;
  p.service.answer("/api/v1/zorls/a/avatar", [](const testing::FakeRequest&) {
    FakeReply reply;
    reply.headers.push_back({"content-type", "image/png"});
    reply.body = "PNGDATA";
    return reply;
  });
  auto first = p.fetch("GET", "/api/v1/zorls/a/avatar?v=2");
  EXPECT_EQ(first.status, 200);
  auto second = p.fetch("GET", "/api/v1/zorls/a/avatar?v=2");
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(text(second), "PNGDATA");
  EXPECT_EQ(header(second, "cache-control"), "private, max-age=300");
  EXPECT_EQ(p.service.requests_for("/api/v1/zorls/a/avatar").size(), 1u);
  // Without a version the avatar is not kept; a GET with a body never uses the cache.
  p.fetch("GET", "/api/v1/zorls/a/avatar");
  p.fetch("GET", "/api/v1/zorls/a/avatar");
  EXPECT_EQ(p.service.requests_for("/api/v1/zorls/a/avatar").size(), 3u);
  p.fetch("GET", "/api/v1/zorls/a/avatar?v=2", "x");
  EXPECT_EQ(p.service.requests_for("/api/v1/zorls/a/avatar").size(), 4u);
}

TEST(Protocol, NotModifiedPassesThroughAndIsNotStored) {
  Proxy p;
  p.service.answer("/api/v1/zorls/a/files/x.png", [](const testing::FakeRequest& req) {
    FakeReply reply;
    reply.status = req.header("if-none-match") ? 304 : 200;
    reply.headers.push_back({"etag", "\"e\""});
    reply.headers.push_back({"content-type", "image/png"});
    return reply;
  });
  auto r = p.fetch("GET", "/api/v1/zorls/a/files/x.png", {}, {{"if-none-match", "\"e\""}});
  EXPECT_EQ(r.status, 304);
  EXPECT_EQ(header(r, "etag"), "\"e\"");
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(p.cache->get("/api/v1/zorls/a/files/x.png"));
}

// A body of `size` bytes that shows where a piece went missing or came twice.
std::string numbered(std::size_t size) {
  std::string out;
  out.reserve(size + 16);
  for (std::size_t i = 0; out.size() < size; ++i) out += std::to_string(i) + ',';
  out.resize(size);
  return out;
}

TEST(Protocol, LargeAnswersGoToThePageAsTheyArriveSmallOnesWhole) {
  Proxy p;
  const std::string large = numbered(3u << 20);
  p.service.answer("/api/v1/zorls/a/workspace/read", [&](const testing::FakeRequest&) {
    FakeReply reply = FakeReply::json(200, large);
    reply.headers.push_back({"x-internal", "secret"});
    return reply;
  });
  p.service.answer("/api/v1/zorls/a/workspace/list", [](const testing::FakeRequest&) {
    return FakeReply::json(200, numbered(1u << 20));
  });
  // A large image is still gathered whole, and kept.
  const std::string picture(2u << 20, 'p');
  p.service.answer("/api/v1/zorls/a/workspace/raw", [&](const testing::FakeRequest&) {
    FakeReply reply;
    reply.headers.push_back({"content-type", "image/png"});
    reply.body = picture;
    return reply;
  });

  auto streamed = p.ask("GET", "/api/v1/zorls/a/workspace/read?path=big.txt");
  {
    std::lock_guard lock(streamed->mutex);
    ASSERT_TRUE(streamed->response);
    EXPECT_TRUE(streamed->streamed);
    EXPECT_TRUE(streamed->ended);
    EXPECT_GT(streamed->chunks, 1u);
    EXPECT_EQ(streamed->response->status, 200);
    EXPECT_EQ(text(*streamed->response), large);
    EXPECT_EQ(header(*streamed->response, "content-type"), "application/json");
    EXPECT_EQ(header(*streamed->response, "access-control-allow-origin"), "*");
    EXPECT_FALSE(header(*streamed->response, "x-internal"));
  }

  auto whole = p.ask("GET", "/api/v1/zorls/a/workspace/list?path=");
  {
    std::lock_guard lock(whole->mutex);
    EXPECT_FALSE(whole->streamed);
    EXPECT_EQ(text(*whole->response), numbered(1u << 20));
  }

  auto image = p.ask("GET", "/api/v1/zorls/a/workspace/raw?path=a.png");
  {
    std::lock_guard lock(image->mutex);
    EXPECT_FALSE(image->streamed);
    EXPECT_EQ(image->response->body.size(), picture.size());
  }
  EXPECT_TRUE(p.cache->get("/api/v1/zorls/a/workspace/raw?path=a.png"));
}

TEST(Protocol, APageThatReadsSlowlyHoldsAFewBuffersOfALargeAnswer) {
  Proxy p;
  const std::string large = numbered(24u << 20);
  p.service.answer("/api/v1/zorls/a/workspace/read",
                   [&](const testing::FakeRequest&) { return FakeReply::json(200, large); });
  shell::SchemeRequest r;
  r.method = "GET";
  r.url = "zorls-api://localhost/api/v1/zorls/a/workspace/read?path=big.txt";
  auto slot = p.backend->fetch(std::string(SCHEME), std::move(r), /*holds=*/true);
  // The page reads nothing: what reaches it stops at a bound, and the passing on waits for it.
  auto stopped = [&] {
    std::lock_guard lock(slot->mutex);
    return slot->writer_waits || slot->ended || slot->failed;
  };
  ASSERT_TRUE(p.backend->drain_until(stopped, std::chrono::seconds(70)));
  {
    std::lock_guard lock(slot->mutex);
    EXPECT_TRUE(slot->writer_waits);
    EXPECT_FALSE(slot->ended);
    EXPECT_LE(slot->most_unread, std::size_t{2} << 20);
  }
  // Once the page reads on, the whole answer arrives as it was sent.
  slot->read_on();
  ASSERT_TRUE(p.backend->drain_until([&] { return slot->done(); }, std::chrono::seconds(70)));
  std::lock_guard lock(slot->mutex);
  EXPECT_TRUE(slot->ended);
  EXPECT_EQ(text(*slot->response), large);
}

TEST(Protocol, AnAnswerCutOffFailsAsThePageCanTell) {
  Proxy p;
  struct Case {
    std::size_t size;
    bool streams;  // half of it is more than is gathered whole
  };
  // The service announces the whole body, sends half of it and drops the connection.
  for (auto c : {Case{4000, false}, Case{6u << 20, true}}) {
    const std::string path = "/api/v1/zorls/a/workspace/read" + std::to_string(c.size);
    p.service.answer(path, [size = c.size](const testing::FakeRequest&) {
      FakeReply reply = FakeReply::json(200, numbered(size));
      reply.cut = true;
      return reply;
    });
    auto slot = p.ask("GET", path);
    std::lock_guard lock(slot->mutex);
    ASSERT_TRUE(slot->response) << c.size;
    EXPECT_EQ(slot->streamed, c.streams) << c.size;
    if (c.streams) {
      // The page's body fails; it never ends as if it were whole.
      EXPECT_TRUE(slot->failed);
      EXPECT_FALSE(slot->ended);
    } else {
      EXPECT_EQ(slot->response->status, 503);
      EXPECT_EQ(text(*slot->response), "{\"error\":\"service_unavailable\"}");
    }
  }
}

TEST(Protocol, UnreachableServiceAnswers503) {
  std::string origin;
  {
    FakeService gone;
    origin = gone.origin();
  }
  auto api = *api::Api::create(origin, session::Session::with_cookies({}, no_store()));
  auto backend = std::make_shared<shell::fake::FakeBackend>();
  backend->register_scheme(std::string(SCHEME), serve_scheme(api, nullptr));
  shell::SchemeRequest r;
  r.method = "GET";
  r.url = "zorls-api://localhost/api/v1/me";
  auto slot = backend->fetch(std::string(SCHEME), r);
  backend->drain_until([&] { return slot->done(); }, std::chrono::seconds(30));
  std::lock_guard lock(slot->mutex);
  ASSERT_TRUE(slot->response);
  EXPECT_EQ(slot->response->status, 503);
}

TEST(Protocol, CacheKeyIsThePathAndQuery) {
  EXPECT_EQ(cache_key("zorls-api://localhost/api/v1/x?a=1#f"), "/api/v1/x?a=1");
  EXPECT_EQ(cache_key("zorls-api://localhost"), "/");
  EXPECT_EQ(cache_key("zorls-api://localhost?q"), "/?q");
}

}  // namespace
}  // namespace velmora::protocol

namespace velmora::protocol {
namespace {

TEST(Protocol, AvatarsOnDiskAreServedAfterARestartWithoutTheService) {
  char dir[] = "/tmp/velmora-proxy-cache-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  {
    ImageCache earlier(std::filesystem::path(dir), std::make_shared<rt::ManualClock>());
    earlier.put("/api/v1/zorls/a/avatar?v=9", "image/png",
                std::make_shared<const shell::Bytes>(shell::Bytes{'P', 'N', 'G'}), false);
  }
  std::string origin;
  {
    testing::FakeService gone;
    origin = gone.origin();
  }
  auto api = *api::Api::create(origin, session::Session::with_cookies({}, [] {
                                 return std::unique_ptr<session::KeychainEntry>();
                               }));
  auto cache =
      std::make_shared<ImageCache>(std::filesystem::path(dir), std::make_shared<rt::ManualClock>());
  auto backend = std::make_shared<shell::fake::FakeBackend>();
  backend->register_scheme(std::string(SCHEME), serve_scheme(api, cache));
  shell::SchemeRequest r;
  r.method = "GET";
  r.url = "zorls-api://localhost/api/v1/zorls/a/avatar?v=9";
  auto slot = backend->fetch(std::string(SCHEME), r);
  backend->drain_until([&] { return slot->done(); }, std::chrono::seconds(10));
  std::lock_guard lock(slot->mutex);
  ASSERT_TRUE(slot->response);
  EXPECT_EQ(slot->response->status, 200);
  EXPECT_EQ(std::string(slot->response->body.begin(), slot->response->body.end()), "PNG");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora::protocol
