/*
 * Runs the standard hooks against a fake HTTP service and a real notifier, to show that the
 * companion's wiring joins them. Binding an agent fetches its record through the API client, and
 * emitting a changed state shows up in the notifier's counts.
 */
#include "api/api.hpp"
#include "companion/wiring.hpp"
#include "companion_harness.hpp"
#include "notify/notifier.hpp"
#include "support/fake_service.hpp"

namespace velmora::companion {
namespace {

using velmora::testing::FakeReply;

// The client has a session with no cookies and no keychain entry, and talks to the fake service's
// origin.
std::shared_ptr<api::Api> api_for(const velmora::testing::FakeService& service) {
  auto session =
      session::Session::with_cookies({}, [] { return std::unique_ptr<session::KeychainEntry>(); });
  auto made = api::Api::create(service.origin(), session);
  EXPECT_TRUE(made.ok());
  return *made;
}

TEST(CompanionWiring, RefreshesThroughTheServiceClientAndCountsThroughTheNotifier) {
  velmora::testing::FakeService service;
  service.answer("/api/v1/zorls/z1",
                 FakeReply::json(200, json::dump(Json{{"zorl", testing::configured_zorl("Ada")}})));
  service.answer("/api/v1/zorls/z2", FakeReply::json(404, R"({"zorl":{"name":"x"}})"));
  auto api = api_for(service);
  // Just these two hooks come from the standard set; the harness keeps its own for the rest.
  testing::Host h(true, [&](const shell::App& app, Hooks& hooks) {
    auto standard = standard_hooks(app, api);
    hooks.service_get = standard.service_get;
    hooks.set_local = standard.set_local;
  });
  auto notifier = notify::Notifier::create(
      h.app, [] { return []() -> Task<std::optional<std::string>> { co_return std::nullopt; }(); });
  h.app.manage(notifier);

  auto a = h.bind("z1");
  EXPECT_TRUE(a->configured());
  EXPECT_EQ(a->profile().first, "Ada");
  auto asked = service.requests_for("/api/v1/zorls/z1");
  // Exactly one request: binding must not fetch the record twice.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "GET");
  EXPECT_EQ(asked[0].header("accept"), "application/json");
  EXPECT_FALSE(asked[0].has_body);

  auto b = h.bind("z2");  // a status other than 200 keeps the defaults
  EXPECT_FALSE(b->configured());
  EXPECT_EQ(b->profile().first, "");

  // The state is changed first and then emitted; the counts are read after that.
  a->with_state([](AgentState& s) { s.run = RunRecord{"r"}; });
  a->emit();
  auto counts = notifier->counts();
  EXPECT_EQ(counts.first, 1u);
  EXPECT_EQ(counts.second, 0u);
}

}  // namespace
}  // namespace velmora::companion
