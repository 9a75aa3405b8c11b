#pragma once
// The address guard: which addresses a browser tab may load. User tabs may load any http or
// https page; agent tabs only hosts on public internet addresses.
//
// Everything here is synchronous and keeps no state, except `guard_check`, which blocks on a
// name look-up: run it on the blocking pool, or use `guard_check_async`.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.hpp"
#include "url/url.hpp"

namespace velmora::guard {

// An IPv4 address as a number (127.0.0.1 is 0x7F000001), or the 16 bytes of an IPv6 address
// in network order.
using IpAddress = std::variant<std::uint32_t, url::Ipv6Bytes>;

bool is_public_v4(std::uint32_t address);
// Only global unicast (2000::/3) outside its special blocks is public. Forms that carry an
// IPv4 address follow the IPv4 rule for it: IPv4-compatible (::a.b.c.d, which takes in :: and
// ::1), IPv4-mapped (::ffff:a.b.c.d), IPv4-translated (::ffff:0:a.b.c.d), NAT64
// (64:ff9b::/96, and 64:ff9b:1::/48 at every place its translator may put the address) and
// 6to4 (2002::/16).
bool is_public_v6(const url::Ipv6Bytes& address);
bool is_public_ip(const IpAddress& address);

// Whether a host name names the local machine or a local network: "localhost", or a name
// ending in ".localhost", ".local", ".internal", ".lan" or ".home.arpa", after trailing dots
// are removed and letters lower-cased.
bool is_local_name(std::string_view name);

// The check that needs no look-up: http or https, a host, a public IP literal or a host name
// that is not local. Fails with blocked_address.
Status check_literal(const url::Url& url);

// Resolves a host name for a port: every address of the answer, in the resolver's order, or
// an error (any error counts as a failed look-up). Blocking.
using Resolver =
    std::function<Result<std::vector<IpAddress>>(const std::string& host, std::uint16_t port)>;

// The system resolver (getaddrinfo over IPv4 and IPv6), with every address it answers.
Result<std::vector<IpAddress>> resolve_system(const std::string& host, std::uint16_t port);

// `check_literal`, then, for a host name, resolution with `resolve`: every address must be
// public. Fails with blocked_address, or service_unavailable when the look-up fails or answers
// no address. Blocks for as long as the look-up takes: never call it on the main thread.
Status guard_check(const url::Url& url, const Resolver& resolve);

// Runs `job` away from the calling thread (the program's blocking pool).
using BlockingRunner = std::function<void(std::function<void()> job)>;

// `guard_check` as a job given to `run`; `done` receives the answer on the thread that ran the
// job (hop to the main thread there if needed). `done` is called exactly once, unless `run`
// drops the job; without a runner it is called at once with service_unavailable.
void guard_check_async(url::Url url, Resolver resolve, const BlockingRunner& run,
                       std::function<void(Status)> done);

// Whether a tab may go to `url`: "about:blank" always; an agent tab when `check_literal`
// succeeds; a user tab for any http or https URL. Never resolves names.
bool navigation_allowed(const url::Url& url, bool agent);

// Reads a URL for a tab: surrounding white space dropped, parsed as an absolute URL
// (invalid_request when it is not one), then the navigation policy (a refusal is
// blocked_address for an agent tab, invalid_request for a user tab).
Result<url::Url> parse(std::string_view text, bool agent);

enum class Decision : std::uint8_t { allow, refuse, resolve_first };

// How a tab's navigation handler answers a navigation. `checked_host` is the host name that
// the tab's last open or agent navigation passed `guard_check` with, if any. For an agent
// tab's main frame, a host name other than that one gives `resolve_first`: hold the
// navigation and let it go only when `guard_check_async` succeeds, so that a page cannot send
// an agent's tab to a name that resolves to a private address. Everything else is decided
// here by `navigation_allowed`.
Decision decide_navigation(const url::Url& url, bool agent, bool main_frame,
                           std::optional<std::string_view> checked_host = std::nullopt);

}  // namespace velmora::guard
