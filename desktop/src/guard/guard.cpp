#include "guard/guard.hpp"

#include <array>

#include "text/ascii.hpp"

namespace velmora::guard {
namespace {

struct Block4 {
  std::uint32_t base;
  int prefix;
};

constexpr std::uint32_t v4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

// Blocks that are not public internet addresses.
constexpr std::array<Block4, 14> kNonPublicV4 = {{
    {v4(0, 0, 0, 0), 8},        // this network
    {v4(10, 0, 0, 0), 8},       // private
    {v4(100, 64, 0, 0), 10},    // shared address space
    {v4(127, 0, 0, 0), 8},      // loopback
    {v4(169, 254, 0, 0), 16},   // link-local
    {v4(172, 16, 0, 0), 12},    // private
    {v4(192, 0, 0, 0), 24},     // protocol assignments
    {v4(192, 0, 2, 0), 24},     // documentation
    {v4(192, 168, 0, 0), 16},   // private
    {v4(198, 18, 0, 0), 15},    // benchmarking
    {v4(198, 51, 100, 0), 24},  // documentation
    {v4(203, 0, 113, 0), 24},   // documentation
    {v4(224, 0, 0, 0), 4},      // multicast
    {v4(240, 0, 0, 0), 4},      // reserved, up to 255.255.255.255
}};

bool in_block(std::uint32_t address, Block4 block) {
  std::uint32_t mask = ~std::uint32_t{0} << (32 - block.prefix);
  return (address & mask) == block.base;
}

bool is_literal(const url::Url& url) {
  return url.host_kind == url::HostKind::ipv4 || url.host_kind == url::HostKind::ipv6;
}

bool is_http(const url::Url& url) {
  return url.scheme == "http" || url.scheme == "https";
}

std::optional<IpAddress> literal_address(const url::Url& url) {
  if (!url.host) return std::nullopt;
  std::string_view host = *url.host;
  if (url.host_kind == url::HostKind::ipv4) {
    if (auto a = url::parse_ipv4(host)) return IpAddress{*a};
  } else if (url.host_kind == url::HostKind::ipv6 && host.size() >= 2) {
    if (auto a = url::parse_ipv6(host.substr(1, host.size() - 2))) return IpAddress{*a};
  }
  return std::nullopt;
}

}  // namespace

bool is_public_v4(std::uint32_t address) {
  for (const auto& block : kNonPublicV4) {
    if (in_block(address, block)) return false;
  }
  return true;
}

bool is_public_v6(const url::Ipv6Bytes& a) {
  bool first_ten_zero = true;
  for (int i = 0; i < 10; ++i) first_ten_zero = first_ten_zero && a[i] == 0;
  if (first_ten_zero && a[10] == 0xFF && a[11] == 0xFF) {
    return is_public_v4(v4(a[12], a[13], a[14], a[15]));
  }
  bool first_fifteen_zero =
      first_ten_zero && a[10] == 0 && a[11] == 0 && a[12] == 0 && a[13] == 0 && a[14] == 0;
  if (first_fifteen_zero && (a[15] == 0 || a[15] == 1)) return false;              // :: and ::1
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return false;                         // fe80::/10
  if ((a[0] & 0xFE) == 0xFC) return false;                                         // fc00::/7
  if (a[0] == 0xFF) return false;                                                  // ff00::/8
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0D && a[3] == 0xB8) return false;  // 2001:db8::/32
  return true;
}

bool is_public_ip(const IpAddress& address) {
  if (const auto* a4 = std::get_if<std::uint32_t>(&address)) return is_public_v4(*a4);
  return is_public_v6(std::get<url::Ipv6Bytes>(address));
}

bool is_local_name(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  const std::string lowered = text::ascii_lower(name);
  if (lowered == "localhost") return true;
  for (std::string_view suffix : {".localhost", ".local", ".internal", ".lan", ".home.arpa"}) {
    if (lowered.ends_with(suffix)) return true;
  }
  return false;
}

Status check_literal(const url::Url& url) {
  if (!is_http(url)) return ErrorKind::blocked_address;
  if (!url.host || url.host->empty()) return ErrorKind::blocked_address;
  if (is_literal(url)) {
    auto address = literal_address(url);
    if (address && is_public_ip(*address)) return ok_status();
    return ErrorKind::blocked_address;
  }
  if (url.host_kind != url::HostKind::domain) return ErrorKind::blocked_address;
  if (is_local_name(*url.host)) return ErrorKind::blocked_address;
  return ok_status();
}

Status guard_check(const url::Url& url, const Resolver& resolve) {
  if (auto literal = check_literal(url); !literal) return literal;
  if (is_literal(url)) return ok_status();
  std::uint16_t port = url.port.value_or(url::default_port(url.scheme).value_or(443));
  if (!resolve) return ErrorKind::service_unavailable;
  auto addresses = resolve(*url.host, port);
  if (!addresses) return ErrorKind::service_unavailable;
  for (const auto& address : *addresses) {
    if (!is_public_ip(address)) return ErrorKind::blocked_address;
  }
  if (addresses->empty()) return ErrorKind::service_unavailable;
  return ok_status();
}

void guard_check_async(url::Url url, Resolver resolve, const BlockingRunner& run,
                       std::function<void(Status)> done) {
  if (!run) {
    done(ErrorKind::service_unavailable);
    return;
  }
  run([url = std::move(url), resolve = std::move(resolve), done = std::move(done)] {
    done(guard_check(url, resolve));
  });
}

bool navigation_allowed(const url::Url& url, bool agent) {
  if (url::serialize(url) == "about:blank") return true;
  if (agent) return check_literal(url).ok();
  return is_http(url);
}

Result<url::Url> parse(std::string_view text, bool agent) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  auto parsed = url::parse(text);
  if (!parsed) return ErrorKind::invalid_request;
  if (!navigation_allowed(*parsed, agent)) {
    return agent ? ErrorKind::blocked_address : ErrorKind::invalid_request;
  }
  return parsed;
}

Decision decide_navigation(const url::Url& url, bool agent, bool main_frame,
                           std::optional<std::string_view> checked_host) {
  if (!navigation_allowed(url, agent)) return Decision::refuse;
  if (!agent || !main_frame || !url.host || url.host_kind != url::HostKind::domain) {
    return Decision::allow;
  }
  if (checked_host && *checked_host == *url.host) return Decision::allow;
  return Decision::resolve_first;
}

}  // namespace velmora::guard
