// The browser and credential tools of a bound agent on the recording backend: tabs whose page
// agent the test plays, a run time on the host's manual clock, the user's answers to the
// approvals they ask, and the sign-ins of the native fake service.

#include <gtest/gtest.h>

#include <map>

#include "api/api.hpp"
#include "browser/agent.hpp"
#include "browser/tabs.hpp"
#include "companion/browser_tools.hpp"
#include "companion/credential_tools.hpp"
#include "companion_harness.hpp"
#include "lib/run.hpp"
#include "prefs/prefs.hpp"
#include "shell/log.hpp"
#include "support/fake_page_agent.hpp"
#include "support/fake_service.hpp"

namespace velmora::companion::testing {
namespace {

using velmora::testing::FakePageAgent;
using velmora::testing::FakeReply;

// The value the fake service hands out for the sign-in. Tests search page calls, the log and the
// grants file for this text, so it must not occur in any of them for another reason.
constexpr std::string_view SECRET = "hunter2-s3cret";

// Hosts the address check resolves: two public ones and one that is not.
Result<std::vector<guard::IpAddress>> resolve(const std::string& host, std::uint16_t) {
  // Each address is one 32-bit number with the first byte on top. 0x0A is 10, which puts
  // private.example in the private 10/8 block, so the address check has a host that resolves and
  // still has to be refused.
  static const std::map<std::string, std::uint32_t> table{{"example.com", 0x5DB8D822},
                                                          {"www.example.com", 0x5DB8D822},
                                                          {"other.example", 0x5DB8D823},
                                                          {"private.example", 0x0A000005}};
  // A host missing from the table fails to resolve and never reaches real DNS. A test that opens a
  // tab on a new host has to add it here first.
  auto it = table.find(host);
  if (it == table.end()) return ErrorKind::service_unavailable;
  return std::vector<guard::IpAddress>{it->second};
}

// Awaits the tool's task and hands the outcome to the thread that drains the main queue. The
// parameters are taken by value because the coroutine frame must own them: the caller's expression
// has ended before the task finishes.
Task<void> deliver(shell::App app, Task<ToolOutcome> task,
                   std::shared_ptr<std::optional<ToolOutcome>> slot) {
  ToolOutcome outcome = co_await std::move(task);
  // Through the main queue, so that the test's drain wakes up for it.
  app.post_main([slot, outcome] { *slot = outcome; });
}

// Works like deliver, but the slot holds a Result. The waiting side therefore has three cases to
// tell apart: an empty slot while the opening runs, an error, and an opened tab.
Task<void> open_user_tab(shell::App app, std::string url,
                         std::shared_ptr<std::optional<Result<browser::TabInfo>>> slot) {
  auto opening = browser::open_tab(app, std::move(url), false, true);
  Result<browser::TabInfo> opened = co_await std::move(opening);
  app.post_main([slot, opened] { *slot = opened; });
}

// Folds success and failure into one string, so a single comparison covers both: the JSON text of
// a result, or the bare code. Comparing text also pins the order of the keys, as in success before
// label.
std::string shown(const ToolOutcome& outcome) {
  return outcome.result ? json::dump(*outcome.result) : outcome.code;
}

// What an approval showed the user.
struct Asked {
  std::string kind, subject, detail;
  std::vector<std::string> options;
  // Compares all four fields, so a test that compares whole Asked values also pins the kind of
  // approval and the choices offered.
  friend bool operator==(const Asked&, const Asked&) = default;
};

// GoogleTest prints a failed comparison through this operator. It shows only the number of
// options, so two values that differ just in the wording of an option print alike.
std::ostream& operator<<(std::ostream& out, const Asked& a) {
  return out << a.kind << " | " << a.subject << " | " << a.detail << " | " << a.options.size();
}

// Plays everything around the tool table: the user, the pages and the passing of time. A test sets
// page->reply, opens tabs with user_tab and calls run, which drives the tool to its answer in one
// loop. The questions in asked and the calls in page->calls pile up over the whole test, so tests
// clear asked before a second phase that counts it.
class BrowserToolsTest : public ::testing::Test {
 protected:
  // The runtime's clock is saved in the initializer, before the next line replaces it, so that the
  // destructor can put it back.
  BrowserToolsTest() : old_clock(rt::get().clock_ptr()) {
    rt::get().set_clock(h.clock);
    // The tools work on these same objects, which lets a test look at their effects from outside,
    // for example at browser->tab(mine)->owner after browser_open.
    h.app.manage(browser);
    h.app.manage(prefs);
    h.app.manage(api);
    shell::WindowPlan main;
    main.label = "main";
    main.bridge = true;
    (void)h.app.build_window(main);
    h.load_page();
    tools::register_browser_tools(table);
    tools::register_credential_tools(table);
    // This is the host's own fake service, not the service member that api talks to. The two stay
    // apart, so service.requests() can be expected to be empty when a credential tool stopped
    // early.
    h.service.zorl("z1", configured_zorl());
    agent = h.bind("z1");
    // The sink writes into members of this fixture, under a mutex because log lines can come from
    // other threads than the test's.
    log::set_sink([this](log::Level, std::string_view target, std::string_view message) {
      std::lock_guard lock(log_mutex);
      logged += std::string(target) + ": " + std::string(message) + "\n";
    });
  }
  // The sink goes first, because it points into this object. The clock belongs to the runtime,
  // which outlives the fixture; left in place, the manual clock would stand still for whatever
  // test runs next.
  ~BrowserToolsTest() override {
    log::set_sink({});
    rt::get().set_clock(old_clock);
  }

  // Static because it runs in the initializer of the api member, while the fixture is still being
  // built. It needs nothing but the origin, so service has to be declared before api.
  static std::shared_ptr<api::Api> make_api(const std::string& origin) {
    auto session = session::Session::with_cookies(
        {}, [] { return std::unique_ptr<session::KeychainEntry>(); });
    return *api::Api::create(origin, session);
  }

  // Opens a tab as the user would, shared with the agents unless said otherwise, whose page
  // the test's page agent plays.
  std::string user_tab(const std::string& url, bool shared = true) {
    auto slot = std::make_shared<std::optional<Result<browser::TabInfo>>>();
    rt::spawn(open_user_tab(h.app, url, slot));
    EXPECT_TRUE(h.backend->drain_until([&] { return slot->has_value(); }));
    // The EXPECT above records a failure but does not stop the test, so an empty slot is checked
    // again before it is read. An opening that failed also gives an empty id.
    if (!slot->has_value() || !**slot) return "";
    std::string id = (**slot)->id;
    if (shared) browser->set_shared(id, true);
    // Loading right away gives the tab its address, its title and the page agent before the test
    // makes its first tool call.
    load();
    return id;
  }
  std::shared_ptr<shell::fake::FakeTab> view(const std::string& id) {
    return h.backend->tab(browser::label_of(id));
  }
  // The page of the tab goes to `url`, as after a navigation the user made.
  void go(const std::string& id, const std::string& url) {
    // Changes the reading directly and adds nothing to navigations, so load() does not mistake it
    // for a navigation made by a tool. Hosts that resolve does not know can be used here, as the
    // look-alike test does. It is also called from inside decide callbacks, at a point where run()
    // is not draining.
    auto tab = view(id);
    tab->reading.url = url;
    tab->reading.loading = false;
    tab->change(tab->reading);
    h.backend->drain();
  }

  // Every tab's page loads at once: a tab still loading, or sent somewhere new, reports its
  // address as loaded. Every tab gets the test's page agent.
  void load() {
    for (const auto& tab : browser->snapshot().tabs) {
      auto fake = view(tab.id);
      if (!fake) continue;
      // The page agent is attached once per view; a view that already has a script handler keeps
      // it.
      if (!fake->on_world_script) velmora::testing::play(*fake, page);
      // The count starts at 0 for a new tab. With one navigation recorded and 0 seen the tab
      // counts as moved and the count becomes 1; on the next call 1 is not above 1, so the tab is
      // left alone.
      std::size_t& seen = navigations[tab.id];
      bool moved = fake->navigations.size() > seen;
      // A tab at rest is skipped. Without this, each round of run() would report the page as
      // changed again while the tool is working on it.
      if (!tab.loading && !moved) continue;
      seen = fake->navigations.size();
      // If several navigations came in since the last look, only the last one is reported as
      // loaded.
      fake->reading.url = moved ? fake->navigations.back() : tab.url;
      fake->reading.title = "Title of " + fake->reading.url;
      fake->reading.loading = false;
      fake->change(fake->reading);
    }
  }

  // Runs the tool until it answers: drains the main queue, lets pages load, answers each
  // approval with `decide` (deny without one) and moves the clock on while nothing else
  // happens.
  ToolOutcome run(const std::string& name, Json args,
                  std::function<std::string(const Asked&)> decide = {}) {
    // The slot is shared with the spawned coroutine, so it stays valid even if this function gives
    // up before the tool answers.
    auto slot = std::make_shared<std::optional<ToolOutcome>>();
    rt::spawn(deliver(h.app, table.execute(agent, name, std::move(args)), slot));
    // The limit is in real time on purpose: the manual clock moves only when this loop moves it,
    // so it could not end a loop that is stuck.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!slot->has_value() && std::chrono::steady_clock::now() < until) {
      if (h.backend->drain_until([&] { return slot->has_value(); }, std::chrono::milliseconds(3)))
        break;
      if (auto approval = pending()) {
        // The question is recorded before it is answered, so asked also holds the ones that were
        // denied.
        asked.push_back(approval->second);
        // Denying by default makes an unexpected question visible: a tool that should not have
        // asked ends in denied_by_user and not in the result the test compares with.
        std::string decision = decide ? decide(approval->second) : "deny";
        EXPECT_TRUE(agent->answer(approval->first, decision).ok());
        // Goes back to draining without touching the clock, so answering a question costs the tool
        // no time by itself.
        continue;
      }
      load();
      // The clock moves only while some timer waits on it. The steps are small so that pages can
      // load and questions can be answered between them, and a long timeout is not jumped over in
      // one go.
      if (h.clock->pending() > 0) h.clock->advance(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(slot->has_value()) << name << " never answered";
    // Gives a made-up code when the tool never answered, so the test fails in its own comparison
    // and does not read an empty slot.
    return slot->value_or(ToolOutcome{std::nullopt, "never answered"});
  }
  std::string run_shown(const std::string& name, Json args,
                        std::function<std::string(const Asked&)> decide = {}) {
    return shown(run(name, std::move(args), std::move(decide)));
  }
  // The first approval still waiting for its answer, with its id.
  std::optional<std::pair<std::string, Asked>> pending() {
    // Copies the id and the texts out while the state is held, so nothing refers to the agent's
    // state after the call. An approval without a reply to fulfil is passed over.
    return agent->with_state([](AgentState& s) -> std::optional<std::pair<std::string, Asked>> {
      for (const auto& a : s.approvals) {
        if (a.reply) return std::pair{a.id, Asked{a.kind, a.subject, a.detail, a.options}};
      }
      return std::nullopt;
    });
  }
  static std::function<std::string(const Asked&)> answering(std::string decision) {
    return [decision](const Asked&) { return decision; };
  }
  // The page agent's calls of that kind ("a.act(", "a.sendKeys(") so far.
  std::size_t calls_of(std::string_view prefix) const {
    // Each match adds 1, since a bool converts to 0 or 1. The prefix may run on into the
    // arguments: one test passes a whole a.point call and so counts only calls with exactly those
    // arguments.
    std::size_t n = 0;
    for (const auto& c : page->calls) n += c.starts_with(prefix);
    return n;
  }
  // Returns a copy made under the lock, as the sink may still be appending.
  std::string log_text() {
    std::lock_guard lock(log_mutex);
    return logged;
  }

  // Declared first and therefore destroyed last, after the browser, the API and the agent that
  // were set up on it.
  Host h;
  velmora::testing::FakeService service;
  std::shared_ptr<browser::Browser> browser = std::make_shared<browser::Browser>(resolve);
  std::shared_ptr<prefs::PrefsStore> prefs =
      std::make_shared<prefs::PrefsStore>(std::nullopt, prefs::Prefs{});
  std::shared_ptr<api::Api> api = make_api(service.origin());
  ToolTable table;
  std::shared_ptr<Agent> agent;
  std::shared_ptr<FakePageAgent> page = std::make_shared<FakePageAgent>();
  // For each tab id, how many of its view's navigations load() has already played.
  std::map<std::string, std::size_t> navigations;
  std::vector<Asked> asked;
  std::shared_ptr<rt::Clock> old_clock;
  std::mutex log_mutex;
  std::string logged;
};

// A page agent whose element descriptions name `label`, and whose other calls succeed.
std::function<std::optional<Json>(const std::string&)> describing(std::string label) {
  // The label is captured by value, because the returned function is kept in page->reply and
  // called long after this one has returned.
  return [label](const std::string& call) -> std::optional<Json> {
    if (call.starts_with("a.describe(")) return Json{{"success", true}, {"label", label}};
    if (call.starts_with("a.act(")) return Json{{"success", true}, {"label", label}};
    return Json{{"success", true}};
  };
}

// The page agent of the test does not check these ids; they only have to be present and to come
// out unchanged in the recorded calls.
const Json ELEMENT{{"snapshotId", "s1"}, {"elementId", "e1"}};

// Takes args by value, so a shared constant such as ELEMENT stays as it is. When a key is in both,
// the value from more wins.
Json with(Json args, const Json& more) {
  for (const auto& [key, value] : more.items()) args[key] = value;
  return args;
}

// ---- which tab, and the order of the codes -------------------------------------------------

TEST(BrowserToolsTable, StartUpRegistersEachBrowserAndCredentialToolWithItsApproval) {
  // Maps each tool to the kind of approval its row names. An empty string is a row that names
  // none.
  const std::map<std::string, std::string> expected{
      {"browser_open", ""},          {"browser_tabs", ""},
      {"browser_navigate", ""},      {"browser_read_page", ""},
      {"browser_find", ""},          {"browser_scroll", ""},
      {"browser_click", "browser"},  {"browser_fill", "browser"},
      {"browser_select", "browser"}, {"browser_send_keys", "browser"},
      {"browser_screenshot", ""},    {"browser_close_tab", ""},
      {"credentials_list", ""},      {"credential_fill", "credential_fill"},
  };
  // Uses the table that the program builds at start-up and not the fixture's own, so a tool that
  // was written but never registered shows up here.
  auto table = lib::build_tool_table();
  for (const auto& [name, asks] : expected) {
    const ToolRow* row = table->find(name);
    // The row is dereferenced next, so a missing one has to end the test here.
    ASSERT_TRUE(row) << name;
    EXPECT_EQ(row->asks, asks) << name;
  }
}

// The empty arguments also lack url, text, keys and so on, yet the answer is no_tab. With no tab
// named, the search for a tab comes before the check of the other arguments.
TEST_F(BrowserToolsTest, WithoutAnyTabEveryToolOnATabAnswersNoTabBeforeAMissingArgument) {
  for (const char* tool :
       {"browser_navigate", "browser_read_page", "browser_find", "browser_scroll", "browser_click",
        "browser_fill", "browser_select", "browser_send_keys", "browser_screenshot"}) {
    EXPECT_EQ(run_shown(tool, Json::object()), "no_tab") << tool;
  }
  // This tool gets complete arguments because it works the other way round: it checks its own
  // arguments before it looks for a tab.
  EXPECT_EQ(
      run_shown(
          "credential_fill",
          {{"credentialId", "c1"}, {"field", "secret"}, {"snapshotId", "s1"}, {"elementId", "e1"}}),
      "no_tab");
  EXPECT_EQ(run_shown("browser_tabs", Json::object()), R"({"tabs":[]})");
  EXPECT_TRUE(page->calls.empty());
}

// The tab t9 does not exist, but naming it is enough to get past the choice of a tab. The argument
// errors come first, and only a call with nothing missing finds out that the tab is unknown.
TEST_F(BrowserToolsTest, ANamedTabIsCheckedForItsArgumentsInOrder) {
  const Json tab{{"tab", "t9"}};
  const std::vector<std::pair<std::string, Json>> cases{
      {"browser_navigate", tab},
      {"browser_find", tab},
      {"browser_scroll", tab},
      {"browser_click", tab},
      {"browser_click", with(tab, {{"snapshotId", "s1"}})},
      {"browser_fill", with(tab, {{"snapshotId", "s1"}, {"elementId", 3}})},
      {"browser_fill", with(tab, ELEMENT)},
      {"browser_select", with(tab, ELEMENT)},
      {"browser_send_keys", tab},
      {"browser_close_tab", Json::object()},
      {"browser_open", Json::object()},
  };
  // Matched to the cases by position, so a new case needs its code at the same index. The second
  // missing_elementId is the case with the number 3: a value that is not a string counts as
  // missing.
  const std::vector<std::string> codes{
      "missing_url",       "missing_text",      "missing_direction", "missing_snapshotId",
      "missing_elementId", "missing_elementId", "missing_value",     "missing_value",
      "missing_keys",      "missing_tab",       "missing_url"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(run_shown(cases[i].first, cases[i].second), codes[i]) << cases[i].first;
  }
  // Every argument there: the unknown tab is the operation's business.
  EXPECT_EQ(run_shown("browser_read_page", tab), "not_found");
}

TEST_F(BrowserToolsTest, ACallWithoutTabMeansTheAgentTabElseTheFirstTabAgentsMayUse) {
  // The unshared tab is opened first on purpose. If sharing were ignored, the call without a tab
  // would land on it.
  std::string hidden = user_tab("https://example.com/private", false);
  std::string shared = user_tab("https://example.com/shared");
  // The same reply serves each read; the coverage key is there to show that it is dropped on the
  // way to the model.
  page->reply = [](const std::string&) { return Json{{"snapshotId", "s1"}, {"coverage", "x"}}; };
  EXPECT_EQ(run_shown("browser_read_page", Json::object()), R"({"snapshotId":"s1"})");
  ASSERT_EQ(page->calls.size(), 1u);
  // The page agent is shared by all tabs, so its calls do not tell which tab was read. The scripts
  // recorded by each view do.
  EXPECT_EQ(view(shared)->world_scripts.size(), 1u);
  EXPECT_TRUE(view(hidden)->world_scripts.empty());

  // The agent opens a tab: it is the agent's from now on.
  auto opened = run("browser_open", {{"url", "https://other.example/start"}});
  ASSERT_TRUE(opened.result) << opened.code;
  std::string mine = (*opened.result)["tab"];
  EXPECT_EQ(*opened.result, (Json{{"tab", mine},
                                  {"url", "https://other.example/start"},
                                  {"title", "Title of https://other.example/start"}}));
  EXPECT_EQ(browser->tab(mine)->owner, "z1");
  EXPECT_EQ(run_shown("browser_read_page", Json::object()), R"({"snapshotId":"s1"})");
  EXPECT_EQ(view(mine)->world_scripts.size(), 1u);

  auto tabs = run("browser_tabs", Json::object());
  ASSERT_TRUE(tabs.result);
  // The unshared tab does not appear at all, and yours separates the agent's own tab from one the
  // user merely shares.
  EXPECT_EQ((*tabs.result)["tabs"],
            (Json::array({{{"tab", shared},
                           {"url", "https://example.com/shared"},
                           {"title", "Title of https://example.com/shared"},
                           {"yours", false}},
                          {{"tab", mine},
                           {"url", "https://other.example/start"},
                           {"title", "Title of https://other.example/start"},
                           {"yours", true}}})));

  // Closing names the tab; the agent tab stays named, so a call without "tab" finds it gone.
  EXPECT_EQ(run_shown("browser_close_tab", Json::object()), "missing_tab");
  // Sharing lets the agent use the user's tab, not close it.
  EXPECT_EQ(run_shown("browser_close_tab", {{"tab", shared}}), "forbidden");
  EXPECT_EQ(run_shown("browser_close_tab", {{"tab", mine}}), R"({"closed":true})");
  EXPECT_EQ(run_shown("browser_read_page", Json::object()), "not_found");
  EXPECT_EQ(run_shown("browser_read_page", {{"tab", shared}}), R"({"snapshotId":"s1"})");
}

TEST_F(BrowserToolsTest, OpenAndNavigateStayWithinTheAddressPolicy) {
  // An address without a host and a host that resolves to a private address are both blocked,
  // while text that is no address at all is a malformed request.
  EXPECT_EQ(run_shown("browser_open", {{"url", "about:blank"}}), "blocked_address");
  EXPECT_EQ(run_shown("browser_open", {{"url", "https://private.example/"}}), "blocked_address");
  EXPECT_EQ(run_shown("browser_open", {{"url", "not a url"}}), "invalid_request");
  // A refused opening must not leave an agent tab behind, or later calls without a tab would aim
  // at nothing.
  EXPECT_TRUE(agent->with_state([](AgentState& s) { return !s.agent_tab; }));

  auto opened = run("browser_open", {{"url", "https://example.com/"}});
  ASSERT_TRUE(opened.result);
  std::string tab = (*opened.result)["tab"];
  EXPECT_EQ(run_shown("browser_navigate", {{"url", "https://private.example/x"}}),
            "blocked_address");
  // The refusal came before the view was told to go anywhere.
  EXPECT_TRUE(view(tab)->navigations.empty());
  EXPECT_EQ(run_shown("browser_navigate", {{"url", "https://other.example/next"}}),
            json::dump(Json{{"tab", tab},
                            {"url", "https://other.example/next"},
                            {"title", "Title of https://other.example/next"}}));
}

// ---- consent per site ---------------------------------------------------------------------

TEST_F(BrowserToolsTest, ElementActionsAskForTheHostWithTheActionInWords) {
  std::string tab = user_tab("https://example.com/form");
  // The spaces and the line break test the wording of the question: it shows the label as "Full
  // name", while the tool's result keeps the label just as the page gave it.
  page->reply = describing("  Full\n name ");
  EXPECT_EQ(run_shown("browser_click", ELEMENT, answering("session")),
            R"({"success":true,"label":"  Full\n name "})");
  // No decide function is passed, so a question would be denied. Success shows that the session
  // answer given for the click also covers filling on this host.
  EXPECT_EQ(run_shown("browser_fill", with(ELEMENT, {{"value", "Ana  María"}})),
            R"({"success":true,"label":"  Full\n name "})");
  const std::vector<std::string> options{"once", "session", "always"};
  EXPECT_EQ(asked,
            (std::vector<Asked>{{"browser", "example.com", "click \u00b7 Full name", options}}));
  // The session answer is held apart from the lasting grant, which only "always" gives.
  EXPECT_TRUE(agent->session_host("example.com"));
  EXPECT_FALSE(agent->host_granted("example.com"));

  // A new host asks again; the value is shown whole.
  go(tab, "https://other.example/form");
  // 100 characters of value must all appear in the question, so the user sees exactly what would
  // be written.
  std::string long_value(100, 'x');
  EXPECT_TRUE(
      run("browser_fill", with(ELEMENT, {{"value", long_value}}), answering("always")).result);
  EXPECT_TRUE(run("browser_select", with(ELEMENT, {{"value", "L"}})).result);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], (Asked{"browser", "other.example",
                             "write in Full name \u00b7 \u201c" + long_value + "\u201d", options}));
  EXPECT_TRUE(agent->host_granted("other.example"));
  // The lasting grant is also on disk, in the agent's own directory.
  EXPECT_TRUE(read_file(h.agent_dir("z1") / "grants.json")->find("other.example") !=
              std::string::npos);
  // One click, two fills and one select, each sent to the page once.
  EXPECT_EQ(calls_of("a.act("), 4u);
}

TEST_F(BrowserToolsTest, ADeniedHostActsNotAndAStaleElementAsksNothing) {
  user_tab("https://example.com/form");
  page->reply = describing("Size");
  // Denied before anything reaches the page: neither a.act nor a.point is called, only the
  // description that the question needed.
  EXPECT_EQ(run_shown("browser_select", with(ELEMENT, {{"value", "L"}}), answering("deny")),
            "denied_by_user");
  EXPECT_EQ(asked.back().detail, "choose \u201cL\u201d in Size");
  EXPECT_EQ(calls_of("a.act("), 0u);
  EXPECT_EQ(calls_of("a.point("), 0u);

  asked.clear();
  page->reply = [](const std::string& call) -> std::optional<Json> {
    if (call.starts_with("a.describe("))
      return Json{{"success", false}, {"error", "The page changed or the target is gone."}};
    return Json{{"success", true}};
  };
  // The failed description is itself the answer. Had the tool asked anyway, the default denial
  // would have given denied_by_user here.
  EXPECT_EQ(run_shown("browser_click", ELEMENT),
            R"({"success":false,"error":"The page changed or the target is gone."})");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(calls_of("a.act("), 0u);
  EXPECT_EQ(page->calls.back(),
            R"(a.describe({"kind":"click","snapshotId":"s1","elementId":"e1"}))");
}

TEST_F(BrowserToolsTest, APageWithoutAHostHasNoSiteToAskAbout) {
  std::string tab = user_tab("https://example.com/");
  // The tab is moved by hand because browser_open refuses this address. Without a host there is
  // nothing to put in the question or to store a grant under, hence no_site.
  go(tab, "about:blank");
  page->reply = describing("Go");
  EXPECT_EQ(run_shown("browser_click", ELEMENT), "no_site");
  EXPECT_TRUE(asked.empty());
}

TEST_F(BrowserToolsTest, KeysAskAgainWhenTheTabWentToAnotherHostDuringTheApproval) {
  std::string tab = user_tab("https://example.com/");
  // The answer "once" was given for example.com, but the tab is elsewhere by the time it arrives.
  // The host is compared again after the answer, so the keys are held back and the new host gets
  // its own question.
  EXPECT_EQ(run_shown("browser_send_keys", {{"keys", "Tab"}},
                      [&](const Asked& a) {
                        if (a.subject == "example.com") {
                          go(tab, "https://other.example/");  // while the user reads the question
                          return "once";
                        }
                        return "deny";
                      }),
            "denied_by_user");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].detail, "press Tab");
  EXPECT_EQ(asked[1].subject, "other.example");
  EXPECT_EQ(calls_of("a.sendKeys("), 0u);

  // Allowed where it is now, the keys go.
  asked.clear();
  EXPECT_EQ(run_shown("browser_send_keys", {{"keys", "Tab"}}, answering("once")),
            R"({"success":true})");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(page->calls.back(), R"(a.sendKeys("Tab"))");
}

TEST_F(BrowserToolsTest, EnterWaitsForTheLoadItMayStartOtherKeysDoNot) {
  user_tab("https://example.com/");
  // Granted beforehand, so that no question comes between the two time readings.
  agent->allow_host_for_session("example.com");
  // The test's clock moves on in steps while a call is in flight: the upper bounds leave room
  // for that, below the 400 ms that any wait after a key would add.
  for (const auto& [keys, least, most] :
       std::vector<std::tuple<std::string, int, int>>{{"Enter", 550, 900}, {"Escape", 0, 390}}) {
    // Measured on the manual clock, which run() moves 10 ms at a time. A wait of 550 ms therefore
    // takes at least 55 steps, however fast the machine is.
    const auto started = h.clock->now();
    EXPECT_EQ(run_shown("browser_send_keys", {{"keys", keys}}), R"({"success":true})");
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(h.clock->now() - started);
    EXPECT_GE(took.count(), least) << keys;
    EXPECT_LE(took.count(), most) << keys;
  }
  EXPECT_TRUE(asked.empty());
}

TEST_F(BrowserToolsTest, FindAndScrollAnswerThePageAgentsReplyUnchanged) {
  user_tab("https://example.com/");
  // The failure reply matters as much as the match: it goes back as a result, not as an error
  // code. The tool does not judge "sideways" either, but leaves that to the page agent.
  page->reply = [](const std::string& call) -> std::optional<Json> {
    if (call.starts_with("a.find(")) return Json{{"count", 1}, {"matches", {"a b"}}};
    return Json{{"success", false}, {"error", "no"}};
  };
  EXPECT_EQ(run_shown("browser_find", {{"text", "a"}}), R"({"count":1,"matches":["a b"]})");
  EXPECT_EQ(run_shown("browser_scroll", {{"direction", "sideways"}}),
            R"({"success":false,"error":"no"})");
  EXPECT_EQ(page->calls,
            (std::vector<std::string>{R"(a.find("a"))", R"(a.scrollPage("sideways"))"}));
  // The recording backend has no picture to take.
  EXPECT_EQ(run_shown("browser_screenshot", Json::object()), "service_unavailable");
}

// ---- what goes back to the model ---------------------------------------------------------

TEST(BrowserToolsSnapshot, AReadIsCutToItsLimitsAndLosesItsCoverageNote) {
  // The sizes sit on both sides of the limits: 20,000 characters are cut to 9,000, the 3,000 of
  // viewportText stay whole, and 1,001 is one more than a selection may have.
  Json reply{{"url", "https://example.com/"},
             {"readableText", std::string(20'000, 'r')},
             {"viewportText", std::string(3'000, 'v')},
             {"selection", std::string(1'001, 's')},
             {"coverage", "note"},
             {"headings", Json::array()},
             {"sections", Json::array()},
             {"tables", Json::array()},
             {"elements", Json::array()}};
  // 40 headings of 900 characters run into two limits at once: 25 are kept, and each of those is
  // cut to 800 characters plus the ellipsis.
  for (int i = 0; i < 40; ++i) reply["headings"].push_back({{"text", std::string(900, 'h')}});
  for (int i = 0; i < 8; ++i) reply["sections"].push_back({{"heading", i}});
  for (int i = 0; i < 4; ++i) reply["tables"].push_back({{"rows", Json(std::vector<int>(30, i))}});
  // Three limits meet here: 120 of the 200 elements stay, a label of 101 characters loses its last
  // one to the ellipsis, and 25 options become 20.
  for (int i = 0; i < 200; ++i) {
    reply["elements"].push_back({{"id", "e" + std::to_string(i)},
                                 {"label", std::string(101, 'l')},
                                 {"options", Json(std::vector<int>(25, 0))}});
  }
  Json out = tools::shrink_snapshot(reply);
  EXPECT_FALSE(out.contains("coverage"));
  EXPECT_EQ(out["readableText"], std::string(9'000, 'r') + "\u2026");
  EXPECT_EQ(out["viewportText"], std::string(3'000, 'v'));
  EXPECT_EQ(out["selection"], std::string(1'000, 's') + "\u2026");
  EXPECT_EQ(out["headings"].size(), 25u);
  // Index 24 is the last heading kept, which shows that texts are cut along the whole list and not
  // just at its start.
  EXPECT_EQ(out["headings"][24]["text"], std::string(800, 'h') + "\u2026");
  EXPECT_EQ(out["sections"].size(), 6u);
  EXPECT_EQ(out["tables"].size(), 3u);
  EXPECT_EQ(out["tables"][2]["rows"].size(), 12u);
  EXPECT_EQ(out["elements"].size(), 120u);
  // The last one kept is e119, so the list is cut at its end and the order stays.
  EXPECT_EQ(out["elements"][119]["id"], "e119");
  EXPECT_EQ(out["elements"][0]["label"], std::string(100, 'l') + "\u2026");
  EXPECT_EQ(out["elements"][0]["options"].size(), 20u);
  EXPECT_EQ(out["url"], "https://example.com/");
  // Values of other shapes are left as they are.
  Json odd{{"readableText", 5}, {"headings", "none"}, {"elements", {{"label", 3}}}};
  // Here elements is an object and not a list, so the label inside it is not looked at. Wrong
  // types pass through without an error.
  EXPECT_EQ(tools::shrink_snapshot(odd),
            (Json{{"readableText", 5}, {"headings", "none"}, {"elements", {{"label", 3}}}}));
  EXPECT_EQ(tools::shrink_snapshot(Json("text")), Json("text"));
}

TEST(BrowserToolsSnapshot, TextsAreCutByCharactersNotBytes) {
  // Each of these letters takes two bytes in UTF-8, so the text has 4 characters in 8 bytes. A
  // limit of 3 counted in bytes would split the second letter and leave broken UTF-8.
  Json value{{"label", "\u00e9\u00e9\u00e9\u00e9"}, {"other", "\u00e9\u00e9\u00e9\u00e9"}};
  tools::cap_text(value, "label", 3);
  // A key that is not there is ignored and not added.
  tools::cap_text(value, "missing", 3);
  EXPECT_EQ(value,
            (Json{{"label", "\u00e9\u00e9\u00e9\u2026"}, {"other", "\u00e9\u00e9\u00e9\u00e9"}}));
  // Exactly at the limit nothing is cut, and no ellipsis is added.
  tools::cap_text(value, "other", 4);
  EXPECT_EQ(value["other"], "\u00e9\u00e9\u00e9\u00e9");
}

TEST(BrowserToolsSnapshot, ScreenshotsTravelAsPaddedStandardBase64) {
  auto encode = [](std::string_view text) {
    return tools::base64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode("f"), "Zg==");
  EXPECT_EQ(encode("fo"), "Zm8=");
  EXPECT_EQ(encode("foo"), "Zm9v");
  // Ten bytes are three full groups and one byte over, hence the two padding signs. The bytes 0xFF
  // and 0xFE bring out the slash, which the URL-safe alphabet would write as an underscore.
  EXPECT_EQ(encode("\x89PNG\r\n\x1a\n\xff\xfe"), "iVBORw0KGgr//g==");
}

// ---- saved sign-ins ----------------------------------------------------------------------

TEST(CredentialHosts, PatternsMatchByTheirStarsAndLeadingWww) {
  using tools::host_allowed;
  // A star may span dots, so "*.example.com" takes a.b.example.com, but its own dot must be
  // matched, which rules out example.com and evilexample.com. The pieces around a star may not
  // overlap: "ab*ba" needs at least four characters, so "aba" fails. One fitting pattern in the
  // list is enough, and an empty list allows nothing.
  const std::vector<std::tuple<std::vector<std::string>, std::string, bool>> cases{
      {{"*.example.com"}, "shop.example.com", true},
      {{"*.example.com"}, "a.b.example.com", true},
      {{"*.example.com"}, "example.com", false},
      {{"*.example.com"}, "evilexample.com", false},
      {{"example.com"}, "www.example.com", true},
      {{"www.example.com"}, "example.com", true},
      {{"example.com"}, "shop.example.com", false},
      {{"example.com"}, "example.com.evil.net", false},
      {{"Example.COM"}, "EXAMPLE.com", true},
      {{"**.example.com"}, "a.example.com", true},
      {{"shop.**"}, "shop.example.net", true},
      {{"*"}, "anything.at.all", true},
      {{"a*b*c"}, "abc", true},
      {{"a*b*c"}, "axxbyyc", true},
      {{"a*b*c"}, "acb", false},
      {{"ab*ba"}, "aba", false},
      {{}, "example.com", false},
      {{"other.net", "*.example.com"}, "x.example.com", true},
  };
  for (const auto& [patterns, host, expected] : cases) {
    EXPECT_EQ(host_allowed(patterns, host), expected)
        << (patterns.empty() ? "(none)" : patterns[0]) << " vs " << host;
  }
}

// Adds one saved sign-in to the fixture, served by the fake service in two steps: the list, which
// describes it, and the use request, which returns the value. The tests follow how far a fill gets
// by counting use requests and a.act calls.
class CredentialToolsTest : public BrowserToolsTest {
 protected:
  CredentialToolsTest() {
    // The member sign_in can be used here because members with initializers are ready before the
    // constructor's body runs.
    service.answer("/api/v1/zorls/z1/credentials",
                   FakeReply::json(200, json::dump(Json{{"credentials", Json::array({sign_in})}})));
    service.answer("/api/v1/zorls/z1/credentials/c1/use",
                   FakeReply::json(200, json::dump(Json{{"value", SECRET}})));
    page->reply = describing("Password");
  }
  Json args(std::string field = "secret") {
    return {{"credentialId", "c1"}, {"field", field}, {"snapshotId", "s1"}, {"elementId", "e2"}};
  }
  // Counts how often the value was requested. Zero proves that a refused fill stopped before the
  // secret left the service.
  std::size_t uses() const {
    return service.requests_for("/api/v1/zorls/z1/credentials/c1/use").size();
  }

  // The entry carries the secret under two keys that a list should not have, and a host that is a
  // number, to show what the list tool drops and what it passes on.
  const Json sign_in{{"id", "c1"},
                     {"label", "Shop account"},
                     {"username", "ana@example.com"},
                     {"hosts", {"example.com", "*.example.org", 7}},
                     {"secret", SECRET},
                     {"password", SECRET}};
};

TEST_F(CredentialToolsTest, TheListCarriesNoSecretEvenWhenTheServiceSendsOne) {
  // The two secret keys are gone, while hosts is passed on untouched, including the 7.
  EXPECT_EQ(run_shown("credentials_list", Json::object()),
            json::dump(Json{{"credentials",
                             {{{"id", "c1"},
                               {"label", "Shop account"},
                               {"username", "ana@example.com"},
                               {"hosts", {"example.com", "*.example.org", 7}}}}}}));
  // A credentials value that is not a list reads as no sign-ins, not as an error.
  service.answer("/api/v1/zorls/z1/credentials", FakeReply::json(200, R"({"credentials":{}})"));
  EXPECT_EQ(run_shown("credentials_list", Json::object()), R"({"credentials":[]})");
  // For the list, 401 and 403 both mean not signed in. The use request treats 403 differently and
  // reports service_error_403.
  for (const auto& [status, code] : std::vector<std::pair<int, std::string>>{
           {401, "not_signed_in"}, {403, "not_signed_in"}, {500, "service_error_500"}}) {
    service.answer("/api/v1/zorls/z1/credentials", FakeReply::json(status, R"({"error":"x"})"));
    EXPECT_EQ(run_shown("credentials_list", Json::object()), code) << status;
  }
  service.answer("/api/v1/zorls/z1/credentials", FakeReply::json(200, "not json"));
  EXPECT_EQ(run_shown("credentials_list", Json::object()), "service_unavailable");
}

TEST_F(CredentialToolsTest, ArgumentsAreCheckedInOrderBeforeTheTab) {
  // Each case supplies what the one before it lacked, so the codes show the order of the checks.
  // The id becomes part of the request path, where a slash would change the route, so "c/1" is
  // refused as an id. The field is "secret" or "username"; "password" is not accepted.
  const std::vector<std::pair<Json, std::string>> cases{
      {Json::object(), "missing_credentialId"},
      {{{"credentialId", "c/1"}}, "invalid_id"},
      {{{"credentialId", "c1"}}, "missing_field"},
      {{{"credentialId", "c1"}, {"field", "password"}}, "invalid_request"},
      {{{"credentialId", "c1"}, {"field", "username"}}, "missing_snapshotId"},
      {{{"credentialId", "c1"}, {"field", "secret"}, {"snapshotId", "s1"}}, "missing_elementId"},
      {args(), "no_tab"},
      {with(args(), {{"tab", "t9"}}), "not_found"},
  };
  for (const auto& [given, code] : cases)
    EXPECT_EQ(run_shown("credential_fill", given), code) << given;
  // None of these calls reached the service, not even those with complete arguments, because the
  // tab is settled first.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(CredentialToolsTest, APageThatIsNotSecureOrNotTheSignInsGetsNothing) {
  std::string tab = user_tab("http://example.com/login");
  // The host fits the sign-in, but the page came over plain http.
  EXPECT_EQ(run_shown("credential_fill", args()), "credential_host_mismatch");
  EXPECT_TRUE(service.requests().empty());  // nothing is fetched, not even the list
  go(tab, "https://ana:pw@example.com/login");
  // A user name and password inside the address are enough to refuse the page, although scheme and
  // host are right.
  EXPECT_EQ(run_shown("credential_fill", args()), "credential_host_mismatch");
  go(tab, "https://evil.example.net/login");
  EXPECT_EQ(run_shown("credential_fill", args()), "credential_host_mismatch");
  go(tab, "https://example.com/login");
  // The page fits now, so the list is fetched, and c2 is not in it.
  EXPECT_EQ(run_shown("credential_fill", with(args(), {{"credentialId", "c2"}})),
            "credential_not_found");
  // A stale element is the answer, and nothing is asked.
  page->reply = [](const std::string&) {
    return Json{{"success", false}, {"error", "The page changed or the target is gone."}};
  };
  // The element is described before the user is asked, so a stale one costs neither a question nor
  // a use request.
  EXPECT_EQ(run_shown("credential_fill", args()),
            R"({"success":false,"error":"The page changed or the target is gone."})");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(uses(), 0u);
  EXPECT_EQ(calls_of("a.act("), 0u);
}

TEST_F(CredentialToolsTest, ALookAlikeHostIsNeverAskedAboutNorGivenTheValue) {
  // The sign-in is for "example.com" and "*.example.org".
  std::string tab = user_tab("https://example.com/login");
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com.evil.net/login", "credential_host_mismatch"},
      {"https://www.example.com.evil.net/login", "credential_host_mismatch"},
      {"https://evilexample.com/login", "credential_host_mismatch"},
      {"https://examp1e.com/login", "credential_host_mismatch"},
      {"https://example.co/login", "credential_host_mismatch"},
      {"https://xn--exmple-qta.com/login", "credential_host_mismatch"},  // "ex\u00e1mple.com"
      {"https://example.com./login", "credential_host_mismatch"},        // another origin
      {"https://wwwexample.com/login", "credential_host_mismatch"},
      {"https://www.www.example.com/login", "credential_host_mismatch"},
      {"https://example.org/login", "credential_host_mismatch"},  // "*." needs a subdomain
      {"https://a.example.org.evil.net/login", "credential_host_mismatch"},
      {"https://evil.net/example.com", "credential_host_mismatch"},
      {"https://evil.net/?next=https://example.com/", "credential_host_mismatch"},
      {"https://example.com@evil.net/login", "credential_host_mismatch"},
      {"https://93.184.216.34/login", "credential_host_mismatch"},
      // A Cyrillic letter: its ASCII form is another host altogether.
      {"https://ex\u0430mple.com/login", "credential_host_mismatch"},
  };
  for (const auto& [url, code] : cases) {
    go(tab, url);
    EXPECT_EQ(run_shown("credential_fill", args()), code) << url;
  }
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(uses(), 0u);
  // The page agent was not even asked to describe the element, so the host check comes before any
  // contact with the page.
  EXPECT_EQ(calls_of("a.describe("), 0u);
  EXPECT_EQ(calls_of("a.act("), 0u);
}

TEST_F(CredentialToolsTest, AnApprovedFillHandsTheValueOnlyToThePageAgent) {
  // The sign-in names example.com, and the leading www is matched too. The escaped slash in the
  // query has to reach the service unchanged.
  user_tab("https://www.example.com/login?next=%2F");
  auto outcome = run("credential_fill", args(), answering("always"));
  EXPECT_EQ(shown(outcome), R"({"success":true,"error":null,"label":"Password","field":"secret"})");
  // The choices are "once" and "always"; unlike the question for a host, this one offers no
  // "session".
  EXPECT_EQ(asked, (std::vector<Asked>{{"credential_fill",
                                        "Shop account \u00b7 www.example.com",
                                        "password \u2192 Password",
                                        {"once", "always"}}}));
  // The grant is stored under the id and the exact host of the page, with its www, and not under
  // the pattern that matched.
  EXPECT_TRUE(agent->credential_granted("c1@www.example.com"));
  auto used = service.requests_for("/api/v1/zorls/z1/credentials/c1/use");
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].method, "POST");
  EXPECT_EQ(*json::parse(used[0].body).value,
            (Json{{"url", "https://www.example.com/login?next=%2F"}, {"field", "secret"}}));
  ASSERT_EQ(calls_of("a.act("), 1u);
  // The secret travels once, in the fill itself.
  for (const auto& call : page->calls) {
    // Only a.act may carry the value, so each other call is searched for it.
    if (!call.starts_with("a.act(")) {
      EXPECT_EQ(call.find(SECRET), std::string::npos) << call;
    }
  }
  EXPECT_EQ(calls_of(R"(a.point({"snapshotId":"s1","elementId":"e2"}))"), 1u);
  // The fill names the origin it is meant for next to the value, and it is the last call, after
  // the element was described and pointed at.
  EXPECT_EQ(page->calls.back(), R"(a.act({"kind":"fill_secret","snapshotId":"s1","elementId":"e2",)"
                                R"("origin":"https://www.example.com","value":")" +
                                    std::string(SECRET) + R"(","field":"secret"}))");

  // The same sign-in on the same host asks no more; the user name goes as a user name.
  asked.clear();
  // Without a decide function a question would be denied, so success shows that the stored grant
  // was used. It covers both fields of the sign-in.
  EXPECT_EQ(run_shown("credential_fill", args("username")),
            R"({"success":true,"error":null,"label":"Password","field":"username"})");
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(page->calls.back().ends_with(R"("field":"username"}))"));
  EXPECT_EQ(*json::parse(service.requests_for("/api/v1/zorls/z1/credentials/c1/use")[1].body).value,
            (Json{{"url", "https://www.example.com/login?next=%2F"}, {"field", "username"}}));
  EXPECT_EQ(log_text().find(SECRET), std::string::npos) << log_text();
  // The grants file records that filling is allowed, and the value must not end up there with it.
  EXPECT_EQ(read_file(h.agent_dir("z1") / "grants.json")->find(SECRET), std::string::npos);
}

TEST_F(CredentialToolsTest, AlwaysForOneHostDoesNotCoverAnotherHostOfTheSignIn) {
  std::string tab = user_tab("https://example.com/login");
  // The grant made here is for example.com alone. The page visited next is allowed through the
  // sign-in's other pattern, "*.example.org", and still needs its own question.
  EXPECT_TRUE(run("credential_fill", args(), answering("always")).result);
  go(tab, "https://shop.example.org/login");
  EXPECT_EQ(run_shown("credential_fill", args(), answering("deny")), "denied_by_user");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].subject, "Shop account \u00b7 shop.example.org");
  // Only the first, approved fill requested the value.
  EXPECT_EQ(uses(), 1u);
}

TEST_F(CredentialToolsTest, APageThatChangedDuringTheApprovalGetsNothing) {
  std::string tab = user_tab("https://example.com/login");
  EXPECT_EQ(run_shown("credential_fill", args(),
                      [&](const Asked&) {
                        // The host stays the same and only the port changes, so comparing hosts
                        // would miss it. The page is compared by origin, and the approval is void.
                        go(tab,
                           "https://example.com:8443/login");  // another origin of the same host
                        return "once";
                      }),
            "page_changed");
  go(tab, "https://example.com/login");
  EXPECT_EQ(run_shown("credential_fill", args(),
                      [&](const Asked&) {
                        // Here the scheme changed as well, and the check for a secure page runs
                        // again after the answer, so the code is the mismatch and not
                        // page_changed.
                        go(tab, "http://example.com/login");
                        return "once";
                      }),
            "credential_host_mismatch");
  // The value is requested only after the page has been checked a second time, so neither attempt
  // got as far as the service.
  EXPECT_EQ(uses(), 0u);
  EXPECT_EQ(calls_of("a.act("), 0u);
  // "once" leaves no grant behind, whether the fill went through or not.
  EXPECT_FALSE(agent->credential_granted("c1@example.com"));
}

TEST_F(CredentialToolsTest, AUseReplyWithoutAValueOrWithTheServicesCodeFillsNothing) {
  user_tab("https://example.com/login");
  // Grants the fill up front, so that each case goes straight to the use request.
  agent->remember_credential("c1@example.com");
  // A value must be a string: 7 is treated like a missing one. An error text is passed on when it
  // looks like a code, as credential_locked does; "Not Allowed", with its capitals and space,
  // falls back to the status, giving service_error_422.
  const std::vector<std::pair<FakeReply, std::string>> cases{
      {FakeReply::json(200, R"({"value":7})"), "service_unavailable"},
      {FakeReply::json(200, R"({})"), "service_unavailable"},
      {FakeReply::json(422, R"({"error":"credential_locked"})"), "credential_locked"},
      {FakeReply::json(422, R"({"error":"Not Allowed"})"), "service_error_422"},
      {FakeReply::json(403, R"({})"), "service_error_403"},
      {FakeReply::json(401, R"({})"), "not_signed_in"},
  };
  for (const auto& [reply, code] : cases) {
    // Replaces the reply set before it for the same path, so each round sees only its own case.
    service.answer("/api/v1/zorls/z1/credentials/c1/use", reply);
    EXPECT_EQ(run_shown("credential_fill", args()), code) << reply.body;
  }
  EXPECT_EQ(calls_of("a.act("), 0u);
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace velmora::companion::testing
