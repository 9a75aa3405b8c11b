/*
 * Carries out the page's commands on the tabs. Changes to the kept state go to `Browser` first,
 * then to `layout` when they affect what is shown, then to `emit` when the tab snapshot has
 * changed. Navigation and history commands go straight to the tab's web view and change no record
 * here.
 */
#include "browser/handlers.hpp"

#include "url/url.hpp"

namespace velmora::browser {

Snapshot handle_state(const Browser& browser) {
  return browser.snapshot();
}

Task<Result<TabInfo>> handle_open(shell::App app, std::string url, bool activate) {
  auto opening = open_tab(std::move(app), std::move(url), false, activate);
  Result<TabInfo> opened = co_await std::move(opening);
  co_return opened;
}

Status handle_navigate(const shell::App& app, const std::string& id, const std::string& url) {
  // Parsed before the tab is looked up, so bad text answers invalid_request even for an unknown
  // id.
  auto parsed = guard::parse(url, false);
  if (!parsed) return ErrorKind::invalid_request;
  auto view = tab_webview(app, id);
  if (!view) return view.error();
  if (!(*view)->navigate(url::serialize(*parsed))) return ErrorKind::service_unavailable;
  return ok_status();
}

Status handle_control(const shell::App& app, const std::string& id, const std::string& action) {
  // The tab comes first here, so its error wins over an unknown action.
  auto view = tab_webview(app, id);
  if (!view) return view.error();
  bool done = false;
  if (action == "back") {
    // No callback is given, so success does not show that the history had an entry to go back to.
    done = (*view)->evaluate("history.back()", nullptr).ok();
  } else if (action == "forward") {
    done = (*view)->evaluate("history.forward()", nullptr).ok();
  } else if (action == "stop") {
    done = (*view)->evaluate("window.stop()", nullptr).ok();
  } else if (action == "reload") {
    done = (*view)->reload().ok();
  } else {
    return ErrorKind::invalid_request;
  }
  if (!done) return ErrorKind::service_unavailable;
  return ok_status();
}

Status handle_activate(const shell::App& app, const std::string& id) {
  auto browser = app.get<Browser>();
  if (!browser || !browser->activate(id)) return ErrorKind::not_found;
  // Both calls are needed: another view has to be shown, and the snapshot carries a new active id.
  layout(app);
  emit(app);
  return ok_status();
}

Status handle_close(const shell::App& app, const std::string& id) {
  return close_tab(app, id);
}

Status handle_share(const shell::App& app, const std::string& id, bool shared) {
  auto browser = app.get<Browser>();
  if (!browser || !browser->set_shared(id, shared)) return ErrorKind::not_found;
  // Sharing moves no view, so only the snapshot is sent.
  emit(app);
  return ok_status();
}

void handle_attach(const shell::App& app, const Bounds& bounds) {
  if (auto browser = app.get<Browser>()) browser->set_bounds(bounds);
  layout(app);
}

void handle_detach(const shell::App& app) {
  // Clears only the area: the tabs and the active one stay, ready for the next attach.
  if (auto browser = app.get<Browser>()) browser->set_bounds(std::nullopt);
  layout(app);
}

void handle_cover(const shell::App& app, bool covered, const std::optional<std::string>&) {
  if (auto browser = app.get<Browser>()) browser->set_covered(covered);
  layout(app);
}

Error handle_agent(const std::string&, const Json&) {
  return ErrorKind::forbidden;
}

}  // namespace velmora::browser
