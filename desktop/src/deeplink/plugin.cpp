/*
 * Picks the links of the program's scheme out of launch arguments and passes them on for routing,
 * one by one at start or as one JSON list from a later launch.
 */
#include "deeplink/plugin.hpp"

#include "config.hpp"
#include "deeplink/deeplink.hpp"
#include "url/url.hpp"

namespace velmora::deeplink {

std::vector<std::string> scheme_urls(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    // Arguments that do not parse are skipped, and the original text is kept, not the parsed form.
    auto parsed = url::parse(arg);
    if (parsed && parsed->scheme == config::DEEP_LINK_SCHEME) out.push_back(arg);
  }
  return out;
}

std::vector<std::string> launch_urls(const shell::App& app) {
  return scheme_urls(app.config().args);
}

void route_launch_urls(const shell::App& app) {
  for (const auto& text : launch_urls(app)) {
    if (auto parsed = url::parse(text)) route_deep_link(app, *parsed);
  }
}

void on_second_launch(const shell::App& app, const std::vector<std::string>& args) {
  auto urls = scheme_urls(args);
  if (urls.empty()) return;
  on_deep_link_event(app, Json(urls));
}

}  // namespace velmora::deeplink
