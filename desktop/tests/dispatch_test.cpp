#include "lib/dispatch.hpp"

#include <gtest/gtest.h>

#include "lib/commands_seams.hpp"
#include "shell/fake/fake.hpp"

namespace velmora::lib {
namespace {

using shell::fake::FakeBackend;

struct Harness {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  shell::fake::FakePage page;

  Harness() {
    builder.on_invoke(invoke_dispatch);
    page = backend->load_page(app.core(), "main");
  }
  shell::Answer call(const std::string& cmd, Json args = Json::object()) {
    return backend->call(app.core(), page, cmd, std::move(args));
  }
};

TEST(Dispatch, TableHoldsFiftyFiveCommandsOfEachKind) {
  int sync = 0, async = 0, inline_ = 0;
  for (const auto& row : command_table()) {
    sync += row.kind == CommandKind::sync;
    async += row.kind == CommandKind::async;
    inline_ += row.kind == CommandKind::inline_;
  }
  EXPECT_EQ(command_table().size(), 55u);
  EXPECT_EQ(sync, 36);
  EXPECT_EQ(async, 15);
  EXPECT_EQ(inline_, 4);
}

struct Case {
  const char* command;
  const char* args;  // JSON text
  bool ok;
  const char* expect;  // the JSON answer, or a part of the refusal text
};

// Answers that do not depend on other modules: the fixed self-test answers, the switched-off
// commands, and refusals of arguments that cannot be read.
TEST(Dispatch, ArgumentRulesAndFixedAnswers) {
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
      {"events_subscribe", R"({"onEvent":"not a channel"})", false, "invalid args `onEvent`"},
      {"set_prefs", R"({"patch":[]})", false, "invalid args `patch`"},
  };
  Harness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto answer = h.call(c.command, *json::parse(c.args).value);
    EXPECT_EQ(answer.ok, c.ok);
    std::string text =
        answer.value.is_string() && !answer.ok && std::string(c.expect).front() != '"'
            ? answer.value.get<std::string>()
            : json::dump(answer.value);
    EXPECT_NE(text.find(c.expect), std::string::npos) << text;
  }
}

TEST(Dispatch, RowsOfLaterModulesReadArgumentsThenAnswerUnavailable) {
  Harness h;
  auto answer = h.call("companion_disk_write", {{"zorlId", "a"}, {"path", "p"}, {"text", "t"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "service_unavailable");
  auto refused = h.call("companion_send", {{"zorlId", "a"}});
  EXPECT_NE(refused.value.get<std::string>().find("`prompt`"), std::string::npos);
}

TEST(Dispatch, SeamsReceiveReadArguments) {
  Harness h;
  bool local_seen = true;
  seams().open_zorl = [&](const App&, const std::string& id, bool local) -> Reply {
    local_seen = local;
    return id == "z1" ? Reply(Json(nullptr)) : Reply(ErrorKind::invalid_request);
  };
  EXPECT_TRUE(h.call("open_zorl", {{"zorlId", "z1"}}).ok);
  EXPECT_FALSE(local_seen);  // absent "local" reads as false
  EXPECT_EQ(h.call("open_zorl", {{"zorlId", "z2"}, {"local", nullptr}}).value, "invalid_request");
  seams().open_zorl = nullptr;
}

TEST(Dispatch, DesktopSendHeaderRules) {
  Harness h;
  std::vector<std::uint64_t> sent;
  seams().desktop_send = [&](const App&, std::uint64_t id, shell::Bytes) { sent.push_back(id); };
  struct HeaderCase {
    std::optional<std::string> header;
    bool ok;
  };
  const HeaderCase cases[] = {
      {"+7", true},
      {"7", true},
      {"", false},
      {"-7", false},
      {"7a", false},
      {"+", false},
      {"++7", false},
      {"18446744073709551616", false},
      {" 7", false},
      {std::nullopt, false},
      {"18446744073709551615", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    shell::Headers headers;
    if (c.header) headers.push_back({"X-Desktop-Id", *c.header});
    auto call = h.backend->invoke_raw(h.app.core(), h.page, "desktop_send", {1, 2, 3}, headers);
    h.backend->drain_until([&] { return call->done(); });
    auto answer = call->get();
    EXPECT_EQ(answer.ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(answer.value, "invalid_request");
    }
  }
  EXPECT_EQ(sent, (std::vector<std::uint64_t>{7, 7, 18446744073709551615ull}));
  // A JSON body with a valid header is refused too.
  auto json_call = h.backend->invoke(h.app.core(), h.page, "desktop_send", Json::object(),
                                     {{"x-desktop-id", "7"}});
  h.backend->drain_until([&] { return json_call->done(); });
  EXPECT_EQ(json_call->get().value, "invalid_request");
  seams().desktop_send = nullptr;
}

TEST(Dispatch, RawBodyCallsRefuseKeyReads) {
  Harness h;
  auto call = h.backend->invoke_raw(h.app.core(), h.page, "selftest_note", {'h', 'i'});
  h.backend->drain_until([&] { return call->done(); });
  EXPECT_FALSE(call->get().ok);
  EXPECT_NE(call->get().value.get<std::string>().find("raw body"), std::string::npos);
}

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

}  // namespace
}  // namespace velmora::lib
