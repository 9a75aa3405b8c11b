/*
 * Maps each error kind to its code text and back through one table indexed by the kind's number.
 */
#include "error.hpp"

#include <array>
#include <string>

namespace velmora {
namespace {
// The position is the enum value: busy is 7 and reads the eighth entry. Reordering either list
// alone would change the codes.
constexpr std::array<std::string_view, 9> kCodes = {
    "forbidden_path",  "invalid_request", "service_unavailable", "not_found",
    "blocked_address", "forbidden",       "not_configured",      "busy",
    "file_changed",
};
}  // namespace

std::string_view error_code(ErrorKind kind) {
  return kCodes.at(static_cast<std::size_t>(kind));
}

std::optional<ErrorKind> error_from_code(std::string_view code) {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (kCodes[i] == code) return static_cast<ErrorKind>(i);
  }
  return std::nullopt;
}

std::string Error::serialize() const {
  std::string out;
  out.reserve(code().size() + 2);
  out += '"';
  out += code();
  out += '"';
  return out;
}

}  // namespace velmora
