// Fuzzes the deep-link reader: a launch's arguments (the input's lines) or the payload of a
// hand-over event (an input that starts with "["). Besides the sanitizers' checks it traps
// when a link opens a route that could leave the front end's own pages: anything but an
// absolute path of plain characters that a URL parser keeps exactly as written.

#include <cstdint>
#include <string>

#include "deeplink/deeplink.hpp"
#include "fuzz/support.hpp"
#include "url/url.hpp"

namespace {

using namespace velmora;
using fuzz::require;

bool plain(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/' || c == '?' || c == '=' || c == '&';
}

void check_route(const std::string& route) {
  require(route.size() >= 2 && route[0] == '/' && route[1] != '/');
  for (char c : route) require(plain(c));
  std::string_view path = std::string_view(route).substr(0, route.find('?'));
  require(path.find("/./") == std::string_view::npos &&
          path.find("/../") == std::string_view::npos);
  require(!path.ends_with("/.") && !path.ends_with("/.."));
  static const auto base = url::parse("http://app.invalid/");
  auto resolved = url::parse(route, &base.value());
  require(resolved.ok());
  require(url::serialize(*resolved) == "http://app.invalid" + route);
}

void check_link(std::string_view text) {
  auto link = url::parse(text);
  if (!link) return;
  if (auto token = deeplink::link_token(*link)) {
    require(!token->empty() && token->size() <= 512);
    for (char c : *token) require(plain(c) && c != '/' && c != '?' && c != '=' && c != '&');
  }
  if (auto route = deeplink::route_for(*link)) {
    require(link->scheme == "velmora");
    check_route(*route);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::text_of(data, size);
  if (text.starts_with("[")) {
    auto payload = json::parse(text);
    if (!payload || !payload.value->is_array()) return 0;
    for (const auto& item : *payload.value) {
      if (item.is_string()) check_link(item.get_ref<const std::string&>());
    }
    return 0;
  }
  while (!text.empty()) {
    auto lf = text.find('\n');
    check_link(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return 0;
}
