#pragma once
// Semantic versions: the program's own and those the update feed announces.

#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velmora::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release, without the "-"
  std::string build;  // build metadata, without the "+"
  friend bool operator==(const Version&, const Version&) = default;
};

// A semantic version "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; numbers without leading zeros. Fails
// with invalid_request.
Result<Version> parse_version(std::string_view text);

// Semantic version precedence: negative, zero or positive.
int compare(const Version& a, const Version& b);

}  // namespace velmora::updater
