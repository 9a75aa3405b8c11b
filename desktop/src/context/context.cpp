/*
 * Assembles the application context from built-in constants and the embedded assets. The version
 * and the update key are parsed first, so a malformed constant ends in an error before any of the
 * context is filled in. The caller receives the finished context by value.
 */
#include "context/context.hpp"

#include "config.hpp"
#include "context/serve.hpp"
#include "updater/pubkey.hpp"

namespace velmora::context {
namespace {

Json plugin_config() {
  Json deep_link = Json::object();
  // Indexing the empty object with "desktop" creates the inner object on the way.
  deep_link["desktop"]["schemes"] = Json::array({std::string(config::DEEP_LINK_SCHEME)});
  Json updater = Json::object();
  updater["endpoints"] = Json::array({std::string(config::UPDATE_FEED_URL)});
  updater["pubkey"] = std::string(config::UPDATER_PUBKEY);
  Json plugins = Json::object();
  plugins["deep-link"] = std::move(deep_link);
  plugins["updater"] = std::move(updater);
  return plugins;
}

}  // namespace

Result<GeneratedContext> build_context(AssetTable assets) {
  auto version = updater::parse_version(config::VERSION);
  if (!version) return version.error();
  // The parsed key is used only as a check; the configuration carries the key's text.
  if (auto key = updater::parse_update_key(config::UPDATER_PUBKEY); !key) return key.error();

  GeneratedContext context;
  context.config.identity = {std::string(config::PRODUCT_NAME), std::string(config::VERSION),
                             std::string(config::IDENTIFIER)};
  context.config.security.csp = std::string(config::CONTENT_SECURITY_POLICY);
  context.config.frontend_dist = "../dist";
  context.config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                 "icons/icon.icns", "icons/icon.png"};
  context.config.bundle.external_bin = {"binaries/companion"};
  context.config.plugins = plugin_config();

  // The table is made of views, so the data behind it must outlive the context.
  context.assets = assets;
  context.default_icon = default_window_icon();
  context.package = {std::string(config::PRODUCT_NAME), std::move(*version), "",
                     std::string(config::DESCRIPTION), std::string(config::PACKAGE_NAME)};
  context.authority = &capability::desktop();
  // Kept apart from `security.csp`, which holds the policy without the script hashes.
  context.policy = served_policy(assets);
  return context;
}

}  // namespace velmora::context
