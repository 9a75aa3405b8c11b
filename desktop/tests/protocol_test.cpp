/*
 * The tests drive the proxy behind the page's own scheme from end to end: a fake shell backend
 * plays the page, the code under test turns the request into a call on the service, and a fake
 * service in the same process answers it. A request enters through the fixture's ask, which drains
 * the backend until the fetch is done; the test then reads the fetch's slot under its mutex. The
 * first group covers forwarding, failures, the image cache and streaming. The last group reads
 * long answers window by window, where each window names the next and a manual clock decides when
 * an unread one lapses.
 */
#include "protocol/protocol.hpp"

#include <gtest/gtest.h>

#include "api/api.hpp"
#include "protocol/windows.hpp"
#include "shell/fake/fake.hpp"
#include "support/fake_service.hpp"

namespace velmora::protocol {
namespace {

using testing::FakeReply;
using testing::FakeService;

// The opener hands back a null entry, so a session built with it has no keychain behind it and its
// cookies are just those the test passes in.
session::KeychainOpener no_store() {
  return [] { return std::unique_ptr<session::KeychainEntry>(); };
}

// The members are initialised in the order they are declared, and the later ones need the earlier:
// the api takes the service's origin and the session, and the constructor then passes the api and
// the cache to the scheme handler. Moving a member up past what it uses would read an object not
// yet built.
struct Proxy {
  FakeService service;
  std::shared_ptr<session::Session> session =
      session::Session::with_cookies({{"sid", "abc"}}, no_store());
  std::shared_ptr<api::Api> api = *api::Api::create(service.origin(), session);
  // Given no folder, this cache has nothing to load from an earlier run; the restart test further
  // down passes one instead. The manual clock stands still unless a test advances it, so entries
  // do not age while a test runs.
  std::shared_ptr<ImageCache> cache =
      std::make_shared<ImageCache>(std::nullopt, std::make_shared<rt::ManualClock>());
  std::shared_ptr<shell::fake::FakeBackend> backend = std::make_shared<shell::fake::FakeBackend>();

  explicit Proxy(WindowLimits limits = {}) {
    // The handler shares the api and the cache with the fixture, so a test can look into p.cache
    // and p.session and see what a request has changed there.
    backend->register_scheme(std::string(SCHEME), serve_scheme(api, cache, std::move(limits)));
  }

  // The page's whole fetch: answered whole or streamed to its end (or failure).
  std::shared_ptr<shell::fake::FakeBackend::Fetch> ask(std::string method, std::string path,
                                                       std::string body = {},
                                                       shell::Headers headers = {}) {
    // The path is put straight after the host, so it must begin with a slash and may carry a
    // query. Window label and page are left at their defaults here; the window tests set them on a
    // request of their own.
    shell::SchemeRequest r;
    r.method = std::move(method);
    r.url = "zorls-api://localhost" + path;
    r.headers = std::move(headers);
    r.body.assign(body.begin(), body.end());
    return ask(std::move(r));
  }
  // Work posted to the main loop runs only while someone drains it, so the wait has to drain and
  // not merely sleep. The outcome of the wait is not returned: after 70 seconds the slot comes
  // back as it stands, and the test's own checks on it decide.
  std::shared_ptr<shell::fake::FakeBackend::Fetch> ask(shell::SchemeRequest r) {
    auto slot = backend->fetch(std::string(SCHEME), std::move(r));
    backend->drain_until([&] { return slot->done(); }, std::chrono::seconds(70));
    return slot;
  }

  shell::SchemeResponse fetch(std::string method, std::string path, std::string body = {},
                              shell::Headers headers = {}) {
    auto slot = ask(std::move(method), std::move(path), std::move(body), std::move(headers));
    // The slot is locked while the response is copied out, and the caller gets a copy that needs
    // no lock. A fetch without a response gives status 0, which no expected status matches, so it
    // shows up as a failed check and not as a crash.
    std::lock_guard lock(slot->mutex);
    return slot->response.value_or(shell::SchemeResponse{0, {}, {}});
  }
};

std::string text(const shell::SchemeResponse& r) {
  return std::string(r.body.begin(), r.body.end());
}

// The value is copied into a string of its own, so it stays valid after the response is gone. The
// window tests rely on this when they pass a temporary response.
std::optional<std::string> header(const shell::SchemeResponse& r, std::string_view name) {
  auto v = text::find_header(r.headers, name);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// No answer is set up on the service, and its list of requests must stay empty: that shows the
// preflight never left the proxy. The size is asserted before the headers are read by position,
// since reading the fifth of a shorter list would be out of bounds.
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

// The first half goes through the scheme with a path the proxy does not forward; the second asks
// the mapping directly. Kinds without a status of their own share one: not_found gives 503 here,
// the same as service_unavailable, and not 404.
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

// The session starts with sid=abc and the service answers with sid=new. The request must carry the
// old value and the session must hold the new one afterwards, while the page sees neither
// set-cookie nor the header the proxy does not pass on. The query has to reach the service,
// although the fake finds its answer by the bare path.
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

// The service's request count tells hits from misses. Two asks with v=2 make one request, as the
// second is a hit; two without a version make two more, giving 3; and the ask with a body goes out
// although v=2 is cached, giving 4.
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

// The service answers 304 just when it receives if-none-match, so the status also proves that the
// page's condition was forwarded. A 304 has no body; stored under this key, it would later be
// served as an empty image.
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
  // The text counts upwards, so a lost, doubled or swapped piece changes what follows it. The loop
  // may run past the size and the resize cuts it back: for 5 it builds "0,1,2," and keeps "0,1,2".
  // The 16 spare bytes leave room for that last number.
  std::string out;
  out.reserve(size + 16);
  for (std::size_t i = 0; out.size() < size; ++i) out += std::to_string(i) + ',';
  out.resize(size);
  return out;
}

// Three sizes mark out the choice. JSON of 3 MiB is streamed and JSON of 1 MiB comes whole, but an
// image of 2 MiB is gathered whole as well, since it can be put in the cache only once all of it
// is there.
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
    // More than one chunk shows that the body came in pieces. The checks after it make sure that
    // streaming changes neither the bytes nor the header filtering that whole answers get.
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

// The answer is 24 MiB, far above the 2 MiB that may lie unread, so a proxy that read on
// regardless of the page would break the bound. Comparing the whole text at the end shows that
// waiting loses nothing and repeats nothing.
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

// The two cases differ in what the page has already been told. Half of 4000 bytes is still being
// gathered when the connection drops, so the proxy can answer 503 in its place. Half of 6 MiB is 3
// MiB, which is already streaming; the status is out by then, and failing the body is the one
// signal left.
TEST(Protocol, AnAnswerCutOffFailsAsThePageCanTell) {
  Proxy p;
  struct Case {
    std::size_t size;
    bool streams;  // half of it is more than is gathered whole
  };
  // The service announces the whole body, sends half of it and drops the connection.
  for (auto c : {Case{4000, false}, Case{6u << 20, true}}) {
    // The size is part of the path, so each case has an answer of its own on the shared service.
    const std::string path = "/api/v1/zorls/a/workspace/read" + std::to_string(c.size);
    // The size is captured by value because the service keeps this answer after the turn of the
    // loop, and its c, have gone.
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

// The origin comes from a fake service that is destroyed before the first request, so it is well
// formed but nobody listens there any more. The null cache also shows that the handler answers
// without one.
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

// The key keeps the query, because v=2 and v=3 name different pictures, and drops the fragment,
// which is no part of what the service is asked. A URL without a path gets "/", also in front of a
// query.
TEST(Protocol, CacheKeyIsThePathAndQuery) {
  EXPECT_EQ(cache_key("zorls-api://localhost/api/v1/x?a=1#f"), "/api/v1/x?a=1");
  EXPECT_EQ(cache_key("zorls-api://localhost"), "/");
  EXPECT_EQ(cache_key("zorls-api://localhost?q"), "/?q");
}

}  // namespace
}  // namespace velmora::protocol

namespace velmora::protocol {
namespace {

// With the service gone, a 200 can come from nowhere but the folder. Two cache objects on the same
// folder stand for two runs of the program.
TEST(Protocol, AvatarsOnDiskAreServedAfterARestartWithoutTheService) {
  // mkdtemp writes the folder's final name over the X's, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/velmora-proxy-cache-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  {
    // The inner scope ends the first cache before the second one opens the folder, as an exit
    // would. The key is the path and query that the request below asks for; with any other version
    // the lookup would miss and the request would fail at the service.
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

// Long answers read window by window, as the page's service client reads them.
namespace velmora::protocol {
namespace {

// A copy of one window taken out of its slot, to be read without the lock. The defaults describe a
// fetch that got no response: status 0 and not whole.
struct Window {
  int status = 0;
  std::string body;
  // The name to ask for next, which serves once. It is empty when the answer has no further
  // window, and that is how a reader knows it has reached the end.
  std::optional<std::string> next;
  bool whole = false;  // the window ended, neither failed nor cut
  shell::Headers headers;
};

// The same proxy with small limits and a clock the test holds, with helpers that read as a page
// does: first opens an answer, next asks for one window by name, and rest follows the names to the
// end.
struct Windowed : Proxy {
  std::shared_ptr<rt::ManualClock> clock;

  // This is static because it runs while the base is being built, before the clock member exists.
  static WindowLimits limits(const std::shared_ptr<rt::ManualClock>& clock) {
    WindowLimits l;
    // The limits are small enough for a few MiB to cross each of them: windows of 256 KiB, 30
    // seconds without a read, three open answers for one page, and 3 MiB for a request that does
    // not read by windows. The clock is shared with the test, so advancing it moves the proxy's
    // idle deadline.
    l.window = std::size_t{256} << 10;
    l.idle = std::chrono::milliseconds(30'000);
    l.per_page = 3;
    l.unwindowed = std::size_t{3} << 20;
    l.clock = clock;
    return l;
  }
  // The base is initialised first and reads c; only then is c moved into the member. Both end up
  // with the same clock.
  explicit Windowed(std::shared_ptr<rt::ManualClock> c = std::make_shared<rt::ManualClock>())
      : Proxy(limits(c)), clock(std::move(c)) {}

  // The service's answer on `path`: `body` whole, or half of it and then a dropped connection.
  void serve(const std::string& path, const std::string& body, bool cut = false) {
    // The body is copied into the answer, since callers pass temporaries and the service replies
    // after this call has returned. Registered without a query, it also answers requests that
    // carry one.
    service.answer(path, [body, cut](const testing::FakeRequest&) {
      FakeReply reply = FakeReply::json(200, body);
      reply.headers.push_back({"etag", "\"v7\""});
      reply.cut = cut;
      return reply;
    });
  }

  // The caller must hold the slot's mutex, as take does. The body counts as whole if it did not
  // fail, which means something only after ask has drained the fetch to its end.
  static Window window_of(const shell::fake::FakeBackend::Fetch& slot) {
    Window w;
    if (!slot.response) return w;
    w.status = slot.response->status;
    w.body = text(*slot.response);
    w.next = header(*slot.response, NEXT_HEADER);
    w.whole = !slot.failed;
    w.headers = slot.response->headers;
    return w;
  }
  Window take(shell::SchemeRequest r) {
    auto slot = ask(std::move(r));
    std::lock_guard lock(slot->mutex);
    return window_of(*slot);
  }
  Window first(const std::string& path, const Owner& from = {"main", 1}) {
    shell::SchemeRequest r;
    r.method = "GET";
    r.url = "zorls-api://localhost" + path;
    // This header is what asks for windows; without it the same path is answered whole or
    // streamed. The window label and the page say who is asking, and the proxy ties the rest of
    // the answer to that pair.
    r.headers = {{std::string(WINDOW_HEADER), "1"}};
    r.window_label = from.window;
    r.page = from.page;
    return take(std::move(r));
  }
  Window next(const std::string& token, const Owner& from = {"main", 1}) {
    shell::SchemeRequest r;
    r.method = "GET";
    // The name alone finds the rest of the answer, so neither the path nor the window header is
    // sent again. The owner still is, as a name asked for by another owner is refused.
    r.url = "zorls-api://localhost" + std::string(NEXT_PATH) + token;
    r.window_label = from.window;
    r.page = from.page;
    return take(std::move(r));
  }
  // Every window after `w` to the end; the windows' sizes go to `sizes`.
  std::string rest(Window w, std::vector<std::size_t>* sizes = nullptr,
                   const Owner& from = {"main", 1}) {
    // The body of w itself is left out, so callers put it in front. Each turn asks for the name
    // that the window before it gave, since a name cannot be used twice.
    std::string out;
    while (w.next && w.whole && w.status == 200) {
      w = next(*w.next, from);
      // The mark cannot occur in a numbered body, which holds digits and commas alone, so a broken
      // read never compares equal to the text that was sent.
      if (!w.whole || w.status != 200) return out + "<failed>";
      if (sizes) sizes->push_back(w.body.size());
      out += w.body;
    }
    return out;
  }
};

const Owner kMain{"main", 1};

// The first name is kept aside and asked again at the very end, when it has long been used, to
// show that a spent name gets the same 403 as a forbidden path.
TEST(ProtocolWindows, APageReadingWindowByWindowGetsTheWholeAnswerInOrder) {
  Windowed p;
  const std::string large = numbered(6u << 20);
  p.serve("/api/v1/zorls/a/workspace/read", large);
  auto w = p.first("/api/v1/zorls/a/workspace/read?path=big.txt");
  // The first window carries the service's status and headers, and names the next.
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(header(shell::SchemeResponse{0, w.headers, {}}, "etag"), "\"v7\"");
  ASSERT_TRUE(w.next);
  EXPECT_EQ(w.next->size(), 32u);
  EXPECT_TRUE(w.whole);
  EXPECT_LT(w.body.size(), large.size() / 2);
  const auto token = *w.next;
  std::vector<std::size_t> sizes;
  const std::string body = w.body + p.rest(w, &sizes);
  EXPECT_EQ(body.size(), large.size());
  // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both on a mismatch,
  // and each is 6 MiB long.
  EXPECT_TRUE(body == large) << "the answer arrived changed or out of order";
  // Each window is about the window's size: what the program passes on between the page's asks.
  ASSERT_GT(sizes.size(), 8u);
  for (auto size : sizes) EXPECT_LE(size, std::size_t{2} << 20);
  EXPECT_EQ(sizes.back(), 0u);  // the ask after the last window ends the answer
  // A window's name serves once.
  auto again = p.next(token);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(text(shell::SchemeResponse{0, {}, shell::Bytes(again.body.begin(), again.body.end())}),
            "{\"error\":\"forbidden_path\"}");
}

// 4000 bytes fit well inside the 256 KiB window, so the end is known with the first answer and the
// page is spared an extra ask.
TEST(ProtocolWindows, AnAnswerWithinOneWindowComesWholeWithoutANextWindow) {
  Windowed p;
  p.serve("/api/v1/zorls/a/workspace/read", numbered(4000));
  auto w = p.first("/api/v1/zorls/a/workspace/read");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, numbered(4000));
  EXPECT_FALSE(w.next);
}

// Two rules are checked in turn, and their order matters. A refusal must not use up the name, so
// the owner's ask after three refused ones still gets 200. Then the same web view appears with
// page 2, and that request alone drops what page 1 had open, even though it asks for something
// else.
TEST(ProtocolWindows, ANextWindowIsRefusedToAnotherWindowAndDroppedForAnotherPageLoad) {
  Windowed p;
  const std::string large = numbered(3u << 20);
  p.serve("/api/v1/zorls/a/workspace/read", large);
  auto w = p.first("/api/v1/zorls/a/workspace/read");
  ASSERT_TRUE(w.next);
  // Another web view, or a page that did not ask (no page load known), learns nothing of it.
  for (const Owner& other : {Owner{"quick", 1}, Owner{"browser-t1", 1}, Owner{"", 0}}) {
    auto refused = p.next(*w.next, other);
    EXPECT_EQ(refused.status, 403) << other.window;
    EXPECT_FALSE(refused.next) << other.window;
  }
  // The page that asked still reads the rest.
  auto second = p.next(*w.next);
  ASSERT_EQ(second.status, 200);
  ASSERT_TRUE(second.next);
  // Once its web view has loaded another page, whose first request drops it, the answer is gone
  // for the new page and the old.
  p.serve("/api/v1/me", "{}");
  EXPECT_EQ(p.first("/api/v1/me", Owner{"main", 2}).status, 200);
  EXPECT_EQ(p.next(*second.next).status, 403);
  EXPECT_EQ(p.next(*second.next, Owner{"main", 2}).status, 403);
}

// The first advance of 29,000 ms stays under the limit of 30,000, so the third window is served.
// After it a full 30,000 ms pass without an ask, and the name is refused.
TEST(ProtocolWindows, AnAnswerThePageStopsReadingIsDroppedAfterTheIdleDeadline) {
  Windowed p;
  p.serve("/api/v1/zorls/a/workspace/read", numbered(8u << 20));
  auto w = p.first("/api/v1/zorls/a/workspace/read");
  ASSERT_TRUE(w.next);
  auto second = p.next(*w.next);
  ASSERT_TRUE(second.next);
  // Until the deadline it waits; past it the name is refused.
  p.clock->advance(std::chrono::milliseconds(29'000));
  auto third = p.next(*second.next);
  ASSERT_EQ(third.status, 200);
  ASSERT_TRUE(third.next);
  p.clock->advance(std::chrono::milliseconds(30'000));
  EXPECT_EQ(p.next(*third.next).status, 403);
  // No timer may be left on the clock: the dropped answer must take its deadline with it.
  EXPECT_EQ(p.clock->pending(), 0u);
}

// The names for n=0 to n=3 are collected without reading on, so all four answers want to stay open
// at once. Starting n=3 pushes out n=0, and the names of the other three must still be served.
TEST(ProtocolWindows, APageHoldsAFewAnswersTheOldestGoFirst) {
  Windowed p;
  p.serve("/api/v1/zorls/a/workspace/read", numbered(3u << 20));
  std::vector<std::string> tokens;
  for (int i = 0; i < 4; ++i) {
    auto w = p.first("/api/v1/zorls/a/workspace/read?n=" + std::to_string(i));
    ASSERT_TRUE(w.next);
    tokens.push_back(*w.next);
  }
  // The cap is three: the first answer was dropped for the fourth.
  EXPECT_EQ(p.next(tokens[0]).status, 403);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(p.next(tokens[i]).status, 200) << i;
}

// At most 3 MiB of the announced 6 MiB can arrive. How many windows that makes depends on timing,
// so the loop accepts either form of failure, and treats a good window without a next name as the
// error, since a page would take it for the end.
TEST(ProtocolWindows, AnAnswerCutOffOnTheWayFailsAndNeverEndsAsWhole) {
  Windowed p;
  const std::string large = numbered(6u << 20);
  p.serve("/api/v1/zorls/a/workspace/read", large, /*cut=*/true);
  auto w = p.first("/api/v1/zorls/a/workspace/read");
  ASSERT_TRUE(w.next);
  // Half of it arrives; then a window fails as a cut-off body, or its ask is told the
  // proxy's failure. Never an end that looks whole.
  std::string body = w.body;
  for (;;) {
    auto n = p.next(*w.next);
    // The bytes of the broken window are not added: body holds complete windows alone.
    if (!n.whole) break;
    if (n.status != 200) {
      EXPECT_EQ(n.status, 503);
      EXPECT_EQ(n.body, "{\"error\":\"service_unavailable\"}");
      break;
    }
    ASSERT_TRUE(n.next) << "a cut-off answer ended as if whole after " << body.size();
    body += n.body;
    w = n;
  }
  // The length shows that nothing was made up beyond what was sent, and the prefix check that
  // nothing before the cut was lost or moved.
  EXPECT_LE(body.size(), large.size() / 2);
  EXPECT_TRUE(large.starts_with(body));
}

// The request lacks the window header, so the 3 MiB bound for such requests applies to an answer
// of 5 MiB. By the time the bound is met the body is already streaming, so the page sees it fail
// after no more than 3 MiB and cannot take the part for the whole.
TEST(ProtocolWindows, ALongAnswerToARequestThatDoesNotReadWindowsFailsPastItsBound) {
  Windowed p;
  p.serve("/api/v1/zorls/a/workspace/read", numbered(5u << 20));
  auto slot = p.ask("GET", "/api/v1/zorls/a/workspace/read");
  std::lock_guard lock(slot->mutex);
  ASSERT_TRUE(slot->response);
  EXPECT_TRUE(slot->streamed);
  EXPECT_TRUE(slot->failed);
  EXPECT_LE(slot->response->body.size(), std::size_t{3} << 20);
}

}  // namespace
}  // namespace velmora::protocol
