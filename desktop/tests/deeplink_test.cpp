/*
 * Checks how a link turns into a page route and how that route reaches the page. `route_for` and
 * the token helpers are tested as plain functions, and the later tests send links through the app
 * by way of `route_deep_link`, `on_deep_link_event`, `route_launch_urls` and `on_second_launch`.
 * The "desktop_ready" call divides the two ways of delivery: a route that comes earlier is held
 * and becomes the answer of that call, while a later one is sent as a navigation. The order of
 * these calls is therefore part of what is tested.
 */
#include "deeplink/deeplink.hpp"

#include "deeplink/plugin.hpp"

#include <gtest/gtest.h>

#include "commands/app_commands.hpp"
#include "lib/dispatch.hpp"
#include "nav/nav.hpp"
#include "support/app_harness.hpp"

namespace velmora::deeplink {
namespace {

// Records a failure with the offending text but still returns a value, because a fatal assertion
// cannot be used in a function that returns one.
url::Url parse(const std::string& text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : url::Url{};
}

TEST(DeepLink, RouteTable) {
  // Each pair straddles a length limit: tokens may have up to 512 characters and ids up to 64, and
  // one more gives no route.
  const std::string t512(512, 'a'), t513(513, 'a');
  const std::string id64(64, 'z'), id65(65, 'z');
  struct Case {
    std::string link;
    std::optional<std::string> route;
  };
  // The scheme matches in either case, but path words such as "Files" must be lower case. For
  // tokens, the first parameter named token or invite decides: an empty or malformed one gives no
  // route even if a good one follows, and in "other=1&invite=good&token=x" the result is "good".
  // The character check applies to the decoded text, so "a%2Db" passes as "a-b" while "a%2Fb"
  // fails because of its slash.
  const std::vector<Case> cases = {
      {"velmora://files", "/files"},
      {"velmora:/files", "/files"},
      {"velmora://files/", "/files"},
      {"velmora:///files//", "/files"},
      {"VELMORA://files", "/files"},
      {"velmora://files?x=1#frag", "/files"},
      {"velmora://files/extra", std::nullopt},
      {"velmora://Files", std::nullopt},
      {"velmora:files", "/files"},
      {"velmora:zorls/agent_7/computer", "/zorls/agent_7/computer"},
      {"velmora:invite?token=Ab9", "/signup?invite=Ab9"},
      {"velmora:files/extra", std::nullopt},
      {"velmora:", std::nullopt},
      {"velmora://", std::nullopt},
      {"velmora://skill-hub", "/skill-hub"},
      {"velmora://marketplace", "/skill-hub"},
      {"velmora://connectors", "/skill-hub?tab=skills"},
      {"velmora://connectors/mcp", "/skill-hub?tab=mcp"},
      {"velmora://connectors/MCP", std::nullopt},
      {"velmora://invite?invite=Ab-9_x.~", "/signup?invite=Ab-9_x.~"},
      {"velmora://invite?token=Ab9", "/signup?invite=Ab9"},
      {"velmora://invite", std::nullopt},
      {"velmora://verify-email?token=abc", "/verify-email?token=abc"},
      {"velmora://verify-email?invite=abc", "/verify-email?token=abc"},
      {"velmora://verify-email?x=1&token=&token=abc", std::nullopt},
      {"velmora://verify-email?token=bad!&invite=good", std::nullopt},
      {"velmora://verify-email?other=1&invite=good&token=x", "/verify-email?token=good"},
      {"velmora://reset-password?token=a+b", std::nullopt},
      {"velmora://reset-password?token=a%2Db", "/reset-password?token=a-b"},
      {"velmora://reset-password?token=a%2Fb", std::nullopt},
      {"velmora://reset-password?token=" + t512, "/reset-password?token=" + t512},
      {"velmora://reset-password?token=" + t513, std::nullopt},
      {"velmora://t/abc", "/t/abc"},
      {"velmora://zorls/agent_7", "/zorls/agent_7"},
      {"velmora://zorls/agent_7/computer", "/zorls/agent_7/computer"},
      {"velmora://zorls/agent_7/computer/more", std::nullopt},
      {"velmora://zorls/agent_7/Computer", std::nullopt},
      {"velmora://zorls/" + id64, "/zorls/" + id64},
      {"velmora://zorls/" + id65, std::nullopt},
      {"velmora://zorls/a.b", std::nullopt},
      {"velmora://zorls/a%20b", std::nullopt},
      {"velmora://zorls", std::nullopt},
      {"velmora://settings/team-memory", "/settings/team-memory"},
      {"velmora://settings/billing", "/settings/billing"},
      {"velmora://settings/account", "/settings/account"},
      {"velmora://settings/providers", "/settings/providers"},
      {"velmora://settings/Billing", std::nullopt},
      {"velmora://settings/other", std::nullopt},
      {"velmora://settings", std::nullopt},
      {"https://velmora.app/files", std::nullopt},
      {"zorls://files", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(route_for(parse(c.link)), c.route) << c.link;
}

TEST(DeepLink, TokenRouteBuilders) {
  EXPECT_EQ(invite_route("x"), "/signup?invite=x");
  EXPECT_EQ(verify_email_route("x"), "/verify-email?token=x");
  EXPECT_EQ(reset_password_route("x"), "/reset-password?token=x");
  EXPECT_EQ(invite_route(std::nullopt), std::nullopt);
  // The token comes back percent-decoded: %41 is "A", so "%41b" gives "Ab".
  EXPECT_EQ(link_token(parse("velmora://x?invite=%41b")), "Ab");
  EXPECT_EQ(link_token(parse("velmora://x")), std::nullopt);
}

// Adds navigation and the app commands to the shared harness, so that "desktop_ready" can be
// called and routes have somewhere to go.
struct LinkHarness : testing::AppHarness {
  LinkHarness() {
    nav::install(app);
    commands::register_commands(*commands);
  }
};

TEST(DeepLink, UnroutedLinksOnlyShowTheMainWindow) {
  LinkHarness h;
  h.call("desktop_ready");
  for (const char* link : {"velmora://files/extra", "https://velmora.app/zorls/x"}) {
    // Hidden again for each link, so that being visible afterwards can only come from routing this
    // link.
    h.main()->hide();
    route_deep_link(h.app, parse(link));
    EXPECT_TRUE(h.main()->visible);
    EXPECT_TRUE(h.main()->focused);
  }
  EXPECT_TRUE(h.navigations().empty());
  route_deep_link(h.app, parse("velmora://files"));
  EXPECT_EQ(h.navigations(), (std::vector<std::string>{"/files"}));
}

TEST(DeepLink, LaunchLinksWaitForThePageAndEventsAreAllOrNothing) {
  LinkHarness h;
  // Two links before the page is ready: only the second reaches it, through "desktop_ready".
  on_deep_link_event(h.app, Json::array({"velmora://files", "velmora://zorls/a1"}));
  EXPECT_TRUE(h.navigations().empty());
  // The waiting route is the answer itself, not an event; the navigation list was still empty just
  // before.
  EXPECT_EQ(h.call("desktop_ready").value, "/zorls/a1");

  // One entry that does not parse (or is not text) drops the whole event.
  on_deep_link_event(h.app, Json::array({"velmora://files", "not a url"}));
  on_deep_link_event(h.app, Json::array({"velmora://files", 5}));
  // A bare string is ignored even though it is a valid link, since the event must carry an array.
  on_deep_link_event(h.app, Json("velmora://files"));
  EXPECT_TRUE(h.navigations().empty());

  // With the page ready nothing is held back, so both links arrive, in their order.
  on_deep_link_event(h.app, Json::array({"velmora://files", "velmora://connectors/mcp"}));
  EXPECT_EQ(h.navigations(), (std::vector<std::string>{"/files", "/skill-hub?tab=mcp"}));
}

TEST(DeepLink, PluginTakesSchemeUrlsFromLaunchArguments) {
  // Keeps the arguments in order and in their original spelling. The bare word "velmora" has no
  // colon and is dropped along with flags, paths and other schemes.
  EXPECT_EQ(scheme_urls({"--flag", "velmora://files", "https://x.example/", "VELMORA://zorls/a",
                         "velmora", "/home/me/file"}),
            (std::vector<std::string>{"velmora://files", "VELMORA://zorls/a"}));

  auto backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder({"app.velmora.test", {"velmora://files", "velmora://zorls/z9"}, false},
                         backend);
  auto app = builder.app();
  ipc::Registry commands;
  commands::register_commands(commands);
  builder.on_invoke([&](shell::App& a, shell::Invocation& inv) {
    return lib::invoke_dispatch(commands, a, inv);
  });
  nav::install(app);
  (void)app.build_window(shell::WindowPlan{.label = "main", .bridge = true});
  auto page = backend->load_page(app.core(), "main");
  // Subscribes before anything is routed; the events read at the end are those this listener
  // received.
  backend->call(app.core(), page, "shell:event.listen", {{"event", "desktop:navigate"}});

  // Launch URLs are routed by the setup step, before the page is ready.
  route_launch_urls(app);
  // Of the two launch links only the later one is answered, as only one route is held for the
  // page.
  EXPECT_EQ(backend->call(app.core(), page, "desktop_ready").value, "/zorls/z9");

  // A second launch hands its links over as one event.
  on_second_launch(app, {"--hidden", "velmora://settings/billing", "velmora://marketplace"});
  on_second_launch(app, {"--hidden"});
  // Delivers the queued events to the page before they are read. The launch with only "--hidden"
  // must add nothing, which the exact list below shows.
  backend->drain();
  std::vector<Json> routes;
  for (const auto& e : page.events()) routes.push_back(e["payload"]);
  EXPECT_EQ(routes, (std::vector<Json>{"/settings/billing", "/skill-hub"}));
}

}  // namespace
}  // namespace velmora::deeplink
