#include "windowstate/windowstate.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/fake/fake.hpp"

namespace velmora::windowstate {
namespace {

namespace fs = std::filesystem;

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
  shell::WindowSpec spec;
  spec.label = "main";
  spec.visible = false;  // "--hidden"
  spec.focused = false;
  spec.min_width = 900;
  spec.min_height = 600;
  WindowState saved;
  saved.width = 500;  // below the minimum
  saved.height = 700;
  saved.visible = true;
  restore(spec, saved);
  EXPECT_TRUE(spec.visible);
  EXPECT_TRUE(spec.focused);
  EXPECT_EQ(spec.width, 900);
  EXPECT_EQ(spec.height, 700);

  shell::WindowSpec shown;
  shown.label = "main";
  saved.visible = false;
  restore(shown, saved);
  EXPECT_TRUE(shown.visible);  // hidden at exit does not hide a normal launch
}

TEST(WindowState, ExitSavesEveryWindowButQuick) {
  std::string templ = (fs::temp_directory_path() / "velmora-ws-XXXXXX").string();
  fs::path dir = ::mkdtemp(templ.data());
  const char* old = std::getenv("XDG_CONFIG_HOME");
  std::string saved_env = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);

  auto backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder({"app.velmora.test", {}, false}, backend);
  auto app = builder.app();
  install(app);
  auto main = app.build_window(restored_spec(app, shell::WindowSpec{.label = "main"}));
  auto quick = app.build_window(shell::WindowSpec{.label = "quick"});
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
  shell::WindowSpec hidden{.label = "main", .visible = false, .focused = false};
  auto spec = restored_spec(app2, hidden);
  EXPECT_EQ(spec.width, 1000);
  EXPECT_TRUE(spec.visible);
  auto restored = app2.build_window(spec);
  ASSERT_TRUE(restored);
  apply_saved(app2, *restored);
  EXPECT_EQ(backend2->window("main")->position, (std::pair{40, 30}));
  EXPECT_TRUE(backend2->window("main")->maximized);

  if (old)
    ::setenv("XDG_CONFIG_HOME", saved_env.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora::windowstate
