/*
 * Lists an agent's sign-ins and fills one field of a sign-in into a web page. A fill checks the
 * tab's page, finds the sign-in in a freshly fetched list, matches its host patterns, describes
 * the element and asks the user; only then is the value requested from the service and handed to
 * the browser. The page is checked both before and after the question, and the two origins must
 * agree. The tool's result reports how the fill went and leaves the value out. Each step ends the
 * call with its own code or reply when it fails, so later steps rely on the earlier ones.
 */
#include "companion/credential_tools.hpp"

#include "api/api.hpp"
#include "api/endpoints.hpp"
#include "browser/agent.hpp"
#include "companion/browser_tools.hpp"
#include "companion/fs_tools.hpp"
#include "companion/service_tools.hpp"
#include "companion/tools.hpp"
#include "url/url.hpp"

// g++ 12 takes Asio's coroutine frame allocator, which frees what it got from aligned_alloc,
// for a mismatched delete once it inlines it into a large coroutine (a false positive of that
// version).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every value handed into a co_await below is a named local: g++ 12 destroys temporaries of a
// co_await expression twice.

namespace velmora::companion::tools {
namespace {

// Between the field and its label: an arrow between spaces.
constexpr std::string_view ARROW = " \u2192 ";

ToolOutcome refuse(std::string_view code) {
  return tool_error(std::string(code));
}

// `object[key]` copied, null when absent (or when `object` is not an object).
Json member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

// Changes only the letters A to Z, whatever the locale; other bytes, such as those of UTF-8 text,
// stay as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view without_www(std::string_view host) {
  return host.starts_with("www.") ? host.substr(4) : host;
}

// Whether `host` (lower-cased) matches a pattern holding "*": the pieces between the stars
// must appear in order, the first at the start and the last at the end.
bool wildcard_match(std::string_view pattern, std::string_view host) {
  // The pattern must hold a star, which makes at least two pieces. "*.example.com" gives "" and
  // ".example.com", so it matches "a.example.com" but not "example.com"; "*" alone gives two empty
  // pieces and matches any host.
  std::vector<std::string> pieces{""};
  for (char c : pattern) {
    if (c != '*') {
      pieces.back() += c;
    } else if (!pieces.back().empty() || pieces.size() == 1) {
      pieces.emplace_back();  // a run of stars counts as one
    }
  }
  if (!host.starts_with(pieces.front())) return false;
  std::size_t at = pieces.front().size();
  // Takes the leftmost place for each middle piece, which leaves the most room for the pieces
  // after it.
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    std::size_t found = host.find(pieces[i], at);
    if (found == std::string_view::npos) return false;
    at = found + pieces[i].size();
  }
  const std::string& last = pieces.back();
  // The length test keeps the last piece from overlapping what was already matched: "a.b*b.c"
  // refuses "a.b.c", as only 2 characters remain after "a.b" and the last piece needs 3.
  return host.size() - at >= last.size() && host.ends_with(last);
}

bool pattern_matches(std::string_view pattern, std::string_view host) {
  std::string lowered = ascii_lower(pattern);
  if (lowered.find('*') != std::string::npos) return wildcard_match(lowered, host);
  return lowered == host || without_www(lowered) == without_www(host);
}

// The first sign-in of a `fetch_credentials` result whose "id" is `id`.
const Json* sign_in_of(const Json& listed, std::string_view id) {
  auto list = listed.find("credentials");
  if (list == listed.end()) return nullptr;
  for (const auto& item : *list) {
    if (json::get_string(item, "id") == id) return &item;
  }
  return nullptr;
}

// Entries that are not text are skipped, and a missing or malformed "hosts" gives an empty list,
// which `host_allowed` matches with no host at all.
std::vector<std::string> host_patterns(const Json& sign_in) {
  std::vector<std::string> out;
  const Json hosts = member(sign_in, "hosts");
  if (!hosts.is_array()) return out;
  for (const auto& host : hosts) {
    if (host.is_string()) out.push_back(host.get<std::string>());
  }
  return out;
}

struct FillArgs {
  std::string credential_id;
  std::string field;  // "secret" or "username"
  std::string snapshot_id;
  std::string element_id;
  // When absent, `tab_of` chooses the tab.
  std::optional<std::string> tab;
};

FillArgs read_fill(ToolArgs& a) {
  FillArgs out;
  out.credential_id = a.id("credentialId");
  out.field = a.text("field");
  // Looks at the value only while no argument has failed, so an absent "field" keeps its own error
  // and is not reported as an invalid request.
  if (!a.failed() && out.field != "secret" && out.field != "username") {
    a.fail(std::string(error_code(ErrorKind::invalid_request)));
  }
  out.snapshot_id = a.text("snapshotId");
  out.element_id = a.text("elementId");
  out.tab = a.optional_text("tab");
  return out;
}

// Asks the user unless the sign-in is remembered for the page's host (`key`); answers none to
// go on, or "denied_by_user".
Task<std::optional<std::string>> approve_fill(std::shared_ptr<Agent> agent, std::string key,
                                              std::string subject, std::string detail) {
  if (agent->credential_granted(key)) co_return std::nullopt;
  // There is no "session" choice here, unlike the approvals for hosts: a grant holds for this one
  // fill or is remembered.
  std::vector<std::string> options{"once", "always"};
  auto asking = ask_approval(agent, "credential_fill", std::move(subject), std::move(detail),
                             std::move(options));
  Decision decision = co_await std::move(asking);
  if (decision == Decision::deny) co_return std::string(DENIED_BY_USER);
  // Remembered under the key, thus for one sign-in on one host; after "once" nothing is stored and
  // the next fill asks again.
  if (decision == Decision::always) agent->remember_credential(key);
  co_return std::nullopt;
}

// The order matters: whatever can refuse the call without the user comes before the question, and
// the value is requested only after the approval and the second look at the page.
Task<ToolOutcome> fill(std::shared_ptr<Agent> agent, FillArgs args) {
  shell::App app = agent->shared().app;
  auto chosen = tab_of(*agent, std::move(args.tab));
  if (!chosen) co_return refuse(NO_TAB);
  const std::string tab = std::move(*chosen);
  auto first = secure_page(app, tab);
  if (auto* code = std::get_if<std::string>(&first)) co_return refuse(*code);
  // Kept as it was before the waits; its origin is what the later check compares against.
  const SecurePage page = std::get<SecurePage>(std::move(first));

  auto listing = fetch_credentials(agent);
  ToolOutcome listed = co_await std::move(listing);
  // A failed listing has no result and is passed on with the service call's own error.
  if (!listed.result) co_return listed;
  const Json* sign_in = sign_in_of(*listed.result, args.credential_id);
  if (!sign_in) co_return refuse(CREDENTIAL_NOT_FOUND);
  // Refused before the user is asked, so an approval cannot widen the hosts a sign-in is meant
  // for.
  if (!host_allowed(host_patterns(*sign_in), page.host)) co_return refuse(CREDENTIAL_HOST_MISMATCH);
  std::string label =
      short_text(json::get_string(*sign_in, "label").value_or(""), std::string::npos);

  // A stale element is answered as it is, before anything is asked or fetched.
  Json element{{"snapshotId", args.snapshot_id}, {"elementId", args.element_id}};
  auto describing = browser::agent_describe(app, tab, std::move(element));
  Result<Json> described = co_await std::move(describing);
  if (!described) co_return code(described.error());
  // The browser's own answer about the element becomes the tool's result, not a tool error, so the
  // agent can read why it was not found usable.
  if (json::get_bool(*described, "success") != true) co_return tool_result(std::move(*described));

  std::string field_label =
      short_text(json::get_string(*described, "label").value_or(""), std::string::npos);
  // The user sees "password" for the field named "secret"; a username going into a field labelled
  // "Email" reads "username → Email".
  std::string detail =
      (args.field == "username" ? "username" : "password") + std::string(ARROW) + field_label;
  auto approving = approve_fill(agent, args.credential_id + "@" + page.host,
                                label + std::string(DOT) + page.host, std::move(detail));
  std::optional<std::string> refused = co_await std::move(approving);
  if (refused) co_return refuse(*refused);

  // The answer may have taken minutes: the tab must still show the origin that was checked.
  auto again = secure_page(app, tab);
  if (auto* code = std::get_if<std::string>(&again)) co_return refuse(*code);
  const SecurePage now = std::get<SecurePage>(std::move(again));
  // Compares origins, not whole addresses: a move to another path of the same origin goes on,
  // while another host, scheme or port is refused.
  if (now.origin != page.origin) co_return refuse(PAGE_CHANGED);

  auto api = app.get<api::Api>();
  // Sends the address seen after the approval, which may differ from the first one in its path.
  Json body{{"url", now.url}, {"field", args.field}};
  auto using_it = service_call(std::move(api), "POST",
                               api::endpoints::zorl_credential_use(agent->id(), args.credential_id),
                               std::move(body));
  ToolOutcome used = co_await std::move(using_it);
  if (!used.result) co_return used;
  auto value = json::get_string(*used.result, "value");
  // `used` would otherwise live until the coroutine ends; dropping the result here keeps the reply
  // with the value from being held during the fill.
  used.result.reset();
  if (!value) co_return refuse(SERVICE_UNAVAILABLE);

  // Carries the approved origin along with the value, so the browser operation is told which page
  // it was meant for.
  browser::CredentialFill secret{args.snapshot_id, args.element_id, page.origin,
                                 args.field == "username" ? browser::CredentialFill::Field::username
                                                          : browser::CredentialFill::Field::secret,
                                 std::move(*value)};
  value.reset();
  auto filling = browser::agent_fill_credential(app, tab, std::move(secret));
  Result<Json> filled = co_await std::move(filling);
  if (!filled) co_return code(filled.error());
  // Builds the result from named members instead of passing on the browser's reply; an absent
  // member becomes null, and other members do not reach the agent.
  co_return tool_result(Json{{"success", member(*filled, "success")},
                             {"error", member(*filled, "error")},
                             {"label", member(*filled, "label")},
                             {"field", args.field}});
}

}  // namespace

std::variant<SecurePage, std::string> secure_page(const shell::App& app, std::string_view tab) {
  auto info = usable_tab(app, tab);
  if (!info) return std::string(error_code(ErrorKind::not_found));
  auto parsed = url::parse(info->url);
  if (!parsed) return std::string(NO_SITE);
  if (parsed->scheme != "https" || !parsed->username.empty() || !parsed->password.empty()) {
    return std::string(CREDENTIAL_HOST_MISMATCH);
  }
  if (!parsed->host || parsed->host->empty()) return std::string(NO_SITE);
  // The host is lower-cased so that approval keys and the text shown to the user have one spelling
  // per host.
  return SecurePage{std::move(info->url), url::origin(*parsed), ascii_lower(*parsed->host)};
}

// One matching pattern is enough, and an empty list allows nothing. The host is lower-cased here
// and each pattern in `pattern_matches`, so case does not matter on either side.
bool host_allowed(const std::vector<std::string>& patterns, std::string_view host) {
  const std::string lowered = ascii_lower(host);
  for (const auto& pattern : patterns) {
    if (pattern_matches(pattern, lowered)) return true;
  }
  return false;
}

// Serves both "credentials_list" and the lookup in `fill`.
Task<ToolOutcome> fetch_credentials(std::shared_ptr<Agent> agent) {
  auto api = agent->shared().app.get<api::Api>();
  auto asking = service_json(std::move(api), "GET", api::endpoints::zorl_credentials(agent->id()));
  ToolOutcome reply = co_await std::move(asking);
  if (!reply.result) co_return reply;
  Json list = Json::array();
  const Json items = member(*reply.result, "credentials");
  // A reply whose "credentials" is missing or not an array gives an empty list, not an error.
  if (items.is_array()) {
    for (const auto& item : items) {
      // Copies just these four members, so anything else the service sends with a sign-in stays
      // out of the result.
      list.push_back(Json{{"id", member(item, "id")},
                          {"label", member(item, "label")},
                          {"username", member(item, "username")},
                          {"hosts", member(item, "hosts")}});
    }
  }
  co_return tool_result(Json{{"credentials", std::move(list)}});
}

void register_credential_tools(ToolTable& tools) {
  tools.add(
      "credentials_list", kNoApproval, [](ToolArgs&) { return std::monostate{}; },
      [](std::shared_ptr<Agent> agent, std::monostate) {
        return fetch_credentials(std::move(agent));
      });
  // The kind given here is the one `approve_fill` passes to `ask_approval`; the two texts belong
  // together.
  tools.add("credential_fill", "credential_fill", read_fill,
            [](std::shared_ptr<Agent> agent, FillArgs args) {
              return fill(std::move(agent), std::move(args));
            });
}

}  // namespace velmora::companion::tools
