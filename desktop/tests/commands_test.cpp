#include "commands/app_commands.hpp"

#include <gtest/gtest.h>

#include "lib/commands_seams.hpp"
#include "nav/nav.hpp"
#include "prefs/commands.hpp"
#include "prefs/prefs.hpp"
#include "support/app_harness.hpp"

namespace velmora::commands {
namespace {

using testing::AppHarness;

struct CommandsHarness : AppHarness {
  std::vector<std::string> log;
  CommandsHarness() {
    install_state(app);
    nav::install(app);
    app.manage(std::make_shared<prefs::PrefsStore>(std::nullopt, prefs::Prefs{}));
    install_commands();
    prefs::install_commands();
    call("desktop_ready");
  }
  ~CommandsHarness() {
    lib::seams() = lib::CommandSeams{};
    hooks() = Hooks{};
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
  int hidden = 0;
  lib::seams().quick_hide = [&](const shell::App&) -> lib::Reply {
    ++hidden;
    return Json(nullptr);
  };
  h.main()->hide();
  EXPECT_EQ(h.call("open_zorl", {{"zorlId", "agent_7"}}).value, nullptr);
  EXPECT_EQ(h.call("open_zorl", {{"zorlId", "agent_7"}, {"local", true}}).value, nullptr);
  EXPECT_EQ(h.call("open_zorl", {{"zorlId", "agent_7"}, {"local", false}}).value, nullptr);
  EXPECT_EQ(h.navigations(),
            (std::vector<std::string>{"/zorls/agent_7", "/companion/agent_7", "/zorls/agent_7"}));
  EXPECT_TRUE(h.main()->visible);
  EXPECT_EQ(hidden, 3);

  for (std::string bad : {std::string(65, 'a'), std::string("a.b"), std::string()}) {
    auto answer = h.call("open_zorl", {{"zorlId", bad}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "invalid_request");
  }
  EXPECT_EQ(hidden, 3);
  EXPECT_EQ(h.navigations().size(), 3u);

  // A hook of the quick-window module takes precedence.
  int hooked = 0;
  hooks().quick_hide = [&](const shell::App&) { ++hooked; };
  h.call("open_zorl", {{"zorlId", "z"}});
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(hidden, 3);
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
    EXPECT_EQ(h.app.get<WindowTheme>()->get(), c.theme);
    EXPECT_EQ(h.main()->theme, c.theme);
    if (quick_built) {
      EXPECT_EQ(h.backend->window("quick")->theme, c.theme);
    } else {
      h.build("quick");
      quick_built = true;
    }
  }
}

TEST(Commands, AppInfoAnswersVersionOriginAndCurrentPrefs) {
  CommandsHarness h;
  auto answer = h.call("app_info");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value.size(), 3u);
  EXPECT_EQ(answer.value["version"], "0.2.0");
  EXPECT_EQ(answer.value["origin"], "https://velmora.app");
  EXPECT_EQ(answer.value["prefs"], prefs::to_json(prefs::Prefs{}));

  h.call("set_prefs", {{"patch", {{"language", "es"}, {"routines", false}}}});
  hooks().origin = [](const shell::App&) { return std::string("http://127.0.0.1:9"); };
  answer = h.call("app_info");
  EXPECT_EQ(answer.value["prefs"]["language"], "es");
  EXPECT_EQ(answer.value["prefs"]["routines"], false);
  EXPECT_EQ(answer.value["origin"], "http://127.0.0.1:9");
  EXPECT_EQ(answer.value.begin().key(), "version");
}

TEST(Commands, SessionClearRunsItsStepsInOrder) {
  CommandsHarness h;
  EXPECT_EQ(h.call("session_clear").value, nullptr);  // nothing wired: still null
  hooks().clear_session = [&](const shell::App&) { h.log.push_back("session"); };
  hooks().clear_images = [&](const shell::App&) { h.log.push_back("images"); };
  hooks().reset_events = [&](const shell::App&) { h.log.push_back("events"); };
  hooks().close_desktops = [&](const shell::App&) { h.log.push_back("desktops"); };
  EXPECT_EQ(h.call("session_clear").value, nullptr);
  EXPECT_EQ(h.log, (std::vector<std::string>{"session", "images", "events", "desktops"}));
  EXPECT_EQ(h.app.get<prefs::PrefsStore>()->get(), prefs::Prefs{});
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

TEST(Commands, DesktopReadyWithoutNavIsRefused) {
  AppHarness h;
  install_commands();
  auto answer = h.call("desktop_ready");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.value.get<std::string>().find("state not managed"), std::string::npos);
  lib::seams() = lib::CommandSeams{};
}

}  // namespace
}  // namespace velmora::commands
