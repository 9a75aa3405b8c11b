// The page transport's rules, through the recording backend: the same code serves the GTK
// backend's web views.

#include "shell/transport.hpp"

#include <gtest/gtest.h>

#include "shell/fake/fake.hpp"

namespace velmora::shell {
namespace {

using fake::FakeBackend;
using fake::FakePage;

// What the handler saw of one command, copied out so that a test can look at it after the
// invocation is over.
struct Seen {
  std::string command;
  Json args;  // or the raw body's size as {"raw": n}
  Headers headers;
  std::string label;
};

// A program whose every command answers its arguments (or its raw body) and is recorded.
struct Transport {
  explicit Transport(IpcLimits limits = {}) : builder(config_with(limits), backend) { setup(); }

  // Static because it runs while the builder is being initialised, before the members declared
  // after it exist.
  static AppConfig config_with(IpcLimits limits) {
    AppConfig config{"app.velmora.test", {}, false};
    config.ipc_limits = limits;
    return config;
  }

  // Must stay declared before builder: members are initialised in the order of their declaration,
  // and the builder is given this pointer. app comes after both for the same reason.
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  Builder builder;
  App app = builder.app();
  std::shared_ptr<std::vector<Seen>> seen = std::make_shared<std::vector<Seen>>();
  FakePage page;

  void setup() {
    builder.on_invoke([seen = seen](App&, Invocation& inv) {
      // An invocation carries either parsed arguments or a raw body. A raw body is recorded by its
      // size alone, so three bytes appear as {"raw": 3}.
      Seen s{inv.command, inv.args() ? *inv.args() : Json{{"raw", inv.raw()->size()}}, inv.headers,
             inv.window_label};
      // Recorded before the answer is given, so a test that has waited for the answer is sure to
      // find the entry. It is a copy, since the arguments are still needed below.
      seen->push_back(s);
      if (inv.raw())
        inv.resolver.resolve_bytes(*inv.raw());
      else
        inv.resolver.resolve(s.args);
      return true;
    });
    // Two windows that differ in the bridge alone, so a refusal in tab can be put down to the
    // missing bridge.
    WindowPlan main;
    main.label = "main";
    main.bridge = true;
    WindowPlan tab;
    tab.label = "tab";
    (void)app.build_window(main);
    (void)app.build_window(tab);
    // Opens the page load whose token, origin and counter send() uses. A test that loads main
    // again makes this page's token useless, and send() keeps using the old one.
    page = backend->load_page(app.core(), "main");
  }

  // A request of the page's bridge with the page's token and origin; `seq` defaults to the
  // page's next number.
  std::shared_ptr<FakeBackend::Call> send(std::string path, std::string body, Headers extra = {},
                                          std::optional<std::string> seq = {},
                                          std::string type = "application/json") {
    Headers headers = extra;
    headers.emplace_back("x-shell-page", page.token);
    // A number given by the test does not move the page's counter. A test that mixes both ways has
    // to keep them apart, or the counter will hand out a number already used.
    headers.emplace_back("x-shell-seq", seq ? *seq : std::to_string((*page.next_seq)++));
    headers.emplace_back("Content-Type", type);
    return backend->request(
        app.core(), "main", page.origin,
        IpcRequest{"POST", std::move(path), std::move(headers), Bytes(body.begin(), body.end())});
  }
  Answer wait(const std::shared_ptr<FakeBackend::Call>& call) {
    // The backend's queued work runs here, on the test's own thread, until the call has its
    // answer; get() is read only after that.
    backend->drain_until([&] { return call->done(); });
    return call->get();
  }
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const auto& s : *seen) out.push_back(s.command);
    return out;
  }
};

TEST(Transport, OnlyTheAppOriginOfABridgeWindowReachesIpc) {
  Transport t;
  struct Case {
    const char* what;
    std::string label, origin, method, path;
    bool with_token;
    int status;
    std::string text;
    bool with_seq = true;
  } cases[] = {
      {"another origin", "main", "http://127.0.0.1:8080", "POST", "/echo", true, 403,
       "ipc is only for the program's own pages"},
      {"a sandboxed frame", "main", "null", "POST", "/echo", true, 403,
       "ipc is only for the program's own pages"},
      {"no Origin", "main", "", "POST", "/echo", true, 403,
       "ipc is only for the program's own pages"},
      {"a window without the bridge", "tab", "app://localhost", "POST", "/echo", true, 403,
       "ipc is only for the program's own pages"},
      {"no token", "main", "app://localhost", "POST", "/echo", false, 403,
       "the page load has ended"},
      {"a second stream", "main", "app://localhost", "POST", "/__stream__", true, 409,
       "no page load waits for its stream", false},
      {"GET", "main", "app://localhost", "GET", "/echo", true, 405, "ipc takes POST"},
      {"a preflight", "main", "app://localhost", "OPTIONS", "/echo", true, 204, ""},
  };
  // Each request is complete except for what its case leaves out, so the expected status comes
  // from that one difference. The stream request goes without a sequence number because it is not
  // a call.
  for (const auto& c : cases) {
    Headers headers{{"Content-Type", "application/json"}};
    if (c.with_seq) headers.emplace_back("x-shell-seq", "0");
    if (c.with_token) headers.emplace_back("x-shell-page", t.page.token);
    auto call = t.backend->request(t.app.core(), c.label, c.origin,
                                   IpcRequest{c.method, c.path, headers, {'{', '}'}});
    auto answer = t.wait(call);
    EXPECT_EQ(call->status, c.status) << c.what;
    // The preflight has no text to compare; its case checks the status and the headers.
    if (!c.text.empty()) {
      EXPECT_EQ(answer.value, c.text) << c.what;
    }
    // A page of another origin cannot even read the refusal.
    bool cors = find_header(call->headers, "Access-Control-Allow-Origin").has_value();
    // The header is absent only when the origin or the window is wrong. The app's own page can
    // read its other refusals: a missing token is also a 403, yet that answer carries the header.
    EXPECT_EQ(cors, c.status != 403 || c.text != "ipc is only for the program's own pages")
        << c.what;
  }
  EXPECT_TRUE(t.seen->empty());
  // None of them used up a number: the page's first call is still 0.
  EXPECT_TRUE(t.wait(t.send("/echo", R"({"n":1})")).ok);
  EXPECT_EQ(t.commands(), std::vector<std::string>{"echo"});
}

TEST(Transport, SchemesAdmitOnlyTheAppDocumentOfBridgeViews) {
  fake::FakeView bridge("main", true), plain("tab", false);
  struct Case {
    const char* origin;
    const char* referer;
    bool admitted;
  } cases[] = {
      {"", "", true},
      {"app://localhost", "", true},
      {"app://localhost", "app://localhost/", true},
      {"", "app://localhost/files?zorl=a", true},
      {"null", "", false},
      {"app://localhost:1", "", false},
      {"http://localhost", "", false},
      // A document of another origin (a blob's keeps the app's origin but no Referer).
      {"", "blob:app://localhost/0b1e", false},
      {"", "http://127.0.0.1:9/page", false},
      {"", "app://localhost.evil/", false},
      {"app://localhost", "about:srcdoc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bridge.admits(c.origin, c.referer), c.admitted) << c.origin << " " << c.referer;
    // Without the bridge nothing is admitted, not even the pairs the bridge view accepts.
    EXPECT_FALSE(plain.admits(c.origin, c.referer)) << c.origin << " " << c.referer;
  }
}

TEST(Transport, ALoadOpensAPageOnlyOnTheAppOriginOfABridgeWindow) {
  Transport t;
  EXPECT_TRUE(t.page.page);
  EXPECT_EQ(t.page.token.size(), 32u);
  // No page is opened, because this window has no bridge.
  EXPECT_FALSE(t.backend->load_page(t.app.core(), "tab").page);
  // These two loads open no page either, but they still end the page load that main had before, as
  // the checks below show.
  EXPECT_FALSE(t.backend->load_page(t.app.core(), "main", "https://velmora.app/").page);
  EXPECT_FALSE(t.backend->load_page(t.app.core(), "main", "app://localhost.evil/").page);
  // The page load before the last one has ended: its token no longer works.
  EXPECT_TRUE(t.page.page->closed());
  EXPECT_EQ(t.wait(t.send("/echo", "{}")).value, "the page load has ended");

  // Any path on the app's origin opens a page, not just the root.
  auto next = t.backend->load_page(t.app.core(), "main", "app://localhost/quick");
  ASSERT_TRUE(next.page);
  EXPECT_NE(next.token, t.page.token);
  EXPECT_TRUE(t.backend->call(t.app.core(), next, "echo").ok);
}

TEST(Transport, SequenceNumbersOrderThePagesCallsWithinABound) {
  Transport t;
  // Arriving in reverse, the calls run in the page's order.
  auto c2 = t.send("/echo", R"({"n":2})", {}, "2");
  auto c1 = t.send("/echo", R"({"n":1})", {}, "1");
  // Numbers 1 and 2 are held back because 0 has not arrived; its arrival sets all three going in
  // order.
  EXPECT_TRUE(t.seen->empty());
  auto c0 = t.send("/echo", R"({"n":0})", {}, "0");
  for (const auto& c : {c0, c1, c2}) EXPECT_TRUE(t.wait(c).ok);
  ASSERT_EQ(t.seen->size(), 3u);
  // The handler records calls as they run, so an argument equal to its index proves the order.
  for (int i = 0; i < 3; ++i) EXPECT_EQ((*t.seen)[i].args["n"], i);

  struct Case {
    const char* what;
    std::optional<std::string> seq;
  } refused[] = {
      {"a number used", "2"},
      {"no number", std::nullopt},
      {"not digits", "3a"},
      {"a sign", "+3"},
      {"negative", "-1"},
      {"past 64 bits", "18446744073709551616"},
      {"too far ahead", std::to_string(3 + MAX_AHEAD)},
  };
  // None of these uses up a number, so the page's next one stays 3 throughout. That is why 3 +
  // MAX_AHEAD is the first number too far ahead and 3 + MAX_AHEAD - 1 the last one that may wait.
  for (const auto& c : refused) {
    // Built by hand, because send() would fill in the page's next number where a case wants none.
    Headers headers{{"x-shell-page", t.page.token}, {"Content-Type", "application/json"}};
    if (c.seq) headers.emplace_back("x-shell-seq", *c.seq);
    auto call = t.backend->request(t.app.core(), "main", t.page.origin,
                                   IpcRequest{"POST", "/echo", headers, {}});
    EXPECT_EQ(t.wait(call).value, "invalid sequence number") << c.what;
    EXPECT_EQ(call->status, 400) << c.what;
  }
  // The farthest a call may wait ahead; a second call for the same place is refused.
  auto far = t.send("/echo", R"({"n":"far"})", {}, std::to_string(3 + MAX_AHEAD - 1));
  EXPECT_EQ(t.wait(t.send("/echo", "{}", {}, std::to_string(3 + MAX_AHEAD - 1))).value,
            "invalid sequence number");
  // The duplicate was turned away without disturbing the call already waiting in that place.
  EXPECT_FALSE(far->done());
  EXPECT_EQ(t.seen->size(), 3u);
}

// If a refused call left its number open, every later call of the page would wait behind the gap
// for good. So number 1 is refused here, and numbers 0, 2 and 3 must still be answered.
TEST(Transport, ARefusedCallUsesUpItsNumberSoLaterCallsRun) {
  struct Case {
    const char* what;
    std::string path, body, refusal;
    Headers headers;
  } cases[] = {
      // A call named as the stream is a call: the page load's stream stays where it is.
      {"the stream's name", "/__stream__", "{}", "the stream is not a command"},
      // Headers of the page that would stand in for the transport's own.
      {"a page header named as the sequence",
       "/echo",
       "{}",
       "headers named x-shell-",
       {{"x-shell-headers", "x-a, X-Shell-Seq"}, {"x-a", "1"}}},
      {"a page header named as the page token",
       "/echo",
       "{}",
       "headers named x-shell-",
       {{"x-shell-headers", " x-shell-page "}}},
      {"a malformed escape", "/ec%zzho", "{}", "invalid command name"},
      {"an escape cut short", "/echo%4", "{}", "invalid command name"},
      {"a NUL", "/ec%00ho", "{}", "invalid command name"},
      {"no name", "/", "{}", "invalid command name"},
      {"not UTF-8", "/caf%E9", "{}", "invalid command name"},
      {"cut JSON", "/echo", R"({"a":)", "invalid JSON arguments"},
      {"two values", "/echo", "{} {}", "invalid JSON arguments"},
      {"a malformed escape in a string", "/echo", R"({"a":"\u12"})", "invalid JSON arguments"},
  };
  for (const auto& c : cases) {
    // The refused call arrives between its neighbours, and once ahead of its turn.
    for (bool ahead : {false, true}) {
      // A new program for each round, so that the numbers start from 0 again.
      Transport t;
      std::shared_ptr<FakeBackend::Call> before, bad, after;
      if (ahead) {
        // Here the refused call comes first, while 0 is still outstanding. Its number has to be
        // remembered as used, so that 2 can run once 0 has.
        bad = t.send(c.path, c.body, c.headers, "1");
        after = t.send("/echo", R"({"n":2})", {}, "2");
        before = t.send("/echo", R"({"n":0})", {}, "0");
      } else {
        before = t.send("/echo", R"({"n":0})");
        bad = t.send(c.path, c.body, c.headers);
        after = t.send("/echo", R"({"n":2})");
      }
      auto refused = t.wait(bad);
      EXPECT_FALSE(refused.ok) << c.what;
      EXPECT_EQ(bad->status, 400) << c.what;
      // A find from the end that may match only at position 0, so it tests for a prefix; the rest
      // of the message is left open.
      EXPECT_EQ(refused.value.get<std::string>().rfind(c.refusal, 0), 0u)
          << c.what << ": " << refused.value;
      EXPECT_TRUE(t.wait(before).ok) << c.what;
      EXPECT_TRUE(t.wait(after).ok) << c.what;
      EXPECT_EQ(t.commands(), (std::vector<std::string>{"echo", "echo"})) << c.what;
      // And the page goes on.
      EXPECT_TRUE(t.wait(t.send("/echo", "{}", {}, "3")).ok) << c.what;
    }
  }
}

TEST(Transport, BodiesOverTheLimitsAreRefusedUnparsedAndUseUpTheirNumber) {
  // The first limit is for JSON arguments and the second for raw bodies, both in bytes; a body
  // exactly at its limit passes.
  Transport t(IpcLimits{16, 8});
  const std::string at_limit = R"({"t":"12345678"})";  // 16 bytes
  const std::string over = R"({"t":"123456789"})";     // 17 bytes, and valid JSON
  struct Case {
    const char* what;
    std::string body, type;
    bool ok;
  } cases[] = {
      {"arguments at the limit", at_limit, "application/json", true},
      {"arguments one byte over", over, "application/json", false},
      {"arguments over, not even JSON", std::string(1000, '['), "application/json", false},
      {"raw bytes at the limit", std::string(8, 'b'), "application/octet-stream", true},
      {"raw bytes one over", std::string(9, 'b'), "application/octet-stream", false},
  };
  for (const auto& c : cases) {
    t.seen->clear();
    auto answer = t.wait(t.send("/echo", c.body, {}, std::nullopt, c.type));
    EXPECT_EQ(answer.ok, c.ok) << c.what;
    EXPECT_EQ(t.seen->size(), c.ok ? 1u : 0u) << c.what;
    if (!c.ok) {
      // The thousand brackets are not valid JSON, yet the answer speaks of the limit and not of
      // the arguments, which shows that the size is checked before any parsing.
      EXPECT_NE(answer.value.get<std::string>().find("over the limit"), std::string::npos)
          << c.what << ": " << answer.value;
    }
  }
  // The page's next call runs.
  EXPECT_TRUE(t.wait(t.send("/echo", "{}")).ok);
  // A backend need read one byte past the limit of the body's kind, no more.
  EXPECT_EQ(body_read_limit({{"Content-Type", "application/json"}}, {16, 8}), 17u);
  // Header name and type are matched in any case. The extra byte is what lets a body over the
  // limit be told from one exactly at it: 8 + 1 is 9 here, and 16 + 1 is 17 for arguments.
  EXPECT_EQ(body_read_limit({{"content-type", "Application/Octet-Stream"}}, {16, 8}), 9u);
  // Without a content type the limit for arguments applies.
  EXPECT_EQ(body_read_limit({}, {16, 8}), 17u);
}

// The page's headers are bounded as its body is: more of them, or one longer, than the limits
// is refused without being copied, and the refused call uses up its number.
TEST(Transport, HeadersOverTheLimitsAreRefusedAndUseUpTheirNumber) {
  Transport t;
  // `n` headers named to the transport, each `size` bytes of name and value together.
  auto named = [](std::size_t n, std::size_t size, bool listed = true) {
    Headers headers;
    std::string names;
    for (std::size_t i = 0; i < n; ++i) {
      std::string name = "x-h" + std::to_string(i);
      names += (names.empty() ? "" : ",") + name;
      // Fills the value up so that name and value together come to size: for x-h0 and a size of
      // 16, the value has 12 bytes. The size must not be less than the name's length, or the
      // subtraction wraps round.
      headers.push_back({name, std::string(size - name.size(), 'v')});
    }
    // Without this list the headers are still part of the request, but they are not meant for the
    // command.
    if (listed) headers.push_back({"x-shell-headers", names});
    return headers;
  };
  struct Case {
    const char* what;
    Headers headers;
    bool ok;
  } cases[] = {
      {"64 headers at the byte limit", named(PAGE_HEADER_COUNT, PAGE_HEADER_BYTES), true},
      {"65 headers", named(PAGE_HEADER_COUNT + 1, 16), false},
      {"one header a byte over", named(1, PAGE_HEADER_BYTES + 1), false},
      {"a 32 MiB header", named(1, 32u << 20), false},
      // Not named to the transport, yet read by the backend: still bounded.
      {"a 32 MiB header of the browser's", named(1, 32u << 20, false), false},
      {"more headers than any request carries", named(REQUEST_HEADER_COUNT + 1, 16, false), false},
  };
  for (const auto& c : cases) {
    t.seen->clear();
    // send() adds the token, the sequence number and the content type, so the request carries a
    // few headers more than the case names.
    auto answer = t.wait(t.send("/echo", "{}", c.headers));
    EXPECT_EQ(answer.ok, c.ok) << c.what;
    if (c.ok) {
      ASSERT_EQ(t.seen->size(), 1u) << c.what;
      // Exactly the named headers arrive; the list itself and the transport's own headers are not
      // passed on to the command.
      EXPECT_EQ(t.seen->front().headers.size(), PAGE_HEADER_COUNT) << c.what;
    } else {
      EXPECT_TRUE(t.seen->empty()) << c.what;
      EXPECT_NE(answer.value.get<std::string>().find("headers over the limit"), std::string::npos)
          << c.what << ": " << answer.value;
    }
  }
  // The page's next call runs.
  EXPECT_TRUE(t.wait(t.send("/echo", "{}")).ok);
}

TEST(Transport, LoneSurrogatesInArgumentsArriveAsReplacementCharacters) {
  // EF BF BD is U+FFFD in UTF-8, and each lone half becomes one of them. A proper pair is joined
  // instead: d83d and de00 give U+1F600, which is F0 9F 98 80. After an escaped backslash, ud83d
  // is plain text and must stay as it is.
  struct Case {
    const char* what;
    std::string json;  // the value of "text" as JSON.stringify writes it
    std::string text;  // what the command reads
  } cases[] = {
      {"a lone high surrogate", R"("a\ud83d")", "a\xEF\xBF\xBD"},
      {"a lone low surrogate", R"("\ude00b")",
       "\xEF\xBF\xBD"
       "b"},
      {"a high one before another escape", R"("\ud83d\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {"two high ones", R"("\uD83D\uD83D")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"an escaped backslash before u", R"("\\ud83d")", "\\ud83d"},
      {"a character as text", "\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80"},
  };
  Transport t;
  for (const auto& c : cases) {
    // The body is put together as text, so the escapes reach the transport exactly as written in
    // the case.
    auto answer = t.wait(t.send("/echo", R"({"text":)" + c.json + "}"));
    ASSERT_TRUE(answer.ok) << c.what << ": " << answer.value;
    EXPECT_EQ(answer.value["text"], c.text) << c.what;
  }
  // Lone surrogates in a key too, and in a call's every string.
  auto answer = t.wait(t.send("/echo", R"({"k\udc00":["\ud800","x\udbff"]})"));
  // Keys and strings nested in arrays get the same treatment as a top-level value.
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, (Json{{"k\xEF\xBF\xBD", {"\xEF\xBF\xBD", "x\xEF\xBF\xBD"}}}));
}

TEST(Transport, CommandNamesBodiesAndThePagesOwnHeaders) {
  Transport t;
  // An escaped slash is part of the command's name: %2F becomes a slash in the name and does not
  // split the path. An empty body counts as an empty object, so a command without arguments need
  // not send one.
  struct Case {
    const char* what;
    std::string path, type, body;
    Headers headers;
    std::string command;
    Json args;
    Headers seen;
  } cases[] = {
      {"escapes", "/caf%C3%A9%3Aa%2Fb", "application/json", "{}", {}, "café:a/b", Json::object()},
      {"an empty body", "/echo", "application/json", "", {}, "echo", Json::object()},
      {"raw bytes", "/echo", "application/octet-stream", "abc", {}, "echo", Json{{"raw", 3}}},
      {"raw bytes, type in capitals",
       "/echo",
       "Application/Octet-Stream; x=1",
       "ab",
       {},
       "echo",
       Json{{"raw", 2}}},
      {"named headers only",
       "/echo",
       "application/json",
       "{}",
       {{"X-File-Name", "a.txt"},
        {"x-other", "b"},
        {"x-unnamed", "c"},
        {"x-shell-headers", "x-file-name, X-OTHER,,x-missing"}},
       "echo",
       Json::object(),
       {{"x-file-name", "a.txt"}, {"X-OTHER", "b"}}},
  };
  for (const auto& c : cases) {
    t.seen->clear();
    auto answer = t.wait(t.send(c.path, c.body, c.headers, std::nullopt, c.type));
    ASSERT_TRUE(answer.ok) << c.what << ": " << answer.value;
    ASSERT_EQ(t.seen->size(), 1u) << c.what;
    const auto& s = t.seen->front();
    EXPECT_EQ(s.command, c.command) << c.what;
    EXPECT_EQ(s.args, c.args) << c.what;
    // The command gets the headers in the order of the list and under the names as spelled there:
    // X-File-Name arrives as x-file-name. Empty entries and names without a header are passed
    // over, and x-unnamed stays out because the list lacks it.
    EXPECT_EQ(s.headers, c.seen) << c.what;
    EXPECT_EQ(s.label, "main") << c.what;
  }
  // A raw answer travels as bytes.
  auto raw = t.wait(t.send("/echo", "xyz", {}, std::nullopt, "application/octet-stream"));
  EXPECT_EQ(raw.bytes, (Bytes{'x', 'y', 'z'}));
}

TEST(Transport, AReloadAnswersTheCallsThatWaitedAndEndsTheStream) {
  Transport t;
  // Number 5 cannot run, as 0 to 4 never arrive.
  auto waiting = t.send("/echo", "{}", {}, "5");
  // Kept apart from the page so that the old stream can still be looked at after the reload.
  auto stream = t.page.stream;
  auto next = t.backend->load_page(t.app.core(), "main");
  // The reload answers the waiting call with an error rather than leaving its caller without one,
  // and the command itself never runs.
  EXPECT_EQ(t.wait(waiting).value, "the command gave no answer");
  EXPECT_TRUE(stream->finished);
  EXPECT_TRUE(t.seen->empty());
  // The new page load numbers its calls from 0 again.
  EXPECT_TRUE(t.backend->call(t.app.core(), next, "echo").ok);
}

TEST(Transport, TheStreamStartsWithTheToken) {
  Transport t;
  ASSERT_TRUE(t.page.stream);
  // Held to the end of the test, because hello below refers straight into the stream's list of
  // frames.
  std::lock_guard lock(t.page.stream->mutex);
  ASSERT_FALSE(t.page.stream->frames.empty());
  const auto& hello = t.page.stream->frames.front();
  EXPECT_EQ(hello.kind, FrameKind::hello);
  // The payload is the bare token, byte for byte; the page needs it for the header that goes with
  // its calls.
  EXPECT_EQ(std::string(hello.payload.begin(), hello.payload.end()), t.page.token);
}

TEST(Navigation, AWindowWithoutAPolicyNeverLoadsABlobInItsMainFrame) {
  Transport t;
  struct Case {
    const char* url;
    NavigationFrame frame;
    bool loads;
  } cases[] = {
      {"blob:app://localhost/6c1f", NavigationFrame::main, false},
      {"BLOB:app://localhost/6c1f", NavigationFrame::main, false},
      {"blob:app://localhost/6c1f", NavigationFrame::sub, true},
      {"https://velmora.app/", NavigationFrame::main, true},
      {"app://localhost/", NavigationFrame::main, true},
  };
  // The scheme is matched in any case, and the refusal covers the main frame alone: the same blob
  // address loads in a sub frame. The window tab is used because setup() gives it no navigation
  // policy.
  for (const auto& c : cases)
    EXPECT_EQ(t.backend->navigate(t.app.core(), "tab", c.url, c.frame), c.loads) << c.url;
}

}  // namespace
}  // namespace velmora::shell
