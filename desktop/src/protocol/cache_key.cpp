// The cache key of a scheme request, read from the page's request URI alone.

#include "protocol/protocol.hpp"

namespace velmora::protocol {

std::string cache_key(std::string_view uri) {
  // Skip "scheme://authority" and drop the fragment.
  auto scheme_end = uri.find("://");
  std::string_view rest = uri;
  if (scheme_end != std::string_view::npos) {
    rest = uri.substr(scheme_end + 3);
    auto path_start = rest.find_first_of("/?#");
    rest = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  }
  rest = rest.substr(0, rest.find('#'));
  if (rest.empty() || rest.front() == '?') return "/" + std::string(rest);
  return std::string(rest);
}

}  // namespace velmora::protocol
