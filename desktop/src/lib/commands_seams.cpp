/*
 * Keeps one process-wide seam table, built when first asked for.
 */
#include "lib/commands_seams.hpp"

namespace velmora::lib {

CommandSeams& seams() {
  static CommandSeams instance;
  return instance;
}

}  // namespace velmora::lib
