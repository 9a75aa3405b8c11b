/*
 * Answers app scheme requests from a table of Brotli-compressed files held in memory. A request's
 * URL is cut to its path, the path becomes a lookup key, the key picks an entry, and the entry is
 * decoded on the run time and answered with its headers. HTML answers also carry a content
 * security policy, made from a base policy by adding the page's own script hashes. The lookups are
 * binary searches, so both the entries and the page hashes must stay sorted by path.
 */
#include "context/serve.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "config.hpp"
#include "context/context.hpp"
#include "runtime/runtime.hpp"
#include "shell/types.hpp"
#include "text/ascii.hpp"
#include "url/encoding.hpp"

namespace velmora::context {
namespace {

constexpr std::string_view kIndexPage = "/index.html";
constexpr std::string_view kScriptSrc = "script-src";

shell::SchemeResponse plain_text(int status, std::string text) {
  shell::SchemeResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/plain"},
                      {"Access-Control-Allow-Origin", std::string(shell::APP_ORIGIN)}};
  response.body.assign(text.begin(), text.end());
  return response;
}

}  // namespace

const Asset* find_asset(const AssetTable& table, std::string_view path) {
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != table.entries.end() && it->path == path ? &*it : nullptr;
}

std::string request_key(std::string_view path) {
  // Cutting comes before decoding, so an encoded "%3F" stays part of the file name. For example,
  // "/docs/?x=1" becomes "/docs/", then "/docs", then "docs".
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string key = url::percent_decode_utf8(path);
  if (!key.empty() && key.front() == '/') key.erase(0, 1);
  if (key.empty()) key = "index.html";
  return key;
}

const Asset* resolve(const AssetTable& table, std::string_view path) {
  const std::string full = "/" + request_key(path);
  for (const std::string& candidate : {full, full + ".html", full + "/index.html"}) {
    if (const Asset* asset = find_asset(table, candidate)) return asset;
  }
  // An unknown path falls back to the index page instead of failing, which lets a front end route
  // without a file of its own load.
  return find_asset(table, kIndexPage);
}

std::optional<shell::Bytes> decode(const Asset& asset) {
  shell::Bytes body(asset.size);
  // An empty vector may have a null data pointer, so an empty file is decoded into this spare
  // byte's address instead.
  std::uint8_t none = 0;
  std::size_t decoded = asset.size;
  const auto result = BrotliDecoderDecompress(
      asset.brotli.size(), reinterpret_cast<const std::uint8_t*>(asset.brotli.data()), &decoded,
      body.empty() ? &none : body.data());
  // `decoded` goes in as the room available and comes back as the bytes written, so a stream that
  // ends early fails here too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
  return body;
}

std::string add_script_sources(std::string_view policy, std::span<const std::string_view> sources) {
  std::string added;
  for (std::string_view source : sources) {
    added += ' ';
    added += source;
  }
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view directive =
        text::trim(policy.substr(start, end - start), text::SPACE_OR_TAB);
    const std::string_view name = directive.substr(0, directive.find(' '));
    if (name == kScriptSrc) {
      // Insert right after the directive's last source, keeping the rest of the text.
      const std::size_t insert_at =
          static_cast<std::size_t>(directive.data() - policy.data()) + directive.size();
      // With policy "a; script-src b; c" and source "x", the directive starts at 3 and is 12 long,
      // so the cut is at 15 and the result is "a; script-src b x; c".
      std::string out(policy.substr(0, insert_at));
      out += added;
      out += policy.substr(insert_at);
      return out;
    }
    start = end + 1;
  }
  std::string out(policy);
  if (!sources.empty()) {
    // A blank policy gets no separator, so the result then starts with the directive itself.
    if (!text::trim(out, text::SPACE_OR_TAB).empty()) out += "; ";
    out += std::string(kScriptSrc) + added;
  }
  return out;
}

std::string served_policy(const AssetTable& table) {
  return add_script_sources(config::CONTENT_SECURITY_POLICY, table.script_hashes);
}

std::string page_policy(const AssetTable& table, std::string_view base, std::string_view page) {
  auto it = std::lower_bound(table.page_hashes.begin(), table.page_hashes.end(), page,
                             [](const PageHashes& h, std::string_view p) { return h.path < p; });
  if (it == table.page_hashes.end() || it->path != page || it->hashes.empty()) {
    return std::string(base);
  }
  return add_script_sources(base, it->hashes);
}

std::string_view url_path(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return url;
  const std::size_t authority = scheme_end + 3;
  const std::size_t path = url.find_first_of("/?#", authority);
  return path == std::string_view::npos ? std::string_view{} : url.substr(path);
}

shell::SchemeResponse serve(const AssetTable& table, std::string_view policy,
                            std::string_view path) {
  const Asset* asset = resolve(table, path);
  if (!asset) {
    return plain_text(500, "no asset for /" + request_key(path) + " and no index page");
  }
  auto body = decode(*asset);
  if (!body) return plain_text(500, "the asset " + std::string(asset->path) + " does not decode");

  shell::SchemeResponse response;
  response.headers = {{"Content-Type", std::string(asset->mime)},
                      {"Access-Control-Allow-Origin", std::string(shell::APP_ORIGIN)}};
  if (asset->mime == "text/html") {
    response.headers.emplace_back("Content-Security-Policy",
                                  page_policy(table, policy, asset->path));
  }
  response.body = std::move(*body);
  return response;
}

shell::SchemeResponse serve(const GeneratedContext& context, std::string_view path) {
  return serve(context.assets, context.policy, path);
}

shell::SchemeHandler scheme_handler(std::shared_ptr<const GeneratedContext> context) {
  // The handler shares ownership of the context and each posted task takes its own share, so the
  // table outlives a request still being decoded. The path is copied because the view points into
  // the request, which may be gone by then.
  return [context = std::move(context)](shell::SchemeRequest request, shell::Responder responder) {
    if (request.origin == "null") {
      responder.respond(plain_text(403, "requests from opaque origins are refused"));
      return;
    }
    // Decoding is left to the run time, so that a large script never holds up the main loop.
    rt::post([context, path = std::string(url_path(request.url)), responder]() mutable {
      responder.respond(serve(*context, path));
    });
  };
}

}  // namespace velmora::context
