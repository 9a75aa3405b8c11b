// The system resolver for the guard: getaddrinfo, every address it answers.

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "guard/guard.hpp"

namespace velmora::guard {

Result<std::vector<IpAddress>> resolve_system(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  // Both families are asked for, since `guard_check` must refuse a name when any of its addresses,
  // IPv4 or IPv6, is not public.
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from repeating each address for every type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
    return ErrorKind::service_unavailable;
  }
  // Taken over only after success, when there is a list to free; it is then freed even if growing
  // the vector throws.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
  std::vector<IpAddress> addresses;
  for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in sin;
      std::memcpy(&sin, ai->ai_addr, sizeof sin);
      addresses.emplace_back(static_cast<std::uint32_t>(ntohl(sin.sin_addr.s_addr)));
    } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 sin6;
      std::memcpy(&sin6, ai->ai_addr, sizeof sin6);
      url::Ipv6Bytes bytes;
      std::memcpy(bytes.data(), &sin6.sin6_addr, bytes.size());
      addresses.emplace_back(bytes);
    }
  }
  // May be empty; `guard_check` answers that with service_unavailable.
  return addresses;
}

}  // namespace velmora::guard
