/*
 * Runs companion turns against a fake sidecar and checks both ends: the lines the sidecar
 * receives, and the answers, messages and events that the app produces. A SidecarHost plays a
 * script of steps that expect a line, send one or wait for a file. A test typically binds an
 * agent, sends a prompt and waits for the agent to go idle before it reads the conversation,
 * because a turn goes on after send has answered. Service answers and tools are set up before the
 * prompt, since the turn uses them. The label and transcript tests need no host and call
 * step_label and transcript directly.
 */
#include "companion/runs.hpp"

#include <set>

#include "companion/sidecar.hpp"
#include "support/fake_sidecar.hpp"

namespace velmora::companion {
namespace {

using testing::eventually;
using testing::SidecarHost;
using Strings = std::vector<std::string>;

// Holds the script until the app has sent its run line; the steps after it can then refer to that
// run.
const Json expect_run = {{"expect", "run"}};
// The final line of a successful run. "$run" takes the id of the run in progress, which the app
// makes up and a script cannot know beforehand.
Json done() {
  return {{"send", {{"type", "done"}, {"runId", "$run"}}}};
}
// A sidecar line that asks the app to run a tool. The app's tool_result carries the same callId,
// so a test can match answers to calls whatever order they come in.
Json call(const std::string& id, const std::string& tool, Json args) {
  return {{"send",
           {{"type", "tool_call"},
            {"runId", "$run"},
            {"callId", id},
            {"tool", tool},
            {"args", std::move(args)}}}};
}

// An empty tool table, managed by the host's program.
std::shared_ptr<ToolTable> tools_for(SidecarHost& s) {
  // The caller and the program share this one table, so tools and hooks added after manage still
  // take effect, provided they are in place before the prompt is sent.
  auto tools = std::make_shared<ToolTable>();
  s.h.app.manage(tools);
  return tools;
}

// Fields in extra are merged last, so they can add to the defaults or replace them.
Json skill(int n, Json extra = Json::object()) {
  Json s = {{"name", "s" + std::to_string(n)}, {"content", "c"}};
  s.update(extra);
  return s;
}

TEST(CompanionRuns, TheRunLineCarriesTheAgentAndWhatTheServiceTells) {
  SidecarHost s({expect_run, done()});
  Json zorl = testing::configured_zorl("");
  s.h.service.zorl("z1", zorl);
  Json skills = Json::array();
  // Fifteen of the seventy are dropped: 0 to 9 are archived and 10 to 14 have enabled set to
  // false. Number 15 stays because the text "no" is not the boolean false, and 16 stays because a
  // null archived_at does not count as archived. The first skill in the run line is therefore s15.
  for (int i = 0; i < 70; ++i) {
    Json extra = Json::object();
    if (i < 10) extra["archived_at"] = "2024-01-01";
    if (i >= 10 && i < 15) extra["enabled"] = false;
    if (i == 15) extra["enabled"] = "no";
    if (i == 16) extra = {{"description", "d"}, {"archived_at", nullptr}};
    if (i == 18) extra["description"] = nullptr;
    if (i == 19) extra["description"] = 7;
    skills.push_back(skill(i, extra));
  }
  skills[17].erase("content");  // counts, but is left out
  s.h.service.answer("/api/v1/zorls/z1/skills", 200, json::dump(Json{{"skills", skills}}));
  s.h.service.answer("/api/v1/zorls/z1/memory-context", 200,
                     R"({"enabled":true,"context":{"facts":["x"]}})");
  s.h.service.answer("/api/v1/zorls/z1/mcp", 200, R"({"servers":[{"name":"w"},{"name":3}]})");
  // Passes on only names that are text, so of the two servers answered above just "w" reaches the
  // run line's services.
  tools_for(s)->connected_names = [](const Json& servers) {
    Json names = Json::array();
    for (auto& server : servers) {
      if (server["name"].is_string()) names.push_back(server["name"]);
    }
    return names;
  };
  auto agent = s.h.bind("z1");
  ASSERT_EQ(s.send("z1", "  hello\n").value, nullptr);
  ASSERT_TRUE(s.idle_soon(agent));

  Json run = s.line_of("run");
  std::string run_id = run["runId"];
  // The id has the text form of a version 4 UUID: 36 characters, with the version digit at index
  // 14, just after the second hyphen.
  EXPECT_EQ(run_id.size(), 36u);
  EXPECT_EQ(run_id[14], '4');
  EXPECT_EQ(run["skills"].size(), 54u);  // 55 passed; one lacks content
  EXPECT_EQ(json::dump(run["skills"][0]), R"({"content":"c","description":"","name":"s15"})");
  // Index 1 is s16. Since s17 is left out, indexes 2 and 3 are s18 and s19.
  EXPECT_EQ(run["skills"][1]["description"], "d");
  EXPECT_EQ(run["skills"][2]["description"], "");  // null is sent as empty text
  EXPECT_EQ(run["skills"][3]["description"], 7);   // other values as they are
  // The skills are checked above and the run id differs each time, so both are removed to let
  // everything else be compared as a whole. An unexpected extra field would then fail the test
  // too.
  run.erase("skills");
  run.erase("runId");
  auto dir = s.h.agent_dir("z1");
  Json expected = {
      {"type", "run"},
      {"zorlId", "z1"},
      {"name", "Companion"},
      {"instructions", "Be brief."},
      {"memory", {{"facts", {"x"}}}},
      {"services", {"w"}},
      {"routine", nullptr},
      {"prompt", "hello"},
      {"model",
       {{"provider", "anthropic"},
        {"model", "claude"},
        {"apiKey", "proxied"},
        {"baseUrl", *s.h.host->shared()->proxy->base_url("z1")},
        {"thinking", "high"}}},
      {"sessionsDir", (dir / "sessions").string()},
      {"workspace", (dir / "workspace").string()},
  };
  // nlohmann::json keeps object keys sorted, so converting both sides makes the comparison
  // independent of field order.
  EXPECT_EQ(nlohmann::json(run), nlohmann::json(expected));
  EXPECT_EQ(s.said(agent), (Strings{"user:hello"}));
}

// Withheld skills and services are sent as empty arrays, but withheld memory is sent as null. The
// first case also shows the cap: of a hundred usable skills, 60 are sent. Its memory has a
// context, which is dropped because enabled is false. In the 404 case the body holds the same
// hundred skills, yet none are sent, so the status counts before the body. A body that cannot be
// parsed does not stop the run.
TEST(CompanionRuns, SkillsAndMemoryThatTheServiceWithholdsAreEmpty) {
  Json hundred = Json::array();
  for (int i = 0; i < 100; ++i) hundred.push_back(skill(i));
  struct Case {
    const char* name;
    long status;
    std::string skills, memory;
    std::size_t count;
  } cases[] = {
      {"a hundred", 200, json::dump(Json{{"skills", hundred}}), R"({"enabled":false,"context":1})",
       60},
      {"not found", 404, json::dump(Json{{"skills", hundred}}), R"({"enabled":"yes"})", 0},
      {"not json", 200, "{", "{", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SidecarHost s({expect_run, done()});
    s.h.service.answer("/api/v1/zorls/z1/skills", c.status, c.skills);
    s.h.service.answer("/api/v1/zorls/z1/memory-context", c.status, c.memory);
    auto agent = s.h.bind("z1");
    ASSERT_EQ(s.send("z1", "hi").value, nullptr);
    Json run = s.line_of("run");
    EXPECT_EQ(run["skills"].size(), c.count);
    EXPECT_EQ(run["memory"], nullptr);
    EXPECT_EQ(run["services"], Json::array());
    ASSERT_TRUE(s.idle_soon(agent));
  }
}

TEST(CompanionRuns, PromptsAreCheckedAndOneTurnRunsAtATime) {
  // The script never sends done, so the one accepted prompt keeps the agent working until the test
  // ends.
  SidecarHost s({expect_run});
  s.h.service.zorl("z3", {{"name", "No model"}});
  auto agent = s.h.bind("z1");
  s.h.bind("z3");
  struct Case {
    std::string id, prompt;
    Json answer;
  } cases[] = {
      {"z1", "   \n", "invalid_request"},
      {"z1", " " + std::string(50'001, 'a'), "invalid_request"},
      {"z3", "hi", "not_configured"},
      {"nobody", "hi", "not_found"},
      {"z1", " " + std::string(50'000, 'a') + " ", nullptr},
      {"z1", "second", "busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt.substr(0, 10));
    EXPECT_EQ(s.send(c.id, c.prompt).value, c.answer);
  }
  // Refused prompts leave no trace: the conversation holds just the accepted one, stored without
  // its outer spaces, and one run was started.
  auto said = s.messages(agent);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].content.size(), 50'000u);
  EXPECT_TRUE(s.working(agent));
  EXPECT_EQ(s.runs(), 1u);
}

TEST(CompanionRuns, ToolCallsBecomeStepsAndTheirOutcomesGoBack) {
  SidecarHost s({expect_run,
                 call("c1", "shell_exec", {{"command", "ls\n  -la"}}),
                 call("c2", "mcp_call", {{"server", "weather"}, {"tool", "forecast"}}),
                 call("c3", "browser_tabs", nullptr),
                 call("c4", "mcp_call", {{"server", 7}, {"tool", "forecast"}}),
                 {{"expect", "tool_result"}},
                 {{"expect", "tool_result"}},
                 {{"expect", "tool_result"}},
                 {{"expect", "tool_result"}},
                 done()});
  auto tools = tools_for(s);
  // The first function reads the arguments and the second gets what it returned. Here that is the
  // whole object, which the tool hands back so that the test can see it arrived unchanged.
  tools->add(
      "shell_exec", "shell_network", [](ToolArgs& a) { return a.all(); },
      [](std::shared_ptr<Agent>, Json args) -> Task<ToolOutcome> {
        co_return ToolOutcome{Json{{"exit", 0}, {"args", std::move(args)}}, ""};
      });
  std::vector<std::string> servers;
  tools->add(
      "mcp_call", "mcp_write", [](ToolArgs& a) { return a.text("server"); },
      [&servers](std::shared_ptr<Agent>, std::string server) -> Task<ToolOutcome> {
        servers.push_back(server);
        // With no result and a code, the outcome goes back as a failed call, and its step is
        // marked denied rather than failed.
        co_return ToolOutcome{std::nullopt, "denied_by_user"};
      });
  auto agent = s.h.bind("z1");
  ASSERT_EQ(s.send("z1", "go").value, nullptr);
  ASSERT_TRUE(s.idle_soon(agent));

  // Raw lines are kept by callId, so the checks below don't depend on the order of the answers.
  // They compare whole lines, which also shows that a success has no error field and a failure no
  // result field.
  std::map<std::string, std::string> results;
  for (auto& line : s.sidecar.raw_received()) {
    auto parsed = json::parse(line);
    if (parsed && (*parsed.value)["type"] == "tool_result") {
      results[(*parsed.value)["callId"]] = line;
    }
  }
  EXPECT_EQ(results["c1"],
            R"({"callId":"c1","ok":true,"result":{"args":{"command":"ls\n  -la"},"exit":0},)"
            R"("type":"tool_result"})");
  EXPECT_EQ(results["c2"], R"({"callId":"c2","error":"denied_by_user","ok":false,)"
                           R"("type":"tool_result"})");
  EXPECT_EQ(results["c3"], R"({"callId":"c3","error":"unknown_tool","ok":false,)"
                           R"("type":"tool_result"})");
  // An argument that cannot be read answers its code; the tool does not run.
  EXPECT_EQ(results["c4"], R"({"callId":"c4","error":"missing_server","ok":false,)"
                           R"("type":"tool_result"})");
  EXPECT_EQ(servers, (std::vector<std::string>{"weather"}));
  std::set<std::vector<std::string>> steps;  // tool, label, status
  for (auto& m : s.messages(agent)) {
    // Every step message must carry a tool name, because it is dereferenced here without a check.
    if (m.role == "step") steps.insert({*m.tool, m.content, m.status.value_or("")});
  }
  // The fourth step belongs to c4 and is covered by this count alone. The labels also show the
  // line feed and spaces in "ls\n  -la" folded into one space.
  EXPECT_EQ(steps.size(), 4u);
  EXPECT_TRUE(steps.count({"shell_exec", "ls -la", "done"}));
  EXPECT_TRUE(steps.count({"mcp_call", "weather \u00b7 forecast", "denied"}));
  EXPECT_TRUE(steps.count({"browser_tabs", "", "failed"}));
}

TEST(CompanionRuns, StepLabels) {
  std::string long_command(200, 'x');
  struct Case {
    std::string tool;
    Json args;
    std::string label;
  } cases[] = {
      {"fs_read", {{"path", "a/b.txt"}}, "a/b.txt"},
      {"shell_exec", {{"command", long_command}}, std::string(120, 'x') + "\u2026"},
      {"zorl_delegate", {{"prompt", 5}}, ""},
      {"browser_open", {{"url", "https://a.b/"}}, "https://a.b/"},
      {"mcp_call", {{"tool", "t"}}, " \u00b7 t"},
      {"memory", {{"operations", {{{"action", "add"}, {"target", "user"}}}}}, "add \u00b7 user"},
      {"memory", {{"operations", Json::array()}}, ""},
      {"browser_scroll", {{"direction", "  down  "}}, "  down  "},
      {"browser_tabs", {{"path", "x"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(step_label(c.tool, c.args), c.label);
  }
}

TEST(CompanionRuns, CancelAsksTheSidecarAndDeniesApprovalsButTheRunEndsWhenItSaysSo) {
  // The file wait keeps the run open after the cancel line has arrived, which lets the test look
  // at the agent in between.
  SidecarHost s({expect_run,
                 {{"expect", "cancel"}},
                 {{"wait_file", "end"}},
                 {{"send", {{"type", "error"}, {"runId", "$run"}, {"code", "cancelled"}}}}});
  auto agent = s.h.bind("z1");
  EXPECT_EQ(s.h.call("companion_cancel", {{"zorlId", "z1"}}).value, nullptr);  // idle
  EXPECT_EQ(s.h.call("companion_cancel", {{"zorlId", "nobody"}}).value, "not_found");
  ASSERT_EQ(s.send("z1", "go").value, nullptr);
  // The approval waits for a decision, so it runs on the runtime's executor while the test thread
  // holds a future for its result.
  auto asked = boost::asio::co_spawn(rt::get().executor(),
                                     ask_approval(agent, "browser", "a.com", "", {"once"}),
                                     boost::asio::use_future);
  // The approval has to be registered before the cancel. Otherwise the cancel could find nothing
  // to deny, and asked.get() below would block.
  ASSERT_TRUE(eventually(
      [&] { return agent->with_state([](AgentState& st) { return !st.approvals.empty(); }); }));
  EXPECT_EQ(s.h.call("companion_cancel", {{"zorlId", "z1"}}).value, nullptr);
  EXPECT_EQ(asked.get(), Decision::deny);
  Json cancel = s.line_of("cancel");
  EXPECT_EQ(cancel["runId"], s.line_of("run")["runId"]);
  EXPECT_EQ(s.sidecar.types(), (Strings{"run", "cancel"}));  // nothing for the idle cancel
  // Cancelling only asks. The agent stays working until the sidecar's own error line ends the run,
  // and that line's code becomes the note.
  EXPECT_TRUE(s.working(agent));
  s.sidecar.release("end");
  ASSERT_TRUE(s.idle_soon(agent));
  EXPECT_EQ(s.said(agent), (Strings{"user:go", "note:cancelled"}));
}

TEST(CompanionRuns, UnbindingAWorkingAgentCancelsItsRun) {
  SidecarHost s({expect_run});
  s.h.bind("z1");
  ASSERT_EQ(s.send("z1", "go").value, nullptr);
  EXPECT_EQ(s.h.call("companion_unbind", {{"zorlId", "z1"}}).value, nullptr);
  EXPECT_EQ(s.line_of("cancel")["runId"], s.line_of("run")["runId"]);
}

TEST(CompanionRuns, EditCutsTheConversationAndRunsAgainWithWhatCameBefore) {
  SidecarHost s({expect_run, done(), expect_run, done(), expect_run, done()});
  auto agent = s.h.bind("z1");
  // The spaces and the blank reply are deliberate input: the transcript trims what it quotes and
  // leaves out blank messages and steps, while the stored messages keep their text as it was.
  agent->push("user", " first ", std::nullopt, std::nullopt);
  agent->push("assistant", "answer one", std::nullopt, std::nullopt);
  agent->push("step", "ls", "shell_exec", "done");
  agent->push("assistant", "  ", std::nullopt, std::nullopt);
  std::string second = agent->push("user", "second", std::nullopt, std::nullopt);
  agent->push("assistant", "answer two", std::nullopt, std::nullopt);
  auto edit = [&](const std::string& id, const std::string& text) {
    return s.h.call("companion_edit", {{"zorlId", "z1"}, {"messageId", id}, {"text", text}});
  };
  auto ids = [&] {
    Strings out;
    for (auto& m : s.messages(agent)) out.push_back(m.id);
    return out;
  };
  // Taken before any edit. The id still works for the last edit because cutting at the second
  // message leaves the earlier ones in place.
  std::string first = ids()[0];
  std::string assistant = ids()[1];

  // Only the person's own messages can be edited, and the new text must not be blank. Neither
  // refusal changes the conversation, so the next edit still finds its message.
  EXPECT_EQ(edit(assistant, "x").value, "not_found");
  EXPECT_EQ(edit(second, "  ").value, "invalid_request");
  EXPECT_EQ(edit(second, " second, better ").value, nullptr);
  EXPECT_EQ(s.line_of("run")["prompt"],
            "[What was said earlier in this conversation, only for context:]\n"
            "Person: first\nYou: answer one\n"
            "[The person has edited their last message. Answer this one now:]\n\n"
            "second, better");
  ASSERT_TRUE(s.idle_soon(agent));
  // The edited message and everything after it are gone, including "answer two". The new text is
  // added at the end, trimmed and without the context that was put in front of the prompt.
  EXPECT_EQ(s.said(agent), (Strings{"user: first ", "assistant:answer one", "step:ls",
                                    "assistant:  ", "user:second, better"}));

  // The opening message: nothing comes before it. The sidecar now runs, so it is told to
  // reset first.
  EXPECT_EQ(edit(first, "only").value, nullptr);
  // The index counts from zero, so this is the second run line. With no earlier messages the
  // prompt is the bare text, without the bracketed framing.
  EXPECT_EQ(s.line_of("run", 1)["prompt"], "only");
  ASSERT_TRUE(s.idle_soon(agent));
  EXPECT_EQ(s.said(agent), (Strings{"user:only"}));
  auto types = s.sidecar.types();
  EXPECT_EQ(types, (Strings{"run", "reset", "run"}));
  auto reset = s.line_of("reset");
  EXPECT_EQ(nlohmann::json(reset),
            nlohmann::json(Json{{"type", "reset"},
                                {"zorlId", "z1"},
                                {"sessionsDir", (s.h.agent_dir("z1") / "sessions").string()},
                                {"workspace", (s.h.agent_dir("z1") / "workspace").string()}}));
}

TEST(CompanionRuns, TranscriptsKeepTheNewestLinesThatFit) {
  auto message = [](std::string role, std::string content) {
    return store::Message{"id", std::move(role), std::move(content), 0, {}, {}};
  };
  // The second argument is how many messages from the start may be used. Blank replies and notes
  // give no lines, and with no lines there is no transcript at all.
  EXPECT_EQ(transcript({message("assistant", " \n"), message("note", "x")}, 2), std::nullopt);
  // A reply that was cut off is told as one.
  auto cut = message("assistant", "Half");
  cut.status = "cut_off";
  EXPECT_NE(transcript({message("user", "q"), cut}, 2)->find("\nYou (cut off): Half\n"),
            std::string::npos);
  std::vector<store::Message> long_talk;
  for (int i = 0; i < 30; ++i) long_talk.push_back(message("user", std::string(999, 'a' + i % 26)));
  auto text = *transcript(long_talk, 30);
  // Each line is "Person: " and 999 letters (1008 bytes with its line feed): 23 fit.
  EXPECT_EQ(text.find("Person: " + std::string(999, 'a' + 6)), std::string::npos);
  EXPECT_NE(text.find("Person: " + std::string(999, 'a' + 7)), std::string::npos);
  std::vector<store::Message> one{message("user", std::string(30'000, 'z'))};
  // The newest line is kept whole even when it is longer than all 23 lines above together.
  EXPECT_NE(transcript(one, 1)->find(std::string(30'000, 'z')), std::string::npos);
  EXPECT_EQ(transcript(long_talk, 0), std::nullopt);
}

TEST(CompanionRuns, ResetEmptiesAnIdleConversationAndKeepsItsGrants) {
  // The file wait keeps the first run going, so that a reset can be tried while the agent is busy.
  SidecarHost s({expect_run, {{"wait_file", "end"}}, done()});
  auto agent = s.h.bind("z1");
  agent->push("user", "old", std::nullopt, std::nullopt);
  agent->save_now();
  agent->allow_host_for_session("a.com");
  agent->remember_host("b.com");
  agent->with_state([](AgentState& st) { st.session_dirs.push_back("/tmp"); });
  // Created by hand, so that its absence at the end shows that the reset removed it.
  fs::create_directories(s.h.agent_dir("z1") / "sessions");
  auto reset = [&] { return s.h.call("companion_reset", {{"zorlId", "z1"}}).value; };

  ASSERT_EQ(s.send("z1", "go").value, nullptr);
  EXPECT_EQ(reset(), "busy");
  s.sidecar.release("end");
  ASSERT_TRUE(s.idle_soon(agent));
  EXPECT_EQ(reset(), nullptr);
  EXPECT_EQ(s.line_of("reset")["zorlId"], "z1");
  EXPECT_TRUE(s.messages(agent).empty());
  // Host grants survive the reset, both the one for this session and the remembered one. The
  // session's folders do not.
  EXPECT_TRUE(agent->session_host("a.com"));
  EXPECT_TRUE(agent->host_granted("b.com"));
  EXPECT_TRUE(agent->with_state([](AgentState& st) { return st.session_dirs.empty(); }));
  EXPECT_FALSE(fs::exists(s.h.agent_dir("z1") / "messages.json"));
  EXPECT_FALSE(fs::exists(s.h.agent_dir("z1") / "sessions"));
  EXPECT_EQ(s.h.events("companion:state").back()["messages"], Json::array());
  EXPECT_EQ(s.h.call("companion_reset", {{"zorlId", "nobody"}}).value, "not_found");
}

TEST(CompanionRuns, AWholeTurnThroughTheEchoingSidecar) {
  SidecarHost s;  // no script: the fake echoes
  auto agent = s.h.bind("z1");
  ASSERT_EQ(s.send("z1", "hi there").value, nullptr);
  ASSERT_TRUE(s.idle_soon(agent));
  EXPECT_EQ(s.said(agent), (Strings{"user:hi there", "assistant:Echo: hi there"}));
  Strings live;
  for (auto& e : s.h.events("companion:live")) live.push_back(e["text"]);
  // The partial reply is shown live, then replaced by empty text. The full reply is found only in
  // the conversation, so it would not appear twice on screen.
  EXPECT_EQ(live, (Strings{"Echo: h", ""}));
  auto last = s.h.events("companion:state").back();
  EXPECT_EQ(last["working"], false);
  EXPECT_EQ(last["messages"].size(), 2u);
}

}  // namespace
}  // namespace velmora::companion
