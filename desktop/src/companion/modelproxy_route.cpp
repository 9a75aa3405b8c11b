// The model proxy's checks of a request's head, apart from the server so that they can be
// run on any text: where a request goes, or why it is refused.

#include <unistd.h>

#include <cstdlib>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/endpoints.hpp"
#include "api/url_rules.hpp"
#include "companion/modelproxy.hpp"
#include "companion/tools.hpp"
#include "text/ascii.hpp"
#include "url/encoding.hpp"

namespace velmora::companion::modelproxy {
namespace {

// The length of a token in the path: 16 bytes in hexadecimal.
constexpr std::size_t TOKEN_LENGTH = 32;

// Compares the token without leaking through timing how much of it matched.
bool same_token(std::string_view given, std::string_view token) {
  return given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

// A tail that resolution could move off the zorl's model endpoint: a "." or ".." segment
// (plain or percent-encoded), a backslash, an encoded slash or backslash, or a control
// character or space (which URL parsing drops or rewrites).
bool unsafe_tail(std::string_view tail) {
  for (char c : tail) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '\\') return true;
  }
  const std::string lowered = text::ascii_lower(tail);
  if (lowered.find("%2f") != std::string::npos || lowered.find("%5c") != std::string::npos)
    return true;
  return api::url_rules::has_dot_segment(url::percent_decode(tail));
}

}  // namespace

Secret new_secret() {
  Secret secret;
  if (RAND_bytes(secret.data(), static_cast<int>(secret.size())) != 1) {
    // The system's source answers getentropy even where OpenSSL's pool fails.
    if (getentropy(secret.data(), secret.size()) != 0) std::abort();
  }
  return secret;
}

std::string agent_token(const Secret& secret, std::string_view zorl_id) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(zorl_id.data()), zorl_id.size(), digest, &length);
  return fmt::format("{:02x}", fmt::join(digest, digest + 16, ""));
}

bool clean(std::string_view id) {
  return tools::is_clean_id(id);
}

ErrorAnswer json(unsigned status, std::string_view code) {
  std::string body = "{\"error\":\"";
  body += code;
  body += "\"}";
  return {status, std::move(body)};
}

std::variant<std::string, ErrorAnswer> admit(const Secret& secret,
                                             const api::url_rules::PathBase* service,
                                             const RequestHead& head) {
  const std::string_view target = head.target;
  const auto query_at = target.find('?');
  const std::string_view path = target.substr(0, query_at);
  const std::size_t prefix = TOKEN_LENGTH + 2;  // "/" token "/"
  if (path.size() < prefix || path.front() != '/' || path[prefix - 1] != '/')
    return json(404, "not_found");
  const std::string_view rest = path.substr(prefix);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return json(404, "not_found");
  const std::string_view id = rest.substr(0, slash);
  if (!clean(id) || !same_token(path.substr(1, TOKEN_LENGTH), agent_token(secret, id)))
    return json(404, "not_found");
  const std::string_view tail = rest.substr(slash);
  if (!head.post) return json(405, "method_not_allowed");
  if (unsafe_tail(tail)) return json(400, "invalid_request");
  if (!service) return json(502, "service_unavailable");
  std::string forwarded = api::endpoints::zorl_model_proxy(id, tail);
  if (query_at != std::string_view::npos) forwarded += target.substr(query_at);
  auto url = api::url_rules::api_url(*service, forwarded);
  if (!url) return json(400, "invalid_request");
  // Whatever resolution did, the request still goes to this zorl's model endpoint.
  if (!url->starts_with(service->origin() + api::endpoints::zorl_model_proxy(id, "/")))
    return json(400, "invalid_request");
  if (head.content_length && *head.content_length > BODY_LIMIT) return json(413, "body_limit");
  return std::move(*url);
}

}  // namespace velmora::companion::modelproxy
