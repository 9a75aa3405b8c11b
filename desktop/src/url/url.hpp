#pragma once
// URLs after the WHATWG URL Standard: parsing (absolute, or relative to a base), serialising,
// origins. Every module that reads or builds a URL goes through here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "url/encoding.hpp"
#include "url/host.hpp"

namespace velmora::url {

struct Url {
  std::string scheme;                    // lower case, without the ":"
  std::string username;                  // percent-encoded
  std::string password;                  // percent-encoded
  std::optional<std::string> host;       // serialised (see Host); "" is an empty host
  HostKind host_kind = HostKind::empty;  // what `host` holds, when it is set
  std::optional<std::uint16_t> port;     // none for the scheme's default port
  // The path as the URL's "pathname": "/a/b" (or "") for a hierarchical path, the text itself
  // for an opaque one ("mailto:x" has the opaque path "x").
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  friend bool operator==(const Url&, const Url&) = default;
};

// ftp, file, http, https, ws, wss.
bool is_special(std::string_view scheme);
// 21, 80, 443, 80, 443 for ftp, http, https, ws, wss; none for any other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses `input` as an absolute URL or, given `base`, as a reference relative to it. White
// space and C0 controls around the text are dropped and tabs and newlines inside it removed,
// as browsers do. Text that is not a URL gives invalid_request.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// The URL's text ("href"); without the fragment when `exclude_fragment`.
std::string serialize(const Url& url, bool exclude_fragment = false);

// The ASCII serialisation of the URL's origin: scheme "://" host, with ":" port for a port that
// is not the default. "null" for an opaque origin (file URLs, most non-special schemes).
std::string origin(const Url& url);
// Same scheme, host and port; URLs with opaque origins are never the same origin.
bool same_origin(const Url& a, const Url& b);

// Replaces the scheme the way the URL's protocol setter does: a special scheme can only
// become another special scheme and a non-special one another non-special one; "file"
// cannot take credentials or a port. A default port is dropped. Fails with invalid_request
// (the URL unchanged) when the change is not allowed.
Status set_scheme(Url& url, std::string_view scheme);

}  // namespace velmora::url
