// The zorl id check, apart from the commands so that readers of outside input (deep links)
// can use it on their own.

#include "commands/app_commands.hpp"

#include "text/ascii.hpp"

namespace velmora::commands {

bool is_zorl_id(std::string_view id) {
  return text::is_plain_id(id, ZORL_ID_MAX);
}

}  // namespace velmora::commands
