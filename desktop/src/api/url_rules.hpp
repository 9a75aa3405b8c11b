#pragma once
// The few URL operations the client needs: an origin, and a path reference resolved against
// it. Kept behind these functions so they can move onto the program's URL module.

#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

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

// An origin parsed once as the base of many path references.
class PathBase {
 public:
  PathBase() = default;  // resolves nothing
  explicit PathBase(const Origin& origin);
  // `resolve_path_reference` against the origin.
  std::optional<std::string> resolve(std::string_view reference) const;

 private:
  std::optional<url::Url> base_;
};

}  // namespace velmora::api::url_rules
