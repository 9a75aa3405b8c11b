// Which front end route a deep link opens: read from outside input alone, without the app.

#include "commands/app_commands.hpp"
#include "config.hpp"
#include "deeplink/deeplink.hpp"
#include "url/encoding.hpp"

namespace velmora::deeplink {
namespace {

constexpr std::size_t kMaxToken = 512;

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Refuses characters that would need escaping, which is why the routes can append a token as it
// stands: "a-b_1" passes, "a&b" and "a%20b" do not.
bool is_token(std::string_view text) {
  if (text.empty() || text.size() > kMaxToken) return false;
  for (char c : text) {
    if (!is_unreserved(c)) return false;
  }
  return true;
}

// The host (when not empty) and then the path's non-empty segments, as they stand. A link
// without slashes ("velmora:files") has an opaque path, whose segments count the same.
std::vector<std::string_view> segments(const url::Url& link) {
  std::vector<std::string_view> out;
  if (link.host && !link.host->empty()) out.push_back(*link.host);
  std::string_view path = link.path;
  while (!path.empty()) {
    auto slash = path.find('/');
    // When no slash is left, `slash` is npos and the piece is the whole rest.
    auto piece = path.substr(0, slash);
    if (!piece.empty()) out.push_back(piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::optional<std::string> with_prefix(std::string_view prefix,
                                       const std::optional<std::string>& value) {
  // An absent token gives no route at all, not a route with an empty value.
  if (!value) return std::nullopt;
  return std::string(prefix) + *value;
}

bool is_settings_page(std::string_view name) {
  return name == "billing" || name == "account" || name == "providers" || name == "team-memory";
}

}  // namespace

std::optional<std::string> link_token(const url::Url& link) {
  if (!link.query) return std::nullopt;
  for (auto& [name, value] : url::form_decode(*link.query)) {
    if (name == "token" || name == "invite") {
      // The first matching name decides: "token=&invite=abc" gives none, since the empty token
      // fails and the invite is not tried.
      if (is_token(value)) return std::move(value);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> invite_route(const std::optional<std::string>& token) {
  return with_prefix("/signup?invite=", token);
}

std::optional<std::string> verify_email_route(const std::optional<std::string>& token) {
  return with_prefix("/verify-email?token=", token);
}

std::optional<std::string> reset_password_route(const std::optional<std::string>& token) {
  return with_prefix("/reset-password?token=", token);
}

std::optional<std::string> route_for(const url::Url& link) {
  if (link.scheme != config::DEEP_LINK_SCHEME) return std::nullopt;
  const auto s = segments(link);
  // A link with no segments leaves `first` empty and ends in the default case below.
  const std::string_view first = s.empty() ? std::string_view() : s[0];
  switch (s.size()) {
    case 1:
      if (first == "files") return "/files";
      if (first == "skill-hub" || first == "marketplace") return "/skill-hub";
      if (first == "connectors") return "/skill-hub?tab=skills";
      if (first == "invite") return invite_route(link_token(link));
      if (first == "verify-email") return verify_email_route(link_token(link));
      if (first == "reset-password") return reset_password_route(link_token(link));
      return std::nullopt;
    case 2:
      if (first == "connectors" && s[1] == "mcp") return "/skill-hub?tab=mcp";
      // The id goes into the route as written, so it must pass the id check first; a failed check
      // ends in no route.
      if ((first == "t" || first == "zorls") && commands::is_zorl_id(s[1]))
        return "/" + std::string(first) + "/" + std::string(s[1]);
      if (first == "settings" && is_settings_page(s[1])) return "/settings/" + std::string(s[1]);
      return std::nullopt;
    case 3:
      if (first == "zorls" && commands::is_zorl_id(s[1]) && s[2] == "computer")
        return "/zorls/" + std::string(s[1]) + "/computer";
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace velmora::deeplink
