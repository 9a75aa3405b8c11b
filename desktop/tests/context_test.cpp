/*
 * Builds the application context from fixture assets and compares the result with literal values,
 * so a change to the built-in configuration must be repeated here. The first three tests each call
 * `build_context` afresh and look at the outcome from a different side: the fields, the plugin
 * JSON as text, and the served policy with script hashes added. `kPolicy` links two of them, as
 * the configured policy and as the base of the served one. The last test reads pixels of the
 * default window icon and needs no context.
 */
#include "context/context.hpp"

#include <gtest/gtest.h>

#include "config.hpp"
#include "context/serve.hpp"

namespace velmora::context {

// Declared outside the unnamed namespace so that it has external linkage; inside it, the
// declaration would name a separate function local to this source.
AssetTable fixture_assets();

namespace {

// The literal pieces join with nothing between them, so the space that ends a piece is part of the
// policy and counts towards the 287 characters checked below.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data: blob: zorls-api:; font-src 'self' data:; connect-src 'self' ipc: "
    "http://ipc.localhost zorls-api:; media-src 'self' blob:; frame-src blob:; object-src "
    "'none'; base-uri 'self'; form-action 'self'";

TEST(Context, BuiltInConfiguration) {
  auto built = build_context(fixture_assets());
  ASSERT_TRUE(built) << built.error().code();
  const GeneratedContext& c = *built;

  EXPECT_EQ(c.config.identity.product_name, "Velmora");
  EXPECT_EQ(c.config.identity.version, "0.2.0");
  EXPECT_EQ(c.config.identity.identifier, config::IDENTIFIER);
  EXPECT_EQ(c.config.security.csp, kPolicy);
  EXPECT_EQ(c.config.security.csp.size(), 287u);
  EXPECT_FALSE(c.config.security.freeze_prototype);
  EXPECT_FALSE(c.config.security.disable_csp_modification);
  EXPECT_FALSE(c.config.security.asset_protocol);
  EXPECT_TRUE(c.config.security.asset_scope.empty());
  EXPECT_EQ(c.config.frontend_dist, "../dist");
  EXPECT_EQ(c.config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png",
                                                             "icons/icon.icns", "icons/icon.png"}));
  EXPECT_EQ(c.config.bundle.external_bin, std::vector<std::string>{"binaries/companion"});

  EXPECT_EQ(c.package.name, "Velmora");
  EXPECT_EQ(c.package.version, (updater::Version{0, 2, 0, "", ""}));
  EXPECT_EQ(c.package.authors, "");
  EXPECT_EQ(c.package.description, "Velmora for the desktop");
  EXPECT_EQ(c.package.package_name, "velmora-desktop");

  EXPECT_EQ(c.ipc_pattern, IpcPattern::plain);
  EXPECT_FALSE(c.global_script_api);
  ASSERT_NE(c.authority, nullptr);
  EXPECT_EQ(c.authority->commands.size(), 103u);
  EXPECT_EQ(c.assets.entries.data(), fixture_assets().entries.data());  // taken, not copied
}

TEST(Context, PluginConfigurationHoldsExactlyTheSchemeAndTheUpdater) {
  auto built = build_context(fixture_assets());
  ASSERT_TRUE(built);
  const Json& plugins = built->config.plugins;
  // The comparison is on the dumped text, so an extra plugin, an extra key or a different key
  // order fails it.
  const std::string expected =
      R"({"deep-link":{"desktop":{"schemes":["velmora"]}},"updater":{)"
      R"("endpoints":["https://updates.velmora.app/zorls/feed/latest.json"],)"
      R"("pubkey":")" +
      std::string(config::UPDATER_PUBKEY) + R"("}})";
  EXPECT_EQ(json::dump(plugins), expected);
  const std::string endpoint = plugins["updater"]["endpoints"][0];
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  EXPECT_TRUE(endpoint.ends_with("/zorls/feed/latest.json"));
  EXPECT_EQ(config::PRODUCTION_URL.rfind("https://", 0), 0u);
}

TEST(Context, ServedPolicyAddsEveryScriptHashToScriptSrcOnly) {
  auto built = build_context(fixture_assets());
  ASSERT_TRUE(built);
  std::string expected = "default-src 'self'; script-src 'self'";
  for (auto hash : fixture_assets().script_hashes) expected += " " + std::string(hash);
  // Resumes at the first semicolon after "script-src", so the hashes land at the end of that
  // directive and every later directive must follow unchanged.
  expected += std::string(kPolicy.substr(kPolicy.find(';', kPolicy.find("script-src"))));
  EXPECT_EQ(built->policy, expected);
}

TEST(Context, DefaultIconIsThirtyTwoSquareRgba) {
  auto icon = default_window_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Four bytes per pixel, row by row: (4, 16) starts at (16 * 32 + 4) * 4 = 2064, and its alpha is
  // byte 2067.
  auto at = [&](int x, int y) { return &icon.rgba[(y * 32 + x) * 4]; };
  EXPECT_EQ(at(0, 0)[3], 0);     // the round mark leaves the corners clear
  EXPECT_EQ(at(4, 16)[3], 255);  // and fills its disc, in its violet
  EXPECT_GT(at(4, 16)[2], at(4, 16)[1]);
  EXPECT_EQ(at(16, 16)[0], 255);  // the star at its heart is white
  EXPECT_EQ(at(16, 16)[1], 255);
}

}  // namespace
}  // namespace velmora::context
