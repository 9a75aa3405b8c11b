#pragma once
// What a local agent does with the embedded browser: list the tabs it may use, open a tab of
// its own, navigate, read, find, describe, act, press a key, scroll, photograph, wait for a
// load and close its tab. The agent host's browser and credential tools call these and await
// them; they are not commands of the page.
//
// An agent may act in agent tabs and in tabs that the user shared, and close only agent
// tabs. Every operation on a tab first takes its web view with `reachable`: not_found for an
// unknown tab or one without a view, forbidden for a user tab that is not shared. A "reply"
// is the page agent's answer, unchanged, also when it holds "success": false (a stale
// element, a field that cannot be filled, an unknown key, a page that is not ready): those
// are not errors here. service_unavailable is a page agent that cannot be called or does not
// answer within 15 s.
//
// Every operation runs on the async run time unless marked otherwise; web view calls go to
// the main thread and the screenshot's encoding to the blocking pool. Nothing here logs a
// call text or an argument: they may carry what the user types or a saved secret.

#include <string>
#include <vector>

#include "browser/browser.hpp"
#include "browser/tabs.hpp"
#include "error.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/json.hpp"
#include "webkit/snapshot.hpp"

namespace velmora::browser {

// How long an act waits between pointing at its element and acting on it: the page agent's
// pointer needs about 300 ms to reach the element and show its ring.
inline constexpr rt::Millis POINT_LEAD{330};
// The longest a screenshot may take.
inline constexpr rt::Millis SCREENSHOT_LIMIT{6000};
// The steps of `wait_loaded`: the first look after this, then one every `LOAD_POLL`.
inline constexpr rt::Millis LOAD_FIRST_LOOK{150};
inline constexpr rt::Millis LOAD_POLL{120};

// The tabs agents may use (agent or shared set), in tab order. Any thread.
std::vector<TabInfo> agent_tabs(const shell::App& app);

// Opens an agent tab for `url` that becomes the active tab (shown when the browser area is
// attached) and answers its record: the errors of `open_tab` for an agent tab
// (invalid_request for text that is not a URL or with 20 tabs open, blocked_address for an
// address the agent policy or the address check refuses, service_unavailable when the host
// does not resolve or the view cannot be made, not_found when the tab was closed at once).
// A non-empty `owner` (the zorl id of the agent) is then recorded, put into the answer and
// emitted in a second "browser:tabs"; an empty one leaves the tab without owner.
Task<Result<TabInfo>> agent_open(shell::App app, std::string url, std::string owner);

// Sends the tab to `url`: `reachable`, then the agent policy (invalid_request for text that
// is not a URL, blocked_address for an address it refuses), then the address check
// (blocked_address when the host resolves to any address that is not public,
// service_unavailable when it does not resolve), then the navigation (service_unavailable
// when the view refuses). Answers once the navigation has started; the tab's own navigation
// handler judges every later redirect.
Task<Status> agent_navigate(shell::App app, std::string id, std::string url);

// Closes an agent tab: not_found for an unknown id, forbidden for a user tab (shared or not).
Task<Status> agent_close(shell::App app, std::string id);

// Waits until the tab is no longer loading, is gone, or `limit` has passed, on the run
// time's clock: the first look comes after 150 ms (also with a zero limit), then one every
// 120 ms, so it may end up to 120 ms after the limit. Never fails; the caller reads the tab
// afterwards.
Task<void> wait_loaded(shell::App app, rt::Millis limit, std::string id);

// The page description (the read reply); its element ids replace those of any earlier read.
Task<Result<Json>> agent_read(shell::App app, std::string id);
// The lines of the page's text that hold `query` (trimmed, in any case): {count, matches}.
Task<Result<Json>> agent_find(shell::App app, std::string id, std::string query);
// The element {"snapshotId", "elementId"} of the last read names: {success, label, role,
// href} or the stale error. `target` goes to the page agent unchanged.
Task<Result<Json>> agent_describe(shell::App app, std::string id, Json target);
// Shows the page agent's pointer on the element, waits `POINT_LEAD` and acts: `action` holds
// "snapshotId", "elementId", "kind" ("click", "fill", "fill_secret", "select", "scroll") and
// "value", "direction" or "origin" as the kind needs, and goes to the page agent unchanged.
// The act happens also when pointing failed.
Task<Result<Json>> agent_act(shell::App app, std::string id, Json action);
// Presses the key named `key` ("Enter", "Escape", "Tab", "ArrowDown", "ArrowUp",
// "ArrowLeft", "ArrowRight", "Backspace", "Space") on the focused element.
Task<Result<Json>> agent_send_keys(shell::App app, std::string id, std::string key);
// Scrolls the page "top", "bottom", "up" or "down" (any other text): {success, scrollY,
// scrollHeight}.
Task<Result<Json>> agent_scroll(shell::App app, std::string id, std::string direction);

// A saved sign-in's value for a field of the page that the agent read.
struct CredentialFill {
  enum class Field { username, secret };
  std::string snapshot_id;
  std::string element_id;
  // The origin the page had when the sign-in was checked against it: the page agent fills
  // only a field whose page and document still have it.
  std::string origin;
  Field field = Field::secret;
  std::string value;
};

// Fills a saved sign-in's value into the element through the act of kind "fill_secret",
// pointing first as `agent_act` does. The page agent puts a secret only into a secret field
// (a password input) and a user name only into a text or e-mail field; any other field
// answers "This field cannot be filled.", a page of another origin "The field is not on the
// page this sign-in was saved for.". The value goes only into the call text and is never
// logged or kept.
Task<Result<Json>> agent_fill_credential(shell::App app, std::string id, CredentialFill fill);

// A picture of the tab's visible area at its current size, as PNG bytes: WebKit's snapshot on
// the main thread, encoded on the blocking pool. A tab keeps the size of its last layout while
// hidden; one that was never shown is 1 × 1 point. service_unavailable when there is no
// picture or it takes longer than 6 s.
Task<Result<webkit::Png>> agent_screenshot(shell::App app, std::string id);

}  // namespace velmora::browser
