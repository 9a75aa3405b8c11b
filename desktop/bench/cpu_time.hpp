#pragma once
// CPU time of the benchmark process, less that of the threads that stand in for the far side
// (the loopback servers): what the code under test and its caller spent, whatever threads it
// ran on, including threads that have ended since.

#include <pthread.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::bench {

inline double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The summed CPU time of the live threads whose name begins with `prefix`.
inline double threads_cpu_seconds(std::string_view prefix) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (!name.starts_with(prefix)) continue;
    // schedstat: nanoseconds on the CPU, first of three fields.
    std::ifstream schedstat(task.path() / "schedstat");
    std::uint64_t ns = 0;
    schedstat >> ns;
    total += static_cast<double>(ns) * 1e-9;
  }
  return total;
}

// Names the calling thread (at most 15 characters show).
inline void name_this_thread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

// The far side's threads are named so: "peer-…".
inline constexpr std::string_view kPeerThreads = "peer-";

// CPU seconds spent between construction and `seconds()`, less the peer threads' share.
class CpuMeter {
 public:
  CpuMeter() : process_(process_cpu_seconds()), peers_(threads_cpu_seconds(kPeerThreads)) {}
  double seconds() const {
    return (process_cpu_seconds() - process_) - (threads_cpu_seconds(kPeerThreads) - peers_);
  }

 private:
  double process_;
  double peers_;
};

}  // namespace velmora::bench
