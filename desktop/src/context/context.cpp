#include "context/context.hpp"

#include <charconv>

#include "config.hpp"
#include "context/pubkey.hpp"
#include "context/serve.hpp"

namespace velmora::context {
namespace {

bool read_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Dot-separated identifiers of letters, digits and hyphens, none empty.
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t length = 0;
  for (char c : text) {
    if (c == '.') {
      if (length == 0) return false;
      length = 0;
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-') {
      ++length;
    } else {
      return false;
    }
  }
  return length > 0;
}

Json plugin_config() {
  Json deep_link = Json::object();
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

Result<Version> parse_version(std::string_view text) {
  const Error invalid{ErrorKind::invalid_request};
  Version version;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (!valid_identifiers(version.build)) return invalid;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre = text.substr(dash + 1);
    if (!valid_identifiers(version.pre)) return invalid;
    text = text.substr(0, dash);
  }
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return invalid;
  if (!read_number(text.substr(0, first), version.major) ||
      !read_number(text.substr(first + 1, second - first - 1), version.minor) ||
      !read_number(text.substr(second + 1), version.patch)) {
    return invalid;
  }
  return version;
}

Result<GeneratedContext> build_context(AssetTable assets) {
  auto version = parse_version(config::VERSION);
  if (!version) return version.error();
  if (auto key = parse_update_key(config::UPDATER_PUBKEY); !key) return key.error();

  GeneratedContext context;
  context.config.identity = {std::string(config::PRODUCT_NAME), std::string(config::VERSION),
                             std::string(config::IDENTIFIER)};
  context.config.security.csp = std::string(config::CONTENT_SECURITY_POLICY);
  context.config.frontend_dist = "../dist";
  context.config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                 "icons/icon.icns", "icons/icon.png"};
  context.config.bundle.external_bin = {"binaries/companion"};
  context.config.plugins = plugin_config();

  context.assets = assets;
  context.default_icon = default_window_icon();
  context.package = {std::string(config::PRODUCT_NAME), std::move(*version), "",
                     std::string(config::DESCRIPTION), std::string(config::PACKAGE_NAME)};
  context.authority = &capability::desktop();
  context.policy = served_policy(assets);
  return context;
}

}  // namespace velmora::context
