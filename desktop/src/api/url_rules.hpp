#pragma once
// The few URL operations the client needs: an origin, and a path reference resolved against
// it. Kept behind these functions so they can move onto the program's URL module.

#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velmora::api::url_rules {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = 0;        // the effective port (the scheme's default when none is written)

  // scheme "://" host, and ":" port only when it is not the scheme's default.
  std::string serialize() const;
  friend bool operator==(const Origin&, const Origin&) = default;
};

// The origin of an absolute http or https URL; none for anything else.
std::optional<Origin> origin_of(std::string_view url);

// Resolves `reference`, which begins with "/", against `base` as a URL reference: tab and
// newline removed, "\" read as "/", dot segments (plain or percent-encoded) resolved, and the
// path, query and fragment percent-encoded as a browser does. None when it cannot resolve.
std::optional<std::string> resolve_path_reference(const Origin& base, std::string_view reference);

// The checked absolute URL of the API path `path` on `base`: `path` begins with "/api/" and,
// resolved, still lies under "/api/" on `base`, without a dot segment or a backslash (plain
// or percent-encoded) and without an encoded slash. "forbidden_path" or "invalid_request"
// otherwise. Any thread.
Result<std::string> api_url(const Origin& base, std::string_view path);

// Whether `path`, split at "/", has a segment that is exactly "." or "..".
bool has_dot_segment(std::string_view path);

}  // namespace velmora::api::url_rules
