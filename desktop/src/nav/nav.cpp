/*
 * Steers the main window: it shows it, sends its page to routes, decides which navigations its web
 * view may make, and handles its close and focus events. Nav holds the shared state, a pending
 * route for a page that is not ready yet and a timed target left by a notification, each behind
 * its own mutex. go_to either emits the route to the page or stores it for mark_ready to hand
 * over; a focus event feeds a fresh target into go_to.
 */
#include "nav/nav.hpp"

#include "config.hpp"
#include "shell/opener.hpp"
#include "url/url.hpp"

namespace velmora::nav {

void Nav::set_notification_target(std::string route) {
  auto now = rt::get().clock().now();
  std::lock_guard lock(target_mutex_);
  target_ = std::pair{std::move(route), now};
}

std::optional<std::string> Nav::take_fresh_target(rt::TimePoint now) {
  std::lock_guard lock(target_mutex_);
  // The target is removed even when it turns out to be too old, so a late focus drops it for good.
  // An age of exactly 45,000 ms still counts as fresh; 45,001 ms does not.
  auto target = std::exchange(target_, std::nullopt);
  if (!target || now - target->second > NOTIFICATION_MAX_AGE) return std::nullopt;
  return std::move(target->first);
}

void Nav::set_pending(std::string route) {
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(route);
}

std::optional<std::string> Nav::mark_ready() {
  ready_.store(true, std::memory_order_release);
  std::lock_guard lock(pending_mutex_);
  return std::exchange(pending_, std::nullopt);
}

void install(const shell::App& app) {
  app.manage(std::make_shared<Nav>());
}

void show_main(const shell::App& app) {
  auto main = app.window("main");
  if (!main) return;
  (*main)->unminimize();
  (*main)->show();
  (*main)->set_focus();
}

void go_to(const shell::App& app, std::string route) {
  show_main(app);
  auto nav = app.get<Nav>();
  if (!nav) return;
  if (nav->ready() && app.window("main")) {
    app.emit_to("main", NAVIGATE_EVENT, Json(std::move(route)));
    return;
  }
  nav->set_pending(std::move(route));
}

bool navigation_allowed(std::string_view text, Frame frame) {
  auto parsed = url::parse(text);
  if (!parsed) return false;
  const url::Url& u = *parsed;
  // Applies to main frames and sub-frames alike.
  if (u.scheme == "about") return true;
  if (frame == Frame::sub && u.scheme == "blob") return true;
  // Exactly the app origin: no credentials, no port, the one host.
  return u.scheme == shell::APP_SCHEME && u.host && *u.host == "localhost" && !u.port &&
         u.username.empty() && u.password.empty();
}

bool allow_navigation(const shell::App& app, std::string_view url, Frame frame) {
  if (navigation_allowed(url, frame)) return true;
  // Only a main frame's refused address is handed to the system; a refused sub-frame navigation
  // just stops.
  if (frame == Frame::main) open_external(app, url);
  return false;
}

void open_external(const shell::App& app, std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return;
  const auto& scheme = parsed->scheme;
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
  // What is opened is the parsed URL written out again, not the caller's raw text.
  if (auto opener = app.get<shell::Opener>()) (void)opener->open_url(url::serialize(*parsed));
}

bool started_hidden(const std::vector<std::string>& argv) {
  for (const auto& arg : argv) {
    if (arg == config::HIDDEN_ARG) return true;
  }
  return false;
}

void on_main_window_event(const shell::App& app, shell::WindowEvent& event) {
  if (event.label != "main") return;
  switch (event.kind) {
    case shell::WindowEvent::Kind::close_requested:
      // Cancelling the close and hiding instead keeps the window and its page in existence, so
      // show_main can bring them back.
      event.prevent_close = true;
      if (auto main = app.window("main")) (*main)->hide();
      break;
    case shell::WindowEvent::Kind::focused: {
      auto nav = app.get<Nav>();
      if (!nav) break;
      // Taking the target first matters because go_to focuses the window again: a further focus
      // event finds no target and does not repeat the navigation.
      if (auto route = nav->take_fresh_target(rt::get().clock().now()))
        go_to(app, std::move(*route));
      break;
    }
    default:
      break;
  }
}

}  // namespace velmora::nav
