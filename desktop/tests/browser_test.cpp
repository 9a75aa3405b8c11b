// The embedded browser on the recording backend: tab ids and the tab limit, the active tab,
// the layout over the browser area, when "browser:tabs" goes out, the order of each command's
// checks, agent tabs' address checks and new-window requests.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <thread>

#include "browser/agent.hpp"
#include "browser/handlers.hpp"
#include "browser/page_agent.hpp"
#include "browser/tabs.hpp"
#include "menu/menu.hpp"
#include "prefs/prefs.hpp"
#include "runtime/runtime.hpp"
#include "shell/fake/fake.hpp"
#include "shell/fake/tab.hpp"
#include "support/await.hpp"
#include "support/fake_page_agent.hpp"

namespace velmora::browser {
namespace {

using shell::fake::FakeTab;
using Rect = FakeTab::Rect;
using Stage = shell::TabNavigation::Stage;

// Awaits an open on the run time and hands the result to the test's thread. All parameters are
// taken by value: a coroutine keeps them in its frame, so they stay valid after the caller
// returns, and the shared slot survives a test that gave up waiting.
Task<void> deliver(shell::App app, Task<Result<TabInfo>> task,
                   std::shared_ptr<std::optional<Result<TabInfo>>> slot) {
  Result<TabInfo> result = co_await std::move(task);
  // Through the main queue, so that the test's drain wakes up for it.
  app.post_main([slot, result] { *slot = result; });
}

// Host names and what they resolve to; a name not listed fails to resolve.
struct Names {
  std::map<std::string, std::vector<guard::IpAddress>> table;
  // The resolver works on a copy of the table made at this call, so names added later do not reach
  // a browser that already has its resolver.
  guard::Resolver resolver() const {
    return [table = table](const std::string& host,
                           std::uint16_t) -> Result<std::vector<guard::IpAddress>> {
      auto it = table.find(host);
      // An unlisted name is a failed look-up. A listed name with an empty list, such as
      // "empty.example", is a look-up that succeeds with no address; the two take different ways
      // to the same error.
      if (it == table.end()) return ErrorKind::service_unavailable;
      return it->second;
    };
  }
};

guard::IpAddress v4(const char* text) {
  return url::parse_ipv4(text).value();
}

// Sets up an app with the window "main", a managed browser and a page that listens for
// "browser:tabs". Work for the main thread waits in the backend's queue until the test drains it,
// so a test decides when views are made and when events arrive.
class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() {
    // The names cover each outcome of an address check: public addresses alone, a public one mixed
    // with a private one, and none at all.
    names.table["example.com"] = {v4("93.184.216.34")};
    names.table["other.example"] = {v4("93.184.216.35")};
    names.table["sneaky.example"] = {v4("93.184.216.36"), v4("10.0.0.7")};
    names.table["empty.example"] = {};
    // Made after the names are filled in, because resolver() copies the table.
    browser = std::make_shared<Browser>(names.resolver());
    app.manage(browser);
    app.manage(prefs);
    shell::WindowPlan main;
    main.label = "main";
    main.bridge = true;
    (void)app.build_window(main);
    // The page has to load and subscribe before a test acts; events sent before the subscription
    // would be missing from the counts.
    page = backend->load_page(app.core(), "main");
    backend->call(app.core(), page, "shell:event.listen", {{"event", "browser:tabs"}});
  }

  // Runs a whole open to its end. The record is added on the run time and the view is made on the
  // main thread, so the result can arrive only while this drains. If it does not arrive, the
  // helper answers `busy`, an error none of the cases expects.
  Result<TabInfo> open(const std::string& url, bool agent = false, bool activate = true) {
    auto slot = std::make_shared<std::optional<Result<TabInfo>>>();
    rt::spawn(deliver(app, open_tab(app, url, agent, activate), slot));
    EXPECT_TRUE(backend->drain_until([&] { return slot->has_value(); }));
    return slot->value_or(Result<TabInfo>(ErrorKind::busy));
  }
  // Gives an empty id when the open failed, and marks the test as failed, so a caller that goes on
  // does so with an id of no tab.
  std::string open_id(const std::string& url, bool agent = false, bool activate = true) {
    auto opened = open(url, agent, activate);
    EXPECT_TRUE(opened) << url;
    return opened ? opened->id : "";
  }
  // Null when the backend has no view for that id, which the tests use to show that none was made.
  std::shared_ptr<FakeTab> view(const std::string& id) { return backend->tab(label_of(id)); }
  // The payloads of "browser:tabs" delivered so far.
  std::vector<Json> events() {
    // Draining first delivers what is still queued, so a count taken right after a command
    // includes that command's events.
    backend->drain();
    std::vector<Json> out;
    for (const auto& e : page.events()) {
      if (e["event"] == "browser:tabs") out.push_back(e["payload"]);
    }
    return out;
  }
  std::size_t emitted() { return events().size(); }
  std::optional<std::string> active() { return browser->snapshot().active; }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& t : browser->snapshot().tabs) out.push_back(t.id);
    return out;
  }
  // Writes the preference directly and does not go through the menu, so a test that wants the zoom
  // applied sets it before it attaches the area.
  void set_zoom(double zoom) {
    prefs->update([zoom](prefs::Prefs& p) { p.zoom = zoom; });
  }

  Names names;
  // Members are built in the order they are declared: the builder needs the backend and the app
  // needs the builder. `browser` stays null until the constructor body has filled the names.
  std::shared_ptr<shell::fake::FakeBackend> backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  std::shared_ptr<Browser> browser;
  std::shared_ptr<prefs::PrefsStore> prefs =
      std::make_shared<prefs::PrefsStore>(std::nullopt, prefs::Prefs{});
  shell::fake::FakePage page;
};

// The limit counts open tabs, while ids count those ever given. The refused 21st open uses up no
// id, adds no record and sends no event: once t5 is closed, the next tab is t21.
TEST_F(BrowserTest, IdsCountUpThroughTheRunAndTwentyTabsAreTheLimit) {
  for (int i = 1; i <= 20; ++i)
    EXPECT_EQ(open_id("https://example.com/" + std::to_string(i)), "t" + std::to_string(i));
  std::size_t before = emitted();
  EXPECT_EQ(open("https://example.com/21").error(), ErrorKind::invalid_request);
  EXPECT_EQ(ids().size(), 20u);
  EXPECT_EQ(emitted(), before);
  EXPECT_EQ(view("t21"), nullptr);

  ASSERT_TRUE(close_tab(app, "t5"));
  EXPECT_TRUE(view("t5")->closed);
  EXPECT_EQ(open_id("https://example.com/again"), "t21");
  ASSERT_TRUE(close_tab(app, "t21"));
  // A closed id is never given again.
  EXPECT_EQ(open_id("https://example.com/more"), "t22");
}

// The address is trimmed, its scheme and host are lower-cased and a missing path becomes "/". The
// record says `loading` from the start, before the view has reported anything.
TEST_F(BrowserTest, ANewTabIsAHiddenChildOfMainWithItsStartingRecord) {
  auto user = open("  HTTP://EXAMPLE.COM  ");
  ASSERT_TRUE(user);
  EXPECT_EQ(Json(*user).dump(),
            R"({"id":"t1","url":"http://example.com/","title":"","loading":true,)"
            R"("canGoBack":false,"canGoForward":false,"agent":false,"shared":false})");
  auto tab = view("t1");
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->plan.label, "browser-t1");
  EXPECT_EQ(tab->plan.parent, "main");
  EXPECT_EQ(tab->plan.url, "http://example.com/");
  EXPECT_EQ(tab->plan.data_store, USER_STORE);
  // A new view has the size 1 by 1 and stays hidden until the page attaches an area for it.
  EXPECT_EQ(tab->bounds, (Rect{0, 0, 1, 1}));
  EXPECT_FALSE(tab->visible);

  auto agent = open("https://example.com/a", true);
  ASSERT_TRUE(agent);
  EXPECT_TRUE(agent->agent);
  // Agent tabs keep their data to themselves.
  EXPECT_FALSE(view("t2")->plan.data_store.has_value());
  // The id is raw bytes with no terminating zero, so the length is given.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(USER_STORE.data()), 16), "zorls-browser-01");
}

TEST_F(BrowserTest, TheTabRecordWritesOwnerLastAndOnlyWhenThereIsOne) {
  TabInfo tab{"t3", "https://a.example/", "A", false, true, false, true, true, std::nullopt};
  EXPECT_FALSE(Json(tab).contains("owner"));
  tab.owner = "zorl_1";
  Json json(tab);
  std::vector<std::string> keys;
  // The expected order is not alphabetical, so `Json` has to keep the order of insertion; an
  // object type that sorts its keys would fail here.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "url", "title", "loading", "canGoBack",
                                            "canGoForward", "agent", "shared", "owner"}));
  // An absent `active` is written as null, unlike `owner`, whose key is left out.
  EXPECT_EQ(Json(Snapshot{{}, std::nullopt}).dump(), R"({"tabs":[],"active":null})");
}

TEST_F(BrowserTest, ClosingTheActiveTabSelectsTheOneThatFollowedOrTheLastOne) {
  for (int i = 0; i < 3; ++i) open_id("https://example.com/");
  ASSERT_TRUE(handle_activate(app, "t2"));
  // The successor is the tab that moves into the closed one's place. Of t1, t2, t3, closing t2
  // puts t3 there. Closing t3 leaves nothing at that place, so the last tab, t1, is taken. Closing
  // t1 leaves none.
  const std::pair<const char*, std::optional<std::string>> steps[] = {
      {"t2", "t3"}, {"t3", "t1"}, {"t1", std::nullopt}};
  for (const auto& [closing, next] : steps) {
    ASSERT_TRUE(close_tab(app, closing)) << closing;
    EXPECT_EQ(active(), next) << "after closing " << closing;
  }
  EXPECT_EQ(close_tab(app, "t1").error(), ErrorKind::not_found);
}

TEST_F(BrowserTest, ClosingAnotherTabOrAnUnknownOneLeavesTheActiveTab) {
  for (int i = 0; i < 3; ++i) open_id("https://example.com/");
  ASSERT_EQ(active(), "t3");
  // t1 stands before the active tab, so the positions shift: what stays active is the id t3, not
  // the place in the list.
  ASSERT_TRUE(close_tab(app, "t1"));
  EXPECT_EQ(active(), "t3");
  std::size_t before = emitted();
  EXPECT_EQ(close_tab(app, "t9").error(), ErrorKind::not_found);
  EXPECT_EQ(ids(), (std::vector<std::string>{"t2", "t3"}));
  EXPECT_EQ(emitted(), before);
}

TEST_F(BrowserTest, ANewTabBecomesActiveWhenAskedOrWhenNoneIs) {
  // The last argument asks for no activation, but the first tab becomes active all the same
  // because nothing else is.
  EXPECT_EQ(open_id("https://example.com/", false, false), "t1");
  EXPECT_EQ(active(), "t1");
  open_id("https://example.com/", false, false);
  EXPECT_EQ(active(), "t1");
  open_id("https://example.com/", false, true);
  EXPECT_EQ(active(), "t3");
}

TEST_F(BrowserTest, ATabClosedWhileItsViewIsMadeNeverBecomesActive) {
  // The record is added on the run time; the view is made on the main thread, which runs
  // only when the test drains it: close the tab in between.
  auto slot = std::make_shared<std::optional<Result<TabInfo>>>();
  // Spawned without a drain, unlike open(), so that the work for the main thread stays in the
  // queue.
  rt::spawn(deliver(app, open_tab(app, "https://example.com/", false, true), slot));
  // Polls for up to five seconds (1000 times 5 ms) until the run time has queued the making of the
  // view. Draining here instead would make the view and close the gap this test needs.
  for (int i = 0; i < 1000 && backend->queued() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(ids(), std::vector<std::string>{"t1"});
  ASSERT_TRUE(close_tab(app, "t1"));
  ASSERT_TRUE(backend->drain_until([&] { return slot->has_value(); }));
  // The main-thread step finds its record gone: it answers `not_found`, activates nothing and
  // leaves no view behind.
  EXPECT_EQ((*slot)->error(), ErrorKind::not_found);
  EXPECT_EQ(active(), std::nullopt);
  EXPECT_EQ(view("t1"), nullptr);
}

TEST_F(BrowserTest, ATabThatCannotBeMadeLeavesNoRecord) {
  // The record exists before the view does, so a view that fails has to take its record back out.
  // Otherwise the page would list a tab that cannot show.
  backend->fail_tabs(true);
  EXPECT_EQ(open("https://example.com/").error(), ErrorKind::service_unavailable);
  EXPECT_TRUE(ids().empty());
  backend->fail_tabs(false);
  // Without the window "main" there is nothing to lay a tab over.
  app.core().window_gone("main");
  EXPECT_EQ(open("https://example.com/").error(), ErrorKind::service_unavailable);
  EXPECT_TRUE(ids().empty());
}

TEST_F(BrowserTest, TheActiveTabShowsOverTheAreaAtThePageZoom) {
  open_id("https://example.com/");
  open_id("https://example.com/");
  set_zoom(1.25);
  // The area comes in the page's own units and is multiplied by the page zoom: at 1.25, 100, 50,
  // 800 and 600 become 125, 62.5, 1000 and 750. At 1.5, further down, they become 150, 75, 1200
  // and 900.
  handle_attach(app, Bounds{100, 50, 800, 600});
  EXPECT_EQ(view("t2")->bounds, (Rect{125, 62.5, 1000, 750}));
  EXPECT_TRUE(view("t2")->visible);
  EXPECT_FALSE(view("t1")->visible);
  // A tab that never showed keeps the size it was made with.
  EXPECT_EQ(view("t1")->bounds, (Rect{0, 0, 1, 1}));

  // A zoom from the app menu moves the tab at once.
  menu::apply_zoom(app, 1.5);
  EXPECT_EQ(view("t2")->bounds, (Rect{150, 75, 1200, 900}));
}

TEST_F(BrowserTest, AnAreaTooSmallOrNotANumberShowsNoTab) {
  open_id("https://example.com/");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A tab shows when all four numbers are finite and both width and height are at least 1: exactly
  // 1 passes, 0.99 does not. A negative position is fine, as the area may be scrolled partly out
  // of sight.
  const std::pair<Bounds, bool> cases[] = {
      {{0, 0, 1, 1}, true},         {{0, 0, 0.5, 600}, false},   {{0, 0, 800, 0.99}, false},
      {{0, 0, 0, 0}, false},        {{0, 0, nan, 600}, false},   {{0, 0, 800, nan}, false},
      {{inf, 0, 800, 600}, false},  {{0, nan, 800, 600}, false}, {{0, 0, inf, 600}, false},
      {{-20, -10, 800, 600}, true},
  };
  for (const auto& [bounds, shows] : cases) {
    handle_attach(app, bounds);
    EXPECT_EQ(view("t1")->visible, shows)
        << bounds.x << "," << bounds.y << " " << bounds.width << "x" << bounds.height;
  }
  // Puts the tab back in sight with a plain area first, so that the detach below has something to
  // hide.
  handle_attach(app, Bounds{10, 10, 300, 200});
  EXPECT_TRUE(view("t1")->visible);
  handle_detach(app);
  EXPECT_FALSE(view("t1")->visible);
}

TEST_F(BrowserTest, CoveringHidesTheActiveTabAndUncoveringShowsItWithoutAnEvent) {
  open_id("https://example.com/");
  handle_attach(app, Bounds{0, 0, 400, 300});
  // Counted after the open. Attaching, covering and detaching change where the tab shows but not
  // its record, so the count must be the same at the end.
  std::size_t before = emitted();
  handle_cover(app, true, std::string("<div class=\"menu\">"));
  EXPECT_FALSE(view("t1")->visible);
  handle_cover(app, false, std::nullopt);
  EXPECT_TRUE(view("t1")->visible);
  handle_detach(app);
  // Attaching an area without width after a detach must not bring the tab back; the next attach,
  // with a real area, does.
  handle_attach(app, Bounds{0, 0, 0, 300});
  EXPECT_FALSE(view("t1")->visible);
  handle_attach(app, Bounds{0, 0, 400, 300});
  EXPECT_TRUE(view("t1")->visible);
  EXPECT_EQ(emitted(), before);
}

TEST_F(BrowserTest, TabsEventGoesOutForEveryChangeThePageMustSee) {
  EXPECT_EQ(emitted(), 0u);
  open_id("https://example.com/");
  open_id("https://example.com/");
  // An open both adds a record and activates it but sends a single event, so two opens make two.
  ASSERT_EQ(emitted(), 2u);
  auto last = events().back();
  EXPECT_EQ(last["active"], "t2");
  EXPECT_EQ(last["tabs"].size(), 2u);

  // Activating the active tab again lays out and emits again.
  ASSERT_TRUE(handle_activate(app, "t2"));
  EXPECT_EQ(emitted(), 3u);
  // Sharing emits without a layout.
  handle_attach(app, Bounds{0, 0, 400, 300});
  // The active view's `shown` list must keep its length across the share, which tells that sharing
  // did not lay the tabs out again.
  auto shown = view("t2")->shown.size();
  ASSERT_TRUE(handle_share(app, "t1", true));
  EXPECT_EQ(emitted(), 4u);
  EXPECT_EQ(view("t2")->shown.size(), shown);
  EXPECT_EQ(events().back()["tabs"][0]["shared"], true);
  // A page load or a title change of a tab.
  view("t1")->change(shell::TabReading{"https://example.com/next", "Next", false, true, false});
  EXPECT_EQ(emitted(), 5u);
  ASSERT_TRUE(close_tab(app, "t1"));
  EXPECT_EQ(emitted(), 6u);
  // t2 was active when t1 closed, so it stays active. Its record still has the values of the open,
  // because its view never reported a change.
  EXPECT_EQ(events().back(), Json::parse(R"({"tabs":[{"id":"t2","url":"https://example.com/",
      "title":"","loading":true,"canGoBack":false,"canGoForward":false,"agent":false,
      "shared":false}],"active":"t2"})"));
  // Failed commands emit nothing.
  EXPECT_FALSE(handle_activate(app, "t1"));
  EXPECT_FALSE(handle_share(app, "t1", true));
  EXPECT_EQ(emitted(), 6u);
}

TEST_F(BrowserTest, RefreshTakesWhatTheViewShows) {
  open_id("https://example.com/");
  auto tab = view("t1");
  // The address a view reports is put into normal form like one that was typed in, so the page
  // sees one spelling of it.
  tab->change(shell::TabReading{"HTTPS://Example.com", "", false, true, true});
  auto now = browser->tab("t1").value();
  EXPECT_EQ(now.url, "https://example.com/");
  EXPECT_EQ(now.title, "");
  EXPECT_FALSE(now.loading);
  EXPECT_TRUE(now.can_go_back);
  EXPECT_TRUE(now.can_go_forward);
  // A moment without a URL keeps the one before; the title is always taken.
  tab->change(shell::TabReading{"", "Loaded", true, false, false});
  now = browser->tab("t1").value();
  EXPECT_EQ(now.url, "https://example.com/");
  EXPECT_EQ(now.title, "Loaded");
  EXPECT_TRUE(now.loading);
  // Labels of no tab are ignored.
  std::size_t before = emitted();
  // "main" is the label of a window and not of a tab; "browser-t9" has the form of a tab's label
  // but no tab behind it.
  refresh(app, "main");
  refresh(app, "browser-t9");
  EXPECT_EQ(emitted(), before);
}

TEST_F(BrowserTest, OpenReadsTheUrlUnderTheTabsKind) {
  const std::tuple<const char*, bool, std::optional<ErrorKind>> cases[] = {
      {"https://example.com/", false, std::nullopt},
      {"about:blank", false, std::nullopt},
      {"http://localhost:8080/", false, std::nullopt},
      {"http://192.168.1.1/", false, std::nullopt},
      {"ftp://example.com/", false, ErrorKind::invalid_request},
      {"data:text/html,hi", false, ErrorKind::invalid_request},
      {"file:///etc/passwd", false, ErrorKind::invalid_request},
      {"javascript:alert(1)", false, ErrorKind::invalid_request},
      {"not a url", false, ErrorKind::invalid_request},
      {"https://example.com/", true, std::nullopt},
      {"ftp://example.com/", true, ErrorKind::blocked_address},
      {"about:blank", true, ErrorKind::blocked_address},
      {"http://localhost:8080/", true, ErrorKind::blocked_address},
      {"http://2130706433/", true, ErrorKind::blocked_address},
      {"https://printer.local/", true, ErrorKind::blocked_address},
      {"https://sneaky.example/", true, ErrorKind::blocked_address},
      {"https://unknown.example/", true, ErrorKind::service_unavailable},
      {"https://empty.example/", true, ErrorKind::service_unavailable},
      {"https://93.184.216.34/", true, std::nullopt},
  };
  for (const auto& [url, agent, error] : cases) {
    auto opened = open(url, agent);
    if (error) {
      // Stops the test here, because reading the error below needs a failed result.
      ASSERT_FALSE(opened) << url;
      EXPECT_EQ(opened.error(), *error) << url;
    } else {
      EXPECT_TRUE(opened) << url;
    }
  }
}

TEST_F(BrowserTest, NavigateReadsTheUrlBeforeItLooksForTheTab) {
  auto user = open_id("https://example.com/");
  auto agent = open_id("https://example.com/", true);
  // The rows for t9 show the order of the checks: a bad address gives `invalid_request` even
  // though the tab does not exist, and `not_found` comes only with a good one.
  const std::tuple<std::string, const char*, std::optional<ErrorKind>> cases[] = {
      {"t9", "ftp://example.com/", ErrorKind::invalid_request},
      {"t9", "javascript:alert(1)", ErrorKind::invalid_request},
      {"t9", "https://example.com/", ErrorKind::not_found},
      {user, "data:text/html,hi", ErrorKind::invalid_request},
      {user, " https://Example.com/next ", std::nullopt},
      // Read as for a user tab whatever the tab: the agent tab's own policy decides later.
      {agent, "http://localhost/", std::nullopt},
  };
  for (const auto& [id, url, error] : cases) {
    auto done = handle_navigate(app, id, url);
    EXPECT_EQ(done ? std::nullopt : std::optional(done.error().kind), error) << id << " " << url;
  }
  // Only the accepted address reached the view, trimmed and in normal form; the refused ones left
  // no trace.
  EXPECT_EQ(view(user)->navigations, std::vector<std::string>{"https://example.com/next"});
  EXPECT_EQ(view(agent)->navigations, std::vector<std::string>{"http://localhost/"});
  // ask() gives an optional. False is a refusal already made, while an empty value would mean that
  // a look-up is still running.
  EXPECT_EQ(view(agent)->ask("http://localhost/").get(), false);
  // From here on the view refuses what it is told, so a good address on a known tab still ends in
  // `service_unavailable`.
  view(user)->fail = true;
  EXPECT_EQ(handle_navigate(app, user, "https://example.com/").error(),
            ErrorKind::service_unavailable);
}

TEST_F(BrowserTest, ControlLooksForTheTabBeforeTheAction) {
  auto id = open_id("https://example.com/");
  // Here the tab comes first, the other way round from navigating: t9 gives `not_found` even with
  // the unknown action "refresh". Action names are matched exactly, so "Back" is refused.
  const std::tuple<std::string, const char*, std::optional<ErrorKind>> cases[] = {
      {"t9", "refresh", ErrorKind::not_found},
      {"t9", "back", ErrorKind::not_found},
      {id, "refresh", ErrorKind::invalid_request},
      {id, "Back", ErrorKind::invalid_request},
      {id, "back", std::nullopt},
      {id, "forward", std::nullopt},
      {id, "stop", std::nullopt},
      {id, "reload", std::nullopt},
  };
  for (const auto& [tab, action, error] : cases) {
    auto done = handle_control(app, tab, action);
    EXPECT_EQ(done ? std::nullopt : std::optional(done.error().kind), error)
        << tab << " " << action;
  }
  // Three of the actions run as scripts in the page. Reloading is a call on the view itself, which
  // is why it is counted apart.
  EXPECT_EQ(view(id)->scripts,
            (std::vector<std::string>{"history.back()", "history.forward()", "window.stop()"}));
  EXPECT_EQ(view(id)->reloads, 1);
  view(id)->fail = true;
  for (const char* action : {"back", "reload"})
    EXPECT_EQ(handle_control(app, id, action).error(), ErrorKind::service_unavailable) << action;
}

TEST_F(BrowserTest, UnknownTabsAreNotFoundAndTheAgentCommandIsAlwaysForbidden) {
  EXPECT_EQ(handle_activate(app, "t1").error(), ErrorKind::not_found);
  EXPECT_EQ(handle_close(app, "t1").error(), ErrorKind::not_found);
  EXPECT_EQ(handle_share(app, "t1", true).error(), ErrorKind::not_found);
  EXPECT_EQ(tab_webview(app, "t1").error(), ErrorKind::not_found);
  // handle_agent refuses whatever operation is named, the real ones included; agents work through
  // the agent_ functions tested further down.
  for (const char* op : {"read", "act", "open", "anything"})
    EXPECT_EQ(handle_agent(op, Json::object()), ErrorKind::forbidden) << op;
}

TEST_F(BrowserTest, AgentsReachOnlyAgentTabsAndSharedOnes) {
  auto user = open_id("https://example.com/");
  auto agent = open_id("https://example.com/", true);
  // A user tab that exists but is not shared is `forbidden`, while an unknown id is `not_found`.
  EXPECT_EQ(reachable(app, user).error(), ErrorKind::forbidden);
  EXPECT_TRUE(reachable(app, agent));
  EXPECT_EQ(reachable(app, "t9").error(), ErrorKind::not_found);
  ASSERT_TRUE(handle_share(app, user, true));
  EXPECT_TRUE(reachable(app, user));
  // Sharing an agent tab is allowed too, and the user may close it.
  ASSERT_TRUE(handle_share(app, agent, true));
  EXPECT_TRUE(browser->tab(agent)->shared);
  EXPECT_TRUE(handle_close(app, agent));
}

TEST_F(BrowserTest, ATabsNavigationsFollowItsKind) {
  auto user = view(open_id("https://example.com/"));
  auto agent = view(open_id("https://example.com/", true));
  // Each row is one navigation inside an open tab. about:blank passes in an agent tab here,
  // although opening an agent tab at it is refused. A data: or blob: address passes at the start
  // and fails at the response.
  const std::tuple<const char*, Stage, bool, bool> cases[] = {
      // url, stage, user tab allows, agent tab allows
      {"https://example.com/other", Stage::start, true, true},
      {"http://localhost:3000/", Stage::start, true, false},
      {"http://10.0.0.1/", Stage::start, true, false},
      {"http://[::1]/", Stage::start, true, false},
      {"https://93.184.216.34/", Stage::start, true, true},
      {"about:blank", Stage::start, true, true},
      {"mailto:someone@example.com", Stage::start, false, false},
      {"file:///etc/passwd", Stage::start, false, false},
      {"ftp://example.com/", Stage::start, false, false},
      // Sub-frame documents go at the start and are judged at the response of a main frame.
      {"data:text/html,hi", Stage::start, true, true},
      {"blob:https://example.com/1234", Stage::start, true, true},
      {"data:text/html,hi", Stage::response, false, false},
      {"blob:https://example.com/1234", Stage::response, false, false},
      {"https://example.com/page", Stage::response, true, true},
      {"http://localhost/", Stage::response, true, false},
  };
  for (const auto& [url, stage, user_allows, agent_allows] : cases) {
    // The answers are read without a drain, so they have to be there at once. For the agent tab
    // that works because example.com passed when the tab was opened, and an address written as
    // numbers needs no look-up.
    EXPECT_EQ(user->ask(url, stage).get(), user_allows) << url;
    EXPECT_EQ(agent->ask(url, stage).get(), agent_allows) << url;
  }
}

TEST_F(BrowserTest, AnAgentTabWaitsForTheAddressCheckOfANewHost) {
  auto agent = view(open_id("https://example.com/", true));
  auto user = view(open_id("https://example.com/"));
  // Names that resolve to a private address, or not at all, are refused once looked up.
  const std::pair<const char*, bool> cases[] = {
      {"https://other.example/", true},
      {"https://sneaky.example/", false},
      {"https://unknown.example/", false},
  };
  for (const auto& [url, allowed] : cases) {
    auto asked = agent->ask(url);
    // The look-up runs on the run time, so the answer is empty at first and the navigation waits
    // for it. The drain goes on until a yes or a no is there.
    ASSERT_TRUE(backend->drain_until([&] { return asked.get().has_value(); })) << url;
    EXPECT_EQ(asked.get(), allowed) << url;
    // A user tab goes at once, whatever the name resolves to.
    EXPECT_EQ(user->ask(url).get(), true) << url;
  }
  // The host it was opened at and the one that passed need no new look-up.
  EXPECT_EQ(agent->ask("https://example.com/next").get(), true);
  EXPECT_EQ(agent->ask("https://other.example/next").get(), true);
}

TEST_F(BrowserTest, ANewWindowOpensATabOfTheSameKindThatBecomesActive) {
  // Has to run before the tabs are opened: a tab gets its way to ask for new windows when it is
  // made, as the next test shows.
  start_open_requests(app);
  auto user = open_id("https://example.com/");
  auto agent = open_id("https://example.com/", true);
  // Makes the user tab active again, so that t3 becoming active below is the work of the new
  // window.
  ASSERT_TRUE(handle_activate(app, user));

  view(user)->request_new_window("HTTPS://Example.com/popup");
  ASSERT_TRUE(backend->drain_until([&] { return ids().size() == 3; }));
  auto opened = browser->tab("t3").value();
  EXPECT_EQ(opened.url, "https://example.com/popup");
  EXPECT_FALSE(opened.agent);
  EXPECT_EQ(active(), "t3");

  view(agent)->request_new_window("https://other.example/");
  ASSERT_TRUE(backend->drain_until([&] { return ids().size() == 4; }));
  opened = browser->tab("t4").value();
  EXPECT_TRUE(opened.agent);
  // The new tab takes over the kind of the tab that asked for it, and starts without an owner.
  EXPECT_FALSE(opened.owner.has_value());
  EXPECT_EQ(active(), "t4");

  // Refused opens are dropped; the channel serves the next request.
  view(agent)->request_new_window("http://localhost/");
  view(user)->request_new_window("https://example.com/after");
  // The request for localhost came from an agent tab and was refused without using up an id, so
  // the user tab's request, sent after it, becomes t5.
  ASSERT_TRUE(backend->drain_until([&] { return ids().size() == 5; }));
  EXPECT_EQ(browser->tab("t5")->url, "https://example.com/after");
}

TEST_F(BrowserTest, ATabMadeBeforeTheSetupStepCannotAskForTabs) {
  auto user = open_id("https://example.com/");
  start_open_requests(app);
  view(user)->request_new_window("https://example.com/popup");
  backend->drain();
  // Nothing signals that a request was ignored, so the test gives the run time 50 ms and drains
  // again before it counts.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  backend->drain();
  EXPECT_EQ(ids().size(), 1u);
}

// ---- the page agent and the agent operations ---------------------------------------------

using FakeAgent = velmora::testing::FakePageAgent;
using velmora::testing::play;

// The general form of `deliver`, for an operation with any result. The value is stored from the
// main queue, so the test reads the slot on the thread that wrote it.
template <typename T>
Task<void> land(shell::App app, Task<T> task, std::shared_ptr<std::optional<T>> slot) {
  T value = co_await std::move(task);
  app.post_main([slot, value] { *slot = value; });
}

// A task without a result has nothing to store, so the slot is filled with true just to show that
// it ended.
Task<void> land_void(shell::App app, Task<void> task, std::shared_ptr<std::optional<bool>> slot) {
  co_await std::move(task);
  app.post_main([slot] { *slot = true; });
}

// The browser with the run time on a manual clock, and the page agent played in every tab.
class BrowserAgentTest : public BrowserTest {
 protected:
  // The run time is shared with other tests. Its clock is saved before it is replaced, and the
  // destructor puts it back; otherwise later tests would wait on a clock that nobody moves.
  BrowserAgentTest() : old_clock(rt::get().clock_ptr()) { rt::get().set_clock(clock); }
  ~BrowserAgentTest() override { rt::get().set_clock(old_clock); }

  // Opens a tab whose page agent `agent` plays.
  std::string open_played(const std::string& url, bool agent_tab = true) {
    // The page agent is attached once the view exists, so a test must not start an agent operation
    // before this returns.
    auto id = open_id(url, agent_tab);
    if (auto tab = view(id)) play(*tab, agent);
    return id;
  }
  // Starts an operation without draining, so that the test can move the clock while it waits.
  // Operations that do not wait for the clock go through `finish`.
  template <typename T>
  std::shared_ptr<std::optional<T>> start(Task<T> task) {
    auto slot = std::make_shared<std::optional<T>>();
    rt::spawn(land(app, std::move(task), slot));
    return slot;
  }
  template <typename T>
  T finish(Task<T> task) {
    auto slot = start(std::move(task));
    EXPECT_TRUE(backend->drain_until([&] { return slot->has_value(); }));
    if (!slot->has_value()) return T(ErrorKind::busy);
    return std::move(**slot);
  }
  // Drains until `done` holds, also when what it looks at changes on a run-time thread
  // (which does not wake a drain).
  bool settles(const std::function<bool()>& done) {
    // The deadline is taken from the real clock. The manual one stands still here, so a limit on
    // it would never pass.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      // Short slices of 5 ms make the loop look at the condition again even when nothing arrives
      // in the main queue.
      if (backend->drain_until(done, std::chrono::milliseconds(5))) return true;
    }
    return false;
  }
  // Gives the run time a moment, then tells whether `slot` is still empty.
  template <typename T>
  bool still_waiting(const std::shared_ptr<std::optional<T>>& slot) {
    // Waits 50 ms of real time. A slot that is still empty then shows that the operation did not
    // go on by itself.
    backend->drain_until([&] { return slot->has_value(); }, std::chrono::milliseconds(50));
    return !slot->has_value();
  }

  // Time on this clock passes only through advance(), so a test can stop one millisecond before a
  // limit.
  std::shared_ptr<rt::ManualClock> clock = std::make_shared<rt::ManualClock>();
  std::shared_ptr<rt::Clock> old_clock;
  // One agent serves every tab a test opens with open_played, so `calls` holds the calls of all of
  // them in order.
  std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
};

TEST_F(BrowserAgentTest, EveryTabCarriesThePageAgentInAWorldOfItsOwn) {
  for (bool agent_tab : {false, true}) {
    auto tab = view(open_id("https://example.com/", agent_tab));
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->plan.init_script, PAGE_AGENT_JS);
    EXPECT_EQ(tab->plan.init_world, PAGE_AGENT_WORLD);
    EXPECT_FALSE(tab->plan.init_world.empty());
  }
  // The script has to define the name that page_agent_wrapper looks up, or each call would be told
  // that the page is not ready.
  EXPECT_NE(std::string_view(PAGE_AGENT_JS).find("__zorlsPageAgent"), std::string_view::npos);
}

TEST_F(BrowserAgentTest, TheWrapperAnswersThePagesReplyAsJsonText) {
  // The call is pasted into the wrapper as it stands, so arguments must already be JSON text. A
  // missing agent and an exception both become a reply with `success` false, and an error text is
  // cut to 200 characters.
  EXPECT_EQ(page_agent_wrapper("a.read()"),
            "(function(){try{var a=globalThis.__zorlsPageAgent;if(!a)return JSON.stringify("
            "{success:false,error:'The page is not ready yet.'});return JSON.stringify(a.read());"
            "}catch(e){return JSON.stringify({success:false,error:String(e&&e.message||e)"
            ".slice(0,200)});}})()");
  // An answer is JSON twice over: a JSON string whose content is again JSON. The text "true" in
  // quotes gives the value true, while a bare object fails the first step and "not json" the
  // second. In the row with the escaped backslash, the first step leaves two backslashes and the
  // second one, so "ud800" remains plain text.
  const std::pair<const char*, std::optional<Json>> answers[] = {
      {R"("{\"success\":false,\"error\":\"x\"}")", Json{{"success", false}, {"error", "x"}}},
      {R"("true")", Json(true)},
      // A surrogate without its other half, as JSON.stringify writes one of a page's text or
      // of an error message the wrapper cut inside a pair: read as U+FFFD, pairs unchanged.
      {R"("\"a\\ud800b\"")", Json("a\uFFFDb")},
      {R"("{\"success\":false,\"error\":\"x\\ud83d\"}")",
       Json{{"success", false}, {"error", "x\uFFFD"}}},
      {R"("\"\\uDC00\\ud800\\ud83d\\ude00\\udbff\"")", Json("\uFFFD\uFFFD\U0001F600\uFFFD")},
      {R"("\"\\\\ud800\"")", Json("\\ud800")},  // an escaped backslash, then text
      {R"({"success":true})", std::nullopt},    // not a string
      {R"("not json")", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, reply] : answers) EXPECT_EQ(read_page_agent_answer(text), reply) << text;
}

TEST_F(BrowserAgentTest, EachOperationSendsItsCallTextAndAnswersTheReplyUnchanged) {
  auto id = open_played("https://example.com/");
  agent->reply = [](const std::string& call) -> std::optional<Json> {
    if (call == "a.read()") return Json{{"snapshotId", "s1"}, {"elements", Json::array()}};
    return Json{{"success", false}, {"error", "The page changed or the target is gone."}};
  };
  EXPECT_EQ(finish(agent_read(app, id))->at("snapshotId"), "s1");
  auto stale = finish(agent_describe(app, id, Json{{"snapshotId", "s1"}, {"elementId", "e2"}}));
  // The operation succeeded, since the page did answer. That the answer says `success` false is
  // for the agent to read; an error would mean that no usable reply came.
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->at("success"), false);
  // The quotes and the line break are escaped as in JSON, so the text stays one argument of the
  // call.
  EXPECT_TRUE(finish(agent_find(app, id, "say \"hi\"\n")));
  EXPECT_TRUE(finish(agent_send_keys(app, id, "Enter")));
  EXPECT_TRUE(finish(agent_scroll(app, id, "down")));
  EXPECT_EQ(agent->calls,
            (std::vector<std::string>{
                "a.read()", R"(a.describe({"snapshotId":"s1","elementId":"e2"}))",
                R"(a.find("say \"hi\"\n"))", R"(a.sendKeys("Enter"))", R"(a.scrollPage("down"))"}));
  for (const auto& world : agent->worlds) EXPECT_EQ(world, PAGE_AGENT_WORLD);
}

TEST_F(BrowserAgentTest, APageThatCannotBeCalledIsServiceUnavailable) {
  auto id = open_played("https://example.com/");
  // The tab refuses the script.
  view(id)->fail = true;
  EXPECT_EQ(finish(agent_read(app, id)).error(), ErrorKind::service_unavailable);
  view(id)->fail = false;
  // The script fails, or answers what the wrapper never does.
  view(id)->on_world_script = [](const FakeTab::WorldScript&, shell::ScriptDone done) {
    done(shell::tab_error("a JavaScript exception"));
  };
  EXPECT_EQ(finish(agent_read(app, id)).error(), ErrorKind::service_unavailable);
  view(id)->on_world_script = [](const FakeTab::WorldScript&, shell::ScriptDone done) {
    // 42 is valid JSON but not a string, so read_page_agent_answer finds no reply in it.
    done(std::string("42"));
  };
  EXPECT_EQ(finish(agent_read(app, id)).error(), ErrorKind::service_unavailable);
}

TEST_F(BrowserAgentTest, APageThatDoesNotAnswerWithin15SecondsIsServiceUnavailable) {
  auto id = open_played("https://example.com/");
  // With no reply given, the fake keeps the call's callback in `held` and the operation goes on
  // waiting.
  agent->reply = [](const std::string&) { return std::nullopt; };
  auto slot = start(agent_read(app, id));
  // Both conditions matter: the call has gone out and the limit is already running. Moving the
  // clock before the timer is set would leave the full 15 seconds still to wait.
  ASSERT_TRUE(
      settles([&] { return agent->held.size() == 1 && clock->pending_in(PAGE_AGENT_LIMIT) == 1; }));
  // 14999 ms leave the operation waiting, and the one that follows makes 15000 and ends it.
  clock->advance(std::chrono::milliseconds(14999));
  EXPECT_TRUE(still_waiting(slot));
  clock->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(settles([&] { return slot->has_value(); }));
  EXPECT_EQ((*slot)->error(), ErrorKind::service_unavailable);
  // The answer that comes after all is dropped.
  agent->held[0](Json(R"({"success":true})").dump());
  backend->drain();
}

TEST_F(BrowserAgentTest, AnActPointsWaits330MillisecondsAndActsEvenWhenPointingFailed) {
  auto id = open_played("https://example.com/");
  const Json action{{"snapshotId", "s1"}, {"elementId", "e1"}, {"kind", "click"}};
  // Runs the same act with a point that works and one that fails; timing, calls and result have to
  // be the same.
  for (bool point_fails : {false, true}) {
    agent->calls.clear();
    agent->reply = [point_fails](const std::string& call) -> std::optional<Json> {
      // A failed point: an answer that is no reply at all.
      if (call.starts_with("a.point("))
        return point_fails ? Json(Json::value_t::discarded) : Json(true);
      return Json{{"success", true}, {"label", "Go"}};
    };
    auto slot = start(agent_act(app, id, action));
    // Waits until the point has been sent and the pause after it has begun, so that the 330 ms are
    // counted from there.
    ASSERT_TRUE(
        settles([&] { return agent->calls.size() == 1 && clock->pending_in(POINT_LEAD) == 1; }));
    clock->advance(std::chrono::milliseconds(329));
    EXPECT_TRUE(still_waiting(slot));
    // Still a single call: the act must not go out before the pause is over, 329 ms being one too
    // few.
    EXPECT_EQ(agent->calls.size(), 1u);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(settles([&] { return slot->has_value(); }));
    ASSERT_TRUE(**slot);
    EXPECT_EQ((**slot)->at("label"), "Go");
    const std::string text = R"({"snapshotId":"s1","elementId":"e1","kind":"click"})";
    // Both calls carry the same text, the action with its keys in the order they were given.
    EXPECT_EQ(agent->calls,
              (std::vector<std::string>{"a.point(" + text + ")", "a.act(" + text + ")"}));
  }
}

TEST_F(BrowserAgentTest, ACredentialFillPointsAtTheElementAloneAndActsAsFillSecret) {
  auto id = open_played("https://example.com/");
  agent->reply = [](const std::string&) { return Json{{"success", true}, {"label", "Password"}}; };
  CredentialFill fill{"s1", "e3", "https://example.com", CredentialFill::Field::username, "ana"};
  auto slot = start(agent_fill_credential(app, id, fill));
  // A credential fill takes the same steps as an act: point, pause for POINT_LEAD, then act.
  ASSERT_TRUE(
      settles([&] { return clock->pending_in(POINT_LEAD) == 1 && agent->calls.size() == 1; }));
  clock->advance(POINT_LEAD);
  ASSERT_TRUE(settles([&] { return slot->has_value(); }));
  ASSERT_EQ(agent->calls.size(), 2u);
  // The value goes only into the act: the pointer is told nothing but the element.
  EXPECT_EQ(agent->calls[0], R"(a.point({"snapshotId":"s1","elementId":"e3"}))");
  // The kind is "fill_secret" for a user name too; `field` tells which of the two it is.
  EXPECT_EQ(agent->calls[1],
            R"(a.act({"kind":"fill_secret","snapshotId":"s1","elementId":"e3",)"
            R"("origin":"https://example.com","value":"ana","field":"username"}))");
}

TEST_F(BrowserAgentTest, AgentsUseAgentTabsAndSharedOnesAndCloseOnlyTheirOwn) {
  auto user = open_played("https://example.com/", false);
  auto mine = open_played("https://example.com/", true);
  EXPECT_EQ(finish(agent_read(app, user)).error(), ErrorKind::forbidden);
  EXPECT_EQ(finish(agent_act(app, user, Json::object())).error(), ErrorKind::forbidden);
  EXPECT_EQ(finish(agent_screenshot(app, user)).error(), ErrorKind::forbidden);
  EXPECT_EQ(finish(agent_navigate(app, user, "https://example.com/")).error(),
            ErrorKind::forbidden);
  // The refusals above come before anything is sent, so the page agent of the user tab heard
  // nothing.
  EXPECT_TRUE(agent->calls.empty());
  EXPECT_EQ(agent_tabs(app).size(), 1u);

  ASSERT_TRUE(handle_share(app, user, true));
  EXPECT_TRUE(finish(agent_read(app, user)));
  // Shared tabs are listed with the agent's own, in the order they were opened.
  auto tabs = agent_tabs(app);
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0].id, user);
  EXPECT_EQ(tabs[1].id, mine);
  // Sharing lets an agent use a tab but not close it: closing is allowed for agent tabs alone.
  EXPECT_EQ(finish(agent_close(app, user)).error(), ErrorKind::forbidden);
  EXPECT_TRUE(browser->tab(user));

  EXPECT_TRUE(finish(agent_close(app, mine)));
  EXPECT_TRUE(view(mine)->closed);
  // A closed tab and an id that was never given look the same to an agent.
  for (const auto& gone : {mine, std::string("t9")}) {
    EXPECT_EQ(finish(agent_read(app, gone)).error(), ErrorKind::not_found) << gone;
    EXPECT_EQ(finish(agent_close(app, gone)).error(), ErrorKind::not_found) << gone;
    EXPECT_EQ(finish(agent_screenshot(app, gone)).error(), ErrorKind::not_found) << gone;
  }
}

TEST_F(BrowserAgentTest, AScreenshotWithoutAPictureIsServiceUnavailable) {
  // The recording backend's views have no platform view to photograph.
  auto id = open_played("https://example.com/");
  EXPECT_EQ(finish(agent_screenshot(app, id)).error(), ErrorKind::service_unavailable);
}

TEST_F(BrowserAgentTest, AnAgentTabWithAnOwnerIsReportedTwice) {
  auto owned = finish(agent_open(app, "https://example.com/", "zorl_7"));
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->owner, "zorl_7");
  EXPECT_TRUE(owned->agent);
  EXPECT_EQ(active(), owned->id);
  auto heard = events();
  // The open sends the first event before the owner is set, and setting it sends the second. A
  // listener therefore has to accept the tab once without an owner.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_FALSE(heard[0]["tabs"][0].contains("owner"));
  EXPECT_EQ(heard[1]["tabs"][0]["owner"], "zorl_7");
  EXPECT_EQ(browser->tab(owned->id)->owner, "zorl_7");

  auto plain = finish(agent_open(app, "https://example.com/", ""));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->owner.has_value());
  // An empty owner counts as none, so this open adds one event to the two before: three in all.
  EXPECT_EQ(events().size(), 3u);
  EXPECT_FALSE(events().back()["tabs"][1].contains("owner"));

  const std::pair<const char*, ErrorKind> refused[] = {
      {"about:blank", ErrorKind::blocked_address},
      {"http://10.0.0.5/", ErrorKind::blocked_address},
      {"https://sneaky.example/", ErrorKind::blocked_address},
      {"https://unknown.example/", ErrorKind::service_unavailable},
      {"not a url", ErrorKind::invalid_request},
  };
  for (const auto& [url, error] : refused)
    EXPECT_EQ(finish(agent_open(app, url, "zorl_7")).error(), error) << url;
  // A refused open sends nothing, not even for a moment.
  EXPECT_EQ(events().size(), 3u);
}

TEST_F(BrowserAgentTest, NavigatingChecksTheAddressBeforeTheTabMoves) {
  auto id = open_played("https://example.com/");
  const std::pair<const char*, std::optional<ErrorKind>> cases[] = {
      {"not a url", ErrorKind::invalid_request},
      {"about:blank", ErrorKind::blocked_address},
      {"http://localhost:8080/", ErrorKind::blocked_address},
      {"http://10.0.0.5/", ErrorKind::blocked_address},
      {"https://sneaky.example/", ErrorKind::blocked_address},
      {"https://unknown.example/", ErrorKind::service_unavailable},
      {" HTTPS://Other.Example/next ", std::nullopt},
  };
  // The address is checked in full before the view is told, unlike handle_navigate, which hands
  // the view an address that the tab's own handler then refuses.
  for (const auto& [url, error] : cases) {
    auto done = finish(agent_navigate(app, id, url));
    EXPECT_EQ(done ? std::nullopt : std::optional(done.error().kind), error) << url;
  }
  EXPECT_EQ(view(id)->navigations, std::vector<std::string>{"https://other.example/next"});
  // The host passed its check: the tab's handler lets it go without a new look-up.
  EXPECT_EQ(view(id)->ask("https://other.example/again").get(), true);
  // example.com passes the check, so the error that follows is the view's own refusal.
  view(id)->fail = true;
  EXPECT_EQ(finish(agent_navigate(app, id, "https://example.com/")).error(),
            ErrorKind::service_unavailable);
}

TEST_F(BrowserAgentTest, WaitingForALoadLooksAfter150MillisecondsThenEvery120) {
  auto id = open_played("https://example.com/");
  // The fake view loads nothing by itself, so the tab counts as loading until the test reports a
  // change.
  ASSERT_TRUE(browser->tab(id)->loading);
  // A zero limit still waits the first 150 ms, and then looks no further.
  auto zero = std::make_shared<std::optional<bool>>();
  rt::spawn(land_void(app, wait_loaded(app, std::chrono::milliseconds(0), id), zero));
  // The clock may move only once the wait has been set; a step taken too early would not count for
  // it.
  ASSERT_TRUE(settles([&] { return clock->pending_in(std::chrono::milliseconds(150)) == 1; }));
  clock->advance(std::chrono::milliseconds(149));
  EXPECT_TRUE(still_waiting(zero));
  clock->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(settles([&] { return zero->has_value(); }));

  // A loading tab is looked at every 120 ms until it has loaded.
  auto loaded = std::make_shared<std::optional<bool>>();
  rt::spawn(land_void(app, wait_loaded(app, std::chrono::seconds(15), id), loaded));
  ASSERT_TRUE(settles([&] { return clock->pending_in(std::chrono::milliseconds(150)) == 1; }));
  clock->advance(std::chrono::milliseconds(150));
  // The looks fall at 150, 270, 390 and 510 ms. The tab is still loading at the ones this loop
  // waits for, so a new wait of 120 ms follows.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(settles([&] { return clock->pending_in(std::chrono::milliseconds(120)) == 1; }));
    EXPECT_TRUE(still_waiting(loaded));
    clock->advance(std::chrono::milliseconds(120));
  }
  view(id)->change(shell::TabReading{"https://example.com/", "Done", false, false, false});
  // The look at 510 ms runs on another thread and may come before or after the change just made.
  // Either it saw the loaded tab and the wait is over, or one more pause of 120 ms has begun; the
  // step of the clock below does no harm in the first case.
  ASSERT_TRUE(settles([&] {
    return clock->pending_in(std::chrono::milliseconds(120)) == 1 || loaded->has_value();
  }));
  clock->advance(std::chrono::milliseconds(120));
  ASSERT_TRUE(settles([&] { return loaded->has_value(); }));

  // A tab that goes ends the wait at the next look.
  view(id)->change(shell::TabReading{"https://example.com/", "Again", true, false, false});
  auto closed = std::make_shared<std::optional<bool>>();
  rt::spawn(land_void(app, wait_loaded(app, std::chrono::seconds(15), id), closed));
  ASSERT_TRUE(settles([&] { return clock->pending_in(std::chrono::milliseconds(150)) == 1; }));
  // Closed while the first pause runs. The look at 150 ms finds no such tab and ends the wait
  // without using up the 15 seconds.
  ASSERT_TRUE(close_tab(app, id));
  clock->advance(std::chrono::milliseconds(150));
  ASSERT_TRUE(settles([&] { return closed->has_value(); }));
}

TEST(BrowserBounds, TheReaderNamesStructBounds) {
  // The messages tell a wrong outer type, a missing field and a field of the wrong type apart. A
  // number in quotes is not converted, and null counts as a wrong type, not as a missing field.
  const std::pair<const char*, const char*> refused[] = {
      {R"([1, 2])", "invalid type: an array, expected struct Bounds"},
      {R"({"x": 1, "y": 2, "width": 3})", "missing field `height` of struct Bounds"},
      {R"({"x": "1", "y": 2, "width": 3, "height": 4})",
       "invalid type: a string, expected a number for `x` of struct Bounds"},
      {R"({"x": 1, "y": null, "width": 3, "height": 4})",
       "invalid type: null, expected a number for `y` of struct Bounds"},
  };
  for (const auto& [text, message] : refused) {
    std::string why;
    EXPECT_FALSE(read_bounds(Json::parse(text), why)) << text;
    EXPECT_EQ(why, message) << text;
  }
  std::string why;
  // Negative and fractional numbers and the exponent form are accepted (3e2 is 300), and unknown
  // keys are skipped.
  auto read = read_bounds(Json::parse(R"({"x": -1.5, "y": 2, "width": 3e2, "height": 4,
                                          "extra": "ignored"})"),
                          why);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (Bounds{-1.5, 2, 300, 4}));
}

// Collects n results in order, an empty one standing for the end of the channel. The receiver is
// taken by reference, so it has to outlive the task; the tests see to that by blocking in await.
Task<std::vector<std::optional<OpenRequest>>> take(OpenReceiver& receiver, int n) {
  std::vector<std::optional<OpenRequest>> out;
  for (int i = 0; i < n; ++i) {
    auto next = co_await receiver.next();
    out.push_back(std::move(next));
  }
  co_return out;
}

TEST(BrowserOpenRequests, ComeInOrderAndEndWhenEverySenderIsGone) {
  auto [sender, receiver] = open_channel();
  // Held in an optional so that the second sender can be destroyed on its own, by reset().
  std::optional<OpenSender> copy = sender;
  EXPECT_TRUE(sender.send({"https://a.example/", false}));
  EXPECT_TRUE(copy->send({"https://b.example/", true}));
  auto first = testing::await(take(receiver, 2));
  EXPECT_EQ(first,
            (std::vector<std::optional<OpenRequest>>{OpenRequest{"https://a.example/", false},
                                                     OpenRequest{"https://b.example/", true}}));
  { auto gone = std::move(sender); }
  // One sender is gone, but the copy keeps the channel open.
  EXPECT_TRUE(copy->send({"https://c.example/", false}));
  copy.reset();
  // What was sent before the last sender went is still delivered; the end comes after it.
  auto rest = testing::await(take(receiver, 2));
  EXPECT_EQ(rest, (std::vector<std::optional<OpenRequest>>{OpenRequest{"https://c.example/", false},
                                                           std::nullopt}));
}

TEST(BrowserOpenRequests, ARequestNeverWaitsAndTheQueueIsBounded) {
  auto [sender, receiver] = open_channel();
  for (std::size_t i = 0; i < MAX_WAITING; ++i) EXPECT_TRUE(sender.send({"https://a.example/"}));
  // A full queue answers false at once instead of waiting for room.
  EXPECT_FALSE(sender.send({"https://a.example/"}));
  // Taking one request frees one place, so the next send succeeds.
  auto taken = testing::await(take(receiver, 1));
  EXPECT_TRUE(taken[0].has_value());
  EXPECT_TRUE(sender.send({"https://a.example/"}));
  { auto gone = std::move(receiver); }
  // With the receiver gone nobody can take a request, and send says so by its result.
  EXPECT_FALSE(sender.send({"https://a.example/"}));
}

}  // namespace
}  // namespace velmora::browser
