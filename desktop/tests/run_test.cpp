/*
 * The tests start the program against a fake backend and fake plugins and look at the windows, the
 * exit code and the events that result. Some go through run as a start does, with a temporary
 * config folder that carries window state from one run to the next; others wire a builder by hand
 * to keep the app and send it exits, reopens and second launches. The shell tests check the main
 * loop, event delivery and channels below that. Work posted to the main thread waits in a queue,
 * so a test has to drain the backend before it looks at the effect.
 */
#include "lib/run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "context/icon.hpp"
#include "shell/fake/dialog.hpp"
#include "shell/fake/fake.hpp"
#include "shell/fake/opener.hpp"
#include "shell/fake/plugins.hpp"

namespace velmora::lib {
namespace {

using shell::fake::FakeBackend;

// Each default-made set holds new fakes, so platforms do not share tray, badge, menu or shortcuts
// unless a test passes the same set to both.
struct Plugins {
  std::shared_ptr<shell::fake::FakeTray> tray = std::make_shared<shell::fake::FakeTray>();
  std::shared_ptr<shell::fake::FakeBadge> badge = std::make_shared<shell::fake::FakeBadge>();
  std::shared_ptr<shell::fake::FakeMenuBar> menu = std::make_shared<shell::fake::FakeMenuBar>();
  std::shared_ptr<shell::fake::FakeShortcuts> shortcuts =
      std::make_shared<shell::fake::FakeShortcuts>();
};

Platform fake_platform(std::shared_ptr<FakeBackend> backend, Plugins plugins = {}) {
  Platform p;
  p.backend = backend;
  // The set is captured by value, which copies the shared pointers: both functions keep the fakes
  // alive after this call returns. Each fake is registered under its interface type, because that
  // is the type it will be looked up by.
  p.install_plugins = [plugins](const shell::App& app) {
    app.manage<shell::Tray>(plugins.tray);
    app.manage<shell::Badge>(plugins.badge);
  };
  // The menu bar and the shortcuts are kept apart from the others because they are installed on
  // the main thread; the tests below that wire a builder call this from inside the setup step.
  p.install_main_thread_plugins = [plugins](const shell::App& app) {
    app.manage<shell::MenuBar>(plugins.menu);
    app.manage<shell::GlobalShortcuts>(plugins.shortcuts);
  };
  return p;
}

// The program's own name and the options it handles itself leave the list, so of the first four
// words just the link remains. "--quick" is both taken and kept: it sets its flags and stays in
// args, as the hand-over still needs it.
TEST(Run, LaunchOptionsAreTakenBeforeTheShellSeesThem) {
  const char* argv[] = {"velmora", "--hidden", "velmora://zorls/abc", "--automation"};
  auto options = parse_launch(4, const_cast<char**>(argv));
  EXPECT_TRUE(options.hidden);
  EXPECT_TRUE(options.automation);  // test builds only
  EXPECT_FALSE(options.quick);
  EXPECT_EQ(options.args, (std::vector<std::string>{"velmora://zorls/abc"}));

  // "--quick" starts hidden and goes on with a hand-over; "--version" and "--help" start
  // nothing.
  const char* quick[] = {"velmora", "--quick"};
  options = parse_launch(2, const_cast<char**>(quick));
  EXPECT_TRUE(options.quick && options.hidden);
  EXPECT_EQ(options.args, std::vector<std::string>{"--quick"});
  const char* answers[] = {"velmora", "--version", "--help"};
  options = parse_launch(3, const_cast<char**>(answers));
  EXPECT_TRUE(options.version && options.help);
  EXPECT_EQ(version_text(), "Velmora 0.2.0\n");
  EXPECT_NE(usage_text().find("--quick"), std::string::npos);
}

// Both runs share one config folder, so the second finds a main window saved as shown. A plain
// hidden start would bring that window back, as the last test in this file shows; a start with
// "--quick" must not.
TEST(Run, AStartForTheQuickWindowShowsItAloneWhateverTheLastRunShowed) {
  char folder[] = "/tmp/velmora-run-config-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  // Window state is kept below this folder, so pointing it at an empty one keeps the test apart
  // from the user's own settings and from other tests.
  setenv("XDG_CONFIG_HOME", folder, 1);
  // The last run left its main window shown.
  EXPECT_EQ(run(LaunchOptions{}, fake_platform(std::make_shared<FakeBackend>())), 0);
  const char* argv[] = {"velmora", "--quick"};
  auto backend = std::make_shared<FakeBackend>();
  EXPECT_EQ(run(parse_launch(2, const_cast<char**>(argv)), fake_platform(backend)), 0);
  auto main = backend->window("main");
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->visible);
  // Built by its showing (which waits for its page to take the keys).
  EXPECT_TRUE(backend->window("quick"));
  std::filesystem::remove_all(folder);
}

TEST(Run, SetupBuildsTheMainWindowVisibleUnlessHidden) {
  // The visible start comes first and saves its window as shown. With one folder for both turns,
  // the hidden start would restore that state and fail the visibility check.
  for (bool hidden : {false, true}) {
    // A first run of its own: no window state saved by an earlier one.
    char folder[] = "/tmp/velmora-run-config-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    setenv("XDG_CONFIG_HOME", folder, 1);
    auto backend = std::make_shared<FakeBackend>();
    LaunchOptions options;
    options.hidden = hidden;
    EXPECT_EQ(run(options, fake_platform(backend)), 0);
    auto main = backend->window("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->visible, !hidden);
    // Focus goes with visibility: a hidden start must not take the keys away from what the user is
    // doing.
    EXPECT_EQ(main->focused, !hidden);
    EXPECT_EQ(main->plan.width, 1360);
    EXPECT_EQ(main->plan.min_height, 600);
    EXPECT_EQ(main->plan.init_script, "Object.freeze(Object.prototype);");
    std::filesystem::remove_all(folder);
  }
}

TEST(Run, MainWindowNavigationAllowsOnlyTheAppOriginAndAbout) {
  auto backend = std::make_shared<FakeBackend>();
  shell::Builder builder({"t", {}, false}, backend);
  auto plan = main_window_plan(builder.app(), false);
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost", true},
      {"about:blank", true},
      {"app://localhost.evil/", false},
      {"https://velmora.app/", false},
      {"blob:app://localhost/x", false},
      {"ipc://localhost/app_info", false},
  };
  auto app = builder.app();
  for (const auto& c : cases)
    EXPECT_EQ(plan.on_navigation(app, c.url, shell::NavigationFrame::main), c.allowed) << c.url;
}

TEST(Run, TheMainWindowCarriesTheProgramsPicture) {
  auto backend = std::make_shared<FakeBackend>();
  shell::Builder builder({"t", {}, false}, backend);
  auto plan = main_window_plan(builder.app(), false);
  ASSERT_TRUE(plan.icon);
  EXPECT_EQ(plan.icon->width, 32);
  EXPECT_EQ(plan.icon->height, 32);
  EXPECT_EQ(plan.icon->rgba, context::window_icon_image().rgba);
  // Four bytes for each pixel, 32 x 32 x 4 = 4096. A buffer of another length would not fit the
  // stated width and height.
  EXPECT_EQ(plan.icon->rgba.size(), 32u * 32u * 4u);
}

// A request to exit without a code, such as closing the last window makes, must leave the program
// running, while an explicit code ends it. The builder is wired by hand, because run would not
// hand out the app to call these on.
TEST(Run, ExitWithoutCodeIsRefusedAndWithCodeEnds) {
  auto backend = std::make_shared<FakeBackend>();
  shell::Builder builder({"t", {}, false}, backend);
  auto app = builder.app();
  auto platform = fake_platform(backend);
  platform.install_plugins(app);
  // The order follows a real start: general plugins before the setup, main-thread plugins first
  // thing inside it, and setup_app last, when all four are in place.
  builder.setup([platform](shell::App& a) {
    platform.install_main_thread_plugins(a);
    return setup_app(a);
  });
  builder.run(on_run_event);

  app.request_exit();
  backend->drain();
  // The quit code is an optional. Empty means that the loop was not told to end, which differs
  // from the 0 expected further down.
  EXPECT_FALSE(backend->quit_code());
  app.exit(0);
  backend->drain();
  EXPECT_EQ(backend->quit_code(), 0);
}

// Each step first hides the main window, so being visible afterwards must come from the event
// under test. An unknown argument counts as a plain second launch and shows the main window;
// "--quick" leaves it hidden.
TEST(Run, ReopenAndSecondLaunchShowTheMainWindow) {
  auto backend = std::make_shared<FakeBackend>();
  shell::Builder builder({"t", {}, false}, backend);
  auto app = builder.app();
  auto platform = fake_platform(backend);
  platform.install_plugins(app);
  builder.setup([platform](shell::App& a) {
    platform.install_main_thread_plugins(a);
    return setup_app(a);
  });
  builder.on_second_instance(on_second_instance);
  builder.on_window_event(on_window_event);
  builder.run(on_run_event);
  auto main = backend->window("main");
  main->hide();
  main->minimized = true;
  app.core().reopen();
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_FALSE(main->minimized);

  main->hide();
  app.core().second_instance({"--whatever"}, "/");
  EXPECT_TRUE(main->visible);

  // "velmora --quick" run again, from a desktop shortcut: the quick window alone, shown and
  // hidden by turns.
  main->hide();
  app.core().second_instance({"--quick"}, "/");
  backend->drain();
  auto quick = backend->window("quick");
  // Existing is not yet being shown: the quick window appears once its page has loaded, so the
  // page is loaded by hand before the visibility check. The same launch repeated then hides it.
  ASSERT_TRUE(quick);
  (void)backend->load_page(app.core(), "quick");
  EXPECT_TRUE(quick->visible);
  app.core().second_instance({"--quick"}, "/");
  backend->drain();
  EXPECT_FALSE(quick->visible);
  EXPECT_FALSE(main->visible);
}

// The backend refuses to build windows, and run must report that as exit code 1 and not go on
// without a main window.
TEST(Run, FailedMainWindowFailsTheSetupStep) {
  auto backend = std::make_shared<FakeBackend>();
  backend->fail_windows(true);
  EXPECT_EQ(run(LaunchOptions{}, fake_platform(backend)), 1);
}

// Posting from the main thread itself still queues, so a caller may post while it holds a lock or
// is halfway through a change without the work running under it. drain returns how many items it
// ran, here 1.
TEST(Shell, MainThreadWorkIsQueuedNeverInline) {
  auto backend = std::make_shared<FakeBackend>();
  bool ran = false;
  backend->post_main([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(backend->drain(), 1u);
  EXPECT_TRUE(ran);
}

// The quick page listens for "companion:state" with no target and so hears what is sent to "main".
// The main page listens for "x" aimed at "quick": it misses payload 1, although that was sent to
// its own label, and gets payload 2. The target filters by addressee, not by who is listening.
TEST(Shell, EmitsReachListenersOfTheLabelAndOfAnyTarget) {
  auto backend = std::make_shared<FakeBackend>();
  shell::Builder builder({"t", {}, false}, backend);
  auto app = builder.app();
  auto main = backend->load_page(app.core(), "main");
  auto quick = backend->load_page(app.core(), "quick");
  EXPECT_TRUE(
      backend->call(app.core(), quick, "shell:event.listen", {{"event", "companion:state"}}).ok);
  auto only_quick =
      backend->call(app.core(), main, "shell:event.listen", {{"event", "x"}, {"target", "quick"}});
  app.emit_to("main", "companion:state", {{"n", 1}});
  app.emit_to("main", "x", 1);
  app.emit_to("quick", "x", 2);
  backend->drain();
  ASSERT_EQ(quick.events().size(), 1u);
  EXPECT_EQ(quick.events()[0]["payload"]["n"], 1);
  ASSERT_EQ(main.events().size(), 1u);
  EXPECT_EQ(main.events()[0]["payload"], 2);
  // Unlisten stops delivery.
  backend->call(app.core(), main, "shell:event.unlisten",
                {{"event", "x"}, {"id", only_quick.value}});
  // The listener was removed by the id that listen returned, so this third "x" must leave the
  // count at 1.
  app.emit_to("quick", "x", 3);
  backend->drain();
  EXPECT_EQ(main.events().size(), 1u);
}

// The invocation is put together by hand with just a page, as that is what the channel is opened
// on. All 101 sends happen before the drain, which is why they can travel as one batch while
// keeping their order.
TEST(Shell, ChannelItemsArriveInOrderBatchedAndEndWithThePage) {
  auto backend = std::make_shared<FakeBackend>();
  shell::Builder builder({"t", {}, false}, backend);
  auto app = builder.app();
  auto page = backend->load_page(app.core(), "main");
  shell::Invocation inv;
  inv.page = page.page;
  auto channel = inv.channel(Json("__CHANNEL__:4"));
  ASSERT_TRUE(channel);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(channel->send(i));
  EXPECT_TRUE(channel->send_bytes({1, 2, 3}));
  backend->drain();
  auto items = page.items(4);
  ASSERT_EQ(items.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(items[i], i);
  EXPECT_EQ(page.bytes(4).at(0), (shell::Bytes{1, 2, 3}));
  EXPECT_EQ(page.batches(), 1u);  // one main-loop turn, one delivery

  app.core().close_page(page.page);  // reload
  EXPECT_FALSE(channel->send(1));
  EXPECT_TRUE(channel->is_closed());
  // Channel ids start at 1 and the text after the colon must be a number to its last character, so
  // "0" and "4x" open nothing.
  EXPECT_FALSE(inv.channel(Json("__CHANNEL__:0")));
  EXPECT_FALSE(inv.channel(Json("__CHANNEL__:4x")));
}

// One send fills the channel exactly to its cap. The callback must stay unfired through the first
// drain, because handing bytes to the sink makes no room; room comes back when the page reports
// them as taken.
TEST(Shell, ChannelByteCapMakesSendersWait) {
  auto backend = std::make_shared<FakeBackend>();
  shell::Builder builder({"t", {}, false}, backend);
  auto app = builder.app();
  // A page that never reads.
  struct StuckSink : shell::PageSink {
    void deliver(std::vector<shell::Frame>) override {}
  };
  auto page = app.core().open_page("main", std::make_shared<StuckSink>());
  shell::Channel channel(page, 1);
  page->open_channel(1);
  EXPECT_TRUE(channel.send_bytes(shell::Bytes(shell::CHANNEL_BYTE_CAP)));
  EXPECT_FALSE(channel.has_room());
  bool released = false;
  channel.when_room([&] { released = true; });
  backend->drain();
  EXPECT_FALSE(released);
  page->taken(1, shell::CHANNEL_BYTE_CAP);
  backend->drain();
  EXPECT_TRUE(released);
}

// Unlike the byte senders above, this sender ignores the soft cap and pushes items until the
// channel refuses. The page has a second channel, to show that the end of one leaves the other
// working.
TEST(Shell, AChannelWhosePageStopsReadingEndsAtItsHardCap) {
  auto backend = std::make_shared<FakeBackend>();
  shell::Builder builder({"t", {}, false}, backend);
  auto app = builder.app();
  struct StuckSink : shell::PageSink {
    std::vector<shell::Frame> frames;
    void deliver(std::vector<shell::Frame> delivered) override {
      for (auto& f : delivered) frames.push_back(std::move(f));
    }
  };
  auto sink = std::make_shared<StuckSink>();
  auto page = app.core().open_page("main", sink);
  page->open_channel(1);
  page->open_channel(2);
  shell::Channel stuck(page, 1), other(page, 2);
  // Items never wait for room; past the hard cap the channel ends instead of growing.
  const std::string text(1u << 20, 'a');
  std::size_t taken = 0;
  while (stuck.send(Json(text))) ++taken;
  // Each item costs its JSON text plus a frame header. The letters need no escaping, so the text
  // is 1,048,576 bytes and two quotes, 1,048,578 in all. The division rounds down: an item that
  // would cross the cap is refused and not counted.
  EXPECT_EQ(taken, shell::CHANNEL_HARD_CAP / (text.size() + 2 + shell::FRAME_HEADER_SIZE));
  EXPECT_TRUE(stuck.is_closed());
  EXPECT_FALSE(stuck.send_bytes(shell::Bytes{1}));
  EXPECT_TRUE(other.send(Json(1)));  // the page's other channels go on
  backend->drain();
  // Two frames must be there before the index is taken from the end, or the subtraction would wrap
  // around. The end frame of channel 1 is last but one because it was queued when the cap was hit,
  // before the item on channel 2.
  ASSERT_GE(sink->frames.size(), 2u);
  const auto& end = sink->frames[sink->frames.size() - 2];
  EXPECT_EQ(end.kind, shell::FrameKind::end);
  EXPECT_EQ(end.channel, 1u);
  EXPECT_EQ(sink->frames.back().channel, 2u);
}

}  // namespace
}  // namespace velmora::lib

namespace velmora::lib {
namespace {

// The saved state wins over a plain hidden start: the first run ends with its window shown, and
// the second, told to hide, shows it again. Each run has a backend of its own, so the config
// folder is the one thing that links them.
TEST(Run, AMainWindowVisibleAtExitIsShownAtTheNextHiddenStart) {
  char folder[] = "/tmp/velmora-run-config-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  setenv("XDG_CONFIG_HOME", folder, 1);
  auto first = std::make_shared<FakeBackend>();
  EXPECT_EQ(run(LaunchOptions{}, fake_platform(first)), 0);
  LaunchOptions hidden;
  hidden.hidden = true;
  auto second = std::make_shared<FakeBackend>();
  EXPECT_EQ(run(hidden, fake_platform(second)), 0);
  EXPECT_TRUE(second->window("main")->visible);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmora::lib
