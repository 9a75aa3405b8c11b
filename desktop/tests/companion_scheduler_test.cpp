// The routine scheduler's rounds on the manual clock, with the service scripted by path and
// the fake sidecar taking the runs it starts.

#include <gtest/gtest.h>

#include <condition_variable>

#include "companion/scheduler.hpp"
#include "support/fake_sidecar.hpp"

namespace velmora::companion {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::SidecarHost;

const std::string kZorls = "/api/v1/zorls";
// The sidecar takes one run and ends it.
const Json kOneRun = Json::array(
    {Json{{"expect", "run"}}, Json{{"send", Json{{"type", "done"}, {"runId", "$run"}}}}});

Json routine(const std::string& id, const std::string& zorl, Json prompt = "Check the inbox") {
  return {{"id", id}, {"zorlId", zorl}, {"prompt", std::move(prompt)}, {"due", "due-" + id}};
}

// A host with a started scheduler whose service calls are recorded. GETs are answered from
// the host's scripted service; posts with 200 and "{}" unless a test says otherwise.
struct Scheduled {
  SidecarHost s{kOneRun};
  std::atomic<bool> routines{true};
  std::atomic<bool> signed_in{true};
  std::mutex mutex;
  std::condition_variable changed;
  int sleeps = 0;
  std::vector<std::string> sent;  // "METHOD path body"
  std::map<std::string, ServiceReply> post_replies;

  Scheduled() = default;

  void start() {
    scheduler::Hooks hooks;
    hooks.routines_on = [this] { return routines.load(); };
    hooks.signed_in = [this] { return signed_in.load(); };
    hooks.send = [this](std::string method, std::string path,
                        std::string body) -> Task<std::optional<ServiceReply>> {
      std::optional<ServiceReply> reply;
      {
        std::lock_guard lock(mutex);
        sent.push_back(method + " " + path + (body.empty() ? "" : " " + body));
        if (method == "POST") {
          auto it = post_replies.find(path);
          reply = it == post_replies.end() ? ServiceReply{200, "{}"} : it->second;
        }
      }
      if (method == "GET") {
        std::lock_guard lock(s.h.service.mutex);
        auto it = s.h.service.replies.find(path);
        if (it != s.h.service.replies.end()) reply = it->second;
      }
      co_return reply;
    };
    hooks.idle = [this] {
      std::lock_guard lock(mutex);
      ++sleeps;
      changed.notify_all();
    };
    s.h.host->start_scheduler(std::move(hooks));
    wait_sleeps(1);
  }
  void wait_sleeps(int n) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return sleeps >= n; })) << "sleeps " << sleeps;
  }
  // Lets 30 s pass and waits until the round is over; what it sent.
  std::vector<std::string> tick() {
    std::size_t before = 0;
    int slept = 0;
    {
      std::lock_guard lock(mutex);
      before = sent.size();
      slept = sleeps;
    }
    s.h.clock->advance(scheduler::ROUND_INTERVAL);
    wait_sleeps(slept + 1);
    std::lock_guard lock(mutex);
    return {sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()};
  }
  std::string device() { return s.h.host->device()["deviceId"].get<std::string>(); }
  std::string due_path() { return kZorls + "/companions/routines/due?deviceId=" + device(); }
  void due(Json routines_list) {
    s.h.service.answer(due_path(), 200, json::dump(Json{{"routines", std::move(routines_list)}}));
  }
};

TEST(Scheduler, RoundsComeEveryThirtySecondsWhileOnAndSignedIn) {
  Scheduled t;
  t.start();
  const std::string list = "GET " + kZorls;
  const std::string due = "GET " + t.due_path();
  // Nothing before the first 30 s are over.
  t.s.h.clock->advance(scheduler::ROUND_INTERVAL - 1ms);
  {
    std::lock_guard lock(t.mutex);
    EXPECT_TRUE(t.sent.empty());
  }
  t.s.h.clock->advance(1ms);
  t.wait_sleeps(2);
  {
    std::lock_guard lock(t.mutex);
    EXPECT_EQ(t.sent, (std::vector<std::string>{list, due}));
  }
  t.routines = false;
  EXPECT_TRUE(t.tick().empty());
  t.routines = true;
  t.signed_in = false;
  EXPECT_TRUE(t.tick().empty());
  t.signed_in = true;
  // Rounds that did nothing do not count: the zorl list comes again in the 11th active round.
  for (int active = 2; active <= 21; ++active) {
    auto sent = t.tick();
    std::vector<std::string> expected{due};
    if (active == 11 || active == 21) expected.insert(expected.begin(), list);
    EXPECT_EQ(sent, expected) << "active round " << active;
  }
}

TEST(Scheduler, BindsThisDevicesZorlsThatAreNotBoundHere) {
  Scheduled t;
  auto bound = t.s.h.bind("zb");
  const std::string device = t.device();
  t.s.h.service.zorl("z2", testing::configured_zorl("Two"));
  t.s.h.service.answer(kZorls, 200,
                       json::dump(Json{{"zorls",
                                        {{{"id", "z2"}, {"device_id", device}},
                                         {{"id", "z3"}, {"device_id", "another-device"}},
                                         {{"id", 4}, {"device_id", device}},
                                         {{"id", "z5"}},
                                         {{"id", "zb"}, {"device_id", device}},
                                         {{"id", "bad.id"}, {"device_id", device}}}}}));
  t.start();
  t.tick();
  ASSERT_TRUE(t.s.h.host->agent("z2").ok());
  EXPECT_EQ((*t.s.h.host->agent("z2"))->profile().first, "Two");
  EXPECT_TRUE(fs::is_directory(t.s.h.agent_dir("z2") / "workspace"));
  EXPECT_FALSE(t.s.h.host->agent("z3").ok());
  EXPECT_FALSE(t.s.h.host->agent("z5").ok());
  std::lock_guard lock(t.s.h.service.mutex);
  EXPECT_EQ(std::count(t.s.h.service.asked.begin(), t.s.h.service.asked.end(), kZorls + "/zb"), 1)
      << "a bound zorl is not bound again";
}

TEST(Scheduler, DueRoutinesAreReportedAndFreeAgentsRunThem) {
  Scheduled t;
  // z1 is configured at the service but not bound yet; zbusy works; zplain has no model;
  // zfail's report is refused.
  auto busy = t.s.h.bind("zbusy");
  busy->with_state([](AgentState& s) { s.run = RunRecord{"r-0", {}, {}, {}, {}}; });
  t.s.h.service.zorl("zplain", {{"name", "Plain"}});
  t.s.h.service.zorl("zfail", testing::configured_zorl());
  // zfail's, znone's and zhtml's reports are not acknowledged: refused, answered without a
  // body, answered with a page.
  t.post_replies[kZorls + "/zfail/recurrences/r7/fire"] = {500, "{}"};
  t.post_replies[kZorls + "/znone/recurrences/r9/fire"] = {204, ""};
  t.post_replies[kZorls + "/zhtml/recurrences/r10/fire"] = {200, "<html>Sign in</html>"};
  t.s.h.service.zorl("znone", testing::configured_zorl());
  t.s.h.service.zorl("zhtml", testing::configured_zorl());
  t.due({routine("r1", "z1", "Check the inbox and summarise \r\nthen file it"),
         routine("r2", "zbusy"),
         routine("r3", "zplain"),
         routine("r4", "z1", 5),
         routine("r5 x", "z1"),
         routine("r6", "bad.zorl"),
         routine("r7", "zfail"),
         {{"id", "r8"}, {"zorlId", "z1"}, {"prompt", "p"}},
         routine("r9", "znone"),
         routine("r10", "zhtml")});
  t.start();
  auto sent = t.tick();
  ASSERT_GE(sent.size(), 2u);
  std::vector<std::string> posts(sent.begin() + 2, sent.end());
  EXPECT_EQ(
      posts,
      (std::vector<std::string>{
          "POST " + kZorls + R"(/z1/recurrences/r1/fire {"due":"due-r1","outcome":"fired"})",
          "POST " + kZorls +
              R"(/zbusy/recurrences/r2/fire {"due":"due-r2","outcome":"skipped","reason":"device_busy"})",
          "POST " + kZorls +
              R"(/zplain/recurrences/r3/fire {"due":"due-r3","outcome":"skipped","reason":"device_busy"})",
          "POST " + kZorls +
              R"(/z1/recurrences/r5%20x/fire {"due":"due-r5 x","outcome":"skipped","reason":"invalid_id"})",
          "POST " + kZorls + R"(/zfail/recurrences/r7/fire {"due":"due-r7","outcome":"fired"})",
          "POST " + kZorls + R"(/znone/recurrences/r9/fire {"due":"due-r9","outcome":"fired"})",
          "POST " + kZorls + R"(/zhtml/recurrences/r10/fire {"due":"due-r10","outcome":"fired"})",
      }));
  // The fired routine runs as a routine turn of z1, which it bound first.
  auto z1 = t.s.h.host->agent("z1");
  ASSERT_TRUE(z1.ok());
  Json run = t.s.line_of("run");
  EXPECT_EQ(run["zorlId"], "z1");
  EXPECT_EQ(run["routine"], "Check the inbox and summarise");
  EXPECT_EQ(run["prompt"], "Check the inbox and summarise \r\nthen file it");
  auto said = t.s.said(*z1);
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said[0], "note:routine:Check the inbox and summarise");
  // Nothing else started: the busy agent keeps its run, the others have no turn.
  EXPECT_TRUE(t.s.said(busy).empty());
  for (const char* refused : {"zfail", "znone", "zhtml"})
    EXPECT_TRUE(t.s.said(*t.s.h.host->agent(refused)).empty()) << refused;
  EXPECT_TRUE(t.s.said(*t.s.h.host->agent("zplain")).empty());
  EXPECT_EQ(t.s.sidecar.types(), (std::vector<std::string>{"run"}));
}

TEST(Scheduler, FailedFetchesEndTheirPartOfTheRound) {
  Scheduled t;
  t.s.h.service.answer(kZorls, 500, "{}");
  t.due({routine("r1", "z1")});
  t.start();
  auto sent = t.tick();
  // The zorl list failed; the routines were still polled and handled.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(sent[2].starts_with("POST " + kZorls + "/z1/recurrences/r1/fire")) << sent[2];
  for (auto [status, body] : {std::pair{200, std::string("not json")},
                              {401, std::string("{}")},
                              {302, std::string("{}")}}) {
    t.s.h.service.answer(t.due_path(), status, body);
    EXPECT_EQ(t.tick(), (std::vector<std::string>{"GET " + t.due_path()})) << status;
  }
  // A document without a routine list is an empty one; a 2xx other than 200 counts.
  t.s.h.service.answer(t.due_path(), 203, R"({"routines":{"id":"r1"}})");
  EXPECT_EQ(t.tick(), (std::vector<std::string>{"GET " + t.due_path()}));
}

TEST(Scheduler, TheDeviceIdIsEncodedInTheQuery) {
  Scheduled t;
  testing::write_file(t.s.h.root() / "device.json", R"({"id":"dev 1/&x"})");
  t.start();
  auto sent = t.tick();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], "GET " + kZorls + "/companions/routines/due?deviceId=dev%201%2F%26x");
}

TEST(Scheduler, TitlesAreTheTrimmedFirstLineCutToFortyEightCharacters) {
  const std::string sixty(60, 'a');
  const std::string wide = "\u00e9" + std::string(47, 'b') + "\u00e9";  // 49 characters
  struct Case {
    std::string prompt, title;
  } cases[] = {
      {"Check the inbox and summarise \nand more", "Check the inbox and summarise"},
      {"  Morning report\r\nsecond", "Morning report"},
      {"no line feed at all ", "no line feed at all"},
      {sixty, std::string(48, 'a') + "\u2026"},
      {std::string(48, 'c'), std::string(48, 'c')},
      {wide, "\u00e9" + std::string(47, 'b') + "\u2026"},
      {"", ""},
      {"\nsecond line", ""},
      {"ends with\r", "ends with"},
  };
  for (const auto& c : cases) EXPECT_EQ(scheduler::title(c.prompt), c.title) << c.prompt;
}

}  // namespace
}  // namespace velmora::companion
