/*
 * Signs and serves a small program archive over real HTTP, so that updater code can fetch, check
 * and install it on disk. For each test the fixture builds an old program folder and a newer
 * tar.gz, and puts the archive on the server under a fixed path. The settings and release it hands
 * out point at that server, the public key and the program folder, while the matching secret key
 * stays in the fixture for signing. Routes are the state shared between the test thread and the
 * server's thread, and a mutex guards them.
 */
#pragma once
// The self-update's test rig: a loopback HTTP server, a minisign key pair that signs as the
// release tooling does, and an installed program folder with a signed release beside it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "updater/minisign.hpp"
#include "updater/updater.hpp"

namespace velmora::updater::testing {

namespace fs = std::filesystem;

// An HTTP/1.1 server on loopback that answers each path with a fixed status and body.
class LoopbackServer {
 public:
  LoopbackServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 here, so the kernel picks a free one at bind; getsockname then reads it
    // back for url().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 8);
    socklen_t length = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    // Started last, since serve() needs the listening socket.
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    // The flag comes first, then shutdown wakes a blocked accept so that serve() returns. The join
    // also waits for a connection still being answered.
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // May be called while the server runs; a second call for the same path replaces its answer.
  void route(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    routes_[path] = {status, std::move(body)};
  }

 private:
  // Handles one connection at a time. It reads up to the blank line that ends the head and ignores
  // the method and any body.
  void serve() {
    while (!stop_) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, giving "/a". A query stays
      // part of the path, so it must match the route too. An empty request gives an empty path.
      const std::size_t start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      std::pair<int, std::string> answer{404, "not found"};
      {
        std::lock_guard lock(mutex_);
        // Copied under the lock, so route() can change the entry while the old answer is being
        // sent.
        if (routes_.count(path)) answer = routes_[path];
      }
      std::string response =
          "HTTP/1.1 " + std::to_string(answer.first) +
          " X\r\nConnection: close\r\nContent-Length: " + std::to_string(answer.second.size()) +
          "\r\n\r\n" + answer.second;
      // A write may take only part of a large body, so it goes on from what was sent.
      for (std::size_t sent = 0; sent < response.size();) {
        ssize_t n = write(client, response.data() + sent, response.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> routes_;
};

inline std::string base64(std::string_view bytes) {
  const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a closing NUL: 3 bytes give size 5 and 4 characters of text.
  out.resize(size - 1);
  return out;
}

struct KeyPair {
  MinisignKey key;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
  explicit KeyPair(std::array<std::uint8_t, 8> id) {
    // sodium_init returns 1 when it has already run, so only a negative value is a failure.
    EXPECT_GE(sodium_init(), 0);
    key.key_id = id;
    crypto_sign_keypair(key.ed25519.data(), secret.data());
  }

  // The minisign signature file of `message`, Base64-encoded as the feed carries it.
  std::string sign(std::string_view message) const {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    // The signature covers this 64-byte hash, not the message itself, which is what the "ED" tag
    // below declares.
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, hash, sizeof hash, secret.data());
    const std::string trusted = "timestamp:1765843200\tfile:update.tar.gz";
    // The second signature covers the first one plus the trusted comment, so changing either
    // breaks it.
    std::string global_message(reinterpret_cast<char*>(sig), sizeof sig);
    global_message += trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret.data());
    std::string blob = "ED";
    // Tag, key id and signature make 2 + 8 + 64 = 74 bytes.
    blob.append(key.key_id.begin(), key.key_id.end());
    blob.append(reinterpret_cast<char*>(sig), sizeof sig);
    const std::string file = "untrusted comment: signature from minisign secret key\n" +
                             base64(blob) + "\ntrusted comment: " + trusted + "\n" +
                             base64(std::string(reinterpret_cast<char*>(global), sizeof global)) +
                             "\n";
    return base64(file);
  }
};

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

struct Install : ::testing::Test {
  fs::path root;
  fs::path program;
  std::string archive;
  KeyPair keys{{1, 2, 3, 4, 5, 6, 7, 8}};
  LoopbackServer server;

  void SetUp() override {
    // Named after the running test, and cleared first in case an earlier run left files behind.
    root = fs::path(VELMORA_BINARY_DIR) / "updater_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    program = root / "installed" / "velmora";
    fs::create_directories(program);
    write_file(program / "velmora", "old program");

    // The release: a compressed tar of the program's folder.
    const fs::path release = root / "release" / "velmora";
    fs::create_directories(release / "binaries");
    write_file(release / "velmora", "new program");
    write_file(release / "binaries" / "companion", "new companion");
    // With -C the entries start at "velmora/" rather than carrying the build folder's path.
    const std::string tar = "tar -czf '" + (root / "update.tar.gz").string() + "' -C '" +
                            (root / "release").string() + "' velmora";
    ASSERT_EQ(std::system(tar.c_str()), 0);
    archive = read_file(root / "update.tar.gz");
    server.route("/update.tar.gz", 200, archive);
  }
  void TearDown() override { fs::remove_all(root); }

  Settings settings() const {
    // SetUp adds no route for this feed path, so it answers 404 until a test adds one.
    return Settings{server.url("/zorls/feed/latest.json"), keys.key, Version{0, 2, 0, "", ""},
                    program};
  }
  // The caller supplies the signature, so a test can pass one that does not fit the archive.
  // Version 0.3.0 is newer than the 0.2.0 in settings().
  Release release(std::string signature) const {
    return Release{"0.3.0", "Fixes", "2026-12-16T00:00:00Z", server.url("/update.tar.gz"),
                   std::move(signature)};
  }
  // Only the program's folder is left beside it: no staging folder stays behind.
  void expect_nothing_left_over() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(program.parent_path())) {
      names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"velmora"});
  }
};

}  // namespace velmora::updater::testing
