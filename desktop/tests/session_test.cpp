/*
 * Checks how a session turns Set-Cookie texts into a cookie map, keeps that map in a secret store
 * and wakes a waiter when the first cookie arrives. Most tests put a store in memory behind
 * Session::load: the opener makes short-lived entries, which all work on one shared record, so a
 * test sets switches on that record and reads the outcome from it. Saving goes on apart from the
 * caller, so a test must flush the session before it looks at the stored item. The parsing tests
 * need no session and pass in a fixed time. The last tests use the real Secret Service and skip
 * themselves unless an environment variable is set.
 */
#include "session/session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <thread>

#include <libsecret/secret.h>

#include "session/cookie.hpp"
#include "shell/log.hpp"
#include "support/await.hpp"

namespace velmora::session {
namespace {

using namespace std::chrono_literals;

// 2023-11-14T22:13:20Z
constexpr std::int64_t kNow = 1'700'000'000'000;

// Expiry is judged against kNow, and a time equal to it already counts as past. Worked through the
// offset cases: 00:13:19 +0200 is 22:13:19 UTC, one second before kNow, so the cookie is removed;
// 00:13:21 +0200 is one second after, so it stays.
TEST(SetCookie, ReadsNameValueAndRemovalRules) {
  struct Case {
    const char* text;
    const char* name;  // nullptr: the text is skipped
    const char* value;
    bool removal;
  };
  // Any one reason is enough for a removal: an empty value, a Max-Age of zero or less, or an
  // Expires that has passed. A positive Max-Age does not save a cookie from either of the other
  // two. An attribute that cannot be read counts as absent, so the cookie is kept.
  const Case cases[] = {
      {"sid=abc", "sid", "abc", false},
      {" sid = abc ; Path=/; HttpOnly", "sid", "abc", false},
      {"sid=a b", "sid", "a b", false},        // spaces inside a value are kept
      {"sid=%41%42", "sid", "%41%42", false},  // no percent-decoding
      {"sid=\"quoted\"", "sid", "\"quoted\"", false},
      {"sid=a=b", "sid", "a=b", false},
      {"sid=", "sid", "", true},
      {"sid=; Max-Age=100", "sid", "", true},
      {"sid=x; Max-Age=0", "sid", "x", true},
      {"sid=x; Max-Age=-5", "sid", "x", true},
      {"sid=x; max-age=3600", "sid", "x", false},
      {"sid=x; Max-Age=soon", "sid", "x", false},  // not a number: ignored
      {"sid=x; Max-Age=1e3", "sid", "x", false},
      {"sid=x; Max-Age=99999999999999999999999", "sid", "x", false},
      {"sid=x; Max-Age=3600; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "sid", "x", true},
      {"sid=x; Expires=Thu, 01 Jan 1970 00:00:00", "sid", "x", true},  // a sign-out without zone
      {"sid=x; Expires=Tue, 14 Nov 2023 22:13:20 GMT", "sid", "x", true},  // exactly now
      {"sid=x; Expires=Tue, 14 Nov 2023 22:13:21 GMT", "sid", "x", false},
      {"sid=x; Expires=Wed, 15 Nov 2023 00:13:19 +0200", "sid", "x", true},  // 22:13:19Z
      {"sid=x; Expires=Wed, 15 Nov 2023 00:13:21 +0200", "sid", "x", false},
      {"sid=x; Expires=Sunday, 06-Nov-94 08:49:37 GMT", "sid", "x", true},
      {"sid=x; Expires=Sun Nov  6 08:49:37 1994", "sid", "x", true},
      {"sid=x; Expires=Sun Nov  6 08:49:37 2094", "sid", "x", false},
      {"sid=x; Expires=yesterday", "sid", "x", false},  // unreadable: ignored
      {"sid=x; Expires=", "sid", "x", false},
      {"sid", nullptr, nullptr, false},
      {"=value", nullptr, nullptr, false},
      {"  =value; Path=/", nullptr, nullptr, false},
      {"", nullptr, nullptr, false},
      {"; sid=x", nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_set_cookie(c.text, kNow);
    if (!c.name) {
      EXPECT_FALSE(parsed.has_value());
      continue;
    }
    // An assertion that ends the test, because the lines after it dereference the optional.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->name, c.name);
    EXPECT_EQ(parsed->value, c.value);
    EXPECT_EQ(parsed->removal, c.removal);
  }
}

TEST(SetCookie, ReadsDatesByTheCookieDateGrammar) {
  // In milliseconds, as kNow is. The offset forms must come to the same instant: 09:49:37 +0100
  // loses an hour and 03:49:37 -0500 gains five, and both give 08:49:37 UTC.
  const std::int64_t expected = 784111777000;  // 1994-11-06T08:49:37Z
  for (const char* text : {
           "Sun, 06 Nov 1994 08:49:37 GMT",    // the three HTTP forms
           "Sunday, 06-Nov-94 08:49:37 GMT",   //
           "Sun Nov  6 08:49:37 1994",         //
           "sun, 06 nov 1994 08:49:37 utc",    // any case
           "06 Nov 1994 08:49:37",             // no weekday, no zone
           "Sun, 06 Nov 1994 08:49:37 XYZ",    // a zone it does not know is passed over
           "1994 Nov 06 08:49:37",             // any order
           "08:49:37 6 November 1994",         // a month is its first three letters
           "6-Nov-1994 8:49:37",               // one-digit fields
           "\t,Sun,06/Nov/1994;08:49:37;",     // any delimiters, at the ends too
           "06th Nov 1994 08:49:37GMT",        // a field may have letters after it
           "Sun, 06 Nov 94 08:49:37 GMT",      // two-digit years
           "Sun, 06 Nov 1994 09:49:37 +0100",  // numeric offsets
           "Sun, 06 Nov 1994 03:49:37 -0500",
       }) {
    EXPECT_EQ(parse_cookie_date(text), expected) << text;
  }
  // One field missing or out of range makes the whole date unreadable; nothing is rolled over, so
  // 31 Feb does not become a day in March.
  for (const char* bad : {"Sun, 31 Feb 1994 08:49:37 GMT",  // no such day
                          "Sun, 06 Nov 1994 24:00:00 GMT",  // hour, minute, second out of range
                          "Sun, 06 Nov 1994 08:60:00 GMT", "Sun, 06 Nov 1994 08:49:60 GMT",
                          "Sun, 06 Nov 1994 08:49 GMT",     // no time
                          "Sun, 06 Nov 1994 008:49:37",     //
                          "Sun, 06 Foo 1994 08:49:37 GMT",  // no month
                          "Sun, Nov 1994 08:49:37 GMT",     // no day
                          "Sun, 006 Nov 1994 08:49:37",     //
                          "Sun, 06 Nov 08:49:37 GMT",       // no year
                          "Sun, 06 Nov 1600 08:49:37 GMT",  // before 1601
                          "1994", "", "yesterday"}) {
    EXPECT_FALSE(parse_cookie_date(bad).has_value()) << bad;
  }
  EXPECT_EQ(parse_cookie_date("Thu, 01 Jan 1970 00:00:00"), 0);
  EXPECT_EQ(parse_cookie_date("Thu, 01 Jan 70 00:00:00 GMT"), 0);
  EXPECT_EQ(parse_cookie_date("Thu, 29 Feb 2024 00:00:00 GMT"), 1709164800000);
  // Two-digit years split between 69 and 70: 70 above is read as 1970, while 69 here is read as
  // 2069. The weekday in the text is not checked against the date.
  EXPECT_EQ(parse_cookie_date("Tuesday, 01-Jan-69 00:00:00 GMT"), 3124224000000);  // 2069
  EXPECT_EQ(parse_cookie_date("Sat, 01 Jan 2000 00:00:00 GMT"),
            parse_cookie_date("1 Jan 00 0:0:0"));
}

// A secret store in memory that records what reaches it.
struct MemoryStore {
  // Entries and the opener hold this around the item and the plain counters. The tests touch those
  // fields without it, which works only before a load, after a flush, or once a session has
  // finished its read.
  std::mutex mutex;
  std::optional<std::string> item;
  // Anything but found is returned as it is, even when an item is set, so a test can make the read
  // fail over a perfectly good item.
  KeychainRead::State read_state = KeychainRead::State::found;
  // A refused write still counts in writes but leaves the item as it was.
  bool refuse = false;
  int writes = 0;
  int removes = 0;
  int opens = 0;
  bool no_handle = false;
  // Counts the writes that have begun but not yet reached the mutex. max_in_flight keeps the
  // highest count seen, so a value above 1 proves that two saves overlapped.
  std::atomic<int> in_flight{0};
  std::atomic<int> max_in_flight{0};
  std::chrono::milliseconds write_delay{0};
  std::atomic<bool> hold{false};       // while set, every write waits
  std::atomic<bool> hold_read{false};  // while set, every read waits
};

// An entry has no state of its own, so a session may drop one and open another without losing the
// item. Sharing ownership keeps the record alive for as long as an entry exists.
class MemoryEntry final : public KeychainEntry {
 public:
  explicit MemoryEntry(std::shared_ptr<MemoryStore> s) : s_(std::move(s)) {}
  // The hold is waited out before the lock is taken, so a held read does not block others that
  // need the mutex.
  KeychainRead read() override {
    while (s_->hold_read.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(s_->mutex);
    if (s_->read_state != KeychainRead::State::found) return {s_->read_state, {}};
    if (!s_->item) return {KeychainRead::State::missing, {}};
    return {KeychainRead::State::found, *s_->item};
  }
  bool write(std::string_view data) override {
    int now = ++s_->in_flight;
    int seen = s_->max_in_flight.load();
    // Raises the maximum without a lock. When the exchange fails, seen is reloaded with the
    // current maximum: with now at 2 and another thread having just stored 3, seen becomes 3 and
    // the loop ends without lowering it.
    while (now > seen && !s_->max_in_flight.compare_exchange_weak(seen, now)) {
    }
    // The delay and the hold come before the mutex on purpose. Under the lock, overlapping writes
    // would queue up there and in_flight could never show them.
    std::this_thread::sleep_for(s_->write_delay);
    while (s_->hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --s_->in_flight;
    std::lock_guard lock(s_->mutex);
    ++s_->writes;
    if (s_->refuse) return false;
    s_->item = std::string(data);
    return true;
  }
  void remove() override {
    std::lock_guard lock(s_->mutex);
    ++s_->removes;
    s_->item.reset();
  }

 private:
  std::shared_ptr<MemoryStore> s_;
};

// The returned function shares ownership of the store and makes a new entry on each call. With
// no_handle set it returns null, which stands for a store that cannot be opened at all.
KeychainOpener opener_for(std::shared_ptr<MemoryStore> store) {
  return [store]() -> std::unique_ptr<KeychainEntry> {
    {
      std::lock_guard lock(store->mutex);
      ++store->opens;
      if (store->no_handle) return nullptr;
    }
    return std::make_unique<MemoryEntry>(store);
  };
}

struct LogCapture {
  struct Line {
    log::Level level;
    std::string target;
    std::string message;
  };
  // Shared pointers, because the sink holds its own copies: a line logged from another thread
  // while this object goes away still finds a live mutex and vector.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<Line>> lines = std::make_shared<std::vector<Line>>();
  LogCapture() {
    log::set_sink(
        [m = mutex, l = lines](log::Level level, std::string_view t, std::string_view msg) {
          std::lock_guard lock(*m);
          l->push_back({level, std::string(t), std::string(msg)});
        });
  }
  // Takes the capturing sink out again, so that lines from later tests are not collected here.
  ~LogCapture() { log::set_sink({}); }
  std::vector<Line> get() const {
    std::lock_guard lock(*mutex);
    return *lines;
  }
};

class SessionTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();

  std::shared_ptr<Session> load() { return Session::load(opener_for(store)); }
  // A failed ASSERT returns from this helper only. The failure is recorded, but the calling test
  // runs on.
  void flush(Session& s) { ASSERT_TRUE(s.flush(30s)); }
};

// Loading is all or nothing as to types: with {"a":"1","b":null} even the good a is lost. Only
// entries of the right type that do not fit a header are dropped one by one. An unusable item
// gives an empty session, not an error.
TEST_F(SessionTest, LoadsOnlyAJsonObjectOfStrings) {
  struct Case {
    std::optional<std::string> item;
    KeychainRead::State state;
    Cookies expected;
  };
  const Case cases[] = {
      {R"({"a":"1","b":"two"})", KeychainRead::State::found, {{"a", "1"}, {"b", "two"}}},
      {std::nullopt, KeychainRead::State::found, {}},
      {R"({"a":"1"})", KeychainRead::State::failed, {}},
      {"not json", KeychainRead::State::found, {}},
      {R"(["a","b"])", KeychainRead::State::found, {}},
      {R"({"a":1})", KeychainRead::State::found, {}},
      {R"({"a":"1","b":null})", KeychainRead::State::found, {}},
      {"\"text\"", KeychainRead::State::found, {}},
      {std::string("{\"a\":\"\xff\"}"), KeychainRead::State::found, {}},  // not UTF-8
      // Entries that could never go into a header are dropped, the rest kept.
      {R"({"a":"1","bad":"x\u0001y","":"v","del":"\u007f"})",
       KeychainRead::State::found,
       {{"a", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.value_or("<none>"));
    store->item = c.item;
    store->read_state = c.state;
    // cookies() must wait for the read this load began; only then may the next round change the
    // store's fields without the lock.
    EXPECT_EQ(load()->cookies(), c.expected);
  }
  store->no_handle = true;
  EXPECT_TRUE(load()->is_empty());
}

TEST_F(SessionTest, CookieHeaderListsNamesInByteOrder) {
  auto s = load();
  EXPECT_EQ(s->cookie_header(), std::nullopt);
  s->absorb({"b=2", "a=1", "B=3"});
  // Byte order puts capitals first: B is 0x42 and a is 0x61. With no cookies there is no header at
  // all, rather than an empty one.
  EXPECT_EQ(s->cookie_header(), "B=3; a=1; b=2");
  EXPECT_FALSE(s->is_empty());
}

TEST_F(SessionTest, SavesOnlyOnChangeAndDeletesTheItemWithTheLastCookie) {
  auto s = load();
  s->absorb({"sid=abc; Path=/; Secure", "theme=dark"});
  flush(*s);
  EXPECT_EQ(store->item, R"({"sid":"abc","theme":"dark"})");
  // Two cookies in one absorb make one save, not two.
  EXPECT_EQ(store->writes, 1);

  s->absorb({"sid=abc; Max-Age=3600"});  // the value already held
  s->absorb({"junk", "=x"});             // nothing readable
  s->absorb({"gone=; Max-Age=0"});       // removing a name that is not there
  flush(*s);
  EXPECT_EQ(store->writes, 1);

  s->absorb({"theme=light", "theme=dark2"});  // the last one decides
  flush(*s);
  EXPECT_EQ(store->item, R"({"sid":"abc","theme":"dark2"})");

  s->absorb({"theme=; Path=/"});
  s->absorb({"sid=abc; Max-Age=3600; Expires=Thu, 01 Jan 1970 00:00:00 GMT"});
  flush(*s);
  EXPECT_TRUE(s->is_empty());
  EXPECT_FALSE(store->item.has_value());
  // At least one, since the exact number of deletes is not part of the rule; what counts is that
  // the item is gone.
  EXPECT_GE(store->removes, 1);
}

TEST_F(SessionTest, ABadStoredItemIsReplacedByTheNextCookie) {
  store->item = "{\"a\": 5}";
  auto s = load();
  EXPECT_TRUE(s->is_empty());
  s->absorb({"sid=new"});
  flush(*s);
  EXPECT_EQ(store->item, R"({"sid":"new"})");
}

TEST_F(SessionTest, ClearEmptiesTheMapAndDeletesTheItemWithoutASignal) {
  auto s = load();
  s->absorb({"sid=abc"});
  // Takes the permit that the first cookie raised. Left in place, it would make the last check
  // fail although clear() raised nothing.
  ASSERT_TRUE(s->signal()->try_take());
  flush(*s);
  s->clear();
  flush(*s);
  EXPECT_TRUE(s->is_empty());
  EXPECT_FALSE(store->item.has_value());
  EXPECT_FALSE(s->signal()->try_take());
}

TEST_F(SessionTest, RefusedWriteWarnsOnceWithoutTheCookieAndKeepsTheSessionInMemory) {
  LogCapture logs;
  store->refuse = true;
  auto s = load();
  s->absorb({"sid=s3cr3t-value"});
  flush(*s);
  EXPECT_EQ(s->cookie_header(), "sid=s3cr3t-value");
  auto lines = logs.get();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::warn);
  EXPECT_EQ(lines[0].target, "session");
  // Comparing the whole text also proves that the cookie's value is not in the log.
  EXPECT_EQ(lines[0].message, "the Keychain refused the session; it stays in memory only");

  // The next change is written again.
  store->refuse = false;
  s->absorb({"sid=other"});
  flush(*s);
  EXPECT_EQ(store->item, R"({"sid":"other"})");
}

TEST_F(SessionTest, SavesRunOneAtATimeAndEndOnTheNewestState) {
  // Makes a write slower than an absorb, so that save requests pile up behind the one that is
  // running.
  store->write_delay = 5ms;
  auto s = load();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&s, t] {
      for (int i = 0; i < 20; ++i) {
        s->absorb({"c" + std::to_string(t) + "=" + std::to_string(i)});
      }
    });
  }
  for (auto& t : threads) t.join();
  flush(*s);
  EXPECT_EQ(store->max_in_flight.load(), 1);
  // Four threads with 20 changes each make 80 requests. Each thread writes its own name and ends
  // on 19, so the final map is the same however the threads interleave.
  EXPECT_LT(store->writes, 80);  // requests that piled up were written once
  EXPECT_EQ(store->item, encode_cookies(s->cookies()));
  EXPECT_EQ(store->item, R"({"c0":"19","c1":"19","c2":"19","c3":"19"})");
}

TEST_F(SessionTest, ASlowStoreNeverHoldsUpTheCaller) {
  auto s = load();
  store->hold = true;
  auto caller = std::async(std::launch::async, [&] {
    s->absorb({"sid=abc"});
    s->clear();
  });
  // The caller is done while the store still holds on to the write.
  ASSERT_EQ(caller.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(s->is_empty());
  // Must come before the flush, which would otherwise wait for a write that cannot end.
  store->hold = false;
  flush(*s);
  EXPECT_FALSE(store->item.has_value());  // the newest state won
}

TEST_F(SessionTest, LoadDoesNotWaitForTheStoreAndTheFirstUseTakesTheStoredCookies) {
  store->item = R"({"a":"1"})";
  store->hold_read = true;
  auto s = load();  // returns while the store still holds on to the read
  // A cookie that comes before the read is done joins the stored ones instead of being lost.
  auto caller = std::async(std::launch::async, [&] { s->absorb({"b=2"}); });
  // The read may end before or after the other thread calls absorb. Both orders have to give the
  // same merged map.
  store->hold_read = false;
  ASSERT_EQ(caller.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(s->cookie_header(), "a=1; b=2");
  flush(*s);
  EXPECT_EQ(store->item, R"({"a":"1","b":"2"})");
}

TEST_F(SessionTest, FirstCookieRaisesTheSignalOnceAndItIsStoredForALaterWait) {
  auto s = load();
  s->absorb({"junk"});
  EXPECT_FALSE(s->signal()->try_take());
  s->absorb({"a=1"});
  s->absorb({"b=2"});                                       // not from empty: nothing more
  EXPECT_TRUE(testing::await(s->signal()->wait_for(10s)));  // the stored permit
  EXPECT_FALSE(s->signal()->try_take());

  s->clear();
  s->absorb({"a=1", "b=2"});
  s->absorb({"a=; Max-Age=0", "b="});  // back to empty: no signal
  s->absorb({"c=3"});
  // The signal was raised twice since the last take, by a=1 and by c=3, each time from an empty
  // map. It holds one permit at most, so only the first take succeeds.
  EXPECT_TRUE(s->signal()->try_take());
  EXPECT_FALSE(s->signal()->try_take());
}

TEST(WakeSignal, WakesAWaiterAtOnceAndTimesOutWithoutARaise) {
  WakeSignal signal;
  EXPECT_FALSE(testing::await(signal.wait_for(30ms)));

  std::thread raiser([&] {
    std::this_thread::sleep_for(50ms);
    signal.raise();
  });
  EXPECT_TRUE(testing::await(signal.wait_for(15s)));  // woken, not timed out
  raiser.join();
  // The raise went to the waiter: no permit left over.
  EXPECT_FALSE(signal.try_take());
  signal.raise();
  signal.raise();
  EXPECT_TRUE(signal.try_take());
  EXPECT_FALSE(signal.try_take());
}

// The signal lives on in the session; a wait that the run time drops when it ends (the
// program's last look for a sign-in) must let go of its coroutine and what that holds.
TEST(WakeSignal, AWaitThatTheRunTimeDropsLetsGoOfItsCoroutine) {
  auto signal = std::make_shared<WakeSignal>();
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watched = held;
  auto waiting = std::make_shared<std::atomic<bool>>(false);
  // The coroutine captures nothing and takes its arguments by value, so they live in its frame.
  // After the move below, that frame is the sole owner of held, and watched expires exactly when
  // the frame is destroyed.
  auto wait = [](std::shared_ptr<WakeSignal> s, std::shared_ptr<int>,
                 std::shared_ptr<std::atomic<bool>> started) -> rt::asio::awaitable<void> {
    started->store(true);
    co_await s->wait_for(rt::Millis(60'000));
  };
  rt::spawn(wait(signal, std::move(held), waiting));
  for (int i = 0; i < 500 && !waiting->load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(waiting->load());
  // The flag is set just before the co_await, so seeing it does not yet mean that the coroutine is
  // suspended.
  std::this_thread::sleep_for(50ms);  // into the wait
  rt::shutdown();
  rt::destroy();
  EXPECT_TRUE(watched.expired());
  // The signal still works for the next run time's waiters.
  signal->raise();
  // The raise came before this wait and must have been stored as a permit. Handed to the dropped
  // waiter instead, it would be lost and these 10 ms would run out.
  EXPECT_TRUE(testing::await(signal->wait_for(10ms)));
}

// The real Secret Service: run by tests/e2e/secret_store.test.sh inside a private session
// bus with an unlocked gnome-keyring (it sets VELMORA_SECRET_SERVICE_TEST); never against the
// developer's own keyring.
bool secret_service_answers() {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  // Gives the blocking call below a time limit: after three seconds without done, the timer
  // cancels it, and the call comes back with an error instead of holding up the test run.
  std::thread timer([&] {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, 3s, [&] { return done; })) g_cancellable_cancel(cancellable);
  });
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
  {
    // Set under the mutex so that the timer cannot miss the notification between testing done and
    // going to sleep.
    std::lock_guard lock(mutex);
    done = true;
  }
  cv.notify_all();
  // Joined before the cancellable is released, because the timer thread may still be using it.
  timer.join();
  g_object_unref(cancellable);
  if (error) g_error_free(error);
  if (service) g_object_unref(service);
  return service != nullptr;
}

TEST(SecretService, SessionSurvivesARestartAndClearDeletesTheItem) {
  if (!std::getenv("VELMORA_SECRET_SERVICE_TEST"))
    GTEST_SKIP() << "runs under secret_store.test.sh";
  if (!secret_service_answers()) GTEST_SKIP() << "no Secret Service answers";

  // An item left by an earlier run would make the first session start with cookies.
  keychain_entry()->remove();
  auto first = Session::load();
  EXPECT_TRUE(first->is_empty());
  first->absorb({"sid=abc; Path=/", "theme=dark"});
  ASSERT_TRUE(first->flush(10s));

  auto raw = keychain_entry()->read();
  ASSERT_EQ(raw.state, KeychainRead::State::found);
  EXPECT_EQ(raw.data, R"({"sid":"abc","theme":"dark"})");

  // A second load stands in for a restart: it shares nothing with the first session but the stored
  // item.
  auto second = Session::load();
  EXPECT_EQ(second->cookie_header(), "sid=abc; theme=dark");

  second->clear();
  ASSERT_TRUE(second->flush(10s));
  EXPECT_EQ(keychain_entry()->read().state, KeychainRead::State::missing);
  EXPECT_TRUE(Session::load()->is_empty());

  // A stored item that is not a JSON object of strings starts signed out.
  ASSERT_TRUE(keychain_entry()->write("[1,2]"));
  auto third = Session::load();
  EXPECT_TRUE(third->is_empty());
  third->absorb({"sid=fresh"});
  ASSERT_TRUE(third->flush(10s));
  EXPECT_EQ(keychain_entry()->read().data, R"({"sid":"fresh"})");
  keychain_entry()->remove();
}

TEST(SecretService, WithoutAServiceTheSessionStaysInMemoryAndWarns) {
  if (!std::getenv("VELMORA_SECRET_SERVICE_ABSENT"))
    GTEST_SKIP() << "runs under secret_store.test.sh";
  LogCapture logs;
  auto s = Session::load();
  EXPECT_TRUE(s->is_empty());
  s->absorb({"sid=abc"});
  // A flush succeeds once the pending save has been dealt with, even if the store refused it. It
  // does not say that the item was stored.
  ASSERT_TRUE(s->flush(20s));
  EXPECT_EQ(s->cookie_header(), "sid=abc");
  auto lines = logs.get();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "the Keychain refused the session; it stays in memory only");
}

}  // namespace
}  // namespace velmora::session
