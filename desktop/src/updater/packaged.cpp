#include "updater/packaged.hpp"

#include <fstream>
#include <string>

namespace velmora::updater {

bool installed_by_package(const std::filesystem::path& program, std::string_view package,
                          const std::filesystem::path& dpkg_info) {
  // A package that is not "Multi-Arch: same" (this one) has its list without an architecture.
  std::ifstream list(dpkg_info / (std::string(package) + ".list"));
  for (std::string line; std::getline(list, line);) {
    if (line == program.string()) return true;
  }
  return false;
}

}  // namespace velmora::updater
