// The zorl id check, apart from the commands so that readers of outside input (deep links)
// can use it on their own.

#include "commands/app_commands.hpp"

namespace velmora::commands {
namespace {
constexpr std::size_t kMaxZorlId = 64;
}  // namespace

bool is_zorl_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxZorlId) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace velmora::commands
