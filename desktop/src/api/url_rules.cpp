#include "api/url_rules.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <vector>

namespace velmora::api::url_rules {
namespace {

std::string to_lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int default_port(std::string_view scheme) {
  return scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
}

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

bool in_c0_or_above(unsigned char c) {
  return c < 0x20 || c > 0x7e;
}
bool in_query_set(unsigned char c) {
  return in_c0_or_above(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) {
  return in_query_set(c) || c == '\'';
}
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}
bool in_fragment_set(unsigned char c) {
  return in_c0_or_above(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}

template <typename InSet>
void encode_into(std::string& out, unsigned char c, InSet in_set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_set(c)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  } else {
    out += static_cast<char>(c);
  }
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

bool single_dot(std::string_view s) {
  return s == "." || iequals(s, "%2e");
}
bool double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

}  // namespace

std::string Origin::serialize() const {
  std::string out = scheme;
  out += "://";
  out += host;
  if (port != default_port(scheme)) {
    out += ':';
    out += std::to_string(port);
  }
  return out;
}

std::optional<Origin> origin_of(std::string_view url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::string text(url);
  std::optional<Origin> out;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    auto scheme = part(u, CURLUPART_SCHEME);
    auto host = part(u, CURLUPART_HOST);
    auto port = part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme && host && port) {
      Origin o{to_lower(*scheme), to_lower(*host), 0};
      auto [p, ec] = std::from_chars(port->data(), port->data() + port->size(), o.port);
      (void)p;
      if (ec == std::errc{} && default_port(o.scheme) > 0) out = std::move(o);
    }
  }
  curl_url_cleanup(u);
  return out;
}

std::optional<std::string> resolve_path_reference(const Origin& base, std::string_view reference) {
  // Leading and trailing C0 controls and spaces go, and so does every tab and newline.
  while (!reference.empty() && static_cast<unsigned char>(reference.front()) <= 0x20)
    reference.remove_prefix(1);
  while (!reference.empty() && static_cast<unsigned char>(reference.back()) <= 0x20)
    reference.remove_suffix(1);
  std::string input;
  input.reserve(reference.size());
  for (char c : reference) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  if (input.empty() || (input[0] != '/' && input[0] != '\\')) return std::nullopt;
  // Two leading slashes would name another host.
  if (input.size() > 1 && (input[1] == '/' || input[1] == '\\')) return std::nullopt;

  const std::size_t hash = input.find('#');
  const std::size_t question = input.substr(0, hash).find('?');
  const std::size_t path_end = std::min(question, hash);
  std::string_view path(input.data(), std::min(path_end, input.size()));

  std::vector<std::string> segments;
  std::string buffer;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    const bool at_end = i == path.size();
    const char c = at_end ? '\0' : path[i];
    if (at_end || c == '/' || c == '\\') {
      if (double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        if (at_end) segments.emplace_back();
      } else if (single_dot(buffer)) {
        if (at_end) segments.emplace_back();
      } else {
        segments.push_back(std::move(buffer));
      }
      buffer.clear();
    } else {
      encode_into(buffer, static_cast<unsigned char>(c), in_path_set);
    }
  }

  std::string out = base.serialize();
  for (const auto& s : segments) {
    out += '/';
    out += s;
  }
  if (segments.empty()) out += '/';
  if (question != std::string::npos && question < hash) {
    out += '?';
    std::size_t end = hash == std::string::npos ? input.size() : hash;
    for (std::size_t i = question + 1; i < end; ++i)
      encode_into(out, static_cast<unsigned char>(input[i]), in_special_query_set);
  }
  if (hash != std::string::npos) {
    out += '#';
    for (std::size_t i = hash + 1; i < input.size(); ++i)
      encode_into(out, static_cast<unsigned char>(input[i]), in_fragment_set);
  }
  return out;
}

}  // namespace velmora::api::url_rules
