#pragma once
// Whether the system's package manager installed the program: then it updates the program too,
// and the self-update leaves its folder alone (replacing files the package manager owns would
// leave it with a package that says one version and files of another).

#include <filesystem>
#include <string_view>

namespace velmora::updater {

// Where dpkg keeps the list of each installed package's files ("<package>.list").
inline constexpr std::string_view DPKG_INFO = "/var/lib/dpkg/info";

// Whether `program` (an absolute path) is one of the files dpkg lists for `package`. Reads one
// small file: fine at start.
bool installed_by_package(const std::filesystem::path& program, std::string_view package,
                          const std::filesystem::path& dpkg_info = DPKG_INFO);

}  // namespace velmora::updater
