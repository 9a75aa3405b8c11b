// The model proxy's checks of a request's head, apart from the server so that they can be
// run on any text: where a request goes, or why it is refused.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "api/endpoints.hpp"
#include "api/url_rules.hpp"
#include "companion/modelproxy.hpp"
#include "companion/tools.hpp"
#include "text/ascii.hpp"
#include "text/number.hpp"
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

std::string agent_token(const Secret& secret, const Nonce& nonce, std::string_view zorl_id) {
  std::string message(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  message += zorl_id;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
  return text::to_hex(std::string_view(reinterpret_cast<const char*>(digest), 16));
}

void Keys::bind(std::string_view zorl_id) {
  Nonce nonce;
  // A fresh secret is random bytes from the same source: its first bytes serve as the nonce.
  const Secret fresh = new_secret();
  std::copy_n(fresh.begin(), nonce.size(), nonce.begin());
  bind(zorl_id, nonce);
}

void Keys::bind(std::string_view zorl_id, const Nonce& nonce) {
  std::lock_guard lock(mutex_);
  nonces_.insert_or_assign(std::string(zorl_id), nonce);
}

void Keys::unbind(std::string_view zorl_id) {
  std::lock_guard lock(mutex_);
  nonces_.erase(std::string(zorl_id));
}

std::optional<std::string> Keys::token(std::string_view zorl_id) const {
  std::optional<Nonce> nonce;
  {
    std::lock_guard lock(mutex_);
    auto it = nonces_.find(std::string(zorl_id));
    if (it != nonces_.end()) nonce = it->second;
  }
  if (!nonce) return std::nullopt;
  return agent_token(secret_, *nonce, zorl_id);
}

std::optional<Nonce> Keys::admits(std::string_view zorl_id, std::string_view given) const {
  std::optional<Nonce> nonce;
  {
    std::lock_guard lock(mutex_);
    auto it = nonces_.find(std::string(zorl_id));
    if (it != nonces_.end()) nonce = it->second;
  }
  if (!nonce || !same_token(given, agent_token(secret_, *nonce, zorl_id))) return std::nullopt;
  return nonce;
}

bool Keys::bound(std::string_view zorl_id, const Nonce& nonce) const {
  std::lock_guard lock(mutex_);
  auto it = nonces_.find(std::string(zorl_id));
  return it != nonces_.end() && it->second == nonce;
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

std::variant<Route, ErrorAnswer> admit(const Keys& keys, const api::url_rules::PathBase* service,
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
  std::optional<Nonce> binding;
  if (clean(id)) binding = keys.admits(id, path.substr(1, TOKEN_LENGTH));
  if (!binding) return json(404, "not_found");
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
  return Route{std::move(*url), std::string(id), *binding};
}

bool shows_token(const Keys& keys, std::string_view bytes) {
  const auto space = bytes.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view target = bytes.substr(space + 1);
  const std::size_t prefix = TOKEN_LENGTH + 2;
  if (target.size() < prefix || target.front() != '/' || target[prefix - 1] != '/') return false;
  const std::string_view rest = target.substr(prefix);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view id = rest.substr(0, slash);
  return clean(id) && keys.admits(id, target.substr(1, TOKEN_LENGTH)).has_value();
}

bool passed_on(std::string_view name) {
  // The SDKs of both APIs read these to decide whether and when to retry, and report the
  // request ids; "anthropic-organization-id", "openai-organization" and "openai-project"
  // name the account behind the service and stay out.
  static constexpr std::string_view kExact[] = {"content-type",   "retry-after", "retry-after-ms",
                                                "x-should-retry", "request-id",  "x-request-id"};
  static constexpr std::string_view kPrefixes[] = {"anthropic-ratelimit-", "x-ratelimit-"};
  for (auto exact : kExact) {
    if (name == exact) return true;
  }
  for (auto prefix : kPrefixes) {
    if (name.starts_with(prefix) && name.size() > prefix.size()) return true;
  }
  return false;
}

}  // namespace velmora::companion::modelproxy
