/*
 * Checks which URLs a window may load, where refused links go, and how routes reach the main
 * window's page. A refused main-frame link of the web or mail is handed to the opener, while go_to
 * either sends its route at once or keeps it until desktop_ready collects it. A notification
 * target takes a third path: it waits for the main window's focus and is followed only while young
 * enough. The tests share a harness whose clock is moved by hand, so ages are exact to the
 * millisecond.
 */
#include "nav/nav.hpp"

#include <gtest/gtest.h>

#include "commands/app_commands.hpp"
#include "quick/quick.hpp"
#include "support/app_harness.hpp"

namespace velmora::nav {
namespace {

using testing::AppHarness;

struct NavHarness : AppHarness {
  explicit NavHarness(bool with_main = true) : AppHarness(with_main) {
    // The base class has already set up app and commands when this body runs. In the next line the
    // name before :: is looked up among namespaces and types only, so the member called commands
    // does not hide the namespace.
    install(app);
    commands::register_commands(*commands);
  }
  std::shared_ptr<Nav> nav() const { return app.get<Nav>(); }
};

TEST(Nav, NavigationPolicyTable) {
  struct Case {
    const char* url;
    bool main_frame;
    bool sub_frame;
  };
  const Case cases[] = {
      {"app://localhost/index.html", true, true},
      {"app://localhost", true, true},
      {"APP://localhost/settings?x#y", true, true},
      {"about:blank", true, true},
      {"about:srcdoc", true, true},
      {"blob:app://localhost/6c1f", false, true},
      {"app://localhost.evil/", false, false},
      {"app://evil/", false, false},
      {"app://localhost:8080/", false, false},
      {"app://user@localhost/", false, false},
      {"http://localhost/", false, false},
      {"https://velmora.app/", false, false},
      {"ipc://localhost/app_info", false, false},
      {"zorls-api://localhost/x", false, false},
      {"file:///etc/passwd", false, false},
      {"data:text/html,<p>", false, false},
      {"javascript:alert(1)", false, false},
      {"not a url", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_allowed(c.url, Frame::main), c.main_frame) << c.url;
    EXPECT_EQ(navigation_allowed(c.url, Frame::sub), c.sub_frame) << c.url;
  }
}

TEST(Nav, RefusedMainFrameLinksGoToTheOpenerOnlyForWebAndMail) {
  NavHarness h;
  EXPECT_FALSE(allow_navigation(h.app, "https://other.example/page"));
  EXPECT_FALSE(allow_navigation(h.app, "mailto:someone@example.com"));
  EXPECT_FALSE(allow_navigation(h.app, "http://localhost:1420/"));
  EXPECT_FALSE(allow_navigation(h.app, "file:///home/me/notes.txt"));
  EXPECT_FALSE(allow_navigation(h.app, "ftp://example.com/x"));
  // The opener takes https from the main frame, so the absence of this URL from the list below
  // shows that a sub frame's refused link is simply dropped.
  EXPECT_FALSE(allow_navigation(h.app, "https://framed.example/", Frame::sub));
  EXPECT_TRUE(allow_navigation(h.app, "about:blank"));
  EXPECT_EQ(h.opener->urls(),
            (std::vector<std::string>{"https://other.example/page", "mailto:someone@example.com",
                                      "http://localhost:1420/"}));
  // An opener that fails changes nothing.
  h.opener->fail(true);
  EXPECT_FALSE(allow_navigation(h.app, "https://x.example/"));
}

TEST(Nav, TheQuickWindowHasTheMainWindowsPolicy) {
  NavHarness h(false);
  // The plan is built without a main window, and the URLs go through the backend's navigate, so
  // this covers the policy attached to the window and not just the function behind it.
  ASSERT_TRUE(h.app.build_window(quick::quick_window_plan()));
  struct Case {
    const char* url;
    Frame frame;
    bool loads;
  } cases[] = {
      {"app://localhost/quick", Frame::main, true},
      {"about:blank", Frame::main, true},
      {"blob:app://localhost/6c1f", Frame::sub, true},
      {"blob:app://localhost/6c1f", Frame::main, false},
      {"https://other.example/page", Frame::main, false},
      {"mailto:someone@example.com", Frame::main, false},
      {"app://localhost.evil/", Frame::main, false},
      {"file:///etc/passwd", Frame::main, false},
      {"https://framed.example/", Frame::sub, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(h.backend->navigate(h.app.core(), "quick", c.url, c.frame), c.loads) << c.url;
  // Refused main-frame links of the web go to the opener, as from the main window.
  EXPECT_EQ(h.opener->urls(),
            (std::vector<std::string>{"https://other.example/page", "mailto:someone@example.com"}));
}

TEST(Nav, StartedHiddenNeedsTheExactArgument) {
  EXPECT_TRUE(started_hidden({"/usr/bin/velmora", "--hidden"}));
  // The first element counts too: the list is searched without skipping a program name.
  EXPECT_TRUE(started_hidden({"--hidden"}));
  EXPECT_FALSE(started_hidden({"/usr/bin/velmora"}));
  EXPECT_FALSE(started_hidden({"/usr/bin/velmora", "--hidden=1"}));
  EXPECT_FALSE(started_hidden({"/usr/bin/velmora", "--HIDDEN"}));
  EXPECT_FALSE(started_hidden({"/usr/bin/velmora", " --hidden"}));
}

TEST(Nav, RoutesWaitForDesktopReadyAndOnlyTheLastSurvives) {
  NavHarness h;
  h.main()->hide();
  go_to(h.app, "/files");
  go_to(h.app, "/zorls/abc");
  // go_to brings the window forward at once even though the route itself has to wait for the page.
  EXPECT_TRUE(h.navigations().empty());
  EXPECT_TRUE(h.main()->visible);
  EXPECT_TRUE(h.main()->focused);

  auto first = h.call("desktop_ready");
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.value, "/zorls/abc");
  // The first answer took the pending route, so asking again gives null. The route is handed over
  // as the answer and not also sent, or the page would go there twice.
  EXPECT_EQ(h.call("desktop_ready").value, nullptr);
  EXPECT_TRUE(h.navigations().empty());

  // Once ready, a route is sent at once and the hidden window comes forward.
  h.main()->hide();
  h.main()->minimized = true;
  go_to(h.app, "/settings/billing");
  EXPECT_EQ(h.navigations(), (std::vector<std::string>{"/settings/billing"}));
  EXPECT_TRUE(h.main()->visible);
  EXPECT_TRUE(h.main()->focused);
  EXPECT_FALSE(h.main()->minimized);
  EXPECT_EQ(h.call("desktop_ready").value, nullptr);
}

TEST(Nav, WithoutAMainWindowRoutesStayPending) {
  NavHarness h(false);
  // Being ready is not enough to send a route: with no main window it is kept, and mark_ready
  // hands it over later.
  h.call("desktop_ready");
  go_to(h.app, "/files");
  show_main(h.app);  // nothing to show: no effect
  EXPECT_TRUE(h.navigations().empty());
  EXPECT_EQ(h.nav()->mark_ready(), "/files");
}

TEST(Nav, CloseHidesTheMainWindowOnly) {
  NavHarness h;
  h.build("quick");
  shell::WindowEvent close{"main", shell::WindowEvent::Kind::close_requested};
  on_main_window_event(h.app, close);
  // The handler answers through the event itself: prevent_close keeps the window alive, and hiding
  // it takes the place of closing.
  EXPECT_TRUE(close.prevent_close);
  EXPECT_FALSE(h.main()->visible);
  EXPECT_FALSE(h.main()->closed);

  shell::WindowEvent other{"quick", shell::WindowEvent::Kind::close_requested};
  on_main_window_event(h.app, other);
  EXPECT_FALSE(other.prevent_close);
  EXPECT_TRUE(h.backend->window("quick")->visible);
}

TEST(Nav, FocusFollowsANotificationRouteOfAtMostFortyFiveSeconds) {
  NavHarness h;
  h.call("desktop_ready");
  auto focus = [&](const char* label = "main") {
    shell::WindowEvent e{label, shell::WindowEvent::Kind::focused};
    on_main_window_event(h.app, e);
  };
  struct Case {
    rt::Millis age;
    bool followed;
  };
  // The limit is inclusive: a target aged 45'000 ms is followed and one of 45'001 ms is not.
  const Case cases[] = {{rt::Millis(10'000), true},
                        {rt::Millis(45'000), true},
                        {rt::Millis(45'001), false},
                        {rt::Millis(46'000), false}};
  std::vector<std::string> expected;
  int n = 0;
  for (const auto& c : cases) {
    // Each case has its own route, so a stale target followed by mistake would show up as an extra
    // entry in the list.
    std::string route = "/zorls/z" + std::to_string(++n);
    h.nav()->set_notification_target(route);
    h.clock->advance(c.age);
    focus("quick");  // another window's focus leaves the target alone
    focus();
    if (c.followed) expected.push_back(route);
    EXPECT_EQ(h.navigations(), expected) << c.age.count();
    focus();  // taken either way: a second focus follows nothing
    EXPECT_EQ(h.navigations(), expected);
  }

  // A later notification replaces the earlier one.
  h.nav()->set_notification_target("/a");
  h.nav()->set_notification_target("/b");
  focus();
  expected.push_back("/b");
  EXPECT_EQ(h.navigations(), expected);

  // Blur does nothing with the target.
  h.nav()->set_notification_target("/c");
  shell::WindowEvent blur{"main", shell::WindowEvent::Kind::blurred};
  on_main_window_event(h.app, blur);
  focus();
  expected.push_back("/c");
  EXPECT_EQ(h.navigations(), expected);
}

}  // namespace
}  // namespace velmora::nav
