#include "companion/modelproxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::companion {

Result<std::shared_ptr<ModelProxy>> ModelProxy::start() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ErrorKind::service_unavailable;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return ErrorKind::service_unavailable;
  }
  return std::shared_ptr<ModelProxy>(new ModelProxy(fd, ntohs(addr.sin_port)));
}

ModelProxy::~ModelProxy() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ModelProxy::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace velmora::companion
