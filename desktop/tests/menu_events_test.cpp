// The menu, tray and quick window as the running program uses them, through the fake backend.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "lib/run.hpp"
#include "menu/menu.hpp"
#include "nav/nav.hpp"
#include "prefs/commands.hpp"
#include "prefs/prefs.hpp"
#include "quick/quick.hpp"
#include "quick/shortcut.hpp"
#include "shell/fake/fake.hpp"
#include "shell/fake/opener.hpp"
#include "shell/fake/plugins.hpp"
#include "tray/tray.hpp"

namespace velmora {
namespace {

using shell::fake::FakeBackend;

// Members are built in the order they are declared, so the backend exists before the builder that
// takes it, and the builder before the app it hands out. The fakes are held here as well as by the
// app, so a test can press, choose or fail things and then read what the program did.
struct Program {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  std::shared_ptr<shell::fake::FakeTray> tray = std::make_shared<shell::fake::FakeTray>();
  std::shared_ptr<shell::fake::FakeBadge> badge = std::make_shared<shell::fake::FakeBadge>();
  std::shared_ptr<shell::fake::FakeMenuBar> menu = std::make_shared<shell::fake::FakeMenuBar>();
  std::shared_ptr<shell::fake::FakeShortcuts> shortcuts =
      std::make_shared<shell::fake::FakeShortcuts>();
  std::shared_ptr<shell::fake::FakeOpener> opener = std::make_shared<shell::fake::FakeOpener>();
  shell::fake::FakePage main_page, quick_page;

  // `language`: set once started (empty: the stored preferences stay as they are);
  // `before_setup` runs before the program's start-up steps; `quick_shown`: the quick window
  // has been built, as its first showing does.
  explicit Program(std::string language = "en",
                   const std::function<void(Program&)>& before_setup = {},
                   bool quick_shown = true) {
    // These are handed to the app before the builder runs, so that the start-up steps find the
    // fakes when they build the tray and the menu and register the shortcut.
    app.manage<shell::Tray>(tray);
    app.manage<shell::Badge>(badge);
    app.manage<shell::MenuBar>(menu);
    app.manage<shell::GlobalShortcuts>(shortcuts);
    app.manage<shell::Opener>(opener);
    // The handlers keep their own copy of the app. With them in place, choosing an id in the fake
    // menu or pressing keys in the fake shortcuts enters the program by its real event functions.
    menu->set_handler([a = app](const std::string& id) { menu::on_menu_event(a, id); });
    shortcuts->set_handler([a = app](const shell::Shortcut& s, shell::ShortcutState st) {
      quick::on_shortcut_event(a, s, st);
    });
    builder.on_window_event(lib::on_window_event);
    // The command tables are built once, when this handler is created, and then serve each call a
    // page makes.
    builder.on_invoke([tables = lib::build_tables()](shell::App& a, shell::Invocation& inv) {
      return lib::invoke(tables, a, inv);
    });
    builder.setup([](shell::App& a) { return lib::setup_app(a); });
    // The last chance to prepare the fakes: the fallback test marks a shortcut as taken here,
    // before start-up tries to register it.
    if (before_setup) before_setup(*this);
    builder.run(lib::on_run_event);
    // The language is set after start-up, so whatever start-up built used the stored preferences.
    // An empty language skips the update, which lets a test compare the settings file byte for
    // byte.
    if (auto store = app.get<prefs::PrefsStore>(); store && !language.empty()) {
      store->update([&](prefs::Prefs& p) { p.language = language; });
    }
    main_page = backend->load_page(app.core(), "main");
    // The window is built directly and not by a press, so it stays hidden. Its page then listens
    // for the shown event, which lets tests count how often a showing is announced.
    if (quick_shown) {
      (void)quick::build_quick(app);
      quick_page = backend->load_page(app.core(), "quick");
      backend->call(app.core(), quick_page, "shell:event.listen",
                    {{"event", "desktop:quick-shown"}});
    }
    // The main page listens for these two events only. A test about another event has to add its
    // own listener first, as the one for the shortcut does.
    backend->call(app.core(), main_page, "shell:event.listen", {{"event", "desktop:command"}});
    backend->call(app.core(), main_page, "shell:event.listen", {{"event", "desktop:navigate"}});
  }
  // Needs the preferences store to be there, so call it only on a program that has started.
  double zoom() { return app.get<prefs::PrefsStore>()->get().zoom; }
};

TEST(MenuEvents, ZoomItemsStepSaveAndApply) {
  Program p;
  p.menu->choose("cmd:zoom-in");
  p.menu->choose("cmd:zoom-in");
  // Two steps of a tenth from 1.0. The stored value and the window's own zoom are checked apart,
  // because saving and applying are separate effects.
  EXPECT_DOUBLE_EQ(p.zoom(), 1.2);
  EXPECT_DOUBLE_EQ(*p.backend->window("main")->zoom, 1.2);
  p.menu->choose("cmd:zoom-reset");
  EXPECT_DOUBLE_EQ(p.zoom(), 1.0);
  // Three steps take 1.0 down to 0.7, and the seven after that stay at this lower bound.
  for (int i = 0; i < 10; ++i) p.menu->choose("cmd:zoom-out");
  EXPECT_DOUBLE_EQ(p.zoom(), 0.7);
  // Saved to the settings file.
  auto path = p.app.get<prefs::PrefsStore>()->path();
  ASSERT_TRUE(path);
  // Read again from disk and not from the store, with no drain in between: the file must be
  // written by the time the menu choice returns.
  auto reread = prefs::load(*path);
  EXPECT_DOUBLE_EQ(reread.zoom, 0.7);
}

TEST(MenuEvents, PageCommandsShowTheMainWindowThenEmit) {
  Program p;
  auto main = p.backend->window("main");
  // Hidden first, so that the check for visibility below proves that the command brought the
  // window back.
  main->hide();
  p.menu->choose("cmd:theme");
  // The window and the event are looked at only after draining, which lets queued work finish. The
  // page gets the id without its prefix: "cmd:theme" arrives as "theme".
  p.backend->drain();
  EXPECT_TRUE(main->visible);
  auto events = p.main_page.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event"], "desktop:command");
  EXPECT_EQ(events.back()["payload"], "theme");
  // An unknown name after "cmd:" and an id with no known prefix must both be dropped without
  // reaching the page, so the number of events stays as it was.
  p.menu->choose("cmd:unknown");
  p.menu->choose("other");
  p.backend->drain();
  EXPECT_EQ(p.main_page.events().size(), events.size());
}

TEST(MenuEvents, WebsiteOpensExternally) {
  Program p;
  p.menu->choose("url:site");
  // The id is only a key; the address comes from the program. Comparing the whole list also proves
  // that it was opened exactly once.
  EXPECT_EQ(p.opener->urls(), std::vector<std::string>{"https://velmora.app/"});
}

TEST(MenuEvents, MenuFollowsTheLanguageWhenRefreshed) {
  Program p;
  // Counted from here, so it does not matter how often start-up set the menu. Changing the
  // language and refreshing must together set it once.
  auto sets = p.menu->sets;
  // On Linux the File menu comes first.
  EXPECT_EQ(p.menu->menu[0].label, "File");
  p.app.get<prefs::PrefsStore>()->update([](prefs::Prefs& pr) { pr.language = "es"; });
  menu::refresh_menu(p.app);
  EXPECT_EQ(p.menu->menu[0].label, "Archivo");
  EXPECT_EQ(p.menu->sets, sets + 1);
  // A failing build keeps the current menu.
  p.menu->fail = true;
  p.app.get<prefs::PrefsStore>()->update([](prefs::Prefs& pr) { pr.language = "en"; });
  menu::refresh_menu(p.app);
  EXPECT_EQ(p.menu->menu[0].label, "Archivo");
}

TEST(Tray, BuiltAtSetupAndRefreshedWithCountsAndLanguage) {
  Program p;
  EXPECT_EQ(p.tray->text("main", "status"), "All quiet");
  EXPECT_EQ(p.tray->text("main", "open"), "Open Velmora");
  auto& plan = p.tray->plans.at("main");
  // An assertion that stops the test, because the lines below index entries 3 and 5.
  ASSERT_EQ(plan.menu.size(), 6u);
  EXPECT_FALSE(plan.menu[3].enabled);
  EXPECT_EQ(plan.menu[5].accelerator, "CmdOrCtrl+Q");
  EXPECT_TRUE(plan.icon_is_template);

  // The arguments are the working count, then the waiting count. The status line tells both, while
  // the short title and the badge show only the 3 that wait.
  tray::refresh_tray(p.app, 2, 3);
  EXPECT_EQ(p.tray->text("main", "status"), "2 working \u00B7 3 waiting for you");
  EXPECT_EQ(p.tray->titles["main"], "\u25CF3!");
  EXPECT_EQ(p.badge->count, 3u);
  p.app.get<prefs::PrefsStore>()->update([](prefs::Prefs& pr) { pr.language = "es"; });
  // With both counts at zero the title and the badge are taken away altogether, not set to an
  // empty text or to 0. The same call also picks up the new language for the fixed labels.
  tray::refresh_tray(p.app, 0, 0);
  EXPECT_EQ(p.tray->text("main", "quit"), "Salir de Velmora");
  EXPECT_EQ(p.tray->text("main", "status"), "Todo en calma");
  EXPECT_EQ(p.tray->titles["main"], std::nullopt);
  EXPECT_EQ(p.badge->count, std::nullopt);
}

TEST(Tray, QuitEndsTheProgramWithCodeZeroAndOpenShowsMain) {
  Program p;
  p.backend->window("main")->hide();
  p.tray->choose("main", "open");
  EXPECT_TRUE(p.backend->window("main")->visible);
  p.tray->choose("main", "quit");
  // Quitting is checked after a drain, unlike the showing of the main window above, which must be
  // done when the choice returns.
  p.backend->drain();
  EXPECT_EQ(p.backend->quit_code(), 0);
}

TEST(Quick, TheWindowIsBuiltWhenFirstShownAndShownOnceItsPageHasLoaded) {
  // The last argument keeps the fixture from building the quick window, so the first press has to
  // do it.
  Program p("en", {}, false);
  EXPECT_TRUE(p.shortcuts->registered.count("Alt+Space"));
  EXPECT_FALSE(p.backend->window("quick"));
  // This press builds the window and leaves a showing pending. The page load below completes it;
  // from then on a press simply toggles.
  p.shortcuts->press("Alt+Space");
  p.backend->drain();
  auto quick = p.backend->window("quick");
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->plan.url, "quick");
  EXPECT_FALSE(quick->visible);  // its page cannot take keys yet
  p.quick_page = p.backend->load_page(p.app.core(), "quick");
  EXPECT_TRUE(quick->visible);
  p.shortcuts->press("Alt+Space");
  p.backend->drain();
  EXPECT_FALSE(quick->visible);
  // A later load of its page (a reload) shows nothing by itself.
  p.quick_page = p.backend->load_page(p.app.core(), "quick");
  EXPECT_FALSE(quick->visible);
  EXPECT_EQ(p.app.windows().size(), 2u);  // "main" and the one "quick"
}

TEST(Quick, ASecondPressWhileTheFirstPageLoadsTakesTheShowingBack) {
  Program p("en", {}, false);
  p.shortcuts->press("Alt+Space");
  // Both presses come before any work is drained. The first asks for a showing and the second
  // withdraws it, yet the window is still built, so the page load finds nothing pending and the
  // third press can show it at once.
  p.shortcuts->press("Alt+Space");
  p.backend->drain();
  auto quick = p.backend->window("quick");
  ASSERT_TRUE(quick);
  p.quick_page = p.backend->load_page(p.app.core(), "quick");
  EXPECT_FALSE(quick->visible);
  p.shortcuts->press("Alt+Space");
  p.backend->drain();
  EXPECT_TRUE(quick->visible);
}

TEST(Quick, AMomentAfterTheMainPageLoadedTheWindowIsBuiltHiddenForTheFirstPress) {
  auto clock = std::make_shared<rt::ManualClock>();
  auto previous = rt::get().clock_ptr();
  // The manual clock has to be in place before the program starts, because the delay counts from
  // the load of the main page inside the fixture. The clock is shared by the whole process, so the
  // former one is put back at the end.
  rt::get().set_clock(clock);
  Program p("en", {}, false);  // the main page has loaded
  // The delay is 3000 ms: nothing may exist at 2999, and one more millisecond builds the window.
  // Each advance is followed by a drain so that the due work really runs.
  clock->advance(rt::Millis(2999));
  p.backend->drain();
  EXPECT_FALSE(p.backend->window("quick"));
  clock->advance(rt::Millis(1));
  p.backend->drain();
  auto quick = p.backend->window("quick");
  ASSERT_TRUE(quick);
  EXPECT_FALSE(quick->visible);
  EXPECT_TRUE(quick->plan.cpu_drawn);
  // A press while its page still loads shows it once loaded, as for a window a press built.
  p.shortcuts->press("Alt+Space");
  p.backend->drain();
  EXPECT_FALSE(quick->visible);
  p.quick_page = p.backend->load_page(p.app.core(), "quick");
  EXPECT_TRUE(quick->visible);
  p.shortcuts->press("Alt+Space");
  p.backend->drain();
  EXPECT_FALSE(quick->visible);
  // A later load of the main page (a reload) builds nothing more.
  p.main_page = p.backend->load_page(p.app.core(), "main");
  // A full delay passes again after the reload. The count stays at two windows, and the press
  // below still toggles the existing one.
  clock->advance(rt::Millis(3000));
  p.backend->drain();
  EXPECT_EQ(p.app.windows().size(), 2u);
  p.shortcuts->press("Alt+Space");
  p.backend->drain();
  EXPECT_TRUE(quick->visible);
  rt::get().set_clock(previous);
}

TEST(Quick, ShortcutTogglesWithTwoShownEventsAndHidesOnBlur) {
  auto clock = std::make_shared<rt::ManualClock>();
  auto previous = rt::get().clock_ptr();
  rt::get().set_clock(clock);
  Program p;
  EXPECT_TRUE(p.shortcuts->registered.count("Alt+Space"));
  auto quick = p.backend->window("quick");
  ASSERT_TRUE(quick);
  EXPECT_FALSE(quick->visible);

  // A release alone must not open the panel, and the release after the press below must not close
  // it again: only the press toggles.
  p.shortcuts->press("Alt+Space", shell::ShortcutState::released);
  p.backend->drain();
  EXPECT_FALSE(quick->visible);
  p.shortcuts->press("Alt+Space");
  p.shortcuts->press("Alt+Space", shell::ShortcutState::released);
  p.backend->drain();
  EXPECT_TRUE(quick->visible);
  EXPECT_TRUE(quick->focused);
  EXPECT_EQ(quick->centered, 1);
  // The page is told at once and again within 120 ms, so one showing gives two events. Centring
  // still happens only once.
  EXPECT_EQ(p.quick_page.events().size(), 1u);
  clock->advance(rt::Millis(120));
  p.backend->drain();
  EXPECT_EQ(p.quick_page.events().size(), 2u);

  // The shortcut's own key grab takes the focus for a moment: that does not hide the panel.
  shell::WindowEvent blur{"quick", shell::WindowEvent::Kind::blurred};
  // The event says the focus is lost, but the fake window still has it. The decision is made 150
  // ms later from the window's state at that time, so the panel stays.
  p.app.core().window_event(blur);
  clock->advance(rt::Millis(150));
  p.backend->drain();
  EXPECT_TRUE(quick->visible);
  // A focus that stays away does.
  quick->focused = false;
  p.app.core().window_event(blur);
  // Now the focus is really gone. The panel must survive 149 ms and hide at 150, counted from the
  // blur event.
  clock->advance(rt::Millis(149));
  p.backend->drain();
  EXPECT_TRUE(quick->visible);
  clock->advance(rt::Millis(1));
  p.backend->drain();
  EXPECT_FALSE(quick->visible);
  rt::get().set_clock(previous);
}

TEST(Quick, ALossOfFocusWhileTheShortcutIsHeldIsJudgedOnceItIsLetGo) {
  // The key grab of a press keeps the focus from every window until the keys are let go,
  // however long they are held; the window that has the focus then keeps the panel up.
  for (bool focused_after : {true, false}) {
    SCOPED_TRACE(focused_after ? "the panel has the focus after the release"
                               : "another window has the focus after the release");
    auto clock = std::make_shared<rt::ManualClock>();
    auto previous = rt::get().clock_ptr();
    rt::get().set_clock(clock);
    Program p;
    auto quick = p.backend->window("quick");
    ASSERT_TRUE(quick);
    p.shortcuts->press("Alt+Space");
    p.backend->drain();
    ASSERT_TRUE(quick->visible);
    quick->focused = false;
    shell::WindowEvent blur{"quick", shell::WindowEvent::Kind::blurred};
    p.app.core().window_event(blur);
    // Far longer than the 150 ms that hide the panel otherwise. Until the release arrives, the
    // lost focus must not count.
    clock->advance(rt::Millis(2000));
    p.backend->drain();
    EXPECT_TRUE(quick->visible);

    // Set before the release, since the wait of 150 ms starts again there and ends by looking at
    // this value: true keeps the panel, false hides it.
    quick->focused = focused_after;
    p.shortcuts->press("Alt+Space", shell::ShortcutState::released);
    p.backend->drain();
    clock->advance(rt::Millis(150));
    p.backend->drain();
    EXPECT_EQ(quick->visible, focused_after);
    rt::get().set_clock(previous);
  }
}

TEST(Quick, StoredShortcutThatFailsFallsBackWithoutChangingTheFile) {
  auto folder = prefs::config_folder("app.velmora.test");
  ASSERT_TRUE(folder);
  const auto file = *folder / "settings.json";
  // Compact, unlike what the program writes: any rewrite would show.
  const std::string stored = R"({"quickShortcut":"Ctrl+K","language":"es"})";
  std::filesystem::create_directories(*folder);
  // The stream is a temporary, so the file is closed and complete at the end of this line, before
  // the program reads it.
  std::ofstream(file, std::ios::binary) << stored;
  // Removes the settings file even when an assertion ends the test early. It is declared before
  // the program and so runs after the program is gone.
  struct Remove {
    std::filesystem::path path;
    ~Remove() { std::filesystem::remove(path); }
  } remove{file};

  // The taken entry uses the registered spelling: the stored "Ctrl+K" is tried as "Control+K". The
  // empty language keeps the fixture from rewriting the file.
  Program p("", [](Program& q) { q.shortcuts->taken.insert("Control+K"); });
  EXPECT_EQ(p.shortcuts->registered, std::set<std::string>{"Alt+Space"});
  ASSERT_TRUE(p.backend->window("quick"));
  // The fallback is for this run only; the preference keeps what the user chose.
  EXPECT_EQ(p.app.get<prefs::PrefsStore>()->get().quick_shortcut, "Ctrl+K");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), stored);
  // A second start does not build a second window.
  quick::start(p.app, "Alt+Space");
  EXPECT_EQ(p.app.windows().size(), 2u);  // "main" and "quick"
}

TEST(Quick, AChangeReplacesTheShortcutRegisteredNowNotTheStoredOne) {
  auto backend = std::make_shared<FakeBackend>();
  // The builder is never run and no preferences are stored, so the change below can learn the
  // current shortcut only from what the fallback registered.
  shell::Builder builder({"t", {}, false}, backend);
  auto app = builder.app();
  auto shortcuts = std::make_shared<shell::fake::FakeShortcuts>();
  shortcuts->taken.insert("Control+K");
  app.manage<shell::GlobalShortcuts>(shortcuts);
  quick::start(app, "Ctrl+K");  // falls back to Alt+Space
  // No value means success. The set must hold the new entry alone: had the change tried to release
  // "Ctrl+K", "Alt+Space" would still be there.
  EXPECT_EQ(quick::change_shortcut(app, "Ctrl+J"), std::nullopt);
  EXPECT_EQ(shortcuts->registered, std::set<std::string>{"Control+J"});
  shortcuts->taken.insert("Control+L");
  // A refused change gives an error code and leaves the working shortcut in place.
  EXPECT_EQ(quick::change_shortcut(app, "Ctrl+L"), "shortcut_unavailable");
  EXPECT_EQ(shortcuts->registered, std::set<std::string>{"Control+J"});
}

TEST(Quick, TheMainPageLearnsWhatTheDesktopMadeOfTheShortcut) {
  Program p;
  // The fixture does not listen for this event, so it is added before the first report.
  p.backend->call(p.app.core(), p.main_page, "shell:event.listen", {{"event", "desktop:shortcut"}});
  const Json shortcut = quick::binding_json(p.app);  // "app_info" answers it as "shortcut"
  EXPECT_EQ(shortcut["via"], "keys");
  EXPECT_EQ(shortcut["state"], "bound");
  EXPECT_EQ(shortcut["trigger"], "Alt+Space");
  // The program's path differs from machine to machine, so only the argument is checked.
  EXPECT_NE(shortcut["command"].get<std::string>().find(" --quick"), std::string::npos);

  // The desktop answers later (a portal that asked the user), and again when the user binds
  // other keys in its settings.
  using Binding = shell::ShortcutBinding;
  // Gives a null value when no event came, so that the checks fail normally where taking the last
  // element of an empty list would be undefined.
  auto told = [&] {
    p.backend->drain();
    auto events = p.main_page.events();
    return events.empty() ? Json() : events.back();
  };
  // A refusal carries an empty trigger, which the page must receive as null and not as an empty
  // text.
  p.shortcuts->report({Binding::Via::portal, Binding::State::refused, ""});
  Json event = told();
  EXPECT_EQ(event["event"], "desktop:shortcut");
  EXPECT_EQ(event["payload"]["state"], "refused");
  EXPECT_EQ(event["payload"]["trigger"], nullptr);
  p.shortcuts->report({Binding::Via::portal, Binding::State::bound, "Ctrl+Alt+K"});
  event = told();
  EXPECT_EQ(event["payload"]["via"], "portal");
  EXPECT_EQ(event["payload"]["trigger"], "Ctrl+Alt+K");
}

TEST(Quick, ResizeAndHideCommands) {
  Program p;
  // The command is called from the quick page, as the panel does it. The expanded size is written
  // to the window's plan.
  auto r = p.backend->call(p.app.core(), p.quick_page, "quick_resize", {{"expanded", true}});
  EXPECT_TRUE(r.ok);
  auto quick = p.backend->window("quick");
  EXPECT_EQ(quick->plan.width, 680);
  EXPECT_EQ(quick->plan.height, 560);
  // Set by hand, so that the hide command has something to do without going through the shortcut.
  quick->visible = true;
  EXPECT_TRUE(p.backend->call(p.app.core(), p.quick_page, "quick_hide").ok);
  EXPECT_FALSE(quick->visible);
}

}  // namespace
}  // namespace velmora
