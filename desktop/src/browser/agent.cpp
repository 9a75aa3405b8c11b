/*
 * Drives browser tabs for an agent: it lists, opens, navigates and closes them, waits for loads,
 * reads and acts on the page, and takes screenshots. Work inside a page goes through one of two
 * helpers, a single page-agent call or a point, pause and act sequence, and both first look the
 * tab up with `reachable` and hand its error back. Navigation and closing run through
 * `detail::on_main`, while a screenshot goes through `detail::main_call_within` under a time
 * limit. Tab state lives in the shared `Browser` taken from the app, so functions look it up by
 * tab id instead of keeping their own.
 */
#include "browser/agent.hpp"

#include "browser/async.hpp"
#include "browser/page_agent.hpp"
#include "url/url.hpp"

// g++ 12 takes Asio's coroutine frame allocator, which frees what it got from aligned_alloc,
// for a mismatched delete once it inlines it into a large coroutine (a false positive of that
// version).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Every value handed into a co_await below is a named local: g++ 12 destroys temporaries of a
// co_await expression twice.

namespace velmora::browser {
namespace {

// One page-agent call in the tab an agent may use.
Task<Result<Json>> call_in(shell::App app, std::string id, std::string call) {
  auto tab = reachable(app, id);
  if (!tab) co_return tab.error();
  auto calling = call_page_agent(app, *tab, std::move(call));
  Result<Json> reply = co_await std::move(calling);
  co_return reply;
}

// The text becomes a JSON string value and is not parsed, so a query of 12 reaches the page agent
// as the string "12", not as a number.
Json text_json(std::string text) {
  return Json(std::move(text));
}

// Points at `target` ({"snapshotId", "elementId"} at least), waits `POINT_LEAD` and acts.
// Pointing is a courtesy to the user watching: whatever it answers, the act goes ahead.
Task<Result<Json>> point_and_act(shell::App app, std::string id, Json target, Json action) {
  auto tab = reachable(app, id);
  if (!tab) co_return tab.error();
  auto pointing = call_page_agent(app, *tab, page_agent_call("point", &target));
  (void)co_await std::move(pointing);
  // The pause also follows a pointing that failed, so the act comes no sooner in that case.
  co_await rt::sleep_for(POINT_LEAD);
  auto acting = call_page_agent(app, *tab, page_agent_call("act", &action));
  Result<Json> reply = co_await std::move(acting);
  co_return reply;
}

}  // namespace

// A tab is listed when it is the agent's own or shared with it. Being listed does not mean it can
// be closed: `agent_close` refuses a tab that is merely shared. Without a browser the list is
// empty.
std::vector<TabInfo> agent_tabs(const shell::App& app) {
  std::vector<TabInfo> out;
  auto browser = app.get<Browser>();
  if (!browser) return out;
  for (auto& tab : browser->snapshot().tabs) {
    if (tab.agent || tab.shared) out.push_back(std::move(tab));
  }
  return out;
}

Task<Result<TabInfo>> agent_open(shell::App app, std::string url, std::string owner) {
  auto opening = open_tab(app, std::move(url), true, true);
  Result<TabInfo> opened = co_await std::move(opening);
  if (!opened || owner.empty()) co_return opened;
  // The owner is stored in the browser and then set on the returned copy too, so the caller sees
  // the same owner. `emit` comes last, once the owner has been recorded.
  if (auto browser = app.get<Browser>()) browser->set_owner(opened->id, owner);
  opened->owner = std::move(owner);
  emit(app);
  co_return opened;
}

// Parses the address, checks it, and only then navigates; a failure at any step returns before the
// view is touched. Success means that the view accepted the navigation, not that the page has
// loaded: `wait_loaded` covers that.
Task<Status> agent_navigate(shell::App app, std::string id, std::string url) {
  auto browser = app.get<Browser>();
  auto tab = reachable(app, id);
  if (!tab) co_return tab.error();
  auto parsed = guard::parse(url, true);
  if (!parsed) co_return parsed.error();
  // A copy goes to the check, because `parsed` is still needed afterwards for its host and for the
  // target.
  url::Url address = *parsed;
  guard::Resolver resolve = browser->resolver();
  auto checking = detail::check_address(std::move(address), std::move(resolve));
  Status checked = co_await std::move(checking);
  if (!checked) co_return checked;
  // The host passed: the tab's navigation handler need not look it up again.
  if (auto hosts = browser->checked_hosts(id); hosts && parsed->host) hosts->add(*parsed->host);
  // The target is serialized from the parsed URL, not taken from the caller's text, so the view
  // gets the same address that was checked.
  std::function<Status()> go = [view = *tab, target = url::serialize(*parsed)] {
    if (!view->navigate(target)) return Status(ErrorKind::service_unavailable);
    return ok_status();
  };
  auto going = detail::on_main(app, std::move(go));
  Status went = co_await std::move(going);
  co_return went;
}

Task<Status> agent_close(shell::App app, std::string id) {
  auto browser = app.get<Browser>();
  auto tab = browser ? browser->tab(id) : std::nullopt;
  if (!tab) co_return ErrorKind::not_found;
  // A tab that exists but is not the agent's own gives `forbidden`, even if it is shared; an
  // unknown id gives `not_found`.
  if (!tab->agent) co_return ErrorKind::forbidden;
  std::function<Status()> close = [app, id] { return close_tab(app, id); };
  auto closing = detail::on_main(app, std::move(close));
  Status closed = co_await std::move(closing);
  co_return closed;
}

// Polls until the tab stops loading, is gone, or the limit has passed, and does not tell the
// caller which. The deadline is set before the first sleep, so that sleep counts towards the
// limit. It is tested only between sleeps, so the wait can overrun by about one sleep, and even a
// zero limit waits `LOAD_FIRST_LOOK`.
Task<void> wait_loaded(shell::App app, rt::Millis limit, std::string id) {
  auto& clock = rt::get().clock();
  const auto deadline = clock.now() + limit;
  co_await rt::sleep_for(LOAD_FIRST_LOOK);
  for (;;) {
    if (clock.now() >= deadline) co_return;
    auto browser = app.get<Browser>();
    // Looked up afresh each round, so a tab closed during the wait ends it.
    auto tab = browser ? browser->tab(id) : std::nullopt;
    if (!tab || !tab->loading) co_return;
    co_await rt::sleep_for(LOAD_POLL);
  }
}

Task<Result<Json>> agent_read(shell::App app, std::string id) {
  return call_in(std::move(app), std::move(id), page_agent_call("read"));
}

Task<Result<Json>> agent_find(shell::App app, std::string id, std::string query) {
  Json argument = text_json(std::move(query));
  // `argument` is a local whose address is used only while the call text is built; the task owns
  // that text, so it can outlive this function.
  return call_in(std::move(app), std::move(id), page_agent_call("find", &argument));
}

Task<Result<Json>> agent_describe(shell::App app, std::string id, Json target) {
  return call_in(std::move(app), std::move(id), page_agent_call("describe", &target));
}

Task<Result<Json>> agent_send_keys(shell::App app, std::string id, std::string key) {
  Json argument = text_json(std::move(key));
  return call_in(std::move(app), std::move(id), page_agent_call("sendKeys", &argument));
}

Task<Result<Json>> agent_scroll(shell::App app, std::string id, std::string direction) {
  Json argument = text_json(std::move(direction));
  return call_in(std::move(app), std::move(id), page_agent_call("scrollPage", &argument));
}

Task<Result<Json>> agent_act(shell::App app, std::string id, Json action) {
  // Copied before `action` is moved: the pointer gets the whole action as its target, which must
  // therefore carry the snapshot and element ids.
  Json target = action;
  return point_and_act(std::move(app), std::move(id), std::move(target), std::move(action));
}

Task<Result<Json>> agent_fill_credential(shell::App app, std::string id, CredentialFill fill) {
  // The pointer needs only the element: the value travels in the act's call alone.
  Json target = Json::object();
  // The ids are copied here because both objects need them; the moves out of `fill` come
  // afterwards.
  target["snapshotId"] = fill.snapshot_id;
  target["elementId"] = fill.element_id;
  Json action = Json::object();
  action["kind"] = "fill_secret";
  action["snapshotId"] = std::move(fill.snapshot_id);
  action["elementId"] = std::move(fill.element_id);
  action["origin"] = std::move(fill.origin);
  action["value"] = std::move(fill.value);
  // Any field other than `username` is sent as "secret".
  action["field"] = fill.field == CredentialFill::Field::username ? "username" : "secret";
  return point_and_act(std::move(app), std::move(id), std::move(target), std::move(action));
}

Task<Result<webkit::Png>> agent_screenshot(shell::App app, std::string id) {
  auto tab = reachable(app, id);
  if (!tab) co_return tab.error();
  using Picture = Result<webkit::Png>;
  std::function<bool(std::function<void(Picture)>)> start =
      [view = *tab](std::function<void(Picture)> done) {
        webkit::snapshot_png(view->platform_view(), detail::on_blocking_pool, std::move(done));
        return true;
      };
  auto taking = detail::main_call_within<Picture>(app, SCREENSHOT_LIMIT, std::move(start));
  std::optional<Picture> picture = co_await std::move(taking);
  // No picture at all becomes `service_unavailable`; an error from the snapshot itself is inside
  // `picture` and passes through unchanged.
  if (!picture) co_return ErrorKind::service_unavailable;
  co_return std::move(*picture);
}

}  // namespace velmora::browser
