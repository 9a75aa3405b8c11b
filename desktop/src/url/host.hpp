#pragma once
// Hosts of URLs: domains, IPv4 in every numeric form the URL standard accepts, IPv6, and the
// opaque hosts of non-special schemes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velmora::url {

enum class HostKind : std::uint8_t { domain, ipv4, ipv6, opaque, empty };

using Ipv6Bytes = std::array<std::uint8_t, 16>;

struct Host {
  HostKind kind = HostKind::empty;
  std::string text;  // the serialised host: lower-case domain, dotted IPv4, "[...]" for IPv6
};

// Parses the host part of a URL. `special` is whether the scheme is a special one; other
// schemes get opaque hosts. A domain is percent-decoded and, when it holds characters outside
// ASCII, mapped to its ASCII form ("bücher.de" is "xn--bcher-kva.de"). Fails with
// invalid_request.
Result<Host> parse_host(std::string_view input, bool special);

// An IPv4 address in any form the URL standard reads: one to four parts, each decimal,
// octal (leading 0) or hexadecimal (0x), the last part filling the remaining bytes.
// Empty when `input` is not such an address.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);

// An IPv6 address without its brackets (compression, an embedded dotted IPv4 tail).
std::optional<Ipv6Bytes> parse_ipv6(std::string_view input);

std::string serialize_ipv4(std::uint32_t address);
// The canonical text: lower-case hex, the first longest run of two or more zero pieces
// written as "::". No brackets.
std::string serialize_ipv6(const Ipv6Bytes& address);

}  // namespace velmora::url
