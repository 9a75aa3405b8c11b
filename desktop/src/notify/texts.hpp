#pragma once
// The notification texts, in English and Spanish.

#include <string_view>

namespace velmora::notify {

enum class Kind { finished, failed, question, approval };

// The body for `kind`: Spanish when `language` is exactly "es", English otherwise.
std::string_view body(std::string_view language, Kind kind);

}  // namespace velmora::notify
