#pragma once
// Logging facade: every message names its module (the target). The program installs no
// sink, so by default nothing is written anywhere; tests and tools may install one.

#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace velmora::log {

enum class Level { trace, debug, info, warn, error };

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Installs `sink` (or none, with an empty function). Safe from any thread.
void set_sink(Sink sink);
bool has_sink();
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format,
          Args&&... args) {
  if (!has_sink()) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::debug, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::info, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::warn, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::error, target, f, std::forward<Args>(a)...);
}

}  // namespace velmora::log
