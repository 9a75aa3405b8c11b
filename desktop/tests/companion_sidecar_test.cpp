#include <signal.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <thread>

#include "companion/runs.hpp"
#include "companion/sidecar.hpp"
#include "support/fake_sidecar.hpp"

namespace velmora::companion {
namespace {

using testing::eventually;
using testing::SidecarHost;
using Strings = std::vector<std::string>;

Json text(const std::string& message_id, const std::string& delta, bool end) {
  return {{"send",
           {{"type", "text"},
            {"runId", "$run"},
            {"messageId", message_id},
            {"delta", delta},
            {"end", end}}}};
}
Json done() {
  return {{"send", {{"type", "done"}, {"runId", "$run"}}}};
}
const Json expect_run = {{"expect", "run"}};

// The code of a line's write, "ok" for a success.
Task<std::string> send_code(std::shared_ptr<Shared> shared, Json line) {
  auto sent = co_await send_line(std::move(shared), std::move(line));
  co_return sent ? std::string("ok") : std::string(sent.error().code());
}

// Whether a line's write is stuck on a full pipe: its time limit is pending, untouched. Told
// apart by its length from the other timers a run arms meanwhile (the conversation's save).
bool write_waits(SidecarHost& s) {
  return eventually([&] { return s.h.clock->pending_in(WRITE_LIMIT) == 1; });
}

bool gone(int pid) {
  return eventually([&] { return ::kill(pid, 0) != 0; });
}

TEST(CompanionSidecar, SpeaksOnlyProtocolOneAndAnExitEndsEveryRunOfItsSidecar) {
  struct Case {
    const char* name;
    Json step;
    bool survives;
  } cases[] = {
      {"protocol 1", {{"send", {{"type", "ready"}, {"protocol", 1}}}}, true},
      {"protocol 2", {{"send", {{"type", "ready"}, {"protocol", 2}}}}, false},
      {"no protocol", {{"send", {{"type", "ready"}}}}, false},
      {"protocol 1.0", {{"raw", R"({"type":"ready","protocol":1.0})"}}, false},
      {"a line that is not UTF-8", {{"bad_utf8", true}}, false},
      {"the sidecar exits", {{"exit", 3}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json script = {expect_run, {{"raw", "not json"}}, text("m1", "Half", false), c.step};
    if (c.survives) script.push_back(done());
    SidecarHost s(script);
    auto agent = s.h.bind("z1");
    ASSERT_EQ(s.send("z1", "hi").value, nullptr);
    ASSERT_TRUE(s.idle_soon(agent));
    // A reply cut off by the end of its run is kept, marked as such.
    Strings expected{"user:hi", "assistant:Half"};
    if (!c.survives) expected.push_back("note:sidecar_exited");
    EXPECT_EQ(s.said(agent), expected);
    EXPECT_EQ(s.messages(agent)[1].status, "cut_off");
    EXPECT_EQ(s.runs(), 0u);
    ASSERT_EQ(s.sidecar.pids().size(), 1u);
    if (!c.survives) {
      EXPECT_TRUE(gone(s.sidecar.pids()[0]));
    }

    // The next run finds a live sidecar, or starts a new one.
    s.sidecar.set_script({expect_run, done()});
    ASSERT_EQ(s.send("z1", "again").value, nullptr);
    ASSERT_TRUE(eventually([&] { return s.said(agent).size() == expected.size() + 1; }));
    if (c.survives) {
      // The first sidecar's script ended: it reads the run and never answers.
      ASSERT_TRUE(eventually([&] { return s.sidecar.types() == Strings{"run", "run"}; }));
      EXPECT_TRUE(s.working(agent));
    } else {
      ASSERT_TRUE(s.idle_soon(agent));
      EXPECT_EQ(s.said(agent).back(), "user:again");
    }
    EXPECT_EQ(s.sidecar.pids().size(), c.survives ? 1u : 2u);
  }
}

TEST(CompanionSidecar, ReplyTextReachesThePageAtMostOncePerSixtyMilliseconds) {
  SidecarHost s({expect_run,
                 text("m1", "Hel", false),
                 text("m1", "lo", false),
                 {{"wait_file", "a"}},
                 text("m1", " world", false),
                 text("m1", "", true),
                 text("m2", "New", false),
                 text("m2", "", false),
                 text("m2", " one", false),
                 {{"wait_file", "b"}},
                 text("m2", " more", false),
                 text("m2", "", true),
                 text("m3", "  \n", true),
                 done()});
  auto agent = s.h.bind("z1");
  ASSERT_EQ(s.send("z1", "hi").value, nullptr);
  auto run_text = [&] {
    return agent->with_state([](AgentState& st) { return st.run ? st.run->text : "-"; });
  };
  auto live = [&] {
    Strings out;
    for (auto& e : s.h.events("companion:live")) {
      EXPECT_EQ(e["zorlId"], "z1");
      out.push_back(e["messageId"].get<std::string>() + ":" + e["text"].get<std::string>());
    }
    return out;
  };
  ASSERT_TRUE(eventually([&] { return run_text() == "Hello"; }));
  s.h.clock->advance(std::chrono::milliseconds(59));
  s.sidecar.release("a");
  // " world" comes too soon; the end of m1 and the first piece of m2 go out at once, and
  // " one" comes too soon again.
  ASSERT_TRUE(eventually([&] { return run_text() == "New one"; }));
  EXPECT_EQ(live(), (Strings{"m1:Hel", "m1:", "m2:New"}));
  s.h.clock->advance(std::chrono::milliseconds(60));
  s.sidecar.release("b");
  ASSERT_TRUE(s.idle_soon(agent));
  // A reply of white space adds no message but still ends on the page.
  EXPECT_EQ(live(), (Strings{"m1:Hel", "m1:", "m2:New", "m2:New one more", "m2:", "m3:"}));
  EXPECT_EQ(s.said(agent), (Strings{"user:hi", "assistant:Hello world", "assistant:New one more"}));
}

TEST(CompanionSidecar, ReplyTextThePageWasShownIsKeptWhenItsReplyIsLeftOpen) {
  // A reply that a new message id or the run's end leaves unfinished was on the page already:
  // it joins the conversation instead of vanishing from it, marked as cut off.
  SidecarHost s({expect_run,
                 text("m1", "Half", false),
                 text("m2", "Next", false),
                 text("m2", " part", true),
                 text("m3", "Open", false),
                 {{"send", {{"type", "error"}, {"runId", "$run"}, {"code", "model_error"}}}}});
  auto agent = s.h.bind("z1");
  ASSERT_EQ(s.send("z1", "hi").value, nullptr);
  ASSERT_TRUE(s.idle_soon(agent));
  EXPECT_EQ(s.said(agent), (Strings{"user:hi", "assistant:Half", "assistant:Next part",
                                    "assistant:Open", "note:model_error"}));
  // Only the reply the sidecar ended is a whole answer.
  std::vector<std::optional<std::string>> statuses;
  for (const auto& m : s.messages(agent)) statuses.push_back(m.status);
  EXPECT_EQ(statuses, (std::vector<std::optional<std::string>>{
                          std::nullopt, "cut_off", std::nullopt, "cut_off", std::nullopt}));
  Strings live;
  for (auto& e : s.h.events("companion:live")) {
    live.push_back(e["messageId"].get<std::string>() + ":" + e["text"].get<std::string>());
  }
  EXPECT_EQ(live, (Strings{"m1:Half", "m1:", "m2:Next", "m2:", "m3:Open", "m3:"}));
}

TEST(CompanionSidecar, ALongLineInSmallReadsIsCutInLinearTime) {
  std::vector<std::string> seen;
  auto keep = [&](std::string_view line) {
    seen.emplace_back(line.substr(0, 3));
    seen.back() += ":" + std::to_string(line.size());
    return true;
  };
  LineSplitter lines;
  ASSERT_TRUE(lines.feed("a\nb", keep));
  // 16 MiB in reads of 64 bytes: searching the whole unfinished line after each read would
  // take many minutes, the linear search well under a second (the bound leaves room for a
  // loaded machine and the sanitizers).
  const std::string piece(64, 'x');
  const std::size_t size = 16u << 20;
  auto started = std::chrono::steady_clock::now();
  for (std::size_t n = 0; n < size; n += piece.size()) ASSERT_TRUE(lines.feed(piece, keep));
  ASSERT_TRUE(lines.feed("\r\nc", keep));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(seen, (Strings{"a:1", "bxx:" + std::to_string(size + 2)}));
  EXPECT_EQ(lines.rest(), "c");

  // A stop ends the feed at that line.
  seen.clear();
  LineSplitter stopping;
  EXPECT_FALSE(stopping.feed("1\n2\n3\n", [&](std::string_view line) {
    seen.emplace_back(line);
    return line != "2";
  }));
  EXPECT_EQ(seen, (Strings{"1", "2"}));
}

TEST(CompanionSidecar, TwoWorkingAgentsBothStopWhenTheSidecarDies) {
  SidecarHost s({expect_run, expect_run, {{"exit", 1}}});
  s.h.service.zorl("z2", testing::configured_zorl("Bo"));
  auto a = s.h.bind("z1");
  auto b = s.h.bind("z2");
  ASSERT_EQ(s.send("z1", "one").value, nullptr);
  ASSERT_EQ(s.send("z2", "two").value, nullptr);
  ASSERT_TRUE(s.idle_soon(a));
  ASSERT_TRUE(s.idle_soon(b));
  EXPECT_EQ(s.said(a), (Strings{"user:one", "note:sidecar_exited"}));
  EXPECT_EQ(s.said(b), (Strings{"user:two", "note:sidecar_exited"}));
  EXPECT_EQ(s.runs(), 0u);
}

TEST(CompanionSidecar, ASidecarThatStopsReadingIsEndedOnceALineWaitsTenSeconds) {
  SidecarHost s({expect_run, {{"stop_reading", true}}});
  s.h.service.zorl("z2", testing::configured_zorl("Bo"));
  auto a = s.h.bind("z1");
  auto b = s.h.bind("z2");
  auto shared = s.h.host->shared();
  ASSERT_EQ(s.send("z1", "one").value, nullptr);
  ASSERT_EQ(s.send("z2", "two").value, nullptr);
  ASSERT_TRUE(eventually([&] { return s.sidecar.types() == Strings{"run"}; }));
  int pid = s.sidecar.pids().at(0);

  // A tool result larger than the pipe holds waits for a reader that never comes, and every
  // later line waits behind it.
  Json result = {{"type", "tool_result"},
                 {"callId", "c1"},
                 {"ok", true},
                 {"result", std::string(1u << 20, 'x')}};
  auto stuck = boost::asio::co_spawn(rt::get().executor(), send_code(shared, result),
                                     boost::asio::use_future);
  ASSERT_TRUE(write_waits(s));
  auto cancel =
      s.h.backend->invoke(s.h.app.core(), s.h.page, "companion_cancel", {{"zorlId", "z1"}});
  s.h.clock->advance(WRITE_LIMIT - rt::Millis(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(stuck.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_FALSE(cancel->done());

  // At ten seconds the sidecar is ended as gone: its runs end and the waiting line goes on.
  s.h.clock->advance(rt::Millis(1));
  ASSERT_EQ(stuck.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(stuck.get(), "service_unavailable");
  ASSERT_TRUE(s.h.backend->drain_until([&] { return cancel->done(); }));
  EXPECT_EQ(cancel->get().value, nullptr);
  EXPECT_TRUE(gone(pid));
  ASSERT_TRUE(s.idle_soon(a));
  ASSERT_TRUE(s.idle_soon(b));
  EXPECT_EQ(s.said(a), (Strings{"user:one", "note:sidecar_exited"}));
  EXPECT_EQ(s.said(b), (Strings{"user:two", "note:sidecar_exited"}));
  EXPECT_EQ(s.runs(), 0u);

  // A "run" line that cannot be written fails that start alone, with a new sidecar.
  Json skill = {{"name", "big"}, {"content", std::string(1u << 20, 'y')}};
  s.h.service.answer("/api/v1/zorls/z1/skills", 200, json::dump(Json{{"skills", {skill}}}));
  s.sidecar.set_script({{{"stop_reading", true}}});
  auto start = s.h.backend->invoke(s.h.app.core(), s.h.page, "companion_send",
                                   {{"zorlId", "z1"}, {"prompt", "three"}});
  // The new sidecar runs (and never reads) before its time is let pass.
  ASSERT_TRUE(eventually([&] { return s.sidecar.pids().size() == 2; }));
  ASSERT_TRUE(write_waits(s));
  s.h.clock->advance(WRITE_LIMIT);
  ASSERT_TRUE(s.h.backend->drain_until([&] { return start->done(); }));
  EXPECT_EQ(start->get().value, "service_unavailable");
  ASSERT_EQ(s.sidecar.pids().size(), 2u);
  EXPECT_TRUE(gone(s.sidecar.pids()[1]));
  ASSERT_TRUE(s.idle_soon(a));
  EXPECT_EQ(s.said(a),
            (Strings{"user:one", "note:sidecar_exited", "user:three", "note:sidecar_unavailable"}));
  EXPECT_EQ(s.said(b).size(), 2u);
  EXPECT_EQ(s.runs(), 0u);
}

TEST(CompanionSidecar, AMissingOrUnstartableExecutableRefusesTheRun) {
  testing::TempDir dir;
  testing::write_file(dir.path / "companion", "not a program");  // not executable
  std::optional<fs::path> paths[] = {std::nullopt, dir.path / "absent", dir.path / "companion"};
  for (const auto& path : paths) {
    SCOPED_TRACE(path ? path->string() : "none");
    testing::Host h(true, [&](const shell::App&, Hooks& hooks) {
      hooks.sidecar_path = [path] { return path; };
    });
    h.service.zorl("z1", testing::configured_zorl());
    auto agent = h.bind("z1");
    auto answer = h.call("companion_send", {{"zorlId", "z1"}, {"prompt", "hi"}});
    EXPECT_EQ(answer.value, "service_unavailable");
    auto view = *h.host->state("z1");
    EXPECT_EQ(view["working"], false);
    ASSERT_EQ(view["messages"].size(), 2u);
    EXPECT_EQ(view["messages"][0]["content"], "hi");
    EXPECT_EQ(view["messages"][1]["role"], "note");
    EXPECT_EQ(view["messages"][1]["content"], "sidecar_unavailable");
    EXPECT_TRUE(h.host->shared()->runs.empty());
  }
}

TEST(CompanionSidecar, TheSidecarIsFoundBesideTheProgram) {
  auto path = sidecar_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(fs::equivalent(*path, fs::path(VELMORA_BINARY_DIR) / "companion"));
}

TEST(CompanionSidecar, LinesAreCompactWithSortedKeysAndTheSidecarSeesOnlyPath) {
  SidecarHost s({{{"expect", "run"}}, {{"raw", ""}}, done()});
  auto agent = s.h.bind("z1");
  ASSERT_EQ(s.send("z1", "hi").value, nullptr);
  ASSERT_TRUE(s.idle_soon(agent));
  auto raw = s.sidecar.raw_received();
  ASSERT_EQ(raw.size(), 1u);
  // nlohmann's plain JSON keeps keys sorted by byte: writing it again changes nothing.
  EXPECT_EQ(nlohmann::json::parse(raw[0]).dump(), raw[0]);
  EXPECT_EQ(line_text(Json{{"b", 1}, {"a", {{"é", 1}, {"Z", 2}, {"z", Json::array({1, "x"})}}}}),
            "{\"a\":{\"Z\":2,\"z\":[1,\"x\"],\"\u00e9\":1},\"b\":1}\n");
  EXPECT_EQ(s.sidecar.environment(), (Strings{"PATH=/usr/bin:/bin"}));
  EXPECT_TRUE(speaks_another_protocol(Json{{"type", "ready"}, {"protocol", -1}}));
  EXPECT_FALSE(speaks_another_protocol(Json{{"type", "text"}, {"protocol", 2}}));
}

TEST(CompanionSidecar, TheHostsEndKillsItsSidecar) {
  int pid = 0;
  {
    SidecarHost s({expect_run});
    s.h.bind("z1");
    ASSERT_EQ(s.send("z1", "hi").value, nullptr);
    ASSERT_TRUE(eventually([&] { return s.sidecar.types() == Strings{"run"}; }));
    pid = s.sidecar.pids().at(0);
    EXPECT_EQ(::kill(pid, 0), 0);
  }
  EXPECT_TRUE(gone(pid));
}

TEST(CompanionSidecar, MessagesForRunsThatAreNotCurrentAreIgnored) {
  testing::Host h;
  h.page.page->listen("companion:live", std::nullopt);
  h.service.zorl("z1", testing::configured_zorl());
  auto agent = h.bind("z1");
  auto shared = h.host->shared();
  auto start = [&](const std::string& run_id, std::optional<std::string> routine) {
    agent->with_state([&](AgentState& s) { s.run = RunRecord{run_id, {}, {}, routine}; });
    std::lock_guard lock(shared->runs_mutex);
    shared->runs[run_id] = RunEntry{"z1", 7};
  };
  start("r1", "Daily");
  dispatch(shared, {{"type", "done"}});                   // no run id
  dispatch(shared, {{"type", "done"}, {"runId", "r9"}});  // unknown
  dispatch(shared, {{"type", "done"}, {"runId", 5}});
  EXPECT_TRUE(agent->with_state([](AgentState& s) { return s.run.has_value(); }));
  dispatch(shared, {{"type", "error"}, {"runId", "r1"}, {"code", 5}});
  EXPECT_EQ(agent->with_state([](AgentState& s) { return s.messages.back().content; }), "failed");
  dispatch(shared, {{"type", "text"}, {"runId", "r1"}, {"delta", "late"}});

  start("r2", "Weekly");
  dispatch(shared, {{"type", "done"}, {"runId", "r2"}});
  // The run of a gone agent leaves the map all the same.
  start("r3", std::nullopt);
  {
    std::lock_guard lock(shared->agents_mutex);
    shared->agents.clear();
  }
  dispatch(shared, {{"type", "done"}, {"runId", "r3"}});
  EXPECT_TRUE(shared->runs.empty());
  EXPECT_EQ(h.events("companion:live").size(), 0u);
  std::lock_guard lock(h.mutex);
  ASSERT_EQ(h.notices.size(), 2u);
  EXPECT_EQ(h.notices[0]["body"], "The routine \u201cDaily\u201d failed.");
  EXPECT_EQ(h.notices[1]["body"], "The routine \u201cWeekly\u201d finished.");
}

TEST(CompanionSidecar, ALateExitOfAnOldSidecarLeavesTheRunsOfANewOneAlone) {
  testing::Host h;
  h.service.zorl("z1", testing::configured_zorl());
  h.service.zorl("z2", testing::configured_zorl());
  auto a = h.bind("z1");
  auto b = h.bind("z2");
  auto shared = h.host->shared();
  a->with_state([](AgentState& s) { s.run = RunRecord{"old"}; });
  b->with_state([](AgentState& s) { s.run = RunRecord{"new"}; });
  shared->runs["old"] = RunEntry{"z1", 1};
  shared->runs["new"] = RunEntry{"z2", 2};
  on_exit(shared, 1);
  EXPECT_FALSE(a->with_state([](AgentState& s) { return s.run.has_value(); }));
  EXPECT_TRUE(b->with_state([](AgentState& s) { return s.run.has_value(); }));
  EXPECT_EQ(shared->runs.size(), 1u);
  EXPECT_EQ(shared->runs.count("new"), 1u);
}

}  // namespace
}  // namespace velmora::companion
