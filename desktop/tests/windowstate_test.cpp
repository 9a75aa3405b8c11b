#include "windowstate/windowstate.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "shell/fake/fake.hpp"

namespace velmora::windowstate {
namespace {

namespace fs = std::filesystem;

// A configuration folder of the test's own as XDG_CONFIG_HOME, for as long as it lives.
struct ConfigHome {
  ConfigHome() {
    std::string templ = (fs::temp_directory_path() / "velmora-ws-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved = old;
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~ConfigHome() {
    if (saved)
      ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir);
  }
  ConfigHome(const ConfigHome&) = delete;
  ConfigHome& operator=(const ConfigHome&) = delete;

  fs::path dir;
  std::optional<std::string> saved;
};

TEST(WindowState, FileRoundTripLeavesOutQuickAndBadEntries) {
  WindowState main;
  main.position = std::pair{40, -20};
  main.width = 1200;
  main.height = 800;
  main.maximized = true;
  main.visible = false;
  WindowState quick;
  quick.width = 640;
  quick.height = 96;
  States states{{"main", main}, {"quick", quick}};
  auto text = write_states(states);
  EXPECT_EQ(text.find("quick"), std::string::npos);
  EXPECT_EQ(read_states(text), (States{{"main", main}}));

  auto read = read_states(R"({"main": {"width": 900, "height": 600, "x": 1},
    "other": {"width": "wide", "height": 5}, "third": {"width": 0, "height": 5},
    "quick": {"width": 640, "height": 96}})");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read.at("main").position, std::nullopt);  // half a position is none
  EXPECT_TRUE(read.at("main").visible);
  EXPECT_TRUE(read_states("not json").empty());
  EXPECT_TRUE(read_states("[1]").empty());
}

TEST(WindowState, APositionOutsideTheRangeIsNone) {
  struct Case {
    const char* x;
    std::optional<int> want;
  } cases[] = {
      {"1000000", 1'000'000},
      {"-1000000", -1'000'000},
      {"1000001", std::nullopt},
      {"-1000001", std::nullopt},
      // Unsigned values above the range, also those that wrap to small signed ones.
      {"18446744073709551615", std::nullopt},
      {"18446744073708551616", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"4294967295", std::nullopt},
      {"12.5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    auto read = read_states(std::string(R"({"main": {"width": 900, "height": 600, "y": 5, "x": )") +
                            c.x + "}}");
    ASSERT_EQ(read.size(), 1u);
    auto position = read.at("main").position;
    if (c.want) {
      ASSERT_TRUE(position);
      EXPECT_EQ(position->first, *c.want);
    } else {
      EXPECT_EQ(position, std::nullopt);
    }
  }
}

TEST(WindowState, AWindowVisibleAtExitIsShownEvenWhenStartedHidden) {
  shell::WindowPlan plan;
  plan.label = "main";
  plan.visible = false;  // "--hidden"
  plan.focused = false;
  plan.min_width = 900;
  plan.min_height = 600;
  WindowState saved;
  saved.width = 500;  // below the minimum
  saved.height = 700;
  saved.visible = true;
  restore(plan, saved);
  EXPECT_TRUE(plan.visible);
  EXPECT_TRUE(plan.focused);
  EXPECT_EQ(plan.width, 900);
  EXPECT_EQ(plan.height, 700);

  shell::WindowPlan shown;
  shown.label = "main";
  saved.visible = false;
  restore(shown, saved);
  EXPECT_TRUE(shown.visible);  // hidden at exit does not hide a normal launch
}

TEST(WindowState, ExitSavesEveryWindowButQuick) {
  ConfigHome home;
  const fs::path& dir = home.dir;

  auto backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder({"app.velmora.test", {}, false}, backend);
  auto app = builder.app();
  install(app);
  auto main = app.build_window(restored_plan(app, shell::WindowPlan{.label = "main"}));
  auto quick = app.build_window(shell::WindowPlan{.label = "quick"});
  ASSERT_TRUE(main && quick);
  (*main)->set_size(1000, 700);
  (*main)->set_position(40, 30);
  (*main)->set_maximized(true);
  (*quick)->set_size(300, 700);
  save_all(app);

  std::ifstream in(dir / "app.velmora.test" / STATE_FILE);
  std::ostringstream text;
  text << in.rdbuf();
  auto states = read_states(text.str());
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states.at("main").width, 1000);
  EXPECT_EQ(states.at("main").position, (std::pair{40, 30}));
  EXPECT_TRUE(states.at("main").maximized);
  EXPECT_TRUE(states.at("main").visible);

  // The next start restores the main window from the file.
  auto backend2 = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder2({"app.velmora.test", {}, false}, backend2);
  auto app2 = builder2.app();
  install(app2);
  shell::WindowPlan hidden{.label = "main", .visible = false, .focused = false};
  auto plan = restored_plan(app2, hidden);
  EXPECT_EQ(plan.width, 1000);
  EXPECT_TRUE(plan.visible);
  auto restored = app2.build_window(plan);
  ASSERT_TRUE(restored);
  apply_saved(app2, *restored);
  EXPECT_EQ(backend2->window("main")->position, (std::pair{40, 30}));
  EXPECT_TRUE(backend2->window("main")->maximized);
}

// A second launch hands over to the running program and exits without a window: its exit must
// not write back the state it loaded at its start over what the running program saved since.
TEST(WindowState, ARunWithoutWindowsLeavesTheFileAlone) {
  ConfigHome home;
  const fs::path& dir = home.dir;
  const fs::path file = dir / "app.velmora.test" / STATE_FILE;

  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    fs::remove_all(dir / "app.velmora.test");
    auto backend = std::make_shared<shell::fake::FakeBackend>();
    shell::Builder builder({"app.velmora.test", {}, false}, backend);
    auto second = builder.app();
    if (existed) {
      fs::create_directories(file.parent_path());
      std::ofstream(file) << R"({"main": {"width": 900, "height": 600}})";
    }
    install(second);
    if (existed) {
      // The running program saves a newer state meanwhile.
      std::ofstream(file, std::ios::trunc) << R"({"main": {"width": 1200, "height": 800}})";
    }
    save_all(second);
    if (existed) {
      std::ifstream in(file);
      std::ostringstream text;
      text << in.rdbuf();
      EXPECT_EQ(read_states(text.str()).at("main").width, 1200);
    } else {
      EXPECT_FALSE(fs::exists(file));
    }
  }
}

}  // namespace
}  // namespace velmora::windowstate
