#include "windowstate/windowstate.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

// A saved place comes back only where a monitor is now: one that would leave the window off
// every screen (or wrap round in a 16-bit coordinate) is centred on the primary monitor.
TEST(WindowState, APlaceIsRestoredOnlyWithinTheWorkAreasOfTheMonitorsThereAreNow) {
  using Areas = std::vector<shell::WorkArea>;
  const Areas laptop{{0, 27, 1600, 873, true}};
  const Areas two{{0, 0, 1600, 900, false}, {1600, -200, 1920, 1200, true}};
  using At = std::optional<std::pair<int, int>>;
  struct Case {
    const char* what;
    At saved;
    Areas areas;
    At want;
  } cases[] = {
      {"on the screen", std::pair{100, 60}, laptop, std::pair{100, 60}},
      {"right of a 1,600-pixel screen", std::pair{2200, 60}, laptop, std::pair{280, 250}},
      {"beyond 16 bits", std::pair{50'000, 60}, laptop, std::pair{280, 250}},
      {"far to the left", std::pair{-50'000, 60}, laptop, std::pair{280, 250}},
      {"under the panel", std::pair{100, 10}, laptop, std::pair{280, 250}},
      {"its title bar past the right edge", std::pair{1550, 60}, laptop, std::pair{280, 250}},
      {"on the second monitor", std::pair{2200, -100}, two, std::pair{2200, -100}},
      {"on no monitor of two", std::pair{100, 950}, two, std::pair{2040, 186}},
      {"no saved place", std::nullopt, laptop, std::nullopt},
      {"no monitor known", std::pair{100, 60}, Areas{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(placed(c.saved, 1040, 427, c.areas), c.want) << c.what;
  // A window larger than the work area keeps its corner in it.
  EXPECT_EQ(placed(std::pair{5000, 0}, 3000, 2000, laptop), (At{std::pair{0, 27}}));

  auto backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder({"app.velmora.test", {}, false}, backend);
  auto app = builder.app();
  auto main = app.build_window(shell::WindowPlan{.label = "main", .width = 1040, .height = 427});
  ASSERT_TRUE(main);
  backend->window("main")->areas = laptop;
  WindowState saved;
  saved.position = std::pair{2200, 60};
  saved.width = 1040;
  saved.height = 427;
  apply(*main, saved);
  EXPECT_EQ(backend->window("main")->position, (std::pair{280, 250}));
}

// A pipe, or a link to an endless device, in place of the file reads as no saved state and
// is left where it is.
TEST(WindowState, AFileThatIsNotARegularFileReadsAsNoStateAndIsLeftAlone) {
  ConfigHome home;
  const fs::path folder = home.dir / "app.velmora.test";
  fs::create_directories(folder);
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo);
    fs::remove(folder / STATE_FILE);
    if (fifo) {
      ASSERT_EQ(::mkfifo((folder / STATE_FILE).c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", folder / STATE_FILE);
    }
    auto backend = std::make_shared<shell::fake::FakeBackend>();
    shell::Builder builder({"app.velmora.test", {}, false}, backend);
    auto app = builder.app();
    install(app);
    EXPECT_EQ(app.get<WindowStateStore>()->get("main"), std::nullopt);
    auto main = app.build_window(restored_plan(app, shell::WindowPlan{.label = "main"}));
    ASSERT_TRUE(main);
    save_all(app);
    EXPECT_EQ(fs::is_fifo(folder / STATE_FILE), fifo);
    EXPECT_EQ(fs::is_symlink(folder / STATE_FILE), !fifo);
  }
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
