// Fuzzes the URL parser and the address guard. The input is a URL, optionally followed by a
// NUL byte and a base URL. Besides the sanitizers' checks it traps when a URL does not read
// back as itself, when an encoding does not round-trip, or when repaired UTF-8 is not valid.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "guard/guard.hpp"
#include "text/utf8.hpp"
#include "url/url.hpp"

namespace {

using namespace velmora;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void check_url(const url::Url& u) {
  std::string text = url::serialize(u);
  auto again = url::parse(text);
  require(again.ok());
  require(*again == u);
  require(url::serialize(*again) == text);
  (void)url::origin(u);
  (void)url::same_origin(u, *again);

  auto literal = guard::check_literal(u);
  require(guard::navigation_allowed(u, true) == (literal.ok() || text == "about:blank"));
  (void)guard::decide_navigation(u, true, true, std::nullopt);
  (void)guard::decide_navigation(u, false, true, u.host);

  // A resolver that answers one public and, for some hosts, one private address.
  guard::Resolver resolve = [](const std::string& host, std::uint16_t) {
    std::vector<guard::IpAddress> addresses{std::uint32_t{0x08080808}};
    if (host.size() % 2) addresses.emplace_back(std::uint32_t{0x7F000001});
    return Result<std::vector<guard::IpAddress>>(addresses);
  };
  auto checked = guard::guard_check(u, resolve);
  if (!literal) require(checked.error() == literal.error());

  url::Url changed = u;
  if (url::set_scheme(changed, url::is_special(u.scheme) ? "wss" : "x-other")) {
    auto reread = url::parse(url::serialize(changed));
    require(reread.ok());
  }
}

void check_encodings(std::string_view text) {
  for (auto set : {url::EncodeSet::component, url::EncodeSet::form}) {
    require(url::percent_decode(url::percent_encode(text, set)) == text);
  }
  std::string clean = text::repair_utf8(text);
  require(text::valid_utf8(clean) && text::repair_utf8(clean) == clean);
  require(text::valid_utf8(text) == (clean == text));
  for (const auto& [name, value] : url::form_decode(text)) {
    require(text::valid_utf8(name) && text::valid_utf8(value));
  }
  if (auto v6 = url::parse_ipv6(text)) require(url::parse_ipv6(url::serialize_ipv6(*v6)) == v6);
  if (auto v4 = url::parse_ipv4(text)) require(url::parse_ipv4(url::serialize_ipv4(*v4)) == v4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t nul = all.find('\0');
  std::string_view input = all.substr(0, nul);

  if (auto u = url::parse(input)) check_url(*u);
  if (nul != std::string_view::npos) {
    if (auto base = url::parse(all.substr(nul + 1))) {
      check_url(*base);
      if (auto u = url::parse(input, &base.value())) check_url(*u);
    }
  }
  for (bool agent : {false, true}) {
    auto tab = guard::parse(input, agent);
    if (tab) require(guard::navigation_allowed(*tab, agent));
  }
  check_encodings(all);
  return 0;
}
