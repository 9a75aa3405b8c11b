#include "context/context.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "config.hpp"
#include "context/pubkey.hpp"
#include "context/serve.hpp"

namespace velmora::context {

AssetTable fixture_assets();

namespace {

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data: blob: zorls-api:; font-src 'self' data:; connect-src 'self' ipc: "
    "http://ipc.localhost zorls-api:; media-src 'self' blob:; frame-src blob:; object-src "
    "'none'; base-uri 'self'; form-action 'self'";

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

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
  EXPECT_EQ(c.package.version, (Version{0, 2, 0, "", ""}));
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
  expected += std::string(kPolicy.substr(kPolicy.find(';', kPolicy.find("script-src"))));
  EXPECT_EQ(built->policy, expected);
}

TEST(Context, DefaultIconIsThirtyTwoSquareRgba) {
  auto icon = default_window_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba[3], 0);                        // the rounded corner is clear
  EXPECT_EQ(icon.rgba[(16 * 32 + 4) * 4 + 3], 255);  // the square is opaque
}

TEST(Context, VersionParsing) {
  struct Case {
    const char* text;
    bool ok;
    Version version;
  };
  const Case cases[] = {
      {"0.2.0", true, {0, 2, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.0.0-beta.2+build.7", true, {1, 0, 0, "beta.2", "build.7"}},
      {"1.0.0+exp-sha.5114f85", true, {1, 0, 0, "", "exp-sha.5114f85"}},
      {"01.2.0", false, {}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"1.2.x", false, {}},
      {"1.2.3-", false, {}},
      {"1.2.3-a..b", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    auto v = parse_version(c.text);
    EXPECT_EQ(v.ok(), c.ok) << c.text;
    if (v && c.ok) {
      EXPECT_EQ(*v, c.version) << c.text;
    }
  }
}

// A key file in the built-in form, from its parts.
std::string key_text(std::string comment, std::string blob) {
  return base64(comment + "\n" + base64(blob) + "\n");
}

TEST(Context, UpdateKeyIsCheckedForForm) {
  auto key = parse_update_key(config::UPDATER_PUBKEY);
  ASSERT_TRUE(key) << "the built-in key is malformed";

  const std::string id = "\x06\x50\xce\x61\x79\xe6\x8d\x03";  // 038DE67961CE5006
  const std::string ed(32, '\x11');
  const std::string comment = "untrusted comment: minisign public key: 038DE67961CE5006";
  ASSERT_EQ(comment.size(), 56u);

  auto good = parse_update_key(key_text(comment, "Ed" + id + ed));
  ASSERT_TRUE(good);
  EXPECT_EQ(std::string(good->key_id.begin(), good->key_id.end()), id);
  EXPECT_EQ(std::string(good->ed25519.begin(), good->ed25519.end()), ed);
  // Lower-case hex names the same id.
  EXPECT_TRUE(parse_update_key(
      key_text("untrusted comment: minisign public key: 038de67961ce5006", "Ed" + id + ed)));

  std::string swapped_comment = comment;
  std::swap(swapped_comment[40], swapped_comment[41]);
  const std::string bad[] = {
      key_text(comment, "Ed" + id + ed).substr(0, 151),         // short
      key_text(comment, "Ed" + id + ed).substr(0, 150) + "==",  // padded
      key_text(comment, "ED" + id + ed),                        // algorithm
      key_text(swapped_comment, "Ed" + id + ed),                // other id
      key_text("untrusted comment: minisign public key: 038DE67961CE500G", "Ed" + id + ed),
      key_text("untrusted_comment: minisign public key: 038DE67961CE5006", "Ed" + id + ed),
      base64(comment + "\n" + base64("Ed" + id + ed) + " "),  // no final newline
      std::string(152, '!'),
  };
  for (const auto& text : bad) {
    EXPECT_FALSE(parse_update_key(text)) << text;
  }
}

TEST(Context, Base64Decoding) {
  EXPECT_EQ(decode_base64("aGVsbG8=", true), "hello");
  EXPECT_EQ(decode_base64("aGVsbG8", false), "hello");
  EXPECT_EQ(decode_base64("", true), "");
  EXPECT_FALSE(decode_base64("aGVsbG8", true));    // padding required
  EXPECT_FALSE(decode_base64("aGVsbG8=", false));  // padding refused
  EXPECT_FALSE(decode_base64("aGVsbG9=", true));   // stray bits
  EXPECT_FALSE(decode_base64("aGV$bG8=", true));
}

}  // namespace
}  // namespace velmora::context
