// Every test process gets a home and XDG folders of its own, so no test reads or writes the
// user's settings, caches or stores.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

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
