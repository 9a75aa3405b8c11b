// Every test process gets a home and XDG folders of its own, so no test reads or writes the
// user's settings, caches or stores.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/runtime.hpp"

namespace {

// After the last test the run time's threads end, as the program's do at exit, so that what
// they keep per thread (OpenSSL's error queues and random generators among it) is let go.
struct RuntimeEnd : ::testing::Environment {
  void TearDown() override {
    velmora::rt::shutdown();
    velmora::rt::destroy();
  }
};

[[maybe_unused]] ::testing::Environment* const runtime_end =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnd);

struct TestEnvironment {
  TestEnvironment() {
    if (std::getenv("VELMORA_TEST_KEEP_ENV")) return;
    char pattern[] = "/tmp/velmora-test-home-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) return;
    std::string home = dir;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    home_ = home;
  }
  ~TestEnvironment() {
    std::error_code ec;
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }
  std::string home_;
};

const TestEnvironment environment;

}  // namespace
