/*
 * Holds one process-wide sink behind a mutex, with an atomic flag mirroring its presence so
 * callers can skip formatting without locking.
 */
#include "log.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace velmora::log {
namespace {
std::mutex g_mutex;
std::shared_ptr<const Sink> g_sink;
std::atomic<bool> g_has_sink{false};
}  // namespace

void set_sink(Sink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  g_has_sink.store(g_sink != nullptr, std::memory_order_release);
}

bool has_sink() {
  return g_has_sink.load(std::memory_order_acquire);
}

void write(Level level, std::string_view target, std::string_view message) {
  std::shared_ptr<const Sink> sink;
  {
    // Copy under the lock, call outside it: the sink may itself log, and survives being replaced
    // mid-call.
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink) (*sink)(level, target, message);
}

}  // namespace velmora::log
