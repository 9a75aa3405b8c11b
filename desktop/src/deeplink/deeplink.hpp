#pragma once
// Links of the program's own URL scheme ("velmora://..."): which page of the front end each
// one opens.

#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "url/url.hpp"

namespace velmora::deeplink {

// The event through which the deep-link plugin hands over links that arrive while the program
// runs; its payload is a JSON list of URL texts.
inline constexpr std::string_view NEW_URL_EVENT = "deep-link://new-url";

// The value of the first "token" or "invite" query pair, form-decoded, if it is 1 to 512
// URI-unreserved characters; none otherwise (a later pair never counts).
std::optional<std::string> link_token(const url::Url& link);

std::optional<std::string> invite_route(const std::optional<std::string>& token);
std::optional<std::string> verify_email_route(const std::optional<std::string>& token);
std::optional<std::string> reset_password_route(const std::optional<std::string>& token);

// The front end route of `link`, or none when the link has none (another scheme included).
std::optional<std::string> route_for(const url::Url& link);

// Sends the main window to the link's route, or only shows it when there is none. Main thread.
void route_deep_link(const shell::App& app, const url::Url& link);

// The payload of NEW_URL_EVENT: routes every URL in order when all of them parse, else drops
// the whole event. Main thread.
void on_deep_link_event(const shell::App& app, const Json& payload);

}  // namespace velmora::deeplink
