/*
 * Drives the notifier with service events and checks the counts, tray texts, badge and desktop
 * notifications that come out. Each event moves a task between working, waiting and no longer
 * followed; some of these moves raise a notification, whose title may first need a fetch of names.
 * That look-up finishes later than the event, so the tests check counts at once but wait for posts
 * while draining the fake backend. Where a route can be made from the zorl id, it is stored in Nav
 * for the next focus of the main window.
 */
#include "notify/notifier.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "nav/nav.hpp"
#include "notify/deliver.hpp"
#include "prefs/prefs.hpp"
#include "shell/fake/fake.hpp"
#include "shell/fake/notification.hpp"
#include "shell/fake/plugins.hpp"
#include "tray/texts.hpp"
#include "tray/tray.hpp"

namespace velmora::notify {
namespace {

using namespace std::chrono_literals;
using shell::fake::FakeNotifications;

// Members are built in the order written, so builder can use backend and app can use builder.
// notifier stands last and is therefore destroyed first, while the mutex, counter and body that
// its fetch function reaches through this still exist.
struct Rig {
  std::shared_ptr<shell::fake::FakeBackend> backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  std::shared_ptr<FakeNotifications> plugin = std::make_shared<FakeNotifications>();
  std::shared_ptr<shell::fake::FakeTray> tray = std::make_shared<shell::fake::FakeTray>();
  std::shared_ptr<shell::fake::FakeBadge> badge = std::make_shared<shell::fake::FakeBadge>();
  std::shared_ptr<prefs::PrefsStore> store =
      std::make_shared<prefs::PrefsStore>(std::nullopt, prefs::Prefs{});
  std::shared_ptr<rt::ManualClock> clock = std::make_shared<rt::ManualClock>();
  // Read before the constructor body installs the manual clock, so the destructor can put the
  // former one back. The clock is shared by the whole process, and later tests would otherwise run
  // on a stopped one.
  std::shared_ptr<rt::Clock> old_clock = rt::get().clock_ptr();

  std::mutex mutex;
  std::atomic<int> fetches{0};
  std::string zorls_body;
  std::shared_ptr<Notifier> notifier;

  Rig() {
    rt::get().set_clock(clock);
    app.manage<shell::Notifications>(plugin);
    app.manage<shell::Tray>(tray);
    app.manage<shell::Badge>(badge);
    app.manage(store);
    nav::install(app);
    notifier = Notifier::create(app, [this]() -> rt::asio::awaitable<std::optional<std::string>> {
      ++fetches;
      std::lock_guard lock(mutex);
      // An empty body stands for a failed fetch: there are no names, and the title falls back to
      // the app's.
      if (zorls_body.empty()) co_return std::nullopt;
      co_return zorls_body;
    });
    shell::WindowPlan main;
    main.label = "main";
    // Hidden and without focus, because a main window in front suppresses notifications and stored
    // routes.
    main.visible = main.focused = false;
    EXPECT_TRUE(app.build_window(main));
    EXPECT_TRUE(tray::build_tray(app, "en"));
  }
  ~Rig() { rt::get().set_clock(old_clock); }

  void set_language(std::string lang) {
    store->update([&](prefs::Prefs& p) { p.language = lang; });
  }
  void event(const std::string& kind, const std::string& task, const char* zorl = "z1") {
    Json e{{"sequence", 1}, {"kind", kind}, {"task_id", task}, {"data", nullptr}};
    // A null pointer becomes a JSON null, which lets a test send an event that belongs to no zorl.
    e["zorl_id"] = zorl ? Json(zorl) : Json(nullptr);
    notifier->on_event(e);
  }
  // Waits for the n-th post.
  std::vector<FakeNotifications::Posted> posts(std::size_t n) {
    // The 30 seconds only bound a failing run. On timeout the list comes back shorter than n, so
    // callers compare its size before they index it.
    auto until = std::chrono::steady_clock::now() + 30s;
    while (plugin->posted().size() < n && std::chrono::steady_clock::now() < until) {
      backend->drain();
      std::this_thread::sleep_for(1ms);
    }
    return plugin->posted();
  }
  // Lets every started look-up finish, then answers the posts.
  std::vector<FakeNotifications::Posted> settled() {
    // Used where no further post is expected: there is no count to wait for, so the backend is
    // drained over at least 40 ms, 20 rounds of 2 ms.
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(2ms);
      backend->drain();
    }
    return plugin->posted();
  }
  std::optional<std::string> target() {
    // Taking clears the stored route, so a second call gives nothing until another event stores
    // one.
    return app.get<nav::Nav>()->take_fresh_target(clock->now());
  }
  std::string status() { return tray->text("main", "status"); }
  std::optional<std::string> title() {
    std::lock_guard lock(tray->mutex);
    return tray->titles["main"];
  }
  std::optional<std::uint64_t> badge_count() {
    std::lock_guard lock(badge->mutex);
    return badge->count;
  }
};

using Counts = std::pair<std::uint64_t, std::uint64_t>;

TEST(Notifier, FollowsTasksAndNotifiesOnceInBothLanguages) {
  struct Step {
    const char* kind;
    const char* task;
    Counts counts;
    const char* en;  // the notification raised, if any
    const char* es;
  };
  // Counts are working first, waiting second. A notification belongs to a change of state: t2 asks
  // for approval twice in a row and posts once, then task_step sets it working again and the next
  // request posts anew. An end is told only for a followed task, while a waiting state is told
  // even when the task is new, as with t3. Pausing and cancelling end the following silently.
  const Step steps[] = {
      {"task_queued", "t1", {1, 0}, nullptr, nullptr},
      {"task_completed", "t1", {0, 0}, "Finished the task.", "Ha terminado la tarea."},
      {"task_completed", "t1", {0, 0}, nullptr, nullptr},  // not followed any more
      {"task_failed", "t9", {0, 0}, nullptr, nullptr},     // never seen in progress
      {"run_text", "t2", {1, 0}, nullptr, nullptr},
      {"approval_required", "t2", {0, 1}, "Needs your approval.", "Necesita tu aprobación."},
      {"approval_required", "t2", {0, 1}, nullptr, nullptr},
      {"task_step", "t2", {1, 0}, nullptr, nullptr},
      {"approval_required", "t2", {0, 1}, "Needs your approval.", "Necesita tu aprobación."},
      {"task_waiting_input",
       "t3",
       {0, 2},
       "Has a question for you.",
       "Tiene una pregunta para ti."},
      {"task_waiting_input", "t3", {0, 2}, nullptr, nullptr},
      {"task_waiting_agents", "t3", {1, 1}, nullptr, nullptr},
      {"task_failed", "t3", {0, 1}, "The task failed.", "La tarea ha fallado."},
      {"task_paused", "t2", {0, 0}, nullptr, nullptr},
      {"something_new", "t4", {0, 0}, nullptr, nullptr},
      {"task_queued", "t5", {1, 0}, nullptr, nullptr},
      {"task_cancelled", "t5", {0, 0}, nullptr, nullptr},
  };
  // "fr" has no texts of its own and expects the English ones.
  for (const char* lang : {"en", "es", "fr"}) {
    Rig rig;
    rig.set_language(lang);
    std::vector<std::string> expected;
    for (const auto& s : steps) {
      rig.event(s.kind, s.task);
      EXPECT_EQ(rig.notifier->counts(), s.counts) << lang << " " << s.kind << " " << s.task;
      EXPECT_EQ(rig.status(), tray::tray_title(lang, s.counts.first, s.counts.second).status);
      const char* text = std::string_view(lang) == "es" ? s.es : s.en;
      if (!text) continue;
      expected.push_back(text);
      // Wait for each post so that the order is the order of the events.
      ASSERT_EQ(rig.posts(expected.size()).size(), expected.size()) << lang << " " << text;
    }
    // Catches surplus posts that arrive after the last expected one, which the waits inside the
    // loop would miss.
    auto posted = rig.settled();
    ASSERT_EQ(posted.size(), expected.size()) << lang;
    for (std::size_t i = 0; i < posted.size(); ++i) {
      EXPECT_EQ(posted[i].body, expected[i]);
      EXPECT_EQ(posted[i].title, "Velmora");  // no names known
    }
  }
}

TEST(Notifier, EventsWithoutKindTaskOrZorl) {
  Rig rig;
  rig.notifier->on_event(Json{{"sequence", 1}, {"kind", 5}, {"task_id", "t"}});
  rig.notifier->on_event(Json{{"__expired", true}});
  EXPECT_EQ(rig.badge->sets, 0);  // no string kind: not even a refresh
  // The kind is a string here, so the badge is refreshed once, but a numeric task id moves no
  // task.
  rig.notifier->on_event(Json{{"kind", "task_queued"}, {"task_id", 7}});
  EXPECT_EQ(rig.badge->sets, 1);
  EXPECT_EQ(rig.notifier->counts(), Counts(0, 0));
  // Without a zorl id the task still moves, but nothing is posted.
  rig.event("task_queued", "t1", nullptr);
  rig.event("task_completed", "t1", nullptr);
  EXPECT_EQ(rig.notifier->counts(), Counts(0, 0));
  // One refresh from the numeric task id and one from each of the two events just sent.
  EXPECT_EQ(rig.badge->sets, 3);
  EXPECT_TRUE(rig.settled().empty());
  // With nothing to post, no name is looked up either.
  EXPECT_EQ(rig.fetches, 0);
}

TEST(Notifier, NamesComeFromTheServiceCutTo80Characters) {
  Rig rig;
  std::string long_name(100, 'n');
  std::string accented;
  for (int i = 0; i < 90; ++i) accented += "é";
  // Set before the first event, so no look-up can be reading it yet; the later changes take the
  // mutex that the fetch function holds while it reads. The last two entries have a name and an id
  // of the wrong type.
  rig.zorls_body = Json{{"zorls", Json::array({{{"id", "z1"}, {"name", long_name}},
                                               {{"id", "z2"}, {"name", accented}},
                                               {{"id", "z3"}, {"name", 5}},
                                               {{"id", 4}, {"name", "four"}}})}}
                       .dump();
  rig.event("task_waiting_input", "t1", "z1");
  auto posted = rig.posts(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].title, std::string(80, 'n'));
  EXPECT_EQ(rig.fetches, 1);

  rig.event("task_waiting_input", "t2", "z2");  // known now: no second fetch
  posted = rig.posts(2);
  ASSERT_EQ(posted.size(), 2u);
  // The cut counts characters, not bytes: é takes two bytes in UTF-8, so 80 of them are 160 bytes
  // out of 180.
  EXPECT_EQ(posted[1].title, accented.substr(0, 160));
  EXPECT_EQ(rig.fetches, 1);

  rig.event("task_waiting_input", "t3", "z3");  // a miss: fetched again, still unknown
  posted = rig.posts(3);
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[2].title, "Velmora");
  // The count went from 1 to 2 because z3 had no usable name from the first fetch. An unknown name
  // costs one more fetch and does not hold back the post.
  EXPECT_EQ(rig.fetches, 2);

  {
    std::lock_guard lock(rig.mutex);
    rig.zorls_body = "not json";
  }
  rig.event("approval_required", "t4", "z9");
  posted = rig.posts(4);
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[3].title, "Velmora");
  EXPECT_EQ(rig.notifier->name("z1"), std::string(80, 'n'));  // kept

  // A list nested too deep anywhere is refused as a whole.
  {
    std::lock_guard lock(rig.mutex);
    // The text is well-formed and names z9 before the deep part begins, so only the nesting of
    // 10,000 arrays can be the reason for refusing it.
    rig.zorls_body = R"({"zorls":[{"id":"z9","name":"Nine"}],"pad":)" + std::string(10'000, '[') +
                     std::string(10'000, ']') + "}";
  }
  rig.event("approval_required", "t5", "z9");
  posted = rig.posts(5);
  ASSERT_EQ(posted.size(), 5u);
  EXPECT_EQ(posted[4].title, "Velmora");
  EXPECT_EQ(rig.notifier->name("z9"), std::nullopt);
}

TEST(Notifier, MainWindowInFrontOrNotificationsOffPostNothing) {
  Rig rig;
  auto main = rig.backend->window("main");
  ASSERT_TRUE(main);
  // Visible and focused: nothing posted, no route stored.
  main->show();
  main->set_focus();
  rig.event("task_waiting_input", "t1", "z1");
  EXPECT_TRUE(rig.settled().empty());
  // Had a route been stored here, the next focus would move a user who is already looking at the
  // window.
  EXPECT_FALSE(rig.target());

  // Hidden: posted, and the route is stored for the next focus.
  main->hide();
  rig.event("task_waiting_input", "t2", "z-1_A");
  ASSERT_EQ(rig.posts(1).size(), 1u);
  EXPECT_EQ(rig.target(), "/zorls/z-1_A");
  // A zorl id that is not a plain id gives no route (but still a notification).
  rig.event("task_waiting_input", "t3", "z/../x");
  // 65 characters is one over the longest id that makes a route. The temporary string lasts until
  // the end of the statement, and event copies its text into the JSON.
  rig.event("task_waiting_input", "t4", std::string(65, 'a').c_str());
  ASSERT_EQ(rig.posts(3).size(), 3u);
  EXPECT_FALSE(rig.target());

  // Visible but not focused counts as not in front; a refused post is dropped quietly.
  main->show();
  main->focused = false;
  rig.plugin->fail(true);
  rig.event("task_waiting_input", "t5", "z1");
  EXPECT_EQ(rig.settled().size(), 3u);
  // The route is stored even though the post was refused; the two do not depend on each other.
  EXPECT_EQ(rig.target(), "/zorls/z1");
  rig.plugin->fail(false);

  rig.store->update([](prefs::Prefs& p) { p.notifications = false; });
  rig.event("task_waiting_input", "t6", "z1");
  EXPECT_EQ(rig.settled().size(), 3u);
  // Switching notifications off stops the route as well as the post, although the window is still
  // not in front.
  EXPECT_FALSE(rig.target());
}

TEST(Notifier, LocalCountsAddUpAndSignOutTakesTheServiceOutOfTheCounts) {
  Rig rig;
  rig.event("task_queued", "t1");
  // Without a zorl id this task counts as waiting but posts nothing, which keeps it out of the two
  // posts expected at the end.
  rig.event("approval_required", "t2", nullptr);
  rig.notifier->set_local(2, 3);
  // Service and local counts are added by column: 1 + 2 working and 1 + 3 waiting.
  EXPECT_EQ(rig.notifier->counts(), Counts(3, 4));
  EXPECT_EQ(rig.status(), "3 working \u00b7 4 waiting for you");
  EXPECT_EQ(rig.title(), "\u25cf4!");
  // The badge shows only the waiting count, 4, and not the sum of both.
  EXPECT_EQ(rig.badge_count(), 4u);
  rig.notifier->forget_service();
  EXPECT_EQ(rig.notifier->counts(), Counts(2, 3));
  EXPECT_EQ(rig.badge_count(), 3u);
  rig.notifier->set_local(0, 0);
  EXPECT_EQ(rig.status(), "All quiet");
  EXPECT_EQ(rig.title(), std::nullopt);
  // A count of zero removes the badge instead of showing a 0; the tray title is cleared in the
  // same way.
  EXPECT_EQ(rig.badge_count(), std::nullopt);
  // The tasks are still followed: after the next sign-in, one that ends is told, and one that
  // works again is counted again.
  rig.event("task_step", "t2");
  // t1 is still followed but not counted, since no event has come for it after forget_service;
  // only t2 counts as working.
  EXPECT_EQ(rig.notifier->counts(), Counts(1, 0));
  rig.event("task_completed", "t1");
  rig.event("task_completed", "t2");
  EXPECT_EQ(rig.posts(2).size(), 2u);
  EXPECT_EQ(rig.notifier->counts(), Counts(0, 0));
  // Told once: a second completion is of a task no longer followed.
  rig.event("task_completed", "t1");
  EXPECT_EQ(rig.settled().size(), 2u);
}

TEST(NotifyTexts, BodiesAndRoutes) {
  EXPECT_EQ(body("es", Kind::approval), "Necesita tu aprobación.");
  // The language is matched exactly, so capitals give the English text here, as does an empty
  // language.
  EXPECT_EQ(body("ES", Kind::approval), "Needs your approval.");
  EXPECT_EQ(body("", Kind::finished), "Finished the task.");
  // 64 characters is the longest id accepted. An empty id, a blank or a letter outside ASCII gives
  // no route.
  EXPECT_EQ(zorl_route(std::string(64, 'Z')), "/zorls/" + std::string(64, 'Z'));
  EXPECT_FALSE(zorl_route(""));
  EXPECT_FALSE(zorl_route("a b"));
  EXPECT_FALSE(zorl_route("ñ"));
}

}  // namespace
}  // namespace velmora::notify
