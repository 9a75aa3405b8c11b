#include "companion/browser_tools.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "browser/agent.hpp"
#include "companion/fs_tools.hpp"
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

// The quotes around a value shown to the user.
constexpr std::string_view OPEN_QUOTE = "\u201c";
constexpr std::string_view CLOSE_QUOTE = "\u201d";

// The arguments of a tool that works on a tab: "tab" when it is text, and the tool's required
// texts in the order they are checked. Their code waits until the tab is known, so that a call
// without any tab to use answers "no_tab" before a missing argument.
struct OnTab {
  std::optional<std::string> tab;
  std::vector<std::string> texts;  // one per key, empty for an absent one
  std::string missing;             // "missing_" and the first absent key; empty when none is
};

// The tab a call works on and its required texts, once both are there.
struct Target {
  std::string tab;
  std::vector<std::string> texts;
};

auto read_on_tab(std::initializer_list<std::string_view> keys) {
  return [names = std::vector<std::string_view>(keys)](const Json& args) {
    OnTab out{text_arg(args, "tab"), {}, {}};
    for (auto key : names) {
      auto value = text_arg(args, key);
      if (!value && out.missing.empty()) out.missing = missing(key);
      out.texts.push_back(value.value_or(""));
    }
    return out;
  };
}

// Adds a tool that works on a tab: `handle` (a plain function) receives the target once the
// tab is known and every required text is there.
void add_on_tab(ToolTable& tools, std::string name, std::string_view asks,
                std::initializer_list<std::string_view> keys,
                Task<ToolOutcome> (*handle)(std::shared_ptr<Agent>, Target)) {
  tools.add(
      std::move(name), asks, read_on_tab(keys),
      [handle](std::shared_ptr<Agent> agent, OnTab call) -> Task<ToolOutcome> {
        auto tab = tab_of(*agent, std::move(call.tab));
        if (!tab) co_return tool_error(std::string(NO_TAB));
        if (!call.missing.empty()) co_return tool_error(std::move(call.missing));
        auto running = handle(std::move(agent), Target{std::move(*tab), std::move(call.texts)});
        ToolOutcome outcome = co_await std::move(running);
        co_return outcome;
      });
}

struct Site {
  std::string host;
};

// A tab's site, or the code of why it has none.
std::variant<Site, std::string> site_of(const shell::App& app, std::string_view tab) {
  auto info = usable_tab(app, tab);
  if (!info) return std::string(error_code(ErrorKind::not_found));
  auto parsed = url::parse(info->url);
  if (!parsed || !parsed->host || parsed->host->empty()) return std::string(NO_SITE);
  return Site{std::move(*parsed->host)};
}

// What a host check found: the host the call may act on, and whether the user was asked.
struct Allowed {
  std::string host;
  bool asked = false;
};

Task<std::variant<Allowed, std::string>> allow_host(std::shared_ptr<Agent> agent, std::string tab,
                                                    std::string detail) {
  auto site = site_of(agent->shared().app, tab);
  if (auto* code = std::get_if<std::string>(&site)) co_return std::move(*code);
  std::string host = std::get<Site>(std::move(site)).host;
  if (agent->host_granted(host) || agent->session_host(host)) co_return Allowed{host, false};
  std::vector<std::string> options{"once", "session", "always"};
  auto asking = ask_approval(agent, "browser", host, std::move(detail), std::move(options));
  Decision decision = co_await std::move(asking);
  switch (decision) {
    case Decision::once:
      break;
    case Decision::session:
      agent->allow_host_for_session(host);
      break;
    case Decision::always:
      agent->remember_host(host);
      break;
    case Decision::deny:
      co_return std::string(DENIED_BY_USER);
  }
  co_return Allowed{host, true};
}

// `ensure_host_allowed` for keys: after an answer that took a while, the keys go only to the
// host the user allowed; when the tab went elsewhere meanwhile, its new host is asked about.
Task<std::optional<std::string>> allow_keys(std::shared_ptr<Agent> agent, std::string tab,
                                            std::string detail) {
  for (;;) {
    auto checking = allow_host(agent, tab, detail);
    std::variant<Allowed, std::string> checked = co_await std::move(checking);
    if (auto* code = std::get_if<std::string>(&checked)) co_return std::move(*code);
    const Allowed& allowed = std::get<Allowed>(checked);
    if (!allowed.asked) co_return std::nullopt;
    auto now = site_of(agent->shared().app, tab);
    if (auto* code = std::get_if<std::string>(&now)) co_return std::move(*code);
    if (std::get<Site>(now).host == allowed.host) co_return std::nullopt;
  }
}

// After an action that may start loading a page: returns once the page has loaded, or after
// the action's limit.
Task<void> settle(shell::App app, std::string tab) {
  co_await rt::sleep_for(SETTLE_LEAD);
  auto waiting = browser::wait_loaded(std::move(app), ACTION_LOAD_LIMIT, std::move(tab));
  co_await std::move(waiting);
}

// --- the tools ----------------------------------------------------------------------------

Task<ToolOutcome> open(std::shared_ptr<Agent> agent, std::string url) {
  shell::App app = agent->shared().app;
  auto opening = browser::agent_open(app, std::move(url), agent->id());
  Result<browser::TabInfo> opened = co_await std::move(opening);
  if (!opened) co_return code(opened.error());
  agent->set_agent_tab(opened->id);
  auto waiting = browser::wait_loaded(app, OPEN_LOAD_LIMIT, opened->id);
  co_await std::move(waiting);
  browser::TabInfo tab = usable_tab(app, opened->id).value_or(*opened);
  co_return tool_result(Json{{"tab", tab.id}, {"url", tab.url}, {"title", tab.title}});
}

Task<ToolOutcome> tabs(std::shared_ptr<Agent> agent) {
  Json list = Json::array();
  for (const auto& tab : browser::agent_tabs(agent->shared().app)) {
    list.push_back(
        Json{{"tab", tab.id}, {"url", tab.url}, {"title", tab.title}, {"yours", tab.agent}});
  }
  co_return tool_result(Json{{"tabs", std::move(list)}});
}

Task<ToolOutcome> navigate(std::shared_ptr<Agent> agent, Target target) {
  shell::App app = agent->shared().app;
  auto going = browser::agent_navigate(app, target.tab, std::move(target.texts[0]));
  Status went = co_await std::move(going);
  if (!went) co_return code(went.error());
  auto waiting = browser::wait_loaded(app, OPEN_LOAD_LIMIT, target.tab);
  co_await std::move(waiting);
  auto tab = usable_tab(app, target.tab);
  co_return tool_result(Json{{"tab", target.tab},
                             {"url", tab ? Json(tab->url) : Json(nullptr)},
                             {"title", tab ? Json(tab->title) : Json(nullptr)}});
}

// Answers a page agent's reply as the result, or its error's code.
ToolOutcome replied(Result<Json> reply) {
  if (!reply) return code(reply.error());
  return tool_result(std::move(*reply));
}

Task<ToolOutcome> read_page(std::shared_ptr<Agent> agent, Target target) {
  auto reading = browser::agent_read(agent->shared().app, std::move(target.tab));
  Result<Json> reply = co_await std::move(reading);
  if (!reply) co_return code(reply.error());
  co_return tool_result(shrink_snapshot(std::move(*reply)));
}

Task<ToolOutcome> find(std::shared_ptr<Agent> agent, Target target) {
  auto finding =
      browser::agent_find(agent->shared().app, std::move(target.tab), std::move(target.texts[0]));
  Result<Json> reply = co_await std::move(finding);
  co_return replied(std::move(reply));
}

Task<ToolOutcome> scroll(std::shared_ptr<Agent> agent, Target target) {
  auto scrolling =
      browser::agent_scroll(agent->shared().app, std::move(target.tab), std::move(target.texts[0]));
  Result<Json> reply = co_await std::move(scrolling);
  co_return replied(std::move(reply));
}

// What the user is asked about an element action: "click · Send", "write in Name · “Ana”",
// "choose “Large” in Size".
std::string action_words(std::string_view kind, const std::string& label,
                         const std::string& value) {
  std::string quoted = std::string(OPEN_QUOTE) + value + std::string(CLOSE_QUOTE);
  if (kind == "click") return "click" + std::string(DOT) + label;
  if (kind == "fill") return "write in " + label + std::string(DOT) + quoted;
  return "choose " + quoted + " in " + label;
}

// "browser_click", "browser_fill" and "browser_select": the element is described first, so
// that a stale one is answered without asking, and the user is asked with its label.
Task<ToolOutcome> element_action(std::shared_ptr<Agent> agent, std::string kind, Target target) {
  shell::App app = agent->shared().app;
  Json action{{"kind", kind}, {"snapshotId", target.texts[0]}, {"elementId", target.texts[1]}};
  const bool has_value = kind != "click";
  if (has_value) action["value"] = target.texts[2];
  auto describing = browser::agent_describe(app, target.tab, action);
  Result<Json> described = co_await std::move(describing);
  if (!described) co_return code(described.error());
  if (json::get_bool(*described, "success") != true) co_return tool_result(std::move(*described));
  // The whole label (its white space collapsed) and the whole value that would be written.
  std::string label =
      short_text(json::get_string(*described, "label").value_or(""), std::string::npos);
  std::string value = has_value ? target.texts[2] : std::string();
  auto asking = ensure_host_allowed(agent, target.tab, action_words(kind, label, value));
  std::optional<std::string> refused = co_await std::move(asking);
  if (refused) co_return tool_error(std::move(*refused));
  auto acting = browser::agent_act(app, target.tab, std::move(action));
  Result<Json> acted = co_await std::move(acting);
  if (!acted) co_return code(acted.error());
  if (kind == "click") {
    auto settling = settle(app, target.tab);
    co_await std::move(settling);
  }
  co_return tool_result(std::move(*acted));
}

Task<ToolOutcome> click(std::shared_ptr<Agent> agent, Target target) {
  return element_action(std::move(agent), "click", std::move(target));
}
Task<ToolOutcome> fill(std::shared_ptr<Agent> agent, Target target) {
  return element_action(std::move(agent), "fill", std::move(target));
}
Task<ToolOutcome> select(std::shared_ptr<Agent> agent, Target target) {
  return element_action(std::move(agent), "select", std::move(target));
}

Task<ToolOutcome> send_keys(std::shared_ptr<Agent> agent, Target target) {
  shell::App app = agent->shared().app;
  std::string keys = std::move(target.texts[0]);
  auto asking = allow_keys(agent, target.tab, "press " + keys);
  std::optional<std::string> refused = co_await std::move(asking);
  if (refused) co_return tool_error(std::move(*refused));
  auto pressing = browser::agent_send_keys(app, target.tab, keys);
  Result<Json> reply = co_await std::move(pressing);
  if (!reply) co_return code(reply.error());
  if (keys == "Enter") {
    auto settling = settle(app, target.tab);
    co_await std::move(settling);
  }
  co_return tool_result(std::move(*reply));
}

Task<ToolOutcome> screenshot(std::shared_ptr<Agent> agent, Target target) {
  auto taking = browser::agent_screenshot(agent->shared().app, std::move(target.tab));
  Result<webkit::Png> png = co_await std::move(taking);
  if (!png) co_return code(png.error());
  co_return tool_result(
      Json{{"base64", base64(png->data(), png->size())}, {"mimeType", "image/png"}});
}

Task<ToolOutcome> close_tab(std::shared_ptr<Agent> agent, std::string tab) {
  auto closing = browser::agent_close(agent->shared().app, std::move(tab));
  Status closed = co_await std::move(closing);
  if (!closed) co_return code(closed.error());
  co_return tool_result(Json{{"closed", true}});
}

}  // namespace

ToolOutcome code(Error error) {
  return tool_error(std::string(error.code()));
}

std::optional<std::string> tab_of(Agent& agent, std::optional<std::string> given) {
  if (given) return given;
  auto mine = agent.with_state([](AgentState& state) { return state.agent_tab; });
  if (mine) return mine;
  auto usable = browser::agent_tabs(agent.shared().app);
  if (!usable.empty()) return std::move(usable.front().id);
  return std::nullopt;
}

std::optional<browser::TabInfo> usable_tab(const shell::App& app, std::string_view id) {
  for (auto& tab : browser::agent_tabs(app)) {
    if (tab.id == id) return std::move(tab);
  }
  return std::nullopt;
}

Task<std::optional<std::string>> ensure_host_allowed(std::shared_ptr<Agent> agent, std::string tab,
                                                     std::string detail) {
  auto checking = allow_host(std::move(agent), std::move(tab), std::move(detail));
  std::variant<Allowed, std::string> checked = co_await std::move(checking);
  if (auto* code = std::get_if<std::string>(&checked)) co_return std::move(*code);
  co_return std::nullopt;
}

std::string base64(const std::uint8_t* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  std::size_t written = 0;
  // EVP_EncodeBlock takes an int length: encode in pieces of a multiple of three bytes.
  constexpr std::size_t PIECE = 3 * (1 << 20);
  for (std::size_t at = 0; at < size; at += PIECE) {
    std::size_t n = std::min(PIECE, size - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data() + written), data + at, static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

void register_browser_tools(ToolTable& tools) {
  tools.add(
      "browser_open", kNoApproval, [](ToolArgs& a) { return a.text("url"); },
      [](std::shared_ptr<Agent> agent, std::string url) {
        return open(std::move(agent), std::move(url));
      });
  tools.add(
      "browser_tabs", kNoApproval, [](ToolArgs&) { return std::monostate{}; },
      [](std::shared_ptr<Agent> agent, std::monostate) { return tabs(std::move(agent)); });
  add_on_tab(tools, "browser_navigate", kNoApproval, {"url"}, navigate);
  add_on_tab(tools, "browser_read_page", kNoApproval, {}, read_page);
  add_on_tab(tools, "browser_find", kNoApproval, {"text"}, find);
  add_on_tab(tools, "browser_scroll", kNoApproval, {"direction"}, scroll);
  add_on_tab(tools, "browser_click", "browser", {"snapshotId", "elementId"}, click);
  add_on_tab(tools, "browser_fill", "browser", {"snapshotId", "elementId", "value"}, fill);
  add_on_tab(tools, "browser_select", "browser", {"snapshotId", "elementId", "value"}, select);
  add_on_tab(tools, "browser_send_keys", "browser", {"keys"}, send_keys);
  add_on_tab(tools, "browser_screenshot", kNoApproval, {}, screenshot);
  // The agent tab is not used here: a tab is closed only when the call names it.
  tools.add(
      "browser_close_tab", kNoApproval, [](ToolArgs& a) { return a.text("tab"); },
      [](std::shared_ptr<Agent> agent, std::string tab) {
        return close_tab(std::move(agent), std::move(tab));
      });
}

}  // namespace velmora::companion::tools
