#pragma once
// The loopback server that runs hand their model requests to. For now it only holds its
// port: it listens on 127.0.0.1 and serves nothing yet.

#include <cstdint>
#include <memory>
#include <string>

#include "error.hpp"

namespace velmora::companion {

// What start-up says when no loopback port can be had.
inline constexpr const char* PROXY_START_FAILURE = "a loopback port is available";

class ModelProxy {
 public:
  // Listens on 127.0.0.1 at a port the system picks; fails with "service_unavailable".
  static Result<std::shared_ptr<ModelProxy>> start();
  ~ModelProxy();
  ModelProxy(const ModelProxy&) = delete;
  ModelProxy& operator=(const ModelProxy&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string base_url() const;

 private:
  ModelProxy(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace velmora::companion
