#include "commands/app_commands.hpp"

#include <gtest/gtest.h>

#include "api/api.hpp"
#include "desktop/desktops.hpp"
#include "events/setup.hpp"
#include "imagecache/imagecache.hpp"
#include "nav/nav.hpp"
#include "prefs/commands.hpp"
#include "prefs/prefs.hpp"
#include "quick/quick.hpp"
#include "session/session.hpp"
#include "support/app_harness.hpp"
#include "theme/theme.hpp"

namespace velmora::commands {
namespace {

using testing::AppHarness;

// The commands with the state they use: a signed-in service client on an origin nobody
// answers, its events hub, the remote desktops and a memory-only image cache.
struct CommandsHarness : AppHarness {
  std::shared_ptr<session::Session> session =
      session::Session::with_cookies({{"sid", "s1"}}, [] { return nullptr; });
  std::shared_ptr<api::Api> api = *api::Api::create("http://127.0.0.1:9", session);
  std::shared_ptr<ImageCache> images = std::make_shared<ImageCache>(std::nullopt);
  std::shared_ptr<events::EventsHub> hub = events::create_hub(api);
  std::shared_ptr<desktop::Desktops> desktops = std::make_shared<desktop::Desktops>();

  CommandsHarness() {
    theme::install(app);
    nav::install(app);
    app.manage(std::make_shared<prefs::PrefsStore>(std::nullopt, prefs::Prefs{}));
    app.manage(api);
    app.manage(images);
    app.manage(hub);
    app.manage(desktops);
    register_commands(*commands);
    prefs::register_commands(*commands, {});
    quick::register_commands(*commands);
    call("desktop_ready");
  }
};

TEST(Commands, ZorlIdRule) {
  const std::string max(64, 'a');
  EXPECT_TRUE(is_zorl_id("agent_7"));
  EXPECT_TRUE(is_zorl_id("A-z_09"));
  EXPECT_TRUE(is_zorl_id(max));
  EXPECT_FALSE(is_zorl_id(max + "a"));
  EXPECT_FALSE(is_zorl_id(""));
  EXPECT_FALSE(is_zorl_id("a.b"));
  EXPECT_FALSE(is_zorl_id("a/b"));
  EXPECT_FALSE(is_zorl_id("a b"));
  EXPECT_FALSE(is_zorl_id("\xC3\xA9"));
}

TEST(Commands, OpenZorlNavigatesAndHidesTheQuickWindow) {
  CommandsHarness h;
  h.main()->hide();
  h.build("quick");
  auto quick = h.backend->window("quick");
  for (Json args : {Json{{"zorlId", "agent_7"}}, Json{{"zorlId", "agent_7"}, {"local", true}},
                    Json{{"zorlId", "agent_7"}, {"local", false}}}) {
    quick->show();
    EXPECT_EQ(h.call("open_zorl", args).value, nullptr);
    EXPECT_FALSE(quick->visible);
  }
  EXPECT_EQ(h.navigations(),
            (std::vector<std::string>{"/zorls/agent_7", "/companion/agent_7", "/zorls/agent_7"}));
  EXPECT_TRUE(h.main()->visible);

  quick->show();
  for (std::string bad : {std::string(65, 'a'), std::string("a.b"), std::string()}) {
    auto answer = h.call("open_zorl", {{"zorlId", bad}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "invalid_request");
  }
  EXPECT_TRUE(quick->visible);  // a refused id does not hide the quick window
  EXPECT_EQ(h.navigations().size(), 3u);
}

TEST(Commands, SetWindowThemeStoresAndAppliesToBothWindows) {
  CommandsHarness h;
  struct Case {
    Json args;
    std::optional<shell::Theme> theme;
  };
  const Case cases[] = {
      {{{"theme", "dark"}}, shell::Theme::dark},   {{{"theme", "Dark"}}, std::nullopt},
      {{{"theme", "light"}}, shell::Theme::light}, {{{"theme", nullptr}}, std::nullopt},
      {{{"theme", "dark"}}, shell::Theme::dark},   {Json::object(), std::nullopt},
  };
  bool quick_built = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(h.call("set_window_theme", c.args).value, nullptr);
    EXPECT_EQ(h.app.get<theme::WindowTheme>()->get(), c.theme);
    EXPECT_EQ(h.main()->theme, c.theme);
    if (quick_built) {
      EXPECT_EQ(h.backend->window("quick")->theme, c.theme);
    } else {
      h.build("quick");
      quick_built = true;
    }
  }
}

TEST(Commands, AppInfoAnswersVersionOriginPrefsAndPlatform) {
  CommandsHarness h;
  auto answer = h.call("app_info");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value.size(), 5u);
  EXPECT_EQ(answer.value["platform"], "linux");
  // Without a shortcut plugin: nothing binds it, and the page names the command to bind.
  EXPECT_EQ(answer.value["shortcut"]["via"], "none");
  EXPECT_EQ(answer.value["shortcut"]["state"], "unavailable");
  EXPECT_EQ(answer.value["version"], "0.2.0");
  EXPECT_EQ(answer.value["origin"], "http://127.0.0.1:9");  // the service client's origin
  EXPECT_EQ(answer.value["prefs"], prefs::to_json(prefs::Prefs{}));

  h.call("set_prefs", {{"patch", {{"language", "es"}, {"routines", false}}}});
  answer = h.call("app_info");
  EXPECT_EQ(answer.value["prefs"]["language"], "es");
  EXPECT_EQ(answer.value["prefs"]["routines"], false);
  EXPECT_EQ(answer.value.begin().key(), "version");
}

TEST(Commands, SessionClearForgetsTheSessionTheImagesAndTheStream) {
  CommandsHarness h;
  auto image = std::make_shared<const shell::Bytes>(shell::Bytes{1, 2, 3});
  h.images->put("/api/v1/zorls/z/avatar", "image/png", image, false);
  ASSERT_TRUE(h.images->get_from_memory("/api/v1/zorls/z/avatar"));
  EXPECT_EQ(h.call("session_clear").value, nullptr);
  EXPECT_TRUE(h.session->is_empty());
  EXPECT_FALSE(h.images->get_from_memory("/api/v1/zorls/z/avatar"));
  EXPECT_FALSE(h.hub->running());
  EXPECT_EQ(h.app.get<prefs::PrefsStore>()->get(), prefs::Prefs{});  // untouched
}

TEST(Commands, ShowMainAndNotificationsPermission) {
  CommandsHarness h;
  h.main()->hide();
  h.main()->minimized = true;
  EXPECT_EQ(h.call("show_main").value, nullptr);
  EXPECT_TRUE(h.main()->visible);
  EXPECT_TRUE(h.main()->focused);
  EXPECT_FALSE(h.main()->minimized);
  EXPECT_TRUE(h.navigations().empty());
  for (bool ask : {true, false})
    EXPECT_EQ(h.call("notifications_permission", {{"ask", ask}}).value, "granted");
}

TEST(Commands, CommandsWithoutTheirStateAreRefused) {
  AppHarness h;
  register_commands(*h.commands);
  for (const char* command : {"desktop_ready", "app_info", "session_clear"}) {
    auto answer = h.call(command);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.value.get<std::string>().find("state not managed"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora::commands
