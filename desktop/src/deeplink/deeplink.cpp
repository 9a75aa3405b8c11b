/*
 * Turns parsed links into window actions, either going to a route or just showing the main window.
 */
#include "deeplink/deeplink.hpp"

#include <vector>

#include "nav/nav.hpp"

namespace velmora::deeplink {

void route_deep_link(const shell::App& app, const url::Url& link) {
  if (auto route = route_for(link))
    nav::go_to(app, std::move(*route));
  else
    nav::show_main(app);
}

void on_deep_link_event(const shell::App& app, const Json& payload) {
  if (!payload.is_array()) return;
  // Links are collected first and routed only after the loop, so a bad last item keeps the earlier
  // ones from being routed.
  std::vector<url::Url> links;
  for (const auto& item : payload) {
    if (!item.is_string()) return;
    auto parsed = url::parse(item.get<std::string>());
    if (!parsed) return;
    links.push_back(std::move(*parsed));
  }
  for (const auto& link : links) route_deep_link(app, link);
}

}  // namespace velmora::deeplink
