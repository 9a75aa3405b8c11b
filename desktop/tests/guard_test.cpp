/*
 * Pins down which addresses, host names and URLs the guard lets through, and for whom. The tests
 * climb in layers: numeric addresses, then names and literal hosts, then checks that resolve a
 * name, and last the navigation rules, which treat a user and an agent differently. Resolver and
 * blocking runner are passed in as functions, so look-ups can be canned and counted and threads
 * controlled by the test. One test asks the system's own resolver, with names chosen to need no
 * network.
 */
#include "guard/guard.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora::guard {
namespace {

// This helper and the two after it take the parsed value without a check, so give them only fixed
// text that is known to parse.
std::uint32_t v4(const char* text) {
  return url::parse_ipv4(text).value();
}
url::Ipv6Bytes v6(const char* text) {
  return url::parse_ipv6(text).value();
}
url::Url at(const char* text) {
  return url::parse(text).value();
}

TEST(Guard, Ipv4BlocksAtEachBoundary) {
  // The first and last address of every block, and the neighbours outside it.
  const std::pair<const char*, bool> cases[] = {
      {"0.0.0.0", false},         {"0.255.255.255", false},   {"1.0.0.0", true},
      {"9.255.255.255", true},    {"10.0.0.0", false},        {"10.255.255.255", false},
      {"11.0.0.0", true},         {"100.63.255.255", true},   {"100.64.0.0", false},
      {"100.64.0.1", false},      {"100.127.255.255", false}, {"100.128.0.0", true},
      {"126.255.255.255", true},  {"127.0.0.0", false},       {"127.255.255.255", false},
      {"128.0.0.0", true},        {"169.253.255.255", true},  {"169.254.0.0", false},
      {"169.254.255.255", false}, {"169.255.0.0", true},      {"172.15.255.255", true},
      {"172.16.0.0", false},      {"172.31.255.255", false},  {"172.32.0.0", true},
      {"191.255.255.255", true},  {"192.0.0.0", false},       {"192.0.0.8", false},
      {"192.0.0.255", false},     {"192.0.1.0", true},        {"192.0.1.1", true},
      {"192.0.1.255", true},      {"192.0.2.0", false},       {"192.0.2.255", false},
      {"192.0.3.0", true},        {"192.167.255.255", true},  {"192.168.0.0", false},
      {"192.168.255.255", false}, {"192.169.0.0", true},      {"198.17.255.255", true},
      {"198.18.0.0", false},      {"198.19.255.255", false},  {"198.20.0.0", true},
      {"198.51.99.255", true},    {"198.51.100.0", false},    {"198.51.100.255", false},
      {"198.51.101.0", true},     {"203.0.112.255", true},    {"203.0.113.0", false},
      {"203.0.113.255", false},   {"203.0.114.0", true},      {"223.255.255.255", true},
      {"224.0.0.0", false},       {"224.0.0.1", false},       {"239.255.255.255", false},
      {"240.0.0.0", false},       {"240.0.0.1", false},       {"255.255.255.255", false},
      {"8.8.8.8", true},          {"93.184.216.34", true},
  };
  for (const auto& [text, is_public] : cases) {
    // Each verdict is asked for twice, directly and through the variant that holds either family,
    // so the two entry points cannot drift apart.
    EXPECT_EQ(is_public_v4(v4(text)), is_public) << text;
    EXPECT_EQ(is_public_ip(IpAddress{v4(text)}), is_public) << text;
  }
}

TEST(Guard, Ipv6IsPublicOnlyForGlobalUnicastAndTheIpv4ItCarries) {
  // In the local-use NAT64 rows one private reading is enough to refuse. The /48 form puts two
  // octets after the prefix, then a zero octet, then the other two: a9fe gives 169.254, 00a9 gives
  // the zero and 169, and fe00 starts with 254. Filling the rest with zeros does not help an
  // otherwise public address, because another place then reads 0.0.0.0.
  const std::pair<const char*, bool> cases[] = {
      // unspecified and loopback
      {"::", false},
      {"::1", false},
      // IPv4-compatible: judged by the IPv4 address
      {"::2", false},
      {"::127.0.0.1", false},
      {"::a9fe:a9fe", false},  // 169.254.169.254
      {"::10.1.2.3", false},
      {"::8.8.8.8", true},
      // IPv4-mapped
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.1.2.3", false},
      {"::ffff:100.64.0.0", false},
      {"::ffff:169.254.169.254", false},
      {"::ffff:1.2.3.4", true},
      {"::ffff:8.8.8.8", true},
      // IPv4-translated
      {"::ffff:0:7f00:1", false},
      {"::ffff:0:a9fe:a9fe", false},
      {"::ffff:0:808:808", true},
      // NAT64, well-known prefix
      {"64:ff9b::a9fe:a9fe", false},
      {"64:ff9b::127.0.0.1", false},
      {"64:ff9b::192.168.1.1", false},
      {"64:ff9b::8.8.8.8", true},
      {"64:ff9b:0:0:1::8.8.8.8", false},  // not the /96 form: outside global unicast
      // NAT64, local-use prefix: the address may sit at any place a translator puts it
      {"64:ff9b:1::8.8.8.8", false},          // zeros read elsewhere as 0.0.0.0
      {"64:ff9b:1:a9fe:a9:fe00::", false},    // /48 form of 169.254.169.254
      {"64:ff9b:1:808:8:808:808:808", true},  // 8.8.8.8 at every place
      {"64:ff9b:1:808:8:808:7f00:1", false},  // 127.0.0.1 at the /96 place
      // 6to4
      {"2002:a9fe:a9fe::", false},
      {"2002:7f00:1::1", false},
      {"2002:c0a8:101::1", false},  // 192.168.1.1
      {"2002:808:808::1", true},
      // special blocks inside global unicast
      {"2001::1", false},           // Teredo
      {"2001:1ff:ffff::1", false},  // end of 2001::/23
      {"2001:200::1", true},        // past it
      {"2001:db8::1", false},       // documentation
      {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", false},
      {"2001:db7:ffff::", true},
      {"2001:db9::1", true},
      {"3fff::1", false},  // documentation
      {"3fff:fff:ffff::1", false},
      {"3fff:1000::1", true},
      // outside global unicast
      {"100::1", false},  // discard-only
      {"0:0:0:0:1:ffff:127.0.0.1", false},
      {"::fffe:127.0.0.1", false},
      {"fe80::1", false},
      {"febf:ffff::1", false},
      {"fec0::1", false},  // site-local
      {"feff::1", false},
      {"fe7f::1", false},
      {"fc00::1", false},
      {"fdff:ffff::1", false},
      {"fbff::1", false},
      {"fe00::1", false},
      {"ff00::", false},
      {"ff02::1", false},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false},
      {"4000::1", false},
      {"1fff:ffff::1", false},
      // global unicast
      {"2000::1", true},
      {"2a00::1", true},
      {"2606:4700:4700::1111", true},
      {"3ffe::1", true},
  };
  for (const auto& [text, is_public] : cases) {
    EXPECT_EQ(is_public_v6(v6(text)), is_public) << text;
    EXPECT_EQ(is_public_ip(IpAddress{v6(text)}), is_public) << text;
  }
}

// Capitals and any number of trailing dots are ignored. A suffix counts only after a dot with a
// label in front: "nas.lan" is local, "lan" and "mylan" are not. "localhost" is the exception,
// being local on its own as well as at the end of "a.localhost".
TEST(Guard, LocalNames) {
  for (const char* name :
       {"localhost", "LOCALHOST", "localhost.", "localhost...", "a.localhost", "printer.local",
        "Printer.LOCAL.", "db.internal", "nas.lan", "router.home.arpa", "x.Home.Arpa"}) {
    EXPECT_TRUE(is_local_name(name)) << name;
  }
  // Near misses: bare suffixes, suffixes without the dot, and a local word that is not at the end,
  // as in "localhost.com".
  for (const char* name : {"lan", "internal", "local", "home.arpa", "mylocal", "localhost.com",
                           "example.com", "mylan", "notinternal", "arpa", "localhostx"}) {
    EXPECT_FALSE(is_local_name(name)) << name;
  }
}

// Judges a URL by its text alone, with no look-up. A host name that is not local passes here,
// whatever it may resolve to later.
TEST(Guard, CheckLiteral) {
  // 134744072 is 8 * (2^24 + 2^16 + 2^8 + 1), the single-number form of 8.8.8.8. "lan" and
  // "internal." pass because they are bare names with no label in front of the suffix.
  const char* allowed[] = {
      "http://example.com/",
      "https://EXAMPLE.com:8443/x",
      "http://lan/",
      "http://mylocal/",
      "http://8.8.8.8/",
      "http://134744072/",
      "http://[2a00::1]/",
      "http://[::ffff:1.2.3.4]/",
      "http://[64:ff9b::808:808]/",
      "http://[2002:808:808::1]/",
      "https://internal./",
  };
  // The numeric forms all have to end at the same address: 2130706433 is 127 * 2^24 + 1, 0177 is
  // octal and 0x7f hexadecimal for 127, and in "127.1" the last part fills the three remaining
  // bytes. Schemes other than http and https are refused here as well, about:blank included,
  // although the navigation rules let it through.
  const char* blocked[] = {
      // local names in any mix of capitals, with trailing dots
      "http://localhost/",
      "http://localhost./",
      "http://LocalHost:3000/",
      "http://a.LOCALHOST/",
      "http://nas.Local/",
      "http://x.lan./",
      "http://r.home.arpa/",
      "http://db.internal/",
      // 127.0.0.1 in the numeric forms browsers accept
      "http://127.0.0.1/",
      "http://2130706433/",
      "http://0x7f000001/",
      "http://0x7f.1/",
      "http://0177.0.0.1/",
      "http://127.1/",
      "http://127.0.0.1./",
      "http://%31%32%37.1/",
      "http://0/",
      "http://10.0.0.1/",
      "http://192.168.1.1:8080/",
      "http://169.254.169.254/",
      // IPv6 literals
      "http://[::1]/",
      "http://[::]/",
      "http://[::ffff:127.0.0.1]/",
      "http://[::ffff:7f00:1]/",
      "http://[fe80::1]/",
      "http://[fd00::1]/",
      "http://[ff02::1]/",
      "http://[2001:db8::1]/",
      // IPv6 forms of private IPv4 addresses, and special blocks
      "http://[::127.0.0.1]/",
      "http://[::a9fe:a9fe]/",
      "http://[64:ff9b::a9fe:a9fe]/",
      "http://[2002:a9fe:a9fe::]/",
      "http://[::ffff:0:7f00:1]:8080/",
      "http://[fec0::1]/",
      "http://[100::1]/",
      "http://[2001::1]/",
      // other schemes
      "about:blank",
      "ftp://example.com/",
      "file:///etc/passwd",
      "data:text/html,x",
      "mailto:a@example.com",
      "ws://example.com/",
      "javascript:alert(1)",
      "sc://example.com/",
  };
  for (const char* text : allowed) EXPECT_TRUE(check_literal(at(text))) << text;
  for (const char* text : blocked) {
    auto status = check_literal(at(text));
    // Stops the test if the URL passed, since there would be no error to read on the next line.
    ASSERT_FALSE(status) << text;
    EXPECT_EQ(status.error(), Error{ErrorKind::blocked_address}) << text;
  }
}

// A resolver with canned answers that records what it was asked.
struct FakeResolver {
  // Unless a test sets it, the answer is an empty list, which the guard treats as a failed look-up
  // and not as permission.
  Result<std::vector<IpAddress>> answer = std::vector<IpAddress>{};
  std::vector<std::pair<std::string, std::uint16_t>> asked;

  // The function returned holds a pointer to this object and reads the answer when it is called,
  // so the fake has to outlive it and the answer may be set before or after get().
  Resolver get() {
    return [this](const std::string& host, std::uint16_t port) {
      asked.emplace_back(host, port);
      return answer;
    };
  }
};

// One private address refuses the whole answer wherever it stands in the list, because a client
// may connect to any address it was given.
TEST(Guard, GuardCheckJudgesEveryResolvedAddress) {
  struct Case {
    const char* name;
    Result<std::vector<IpAddress>> answer;
    // Nothing here means that the check passes.
    std::optional<ErrorKind> error;
  };
  // The last three rows separate "refused" from "could not tell": an empty list and any of the
  // resolver errors tried here come out as service_unavailable, even when the resolver itself said
  // not_found.
  const Case cases[] = {
      {"one public", std::vector<IpAddress>{v4("93.184.216.34")}, std::nullopt},
      {"public v4 and v6", std::vector<IpAddress>{v4("8.8.8.8"), v6("2a00::1")}, std::nullopt},
      {"public then private", std::vector<IpAddress>{v4("8.8.8.8"), v4("10.0.0.1")},
       ErrorKind::blocked_address},
      {"private then public", std::vector<IpAddress>{v4("127.0.0.1"), v4("8.8.8.8")},
       ErrorKind::blocked_address},
      {"public and mapped loopback", std::vector<IpAddress>{v6("2a00::1"), v6("::ffff:127.0.0.1")},
       ErrorKind::blocked_address},
      {"link-local v6", std::vector<IpAddress>{v6("fe80::1")}, ErrorKind::blocked_address},
      {"metadata through NAT64", std::vector<IpAddress>{v6("2a00::1"), v6("64:ff9b::a9fe:a9fe")},
       ErrorKind::blocked_address},
      {"loopback through 6to4", std::vector<IpAddress>{v6("2002:7f00:1::")},
       ErrorKind::blocked_address},
      {"empty answer", std::vector<IpAddress>{}, ErrorKind::service_unavailable},
      {"failed look-up", ErrorKind::service_unavailable, ErrorKind::service_unavailable},
      {"other resolver error", ErrorKind::not_found, ErrorKind::service_unavailable},
  };
  for (const auto& c : cases) {
    // A new fake for each row, so the count of look-ups below starts at zero.
    FakeResolver fake;
    fake.answer = c.answer;
    Status status = guard_check(at("https://www.example.com/x"), fake.get());
    EXPECT_EQ(status.ok(), !c.error) << c.name;
    if (c.error) {
      EXPECT_EQ(status.error(), Error{*c.error}) << c.name;
    }
    ASSERT_EQ(fake.asked.size(), 1u) << c.name;
  }
}

// The resolver gets the port written in the URL, or the default of the scheme if there is none.
// The crossed rows, https on 80 and http on 443, show that a written port wins over the scheme.
TEST(Guard, GuardCheckAsksForTheUrlsPort) {
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"http://example.com/", 80},        {"https://example.com/", 443},
      {"http://example.com:8080/", 8080}, {"https://example.com:80/", 80},
      {"http://example.com:443/", 443},
  };
  for (const auto& [text, port] : cases) {
    FakeResolver fake;
    fake.answer = std::vector<IpAddress>{v4("8.8.8.8")};
    EXPECT_TRUE(guard_check(at(text), fake.get())) << text;
    ASSERT_EQ(fake.asked.size(), 1u);
    EXPECT_EQ(fake.asked[0], std::make_pair(std::string("example.com"), port)) << text;
  }
}

TEST(Guard, GuardCheckResolvesOnlyHostNamesThatPassTheLiteralCheck) {
  FakeResolver fake;
  // The canned answer is public, so a refusal below can only come from the literal check and not
  // from the look-up.
  fake.answer = std::vector<IpAddress>{v4("8.8.8.8")};
  EXPECT_TRUE(guard_check(at("http://8.8.8.8/"), fake.get()));
  EXPECT_TRUE(guard_check(at("http://[2a00::1]/"), fake.get()));
  EXPECT_EQ(guard_check(at("http://127.0.0.1/"), fake.get()).error(),
            Error{ErrorKind::blocked_address});
  EXPECT_EQ(guard_check(at("http://printer.local/"), fake.get()).error(),
            Error{ErrorKind::blocked_address});
  EXPECT_EQ(guard_check(at("about:blank"), fake.get()).error(), Error{ErrorKind::blocked_address});
  // One fake serves all five calls. Its empty record shows that the two allowed addresses were not
  // looked up either, as they are already numeric.
  EXPECT_TRUE(fake.asked.empty());
}

TEST(Guard, SystemResolverAnswersEveryAddress) {
  // Names the system answers without a network: a numeric address and localhost (hosts file).
  auto numeric = resolve_system("8.8.4.4", 443);
  ASSERT_TRUE(numeric);
  // A system look-up can list the same address once per socket type; the caller is expected to get
  // it once.
  ASSERT_EQ(numeric->size(), 1u);
  // std::get throws if the variant holds the other family, so this line checks the family along
  // with the value.
  EXPECT_EQ(std::get<std::uint32_t>((*numeric)[0]), v4("8.8.4.4"));

  auto numeric6 = resolve_system("2a00::1", 80);
  ASSERT_TRUE(numeric6);
  ASSERT_EQ(numeric6->size(), 1u);
  EXPECT_EQ(std::get<url::Ipv6Bytes>((*numeric6)[0]), v6("2a00::1"));

  auto local = resolve_system("localhost", 80);
  ASSERT_TRUE(local);
  ASSERT_FALSE(local->empty());
  // Depending on the hosts file this may be an IPv4 address, an IPv6 one or both, so neither the
  // count nor the value is fixed.
  for (const auto& address : *local) EXPECT_FALSE(is_public_ip(address));

  // A host name the guard lets through to the resolver that resolves to loopback is refused.
  EXPECT_EQ(guard_check(at("http://127.0.0.1.nip/"),
                        [](const std::string&, std::uint16_t port) {
                          // Ignores the host it is given and stands for a DNS record that points
                          // to loopback. The name gets this far because its last label is not a
                          // number, so the URL parser takes it as a name and not as an IPv4
                          // address.
                          return resolve_system("127.0.0.1", port);
                        })
                .error(),
            Error{ErrorKind::blocked_address});
}

TEST(Guard, GuardCheckAsyncAnswersFromTheRunner) {
  // Guards answers, which the callback fills from the runner's threads.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::thread::id, Status>> answers;
  std::vector<std::thread> threads;
  // Starts one thread for each job and keeps it for the join. The list itself is not locked, so
  // the runner has to be called on the test's own thread.
  BlockingRunner run = [&threads](std::function<void()> job) {
    threads.emplace_back(std::move(job));
  };
  auto done = [&](Status status) {
    std::lock_guard lock(mutex);
    answers.emplace_back(std::this_thread::get_id(), status);
    cv.notify_all();
  };
  Resolver mixed = [](const std::string& host, std::uint16_t) {
    if (host == "rebind.example") {
      return Result<std::vector<IpAddress>>(std::vector<IpAddress>{v4("8.8.8.8"), v4("10.0.0.1")});
    }
    return Result<std::vector<IpAddress>>(std::vector<IpAddress>{v4("8.8.8.8")});
  };
  guard_check_async(at("https://ok.example/"), mixed, run, done);
  guard_check_async(at("https://rebind.example/"), mixed, run, done);
  {
    std::unique_lock lock(mutex);
    // The predicate also covers answers that arrived before the wait began, and the time limit
    // turns a lost callback into a failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return answers.size() == 2; }));
  }
  // Joined only after the lock's scope has ended, because the callbacks need the mutex to finish.
  // After the join, answers can be read without it.
  for (auto& t : threads) t.join();
  // The two threads may finish in either order, so results are counted and not compared by
  // position.
  int ok = 0, blocked = 0;
  for (const auto& [thread, status] : answers) {
    // The callback must not run on the caller's thread, as that would mean the look-up had blocked
    // it.
    EXPECT_NE(thread, std::this_thread::get_id());
    if (status) ++ok;
    if (!status && status.error() == Error{ErrorKind::blocked_address}) ++blocked;
  }
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(blocked, 1);
}

// The scheme binds both: http, https and the exact about:blank pass, while a fragment or another
// about: page does not. The host binds only the agent, so a user may open a local server that the
// agent may not. No resolver is involved, so a public-looking name passes for both.
TEST(Guard, NavigationPolicy) {
  struct Case {
    const char* url;
    bool user;
    bool agent;
  };
  const Case cases[] = {
      {"about:blank", true, true},
      {"about:blank#x", false, false},
      {"about:srcdoc", false, false},
      {"https://example.com/", true, true},
      {"http://localhost:5173/", true, false},
      {"http://127.0.0.1:9/", true, false},
      {"http://2130706433/", true, false},
      {"http://[::1]/", true, false},
      {"http://router.lan/", true, false},
      {"ftp://example.com/", false, false},
      {"file:///etc/hosts", false, false},
      {"data:text/html,<b>x</b>", false, false},
      {"mailto:a@example.com", false, false},
      {"javascript:alert(1)", false, false},
      {"blob:https://example.com/id", false, false},
  };
  for (const auto& c : cases) {
    auto url = at(c.url);
    EXPECT_EQ(navigation_allowed(url, false), c.user) << c.url;
    EXPECT_EQ(navigation_allowed(url, true), c.agent) << c.url;
  }
}

// Text is parsed before any rule is applied, so what is no absolute URL gives invalid_request to
// both. A URL that parses but has the wrong scheme gives the user invalid_request and the agent
// blocked_address.
TEST(Guard, ParseForTabs) {
  struct Case {
    const char* text;
    std::optional<ErrorKind> user;   // none: parses
    std::optional<ErrorKind> agent;  // none: parses
    const char* normalised;
  };
  const Case cases[] = {
      {"  https://Example.COM  ", std::nullopt, std::nullopt, "https://example.com/"},
      {"\thttp://example.com/a/../b\n", std::nullopt, std::nullopt, "http://example.com/b"},
      {"about:blank", std::nullopt, std::nullopt, "about:blank"},
      {"http://localhost:3000/", std::nullopt, ErrorKind::blocked_address,
       "http://localhost:3000/"},
      {"http://2130706433/", std::nullopt, ErrorKind::blocked_address, "http://127.0.0.1/"},
      {"ftp://example.com/", ErrorKind::invalid_request, ErrorKind::blocked_address, ""},
      {"file:///etc/passwd", ErrorKind::invalid_request, ErrorKind::blocked_address, ""},
      {"data:text/plain,x", ErrorKind::invalid_request, ErrorKind::blocked_address, ""},
      {"example.com", ErrorKind::invalid_request, ErrorKind::invalid_request, ""},
      {"", ErrorKind::invalid_request, ErrorKind::invalid_request, ""},
      {"http://", ErrorKind::invalid_request, ErrorKind::invalid_request, ""},
      {"http://[::1/", ErrorKind::invalid_request, ErrorKind::invalid_request, ""},
      {"http://999.1.1.1/", ErrorKind::invalid_request, ErrorKind::invalid_request, ""},
  };
  for (const auto& c : cases) {
    for (bool agent : {false, true}) {
      auto expected = agent ? c.agent : c.user;
      auto parsed = parse(c.text, agent);
      ASSERT_EQ(parsed.ok(), !expected) << c.text << (agent ? " (agent)" : " (user)");
      if (expected) {
        EXPECT_EQ(parsed.error(), Error{*expected}) << c.text;
      } else {
        // Runs for each role that is let through, so where both are, they must get the same text.
        EXPECT_EQ(url::serialize(*parsed), c.normalised) << c.text;
      }
    }
  }
}

// An agent's main frame is held until its host name has been resolved and checked. Numeric
// addresses are decided at once, because there is nothing to look up. Other frames of an agent are
// not held, but the literal check still refuses local hosts there. A user's navigation is never
// held in these rows and depends on the scheme.
TEST(Guard, DecideNavigationHoldsUncheckedNamesOfAgentMainFrames) {
  struct Case {
    const char* url;
    bool agent;
    bool main_frame;
    // The host whose look-up has already passed, or nothing. It is compared by host and not by
    // whole URL, so start.example covers start.example/next but not other.example.
    std::optional<std::string_view> checked;
    Decision decision;
  };
  // In the row where localhost is marked as checked the answer is still refuse: an earlier check
  // does not lift the rule for local names.
  const Case cases[] = {
      {"https://other.example/", true, true, "start.example", Decision::resolve_first},
      {"https://other.example/", true, true, std::nullopt, Decision::resolve_first},
      {"https://start.example/next", true, true, "start.example", Decision::allow},
      {"https://8.8.8.8/", true, true, std::nullopt, Decision::allow},
      {"https://10.0.0.1/", true, true, std::nullopt, Decision::refuse},
      {"http://localhost/", true, true, "localhost", Decision::refuse},
      {"about:blank", true, true, std::nullopt, Decision::allow},
      {"https://other.example/", true, false, std::nullopt, Decision::allow},
      {"http://localhost/", true, false, std::nullopt, Decision::refuse},
      {"https://other.example/", false, true, std::nullopt, Decision::allow},
      {"http://localhost/", false, true, std::nullopt, Decision::allow},
      {"file:///x", false, true, std::nullopt, Decision::refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(at(c.url), c.agent, c.main_frame, c.checked), c.decision)
        << c.url << " agent=" << c.agent << " main=" << c.main_frame;
  }
}

}  // namespace
}  // namespace velmora::guard
