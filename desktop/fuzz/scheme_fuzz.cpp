// Fuzzes the paths of the "zorls-api" scheme: a page's request URI becomes a cache key and
// then a checked service URL. The input is the request URI. Besides the sanitizers' checks it
// traps when a URL that passed the checks leaves the service origin or its "/api/" paths, or
// does not read back as itself.

#include <cstdint>
#include <string>

#include "api/url_rules.hpp"
#include "fuzz/support.hpp"
#include "imagecache/imagecache.hpp"
#include "protocol/protocol.hpp"
#include "url/encoding.hpp"
#include "url/url.hpp"

namespace {

using namespace velmora;
using fuzz::require;

void check_api_url(const api::url_rules::Origin& origin, std::string_view path) {
  const api::url_rules::PathBase base(origin);
  auto checked = api::url_rules::api_url(base, path);
  if (!checked) {
    require(checked.error().kind == ErrorKind::forbidden_path ||
            checked.error().kind == ErrorKind::invalid_request);
    return;
  }
  const std::string& text = *checked;
  // A checked path is the URL parser's resolution of it, whichever way it was checked.
  require(base.resolve(path) == text);
  const std::string prefix = origin.serialize() + "/api/";
  require(text.starts_with(prefix));
  require(api::url_rules::origin_of(text) == origin);
  auto parsed = url::parse(text);
  require(parsed.ok());
  require(url::serialize(*parsed) == text);
  require(!api::url_rules::has_dot_segment(url::percent_decode(parsed->path)));
  require(parsed->path.find('\\') == std::string::npos);
  // What passed once passes again unchanged: the checks see what is sent.
  std::string_view again = std::string_view(text).substr(origin.serialize().size());
  auto rechecked = api::url_rules::api_url(base, again);
  require(rechecked && *rechecked == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto production = api::url_rules::origin_of("https://zorls.example");
  static const auto loopback = api::url_rules::origin_of("http://127.0.0.1:8123/");
  std::string_view uri = fuzz::text_of(data, size);
  std::string key = protocol::cache_key(uri);
  require(key.find('#') == std::string::npos);
  check_api_url(*production, key);
  check_api_url(*loopback, key);
  check_api_url(*production, uri);
  (void)imagecache::policy(key, 200, "image/png", 1);
  return 0;
}
