#pragma once
// The credential tools: the user saves sign-ins for a zorl in the service (a label, a user
// name, a secret and the hosts they belong to), and a local agent uses them in an embedded
// browser tab without ever seeing the secret. "credentials_list" shows what exists, without
// secrets; "credential_fill" puts a sign-in's user name or secret into a field of the page
// the agent read.
//
// A fill goes only to a secure page: an https address without a user name or password in it,
// whose host matches one of the sign-in's host patterns. The user is asked ("credential_fill",
// "once" or "always" for that sign-in on that host) unless the sign-in is remembered for the
// host; the page is checked again after the answer, and a tab that went to another origin
// meanwhile gets nothing ("page_changed"). Only then is the value fetched from the service,
// and it goes straight to the page agent, which puts a secret only into a secret field and a
// user name only into a text or e-mail field of a page and document that still have the
// origin that was checked. The value is never part of a result, an approval, the conversation
// or a log, and nothing keeps it after the call: every fill fetches it anew.
//
// The calls run on their tool-call tasks on the async run time.

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "companion/tool_table.hpp"
#include "shell/app.hpp"
#include "shell/json.hpp"

namespace velmora::companion::tools {

// The codes of the credential tools' own refusals.
inline constexpr std::string_view CREDENTIAL_HOST_MISMATCH = "credential_host_mismatch";
inline constexpr std::string_view CREDENTIAL_NOT_FOUND = "credential_not_found";
inline constexpr std::string_view PAGE_CHANGED = "page_changed";

// The page of a tab a sign-in may be filled into: its address, its origin (scheme, "://",
// host and a port that is not the default one) and its host, lower-cased.
struct SecurePage {
  std::string url;
  std::string origin;
  std::string host;
  friend bool operator==(const SecurePage&, const SecurePage&) = default;
};

// The tab's page when it is a secure one, or a code: "not_found" (not a tab agents may use,
// or gone), "no_site" (an address that does not parse or has no host), or
// "credential_host_mismatch" (not https, or a user name or password in the address). Any
// thread.
std::variant<SecurePage, std::string> secure_page(const shell::App& app, std::string_view tab);

// True when `host` matches one of `patterns`, ignoring case: "*" stands for any run of
// characters, and a pattern without "*" also matches when both sides are equal once a
// leading "www." is taken off either. An empty list matches nothing. Pure.
bool host_allowed(const std::vector<std::string>& patterns, std::string_view host);

// The agent's saved sign-ins as {"credentials": [{"id", "label", "username", "hosts"}]}, each
// value copied from the service's record (null when absent) and nothing else of it, or a code
// of the service request. On the run time.
Task<ToolOutcome> fetch_credentials(std::shared_ptr<Agent> agent);

// Registers "credentials_list" and "credential_fill". At start-up, on the main thread.
void register_credential_tools(ToolTable& tools);

}  // namespace velmora::companion::tools
