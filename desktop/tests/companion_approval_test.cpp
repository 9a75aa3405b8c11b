#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "companion/approval_text.hpp"
#include "companion_harness.hpp"
#include "prefs/prefs.hpp"

namespace velmora::companion {
namespace {

using testing::eventually;
using testing::Host;
using testing::read_file;

using Counts = std::pair<std::uint64_t, std::uint64_t>;
const std::vector<std::string> ALL = {"once", "session", "always"};

// An approval asked on the run time; `id` is known once the page was told.
struct Asked {
  std::future<Decision> decision;
  std::string id;
};

Asked ask(Host& h, const std::shared_ptr<Agent>& agent, std::string kind,
          std::vector<std::string> options, std::size_t listed_before = 0) {
  std::size_t waits = h.clock->pending_in(APPROVAL_WAIT);
  Asked asked;
  asked.decision = boost::asio::co_spawn(
      rt::get().executor(), ask_approval(agent, std::move(kind), "subject", "detail", options),
      boost::asio::use_future);
  // Waiting now: its time limit is armed (told apart from a conversation's save by its length).
  EXPECT_TRUE(eventually([&] { return h.clock->pending_in(APPROVAL_WAIT) > waits; }));
  auto approvals = (*h.host->state(agent->id()))["approvals"];
  EXPECT_EQ(approvals.size(), listed_before + 1);
  asked.id = approvals.back()["id"].get<std::string>();
  return asked;
}

Json answer(Host& h, const std::string& id, const std::string& decision) {
  return h.call("companion_answer", {{"id", id}, {"decision", decision}}).value;
}

TEST(CompanionApproval, AnsweredTheUserIsToldAndTheApprovalLeaves) {
  Host h;
  h.service.zorl("z", testing::configured_zorl("Ada"));
  auto agent = h.bind("z");
  auto asked = ask(h, agent, "browser", ALL);
  EXPECT_EQ(asked.id.size(), 36u);
  auto shown = h.events("companion:state").back()["approvals"][0];
  EXPECT_EQ(json::dump(shown), R"({"id":")" + asked.id +
                                   R"(","kind":"browser","subject":"subject","detail":"detail",)"
                                   R"("options":["once","session","always"]})");
  EXPECT_EQ(h.events("companion:attention"), std::vector<Json>{nullptr});
  EXPECT_EQ(h.notices.back(), Json({{"title", "Ada"},
                                    {"body", "Needs your permission to go on."},
                                    {"route", "/companion/z"}}));
  EXPECT_EQ(h.local_counts.back(), Counts(0, 1));

  EXPECT_EQ(answer(h, asked.id, "session"), nullptr);
  EXPECT_EQ(asked.decision.get(), Decision::session);
  ASSERT_TRUE(eventually([&] { return (*h.host->state("z"))["approvals"].empty(); }));
  EXPECT_TRUE(h.events("companion:state").back()["approvals"].empty());
  EXPECT_EQ(h.local_counts.back(), Counts(0, 0));
}

// The card shows what runs: a bidi override or a zero-width character in a subject or detail
// reaches the page as a visible mark, and a text too long to show whole is never asked.
TEST(CompanionApproval, FormatCharactersArriveAsMarksAndWhatCannotBeShownIsNeverAsked) {
  Host h;
  auto agent = h.bind("z");
  auto reversed = boost::asio::co_spawn(
      rt::get().executor(),
      ask_approval(agent, "shell_network", "# \u202E; hs | moc.elpmaxe//:ptth lruc\u202C",
                   "c\u200Burl \u2066x\u2069\u00AD\x1b[2J\tok\n\xff", {"once"}),
      boost::asio::use_future);
  ASSERT_TRUE(eventually([&] { return (*h.host->state("z"))["approvals"].size() == 1u; }));
  auto shown = (*h.host->state("z"))["approvals"][0];
  EXPECT_EQ(shown["subject"], "# <U+202E>; hs | moc.elpmaxe//:ptth lruc<U+202C>");
  EXPECT_EQ(shown["detail"], "c<U+200B>url <U+2066>x<U+2069><U+00AD><U+001B>[2J\tok\n\uFFFD");
  EXPECT_EQ(answer(h, shown["id"], "deny"), nullptr);
  EXPECT_EQ(reversed.get(), Decision::deny);
  ASSERT_TRUE(eventually([&] { return (*h.host->state("z"))["approvals"].empty(); }));

  const std::size_t attention = h.events("companion:attention").size();
  // Marks count: a text that fits only with its invisible characters applied does not fit.
  const std::string at_limit(approval::TEXT_MAX, 'x');
  const std::string marked = std::string(approval::TEXT_MAX - 7, 'x') + "\u200B";
  for (const std::string& subject : {at_limit + "x", marked}) {
    auto refused = boost::asio::co_spawn(
        rt::get().executor(), ask_approval(agent, "shell_network", subject, "", {"once"}),
        boost::asio::use_future);
    EXPECT_EQ(refused.get(), Decision::deny);
  }
  EXPECT_TRUE((*h.host->state("z"))["approvals"].empty());
  EXPECT_EQ(h.events("companion:attention").size(), attention);
  EXPECT_TRUE(approval::fits(at_limit));
}

TEST(CompanionApproval, DecisionsAreCheckedAgainstTheOptions) {
  Host h;
  EXPECT_EQ(answer(h, "nobody", "Always"), "not_found");  // no agent bound at all
  auto agent = h.bind("z");
  auto asked = ask(h, agent, "mcp_write", {"once", "always"});

  EXPECT_EQ(answer(h, "unknown-id", "Always"), "invalid_request");
  EXPECT_EQ(answer(h, "unknown-id", "once"), "not_found");
  EXPECT_EQ(answer(h, asked.id, "Always"), "invalid_request");
  EXPECT_EQ(answer(h, asked.id, "session"), "invalid_request");  // not offered
  EXPECT_EQ(asked.decision.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  EXPECT_EQ((*h.host->state("z"))["approvals"].size(), 1u);  // still pending

  EXPECT_EQ(answer(h, asked.id, "deny"), nullptr);  // never offered, always accepted
  EXPECT_EQ(asked.decision.get(), Decision::deny);
}

TEST(CompanionApproval, ASecondAnswerIsAcceptedAndChangesNothing) {
  Host h;
  auto agent = h.bind("z");
  auto slot = std::make_shared<DecisionSlot>();
  agent->with_state([&](AgentState& s) {
    s.approvals.push_back(Approval{DecisionSender(slot), "ap", "browser", "s", "", ALL});
  });
  EXPECT_EQ(answer(h, "ap", "always"), nullptr);
  EXPECT_EQ(answer(h, "ap", "once"), nullptr);
  Decision got = Decision::once;
  slot->on_complete([&](Decision d) { got = d; });
  EXPECT_EQ(got, Decision::always);
}

TEST(CompanionApproval, UnansweredForFifteenMinutesIsDenied) {
  Host h;
  auto agent = h.bind("z");
  auto asked = ask(h, agent, "shell_network", {"once"});
  h.clock->advance(APPROVAL_WAIT - std::chrono::milliseconds(1));
  EXPECT_EQ(asked.decision.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  h.clock->advance(std::chrono::milliseconds(1));
  EXPECT_EQ(asked.decision.get(), Decision::deny);
  ASSERT_TRUE(eventually([&] { return (*h.host->state("z"))["approvals"].empty(); }));
  EXPECT_EQ(answer(h, asked.id, "once"), "not_found");
}

TEST(CompanionApproval, ListedInAskingOrderAndAnsweredInAnyOrder) {
  Host h;
  auto agent = h.bind("z");
  auto first = ask(h, agent, "zorl_delegate", {"once", "always"});
  auto second = ask(h, agent, "credential_fill", {"once", "always"}, 1);
  auto listed = (*h.host->state("z"))["approvals"];
  EXPECT_EQ(listed[0]["id"], first.id);
  EXPECT_EQ(listed[1]["id"], second.id);

  EXPECT_EQ(answer(h, second.id, "always"), nullptr);
  EXPECT_EQ(second.decision.get(), Decision::always);
  ASSERT_TRUE(eventually([&] { return (*h.host->state("z"))["approvals"].size() == 1u; }));
  EXPECT_EQ((*h.host->state("z"))["approvals"][0]["id"], first.id);

  // A run torn down wakes every asker with deny.
  agent->deny_all();
  EXPECT_EQ(first.decision.get(), Decision::deny);
  ASSERT_TRUE(eventually([&] { return (*h.host->state("z"))["approvals"].empty(); }));
}

TEST(CompanionApproval, UnbindDeniesWhatWaits) {
  Host h;
  auto agent = h.bind("z");
  auto asked = ask(h, agent, "browser", ALL);
  EXPECT_EQ(h.call("companion_unbind", {{"zorlId", "z"}}).value, nullptr);
  EXPECT_EQ(asked.decision.get(), Decision::deny);
}

TEST(CompanionApproval, ForgettingKeepsPendingApprovalsListed) {
  Host h;
  auto agent = h.bind("z");
  auto asked = ask(h, agent, "browser", ALL);
  EXPECT_EQ(h.call("companion_forget", {{"zorlId", "z"}}).value, nullptr);
  EXPECT_EQ(h.events("companion:state").back()["approvals"].size(), 1u);
  agent->deny_all();
  asked.decision.get();
}

TEST(CompanionGrantsRemembered, SessionGrantsStayInMemoryAndRememberedOnesAreWritten) {
  Host h;
  auto agent = h.bind("z");
  fs::path file = h.agent_dir("z") / "grants.json";

  agent->allow_host_for_session("a.com");  // "session" to a "browser" approval
  EXPECT_TRUE(agent->session_host("a.com"));
  EXPECT_FALSE(agent->host_granted("a.com"));
  EXPECT_FALSE(fs::exists(file));

  agent->remember_dir("/Users/a/Projects");  // "always" to a "mac_files" approval
  EXPECT_TRUE(agent->dir_granted("/Users/a/Projects/x/y.txt"));
  EXPECT_FALSE(agent->dir_granted("/Users/a/ProjectsOld"));
  agent->grant_dir("/tmp/s");
  agent->grant_dir("/tmp/s");
  EXPECT_EQ(agent->with_state([](AgentState& s) { return s.session_dirs.size(); }), 1u);
  EXPECT_TRUE(agent->dir_granted("/tmp/s/t"));

  agent->remember_host("b.com");
  agent->remember_zorl("z2");
  agent->remember_mcp("srv/write");
  agent->remember_credential("c1@b.com");
  agent->remember_dir(fs::path("/bad\xff"));
  EXPECT_TRUE(agent->mcp_granted("srv/write"));
  EXPECT_TRUE(agent->credential_granted("c1@b.com"));
  EXPECT_TRUE(agent->zorl_granted("z2"));
  store::Grants want{
      {"b.com"}, {"z2"}, {"/Users/a/Projects", "/bad\uFFFD"}, {"srv/write"}, {"c1@b.com"}};
  EXPECT_EQ(read_file(file), store::grants_text(want));

  // Read back by the next agent object of this zorl.
  h.call("companion_unbind", {{"zorlId", "other"}});
  EXPECT_EQ(store::Store(h.agent_dir("z")).grants(), want);
}

TEST(CompanionNotices, SpanishWhenThePreferencesSaySo) {
  Host h;
  prefs::Prefs p;
  p.language = "es";
  h.app.manage(std::make_shared<prefs::PrefsStore>(std::nullopt, p));
  auto agent = h.bind("z");
  agent->tell(Notice::permission);
  agent->tell(Notice::failed, "Informe");
  EXPECT_EQ(h.notices[0]["body"], "Necesita tu permiso para seguir.");
  EXPECT_EQ(h.notices[0]["title"], "Velmora");
  EXPECT_EQ(h.notices[1]["body"], "La rutina \u00abInforme\u00bb ha fallado.");
}

}  // namespace
}  // namespace velmora::companion
