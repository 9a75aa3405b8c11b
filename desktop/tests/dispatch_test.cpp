/*
 * Drives the program's command table on a fake shell backend and checks what a page is told for
 * good, malformed and untrusted calls. A call enters through the backend, reaches invoke_dispatch
 * by the on_invoke hook, is looked up in an ipc::Registry and has its arguments read before a
 * handler may run. The outcome comes back as a shell::Answer, whose value is either the result or
 * the refusal. The Dispatch tests share the Harness fixture, which must register commands and
 * manage state before its first call. The Registry tests use a small table of their own or call a
 * reader directly.
 */
#include "lib/dispatch.hpp"

#include <gtest/gtest.h>

#include "api/api.hpp"
#include "browser/bounds.hpp"
#include "desktop/desktops.hpp"
#include "desktop/install.hpp"
#include "events/setup.hpp"
#include "lib/run.hpp"
#include "prefs/prefs.hpp"
#include "session/session.hpp"
#include "shell/fake/fake.hpp"

namespace velmora::lib {
namespace {

using shell::fake::FakeBackend;

// The program's command table on the fake backend, with the state its rows read and no
// local agent host.
struct Harness {
  // Members are initialised in this order: the builder takes the backend and the app comes from
  // the builder, so the three must not be reordered.
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  ipc::Registry commands;
  shell::fake::FakePage page;

  // The invoke hook captures this harness by pointer, so a harness must stay where it was built
  // and outlive its calls.
  Harness() {
    register_commands(commands);
    builder.on_invoke([this](shell::App& a, shell::Invocation& inv) {
      return invoke_dispatch(commands, a, inv);
    });
    auto session = session::Session::with_cookies({}, [] { return nullptr; });
    auto api = *api::Api::create("http://127.0.0.1:9", session);
    // The event hub is created from the same api that the app manages. State is handed over before
    // the page loads, so it is in place by the first call.
    app.manage(api);
    app.manage(events::create_hub(api));
    app.manage(std::make_shared<desktop::Desktops>());
    app.manage(std::make_shared<prefs::PrefsStore>(std::nullopt, prefs::Prefs{}));
    page = backend->load_page(app.core(), "main");
  }
  shell::Answer call(const std::string& cmd, Json args = Json::object()) {
    return backend->call(app.core(), page, cmd, std::move(args));
  }
  // invoke_raw hands back a call that may still be pending, so the backend is drained until the
  // call is done and only then is its answer taken.
  shell::Answer call_raw(const std::string& cmd, shell::Bytes body, shell::Headers headers) {
    auto call = backend->invoke_raw(app.core(), page, cmd, std::move(body), std::move(headers));
    backend->drain_until([&] { return call->done(); });
    return call->get();
  }
};

struct Case {
  const char* command;
  const char* args;  // JSON text
  bool ok;
  const char* expect;  // the JSON answer, or a part of the refusal text
};

// Answers that do not depend on other modules' work: the fixed self-test answers, the
// switched-off commands, the rows not built yet, and refusals of arguments that cannot be
// read.
TEST(Dispatch, ArgumentRulesAndFixedAnswers) {
  // Near-identical rows mark the edges of a rule. For browser_agent, a null `args` counts as
  // present and gets as far as the forbidden answer, while a missing one is an argument error.
  // Desktop ids span the unsigned 64-bit range: 18446744073709551615 is taken and one more is
  // refused. 1e3 is refused although it equals 1000. Command names match exactly, so a capital
  // letter or a trailing space is not found.
  const Case cases[] = {
      {"selftest_note", R"({"text":"hello"})", true, "null"},
      {"selftest_note", R"({})", false, "invalid args `text` for command `selftest_note`"},
      {"selftest_note", R"({"text":null})", false, "`text`"},
      {"selftest_note", R"({"text":5})", false, "invalid type"},
      {"selftest_progress", R"({"report":null})", false, "\"forbidden_path\""},
      {"selftest_report", R"({})", false, "invalid args `report`"},
      {"selftest_report", R"({"report":{"a":1}})", false, "\"forbidden_path\""},
      {"selftest_credentials", R"({})", true, "null"},
      {"selftest_open_url", R"({"url":"https://x"})", false, "\"forbidden_path\""},
      {"selftest_open_url", R"({"url":true})", false, "invalid args `url`"},
      {"selftest_menu", R"({})", false, "\"forbidden_path\""},
      {"selftest_shot", R"({"name":"x"})", true, "false"},
      {"selftest_shot", R"({})", false, "invalid args `name`"},
      {"selftest_quick", R"({})", false, "\"forbidden_path\""},
      {"selftest_serve", R"({"html":"<p>"})", false, "\"forbidden\""},
      {"browser_agent", R"({"op":"click","args":null})", false, "\"forbidden\""},
      {"browser_agent", R"({"op":"click"})", false, "invalid args `args`"},
      {"companion_use_stub", R"({})", false, "\"forbidden\""},
      {"Selftest_note", R"({"text":"x"})", false, "command Selftest_note not found"},
      {"selftest_note ", R"({"text":"x"})", false, "not found"},
      {"desktop_close", R"({"id":"7"})", false, "invalid args `id`"},
      {"desktop_close", R"({"id":-7})", false, "invalid args `id`"},
      {"desktop_close", R"({"id":7.5})", false, "invalid args `id`"},
      {"desktop_close", R"({"id":1e3})", false, "invalid args `id`"},
      {"desktop_close", R"({"id":18446744073709551616})", false, "invalid args `id`"},
      {"desktop_close", R"({"id":18446744073709551615})", true, "null"},
      {"events_unsubscribe", R"({"id":12345})", true, "null"},
      {"quick_resize", R"({"expanded":"yes"})", false, "invalid args `expanded`"},
      {"open_zorl", R"({"local":true})", false, "invalid args `zorlId`"},
      {"set_window_theme", R"({"theme":3})", false, "invalid args `theme`"},
      {"companion_disk_write", R"({"zorlId":"a","path":"p","text":"t","baseSha256":1})", false,
       "invalid args `baseSha256`"},
      {"browser_share", R"({"id":"t1"})", false, "invalid args `shared`"},
      {"browser_cover", R"({"covered":true})", true, "null"},
      {"browser_attach", R"({"bounds":{"x":0,"y":0,"width":"1","height":1}})", false,
       "struct Bounds"},
      {"browser_attach", R"({"bounds":{"x":0,"y":0,"width":1,"height":1}})", true, "null"},
      {"events_subscribe", R"({"onEvent":"not a channel"})", false, "invalid args `onEvent`"},
      {"set_prefs", R"({"patch":[]})", false, "invalid args `patch`"},
  };
  // One harness serves the whole table, so state changed by a row is still there for the rows
  // after it.
  Harness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto answer = h.call(c.command, *json::parse(c.args).value);
    EXPECT_EQ(answer.ok, c.ok);
    // A refusal string is searched without its JSON quotes, unless the expected text starts with a
    // quote; then the dumped form is searched. The quotes make the match exact: "forbidden" with
    // its closing quote is not found inside "forbidden_path". A row's expected text must not be
    // empty, because its first character is read here.
    std::string text =
        answer.value.is_string() && !answer.ok && std::string(c.expect).front() != '"'
            ? answer.value.get<std::string>()
            : json::dump(answer.value);
    EXPECT_NE(text.find(c.expect), std::string::npos) << text;
  }
}

// The body of desktop_send is raw bytes, so the desktop id travels in a header. Each header is
// tried on the parser alone and then through a whole call, and both must agree.
TEST(Dispatch, DesktopSendHeaderRules) {
  Harness h;
  struct HeaderCase {
    // None means that the header is not sent at all, which is a different case from an empty one.
    std::optional<std::string> header;
    std::optional<std::uint64_t> id;  // none: refused
  };
  // A single leading plus is accepted, so "+7" reads as 7, but a sign needs digits after it and
  // cannot be doubled. Spaces are not trimmed, and a value past the 64-bit range is refused
  // instead of wrapping round.
  const HeaderCase cases[] = {
      {"+7", 7},
      {"7", 7},
      {"", std::nullopt},
      {"-7", std::nullopt},
      {"7a", std::nullopt},
      {"+", std::nullopt},
      {"++7", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {" 7", std::nullopt},
      {std::nullopt, std::nullopt},
      {"18446744073709551615", 18446744073709551615ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    if (c.header) {
      EXPECT_EQ(desktop::parse_desktop_id(*c.header), c.id);
    }
    shell::Headers headers;
    if (c.header) headers.push_back({"X-Desktop-Id", *c.header});
    auto answer = h.call_raw("desktop_send", {1, 2, 3}, headers);
    EXPECT_EQ(answer.ok, c.id.has_value());
    // An id that no desktop has drops the bytes and answers null.
    EXPECT_EQ(answer.value, c.id ? Json(nullptr) : Json("invalid_request"));
  }
  // A JSON body with a valid header is refused too.
  auto json_call = h.backend->invoke(h.app.core(), h.page, "desktop_send", Json::object(),
                                     {{"x-desktop-id", "7"}});
  h.backend->drain_until([&] { return json_call->done(); });
  EXPECT_EQ(json_call->get().value, "invalid_request");
}

// selftest_note reads the key `text`, and a raw body has no keys, so the read itself fails and the
// refusal says why.
TEST(Dispatch, RawBodyCallsRefuseKeyReads) {
  Harness h;
  auto answer = h.call_raw("selftest_note", {'h', 'i'}, {});
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.value.get<std::string>().find("raw body"), std::string::npos);
}

// The same command with a text argument succeeds from an app page in the table above, so the
// refusal here comes from who is calling and not from what was sent.
TEST(Dispatch, CallsFromOutsideTheAppPagesAreRefused) {
  Harness h;
  auto call =
      h.backend->invoke_untrusted(h.app.core(), "browser-t1", "selftest_note", {{"text", "x"}});
  h.backend->drain_until([&] { return call->done(); });
  EXPECT_FALSE(call->get().ok);
  EXPECT_NE(call->get().value.get<std::string>().find("only available"), std::string::npos);
  auto listen = h.backend->invoke_untrusted(h.app.core(), "browser-t1", "shell:event.listen",
                                            {{"event", "companion:state"}});
  h.backend->drain_until([&] { return listen->done(); });
  EXPECT_FALSE(listen->get().ok);
}

// A registry of its own: typed arguments reach the handler once read, a failed read runs
// nothing, async rows answer from the run time, and describe mode lists the keys.
TEST(Registry, RowsReadTypedArgumentsOnceAndDescribeThem) {
  ipc::Registry r;
  struct Seen {
    std::string id;
    bool local;
  };
  std::vector<std::string> ran;
  // The reader turns the arguments into a Seen, and the handler receives that value only. Nothing
  // but the reader names the keys, so the list that describe gives depends on its reads.
  r.sync(
      "open",
      [](ipc::Args& a) {
        return Seen{a.text("zorlId"), a.optional_boolean("local").value_or(false)};
      },
      [&](const shell::App&, Seen s) -> ipc::Reply {
        ran.push_back(s.id + (s.local ? "+local" : ""));
        return Json(nullptr);
      });
  // The handler is a coroutine, so it takes the app by value: a reference could dangle once the
  // coroutine is suspended. It also captures nothing, for the same reason.
  r.async(
      "later", [](ipc::Args& a) { return a.unsigned_integer("n"); },
      [](shell::App, std::uint64_t n) -> ipc::Task<ipc::Reply> { co_return Json(n * 2); });
  r.unavailable(
      "soon", ipc::Kind::sync, [](ipc::Args& a) { return a.text("x"); },
      ErrorKind::service_unavailable);

  auto backend = std::make_shared<FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  builder.on_invoke(
      [&](shell::App& a, shell::Invocation& inv) { return invoke_dispatch(r, a, inv); });
  auto page = backend->load_page(app.core(), "main");

  EXPECT_TRUE(backend->call(app.core(), page, "open", {{"zorlId", "z"}}).ok);
  EXPECT_TRUE(backend->call(app.core(), page, "open", {{"zorlId", "y"}, {"local", true}}).ok);
  // Without `zorlId` the read fails and the handler is skipped, which is why `ran` holds two
  // entries after three calls.
  EXPECT_FALSE(backend->call(app.core(), page, "open", {{"local", true}}).ok);
  EXPECT_EQ(ran, (std::vector<std::string>{"z", "y+local"}));
  EXPECT_EQ(backend->call(app.core(), page, "later", {{"n", 21}}).value, 42);
  EXPECT_EQ(backend->call(app.core(), page, "soon", {{"x", "a"}}).value, "service_unavailable");

  using K = ipc::KeyInfo;
  // The last field tells whether the key is required. Keys are listed in the order the reader asks
  // for them.
  EXPECT_EQ(ipc::Registry::describe(*r.find("open")),
            (std::vector<K>{{"zorlId", "text", true}, {"local", "optional boolean", false}}));
  EXPECT_EQ(ipc::Registry::describe(*r.find("later")),
            (std::vector<K>{{"n", "unsigned integer", true}}));
  EXPECT_TRUE(ran.size() == 2u);  // describing runs no handler
  const Json table = r.table();
  // Stops the test before the indexing below could run past the end. Rows keep their registration
  // order: open, later, soon.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1]["kind"], "async");
  EXPECT_EQ(table[2]["available"], false);
}

// Unknown keys are ignored and fractions are accepted, but a missing side, a number given as text,
// or a value that is not an object fails with a message naming the struct.
TEST(Registry, BoundsReaderNamesItsType) {
  std::string message;
  auto bounds = browser::read_bounds(
      *json::parse(R"({"x":1,"y":2.5,"width":300,"height":200,"extra":true})").value, message);
  ASSERT_TRUE(bounds);
  EXPECT_EQ(*bounds, (browser::Bounds{1, 2.5, 300, 200}));
  for (const char* bad : {R"({"x":1,"y":2,"width":3})", R"({"x":"1","y":2,"width":3,"height":4})",
                          R"([1,2,3,4])", R"(null)"}) {
    SCOPED_TRACE(bad);
    // Cleared for each case, so a message left by the previous one cannot satisfy the check.
    message.clear();
    EXPECT_FALSE(browser::read_bounds(*json::parse(bad).value, message));
    EXPECT_NE(message.find("struct Bounds"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace velmora::lib
