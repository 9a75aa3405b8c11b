#include "browser/tabs.hpp"

#include <cmath>

#include "browser/async.hpp"
#include "browser/page_agent.hpp"
#include "prefs/prefs.hpp"
#include "runtime/runtime.hpp"
#include "url/url.hpp"

// g++ 12 takes Asio's coroutine frame allocator, which frees what it got from aligned_alloc,
// for a mismatched delete once it inlines it into a large coroutine (a false positive of that
// version).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace velmora::browser {

namespace detail {

void on_blocking_pool(std::function<void()> job) {
  asio::post(rt::get().blocking(), std::move(job));
}

Task<Status> check_address(url::Url url, guard::Resolver resolve) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(Status)>(
      [url = std::move(url), resolve = std::move(resolve)](auto handler) mutable {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        guard::guard_check_async(std::move(url), std::move(resolve), on_blocking_pool,
                                 [shared, executor](Status status) {
                                   asio::post(executor,
                                              [shared, status]() mutable { (*shared)(status); });
                                 });
      },
      asio::use_awaitable);
}

}  // namespace detail

namespace {

using detail::on_blocking_pool;
using detail::on_main;
using shell::TabNavigation;

// Documents that only ever fill a sub-frame, or whose frame is known only from their
// response: let through when they start, judged at the response when they are the main
// frame's.
bool judged_at_response(const url::Url& url) {
  return url.scheme == "blob" || url.scheme == "data" || url::serialize(url) == "about:srcdoc";
}

// A tab's navigation handler: the navigation policy for the tab's kind; for an agent tab, a
// host name that has not passed the address check yet is looked up first and the navigation
// waits for the answer. WebKit does not say which frame a navigation is for when it starts,
// so every frame's is treated as the main frame's.
void judge_navigation(const shell::App& app, bool agent,
                      const std::shared_ptr<CheckedHosts>& checked, const guard::Resolver& resolve,
                      const TabNavigation& navigation, shell::NavigationDecider decide) {
  auto parsed = url::parse(navigation.url);
  if (!parsed) return decide(false);
  if (navigation.stage == TabNavigation::Stage::response) {
    return decide(guard::navigation_allowed(*parsed, agent));
  }
  if (judged_at_response(*parsed)) return decide(true);
  std::optional<std::string_view> known;
  if (parsed->host && checked && checked->has(*parsed->host)) known = *parsed->host;
  switch (guard::decide_navigation(*parsed, agent, true, known)) {
    case guard::Decision::allow:
      return decide(true);
    case guard::Decision::refuse:
      return decide(false);
    case guard::Decision::resolve_first:
      break;
  }
  std::string host = parsed->host.value_or("");
  guard::guard_check_async(std::move(*parsed), resolve, on_blocking_pool,
                           [app, checked, host, decide = std::move(decide)](Status status) {
                             app.post_main([checked, host, decide, ok = status.ok()] {
                               if (ok && checked) checked->add(host);
                               decide(ok);
                             });
                           });
}

std::string normalised(const std::string& text) {
  auto parsed = url::parse(text);
  return parsed ? url::serialize(*parsed) : text;
}

shell::TabPlan tab_plan(const shell::App& app, const Browser& browser, const TabInfo& tab) {
  shell::TabPlan plan;
  plan.label = label_of(tab.id);
  plan.parent = "main";
  plan.url = tab.url;
  plan.init_script = PAGE_AGENT_JS;
  plan.init_world = std::string(PAGE_AGENT_WORLD);
  if (!tab.agent) plan.data_store = USER_STORE;
  plan.on_navigation = [app, agent = tab.agent, checked = browser.checked_hosts(tab.id),
                        resolve = browser.resolver()](const TabNavigation& navigation,
                                                      shell::NavigationDecider decide) {
    judge_navigation(app, agent, checked, resolve, navigation, std::move(decide));
  };
  plan.on_change = [app, label = plan.label] { refresh(app, label); };
  // The sender as it is now (none before the setup step stored one).
  plan.on_new_window = [sender = browser.sender(), agent = tab.agent](const std::string& url) {
    if (sender) (void)sender->send(OpenRequest{normalised(url), agent});
  };
  return plan;
}

// Steps of opening that touch the web view, on the main thread.
Result<TabInfo> make_view(const shell::App& app, const std::shared_ptr<Browser>& browser,
                          const std::string& id, bool activate) {
  auto tab = browser->tab(id);
  if (!tab) return ErrorKind::not_found;  // closed before its view was made
  auto view = shell::add_tab(app, tab_plan(app, *browser, *tab));
  if (!view) {
    browser->remove(id);
    return ErrorKind::service_unavailable;
  }
  (*view)->set_visible(false);
  browser->opened(id, activate);
  layout(app);
  emit(app);
  auto now = browser->tab(id);
  if (!now) return ErrorKind::not_found;
  return *now;
}

// Where the tab `id` shows, in window points, or none when it does not show.
struct Placement {
  double x, y, width, height;
};
std::optional<Placement> placement(const LayoutInput& in, std::string_view id, double zoom) {
  if (!in.bounds || in.active != id || in.covered) return std::nullopt;
  const Bounds& b = *in.bounds;
  // A bound that is not a number (or not finite) shows nothing.
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) ||
      !std::isfinite(b.height))
    return std::nullopt;
  if (!(b.width >= 1) || !(b.height >= 1)) return std::nullopt;
  return Placement{zoom * b.x, zoom * b.y, zoom * b.width, zoom * b.height};
}

}  // namespace

Task<Result<TabInfo>> open_tab(shell::App app, std::string url, bool agent, bool activate) {
  auto browser = app.get<Browser>();
  if (!browser) co_return ErrorKind::service_unavailable;
  auto parsed = guard::parse(url, agent);
  if (!parsed) co_return parsed.error();
  // Every value handed into a co_await below is a named local: g++ 12 destroys temporaries
  // of a co_await expression twice.
  if (agent) {
    url::Url address = *parsed;
    guard::Resolver resolve = browser->resolver();
    Status checked = co_await detail::check_address(std::move(address), std::move(resolve));
    if (!checked) co_return checked.error();
  }
  auto added = browser->add(url::serialize(*parsed), agent);
  if (!added) co_return added.error();
  if (agent) {
    if (auto hosts = browser->checked_hosts(added->id); hosts && parsed->host)
      hosts->add(*parsed->host);
  }
  std::function<Result<TabInfo>()> job = [app, browser, id = added->id, activate] {
    return make_view(app, browser, id, activate);
  };
  Result<TabInfo> made = co_await on_main(app, std::move(job));
  co_return made;
}

Status close_tab(const shell::App& app, std::string_view id) {
  auto browser = app.get<Browser>();
  if (!browser || !browser->remove(id)) return ErrorKind::not_found;
  shell::destroy_tab(app, label_of(id));
  layout(app);
  emit(app);
  return ok_status();
}

void layout(const shell::App& app) {
  auto browser = app.get<Browser>();
  if (!browser) return;
  double zoom = 1.0;
  if (auto store = app.get<prefs::PrefsStore>()) zoom = store->get().zoom;
  auto in = browser->layout_input();
  std::optional<shell::Tab> shown;
  Placement where{};
  for (const auto& id : in.ids) {
    auto view = shell::find_tab(app, label_of(id));
    if (!view) continue;
    if (auto p = placement(in, id, zoom)) {
      shown = view;
      where = *p;
    } else {
      (*view)->set_visible(false);
    }
  }
  // Shown after the others are hidden, so two tabs never show at once.
  if (shown) {
    (*shown)->set_bounds(where.x, where.y, where.width, where.height);
    (*shown)->set_visible(true);
  }
}

void emit(const shell::App& app) {
  auto browser = app.get<Browser>();
  if (!browser) return;
  app.emit_to("main", "browser:tabs", Json(browser->snapshot()));
}

void refresh(const shell::App& app, std::string_view label) {
  auto id = id_of(label);
  if (!id) return;
  auto view = shell::find_tab(app, label);
  auto browser = app.get<Browser>();
  if (!view || !browser) return;
  // The view is read before the lock is taken.
  auto reading = (*view)->read();
  if (!browser->apply(*id, reading)) return;
  emit(app);
}

Result<shell::Tab> tab_webview(const shell::App& app, std::string_view id) {
  auto view = shell::find_tab(app, label_of(id));
  if (!view) return ErrorKind::not_found;
  return *view;
}

Result<shell::Tab> reachable(const shell::App& app, std::string_view id) {
  auto browser = app.get<Browser>();
  auto tab = browser ? browser->tab(id) : std::nullopt;
  if (!tab) return ErrorKind::not_found;
  if (!tab->agent && !tab->shared) return ErrorKind::forbidden;
  return tab_webview(app, id);
}

Task<void> serve_open_requests(shell::App app, OpenReceiver receiver) {
  for (;;) {
    auto request = co_await receiver.next();
    if (!request) co_return;
    auto opening = open_tab(app, std::move(request->url), request->agent, true);
    (void)co_await std::move(opening);
  }
}

void start_open_requests(const shell::App& app) {
  auto browser = app.get<Browser>();
  if (!browser) return;
  auto [sender, receiver] = open_channel();
  browser->set_sender(std::move(sender));
  rt::spawn(serve_open_requests(app, std::move(receiver)));
}

}  // namespace velmora::browser
