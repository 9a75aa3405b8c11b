#include "companion_harness.hpp"

namespace velmora::companion {
namespace {

using Profile = std::pair<std::string, std::string>;
using Counts = std::pair<std::uint64_t, std::uint64_t>;
using testing::configured_zorl;
using testing::eventually;
using testing::Host;
using testing::read_file;
using testing::write_file;

TEST(CompanionBind, IdsAreCheckedBeforeAnythingIsMade) {
  Host h;
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {{std::string(80, 'a'), true},
               {std::string(81, 'a'), false},
               {"", false},
               {"a.b", false},
               {"a/b", false},
               {"..", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto answer = h.call("companion_bind", {{"zorlId", c.id}});
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.value, c.ok ? Json(nullptr) : Json("invalid_request"));
  }
  EXPECT_EQ(h.host->states().size(), 1u);
  std::size_t folders = 0;
  for (auto& entry : fs::directory_iterator(h.root() / "zorls")) folders += entry.is_directory();
  EXPECT_EQ(folders, 1u);
}

TEST(CompanionBind, ReadsTheFolderRefreshesAndEmitsEveryTime) {
  Host h;
  write_file(h.agent_dir("z1") / "messages.json",
             R"([{"id":"1-1","role":"user","content":"hello","createdAt":7}])");
  write_file(h.agent_dir("z1") / "grants.json", R"({"browser_hosts":["a.com"]})");
  h.service.zorl("z1", configured_zorl("Ada"));

  auto agent = h.bind("z1");
  auto view = *h.host->state("z1");
  EXPECT_EQ(json::dump(view),
            R"({"configured":true,"zorlId":"z1","model":{"provider":"anthropic","model":"claude",)"
            R"("thinking":"high"},"working":false,"messages":[{"id":"1-1","role":"user",)"
            R"("content":"hello","createdAt":7}],"approvals":[],"workspace":")" +
                (h.agent_dir("z1") / "workspace").string() +
                R"(","remembered":{"sites":["a.com"],"zorls":[],"folders":[],"tools":[],)"
                R"("accesses":[]}})");
  EXPECT_EQ(agent->profile(), Profile("Ada", "Be brief."));
  EXPECT_EQ(h.events("companion:state").size(), 2u);  // by the refresh, then by the bind

  // Bound again: same agent, its conversation kept, the profile reloaded, emitted again.
  agent->push("user", "more", std::nullopt, std::nullopt);
  h.service.zorl("z1", configured_zorl("Ada II"));
  EXPECT_EQ(h.bind("z1"), agent);
  EXPECT_EQ(agent->profile().first, "Ada II");
  auto emitted = h.events("companion:state");
  ASSERT_EQ(emitted.size(), 4u);
  EXPECT_EQ(emitted[3]["messages"].size(), 2u);
}

TEST(CompanionRefresh, RecordsGiveDefaultsAndFailuresKeepWhatWasThere) {
  Host h;
  h.service.zorl("z", configured_zorl("Ada"));
  auto agent = h.bind("z");

  h.service.zorl("z", {{"instructions", 5}});  // no name, no model
  EXPECT_TRUE(h.call("companion_refresh", {{"zorlId", "z"}}).ok);
  EXPECT_EQ(agent->profile(), Profile("Companion", ""));
  auto view = *h.host->state("z");
  EXPECT_EQ(view["model"], nullptr);
  EXPECT_EQ(view["configured"], false);

  h.service.zorl("z", nullptr);  // a member that is not an object
  EXPECT_TRUE(h.call("companion_refresh", {{"zorlId", "z"}}).ok);
  EXPECT_EQ(agent->profile().first, "Companion");

  h.service.zorl(
      "z", {{"name", ""}, {"model_key_id", "k"}, {"model_provider", "p"}, {"model_name", "m"}});
  EXPECT_TRUE(h.call("companion_refresh", {{"zorlId", "z"}}).ok);
  EXPECT_EQ(agent->profile().first, "");
  EXPECT_EQ((*h.host->state("z"))["model"]["thinking"], nullptr);
  agent->tell(Notice::finished, "Daily");
  EXPECT_EQ(h.notices.back(), Json({{"title", "Velmora"},
                                    {"body", "The routine \u201cDaily\u201d finished."},
                                    {"route", "/companion/z"}}));

  // Signed out, another status, no "zorl" member: nothing changes and nothing is emitted.
  std::size_t before = h.events("companion:state").size();
  for (auto [status, body] :
       {std::pair<long, std::string>{401, "{}"}, {200, R"({"x":1})"}, {200, "<html>"}}) {
    h.service.answer("/api/v1/zorls/z", status, body);
    EXPECT_EQ(h.call("companion_refresh", {{"zorlId", "z"}}).value, nullptr);
  }
  EXPECT_TRUE(agent->configured());
  EXPECT_EQ(h.events("companion:state").size(), before);
  EXPECT_EQ(h.call("companion_refresh", {{"zorlId", "other"}}).value, "not_found");
}

TEST(CompanionCommands, StatesStateForgetDeviceAndUnbind) {
  Host h;
  EXPECT_EQ(h.call("companion_states").value, Json::array());
  fs::create_directories(h.agent_dir("old"));
  EXPECT_EQ(h.call("companion_state", {{"zorlId", "old"}}).value, "not_found");
  EXPECT_EQ(h.call("companion_forget", {{"zorlId", "old"}}).value, "not_found");
  // Unbinding an id never bound answers null and deletes nothing.
  EXPECT_EQ(h.call("companion_unbind", {{"zorlId", "old"}}).value, nullptr);
  EXPECT_TRUE(fs::exists(h.agent_dir("old")));

  auto a = h.bind("a");
  h.bind("b");
  EXPECT_EQ(h.call("companion_states").value.size(), 2u);
  EXPECT_EQ(h.call("companion_state", {{"zorlId", "a"}}).value["zorlId"], "a");

  auto device = h.call("companion_device").value;
  EXPECT_EQ(device["deviceLabel"], "Test Box");
  EXPECT_EQ(read_file(h.root() / "device.json"),
            R"({"id":")" + device["deviceId"].get<std::string>() + R"("})");
  EXPECT_EQ(h.call("companion_device").value, device);

  a->remember_host("a.com");
  a->allow_host_for_session("s.com");
  a->grant_dir("/tmp/x");
  EXPECT_EQ(h.call("companion_forget", {{"zorlId", "a"}}).value, nullptr);
  EXPECT_FALSE(a->session_host("s.com"));
  EXPECT_FALSE(a->dir_granted("/tmp/x"));
  EXPECT_EQ(read_file(h.agent_dir("a") / "grants.json"), store::grants_text({}));
  EXPECT_EQ(h.events("companion:state").back()["remembered"],
            Json::parse(R"({"sites":[],"zorls":[],"folders":[],"tools":[],"accesses":[]})"));

  EXPECT_EQ(h.call("companion_unbind", {{"zorlId", "a"}}).value, nullptr);
  EXPECT_EQ(h.call("companion_state", {{"zorlId", "a"}}).value, "not_found");
  EXPECT_FALSE(fs::exists(h.agent_dir("a")));
  EXPECT_TRUE(fs::exists(h.agent_dir("b")));
  EXPECT_EQ(h.call("companion_use_stub").value, "forbidden");
}

TEST(CompanionSaver, OneWriteFollowsEachBurst) {
  Host h;
  auto agent = h.bind("z");
  fs::path file = h.agent_dir("z") / "messages.json";
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(agent->push("user", "m", std::nullopt, std::nullopt));
  EXPECT_EQ(h.clock->pending(), 1u);
  EXPECT_EQ(ids[0], std::to_string(h.clock->wall_ms()) + "-1");
  EXPECT_EQ(ids[9], std::to_string(h.clock->wall_ms()) + "-10");
  h.clock->advance(std::chrono::milliseconds(399));
  EXPECT_FALSE(fs::exists(file));
  h.clock->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(eventually([&] { return fs::exists(file); }));
  EXPECT_EQ(agent->store().messages().size(), 10u);
  EXPECT_EQ(h.events("companion:state").size(), 1u);  // the bind's; pushes emit nothing

  // The next push starts the next burst.
  agent->push("assistant", "r", std::nullopt, std::nullopt);
  EXPECT_EQ(h.clock->pending(), 1u);
  h.clock->advance(std::chrono::milliseconds(400));
  ASSERT_TRUE(eventually([&] { return agent->store().messages().size() == 11u; }));
}

TEST(CompanionSaver, FlushWritesAtOnceAndALateSaveDoesNotUndoIt) {
  Host h;
  auto agent = h.bind("z");
  agent->push("user", "one", std::nullopt, std::nullopt);
  h.host->flush();
  EXPECT_EQ(agent->store().messages().size(), 1u);
  agent->push("user", "two", std::nullopt, std::nullopt);
  h.host->flush();
  h.clock->advance(std::chrono::milliseconds(400));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(agent->store().messages().size(), 2u);
}

TEST(CompanionUnbind, PendingSaveAndLateGrantsDoNotBringTheFolderBack) {
  Host h;
  auto agent = h.bind("z");
  agent->push("user", "m", std::nullopt, std::nullopt);
  ASSERT_EQ(h.clock->pending(), 1u);
  EXPECT_EQ(h.call("companion_unbind", {{"zorlId", "z"}}).value, nullptr);
  EXPECT_FALSE(fs::exists(h.agent_dir("z")));
  std::size_t emitted = h.events("companion:state").size();

  h.clock->advance(std::chrono::milliseconds(400));
  agent->remember_host("a.com");
  agent->forget_permissions();
  h.host->flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(h.agent_dir("z")));
  EXPECT_EQ(h.events("companion:state").size(), emitted);  // an unbound agent is not shown
}

TEST(CompanionCounts, WaitingWinsOverWorkingAndUnchangedCountsAreNotPassedOn) {
  Host h;
  auto a = h.bind("a");
  auto b = h.bind("b");
  EXPECT_TRUE(h.local_counts.empty());  // (0, 0) is where the counts start
  a->with_state([](AgentState& s) { s.run = RunRecord{"r1"}; });
  b->with_state([](AgentState& s) { s.run = RunRecord{"r2"}; });
  a->emit();
  a->emit();
  ASSERT_EQ(h.local_counts.size(), 1u);
  EXPECT_EQ(h.local_counts.back(), Counts(2, 0));

  auto slot = std::make_shared<DecisionSlot>();
  b->with_state([&](AgentState& s) {
    s.approvals.push_back(Approval{DecisionSender(slot), "ap", "browser", "x", "", {"once"}});
  });
  b->emit();
  EXPECT_EQ(h.local_counts.back(), Counts(1, 1));
  EXPECT_EQ(h.events("companion:state").back()["working"], true);
}

TEST(CompanionMemoryOnly, AgentsLiveWithoutFiles) {
  Host h(false);
  h.service.zorl("z", configured_zorl());
  auto agent = h.bind("z");
  agent->push("user", "m", std::nullopt, std::nullopt);
  agent->remember_host("a.com");
  h.host->flush();
  auto view = *h.host->state("z");
  EXPECT_EQ(view["workspace"], "");
  EXPECT_EQ(view["messages"].size(), 1u);
  EXPECT_EQ(view["remembered"]["sites"], Json::array({"a.com"}));
  EXPECT_FALSE(fs::exists(h.root()));
  auto device = h.call("companion_device").value;
  EXPECT_EQ(device["deviceId"].get<std::string>().size(), 36u);
}

}  // namespace
}  // namespace velmora::companion
