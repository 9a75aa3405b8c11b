#include "guard/guard.hpp"

#include <algorithm>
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

// An IPv6 block: its first bytes and the prefix length in bits.
struct Block6 {
  std::array<std::uint8_t, 4> base;
  int prefix;
};

// Blocks inside global unicast (2000::/3) that are not public internet addresses.
constexpr std::array<Block6, 3> kNonPublicGlobalV6 = {{
    {{0x20, 0x01, 0x00, 0x00}, 23},  // IETF protocol assignments (Teredo, ORCHID, benchmarking)
    {{0x20, 0x01, 0x0D, 0xB8}, 32},  // documentation
    {{0x3F, 0xFF, 0x00, 0x00}, 20},  // documentation
}};

// NAT64: the well-known prefix 64:ff9b::/96 and the local-use 64:ff9b:1::/48.
constexpr std::array<std::uint8_t, 4> kNat64 = {0x00, 0x64, 0xFF, 0x9B};
constexpr std::array<std::uint8_t, 6> kLocalNat64 = {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01};
// Where a translator's prefix of 48, 56, 64 or 96 bits puts the IPv4 address (byte 8 is
// always skipped).
constexpr std::array<std::array<std::size_t, 4>, 4> kLocalNat64Places = {{
    {6, 7, 9, 10},
    {7, 9, 10, 11},
    {9, 10, 11, 12},
    {12, 13, 14, 15},
}};

bool in_block(const url::Ipv6Bytes& address, const Block6& block) {
  for (int bit = 0; bit < block.prefix; bit += 8) {
    const int bits = std::min(8, block.prefix - bit);
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - bits));
    if ((address[bit / 8] & mask) != (block.base[bit / 8] & mask)) return false;
  }
  return true;
}

template <std::size_t N>
bool has_prefix(const url::Ipv6Bytes& address, const std::array<std::uint8_t, N>& prefix) {
  return std::equal(prefix.begin(), prefix.end(), address.begin());
}

// Whether bytes `from` up to `to` (not included) are all zero.
bool zero(const url::Ipv6Bytes& address, std::size_t from, std::size_t to) {
  return std::all_of(address.begin() + from, address.begin() + to, [](auto b) { return b == 0; });
}

std::uint32_t v4_at(const url::Ipv6Bytes& a, std::size_t at) {
  return v4(a[at], a[at + 1], a[at + 2], a[at + 3]);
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
  // Forms that carry an IPv4 address are judged by that address: reaching them reaches it.
  if (zero(a, 0, 12)) return is_public_v4(v4_at(a, 12));  // IPv4-compatible, :: and ::1 too
  if (zero(a, 0, 10) && a[10] == 0xFF && a[11] == 0xFF)
    return is_public_v4(v4_at(a, 12));  // IPv4-mapped
  if (zero(a, 0, 8) && a[8] == 0xFF && a[9] == 0xFF && zero(a, 10, 12))
    return is_public_v4(v4_at(a, 12));  // IPv4-translated
  if (has_prefix(a, kNat64) && zero(a, 4, 12)) return is_public_v4(v4_at(a, 12));
  if (has_prefix(a, kLocalNat64)) {
    // Its operator picks where the IPv4 address sits: every place it may sit must be public.
    for (const auto& at : kLocalNat64Places) {
      if (!is_public_v4(v4(a[at[0]], a[at[1]], a[at[2]], a[at[3]]))) return false;
    }
    return true;
  }
  if (a[0] == 0x20 && a[1] == 0x02) return is_public_v4(v4_at(a, 2));  // 6to4
  // Only global unicast is public, and not its special blocks. Link-local, unique local,
  // site-local, multicast, the discard prefix and the rest lie outside it.
  if ((a[0] & 0xE0) != 0x20) return false;
  for (const auto& block : kNonPublicGlobalV6) {
    if (in_block(a, block)) return false;
  }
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
