// The JSON reader's nesting limit, and every reader of outside input that relies on it.

#include "shell/json.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "companion/service.hpp"
#include "companion/store.hpp"
#include "events/event.hpp"
#include "prefs/prefs.hpp"
#include "support/fake_sidecar.hpp"
#include "updater/updater.hpp"
#include "windowstate/windowstate.hpp"

namespace velmora {
namespace {

// The innermost array is empty, so `arrays(2)` gives `[[]]`, which is exactly two levels.
std::string arrays(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// The innermost value is a number, which adds no level: `objects(2)` gives `{"a":{"a":1}}`.
std::string objects(int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += R"({"a":)";
  out += "1";
  out += std::string(levels, '}');
  return out;
}

const std::string kDeep = arrays(10'000);

TEST(Json, NestingBeyondTheLimitIsAParseError) {
  // The limit must hold with and without duplicate-key checking, so every text is parsed under
  // both settings.
  for (auto options : {json::ParseOptions{}, json::ParseOptions{.reject_duplicate_keys = true}}) {
    EXPECT_TRUE(json::parse(arrays(json::MAX_DEPTH), options));
    EXPECT_TRUE(json::parse(objects(json::MAX_DEPTH), options));
    // Each text is at least one level too deep. The array wrapped around `MAX_DEPTH` objects shows
    // that both kinds share one count: 128 objects plus one array make 129 levels.
    for (const auto& text : {arrays(json::MAX_DEPTH + 1), objects(json::MAX_DEPTH + 1),
                             "[" + objects(json::MAX_DEPTH) + "]", kDeep, objects(10'000)}) {
      auto parsed = json::parse(text, options);
      // Only the first 20 characters are printed, since `objects(10'000)` is 60,001 characters
      // long.
      EXPECT_FALSE(parsed) << text.substr(0, 20);
      EXPECT_EQ(parsed.error, "arrays and objects nested deeper than 128 levels");
    }
  }
  // Deep text that is not JSON at all still fails as it did.
  EXPECT_NE(json::parse("[[[").error.find("parse error"), std::string::npos);
}

TEST(Json, EveryReaderOfOutsideInputRefusesDeepNesting) {
  // Each reader takes a document that it accepts with a shallow "pad" member; with the pad
  // nested 10,000 levels deep the whole document must be refused.
  struct Case {
    const char* reader;
    // Puts `pad` into an otherwise good document, hands it to one reader, and answers whether
    // anything usable came out.
    std::function<bool(const std::string& pad)> accepts;
  } cases[] = {
      {"the page's call arguments (the transport's reader)",
       [](const std::string& pad) {
         return json::parse(R"({"zorlId":"z1","pad":)" + pad + "}").value.has_value();
       }},
      {"a service event",
       [](const std::string& pad) {
         // A fresh `last` on each call keeps the shallow event's sequence number from affecting
         // the deep one.
         std::optional<std::uint64_t> last;
         return events::accept(R"({"sequence":1,"kind":"k","data":)" + pad + "}", last).has_value();
       }},
      {"a service reply to the agent host",
       [](const std::string& pad) {
         // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame,
         // so `get` has to outlive the task. It does, because `await` finishes before the return.
         companion::ServiceGetter get =
             [pad](std::string) -> companion::Task<std::optional<companion::ServiceReply>> {
           co_return companion::ServiceReply{200, R"({"skills":[],"pad":)" + pad + "}"};
         };
         return companion::testing::await(companion::service_get(get, "/x")).has_value();
       }},
      {"the update feed",
       [](const std::string& pad) {
         // The feed offers 0.3.0 against 0.2.0, so the version gives no reason to refuse it.
         auto feed = updater::parse_feed(
             R"({"version":"0.3.0","url":"https://u.test/a.tar.gz","pad":)" + pad + "}",
             updater::Version{0, 2, 0, "", ""});
         return feed.ok();
       }},
      {"settings.json",
       [](const std::string& pad) {
         return prefs::read_settings(R"({"zoom":1.2,"pad":)" + pad + "}").has_value();
       }},
      {"the window-state file",
       [](const std::string& pad) {
         // Refusal shows as an empty result, so the document holds one real window that would
         // otherwise be returned. The pad sits inside that window's own object.
         return !windowstate::read_states(R"({"main":{"width":9,"height":9,"pad":)" + pad + "}}")
                     .empty();
       }},
      {"a stored conversation",
       [](const std::string& pad) {
         // Here too an empty list means refusal, which is why the array carries one complete
         // message.
         return !companion::store::parse_messages(
                     R"([{"id":"m","role":"user","content":"x","createdAt":1,"pad":)" + pad + "}]")
                     .empty();
       }},
      {"stored grants",
       [](const std::string& pad) {
         return !companion::store::parse_grants(R"({"zorl_ids":["z2"],"pad":)" + pad + "}")
                     .zorl_ids.empty();
       }},
      {"a line from the sidecar",
       [](const std::string& pad) {
         companion::testing::SidecarHost s;
         // Written as text: the test itself never holds the deep value.
         std::ofstream(s.sidecar.path().parent_path() / "companion.script")
             << R"([{"expect":"run"},{"send":{"type":"text","runId":"$run","messageId":"m",)"
             << R"("delta":"seen","end":true,"pad":)" << pad
             << R"(}},{"send":{"type":"done","runId":"$run"}}])";
         auto agent = s.h.bind("z1");
         EXPECT_EQ(s.send("z1", "hi").value, nullptr);
         // The run must come to an end in both cases, so a refused line may not leave the agent
         // busy.
         EXPECT_TRUE(s.idle_soon(agent));
         auto said = s.said(agent);
         // The pad travels on the same line as the text "seen", so that text is missing from the
         // conversation exactly when the line was refused.
         return std::find(said.begin(), said.end(), "assistant:seen") != said.end();
       }},
  };
  for (const auto& c : cases) {
    // The shallow call comes first to prove that the rest of the document is acceptable; without
    // it, a reader that refused everything would pass the deep check.
    EXPECT_TRUE(c.accepts("[[1]]")) << c.reader;
    EXPECT_FALSE(c.accepts(kDeep)) << c.reader;
  }
}

}  // namespace
}  // namespace velmora
