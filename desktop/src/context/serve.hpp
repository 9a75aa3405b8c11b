#pragma once
// Serving the embedded front end at the app origin: resolving a request path to an entry,
// decoding it, and answering with its content type, the page policy and the origin header.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "context/assets.hpp"
#include "shell/scheme.hpp"

namespace velmora::context {

struct GeneratedContext;

// The entry at exactly `path` ("/index.html"), or null.
const Asset* find_asset(const AssetTable& table, std::string_view path);

// The lookup key of a request path: cut at the first "?" or "#", one trailing "/" dropped,
// percent-decoded (invalid UTF-8 replaced by U+FFFD), the leading "/" dropped; empty becomes
// "index.html".
std::string request_key(std::string_view path);

// The entry a request path is answered with: the key itself, then the key with ".html",
// then the key followed by "/index.html", then the index page. Null when none exists.
const Asset* resolve(const AssetTable& table, std::string_view path);

// The file's bytes, or empty when the stream does not decode to exactly its recorded size.
std::optional<shell::Bytes> decode(const Asset& asset);

// `policy` with `sources` added to its "script-src" directive (added when it has none).
std::string add_script_sources(std::string_view policy, std::span<const std::string_view> sources);

// The policy served with every page: the built-in one with every script hash added.
std::string served_policy(const AssetTable& table);

// The policy of one HTML page: `base` with the page's own hashes added.
std::string page_policy(const AssetTable& table, std::string_view base, std::string_view page);

// The path part of a request URL ("app://localhost/a?b" -> "/a?b"); a URL without an
// authority is taken as a path already.
std::string_view url_path(std::string_view url);

// The answer to a request for `path` (query and fragment allowed): the decoded file with
// Content-Type, Access-Control-Allow-Origin and, for HTML, Content-Security-Policy; status 500
// with a plain-text error when nothing can be served.
shell::SchemeResponse serve(const AssetTable& table, std::string_view policy,
                            std::string_view path);
shell::SchemeResponse serve(const GeneratedContext& context, std::string_view path);

// The handler of the app scheme over the context; it answers from the run time. Requests
// whose Origin is "null" (sandboxed frames) are refused with 403.
shell::SchemeHandler scheme_handler(std::shared_ptr<const GeneratedContext> context);

}  // namespace velmora::context
