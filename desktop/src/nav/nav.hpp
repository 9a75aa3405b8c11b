#pragma once
// The main window and navigation: sending the page to a route (now, or once it is ready),
// bringing the window forward, the main web view's navigation policy, opening links outside,
// and the main window's events.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/runtime.hpp"
#include "shell/app.hpp"

namespace velmora::nav {

// A notification's route is followed only when the main window gains focus within this time
// (inclusive).
inline constexpr rt::Millis NOTIFICATION_MAX_AGE{45'000};
inline constexpr std::string_view NAVIGATE_EVENT = "desktop:navigate";

// Managed state. Safe from any thread.
class Nav {
 public:
  // `notify::deliver`: the route of a clicked notification, stamped with the clock's now;
  // replaces any earlier target.
  void set_notification_target(std::string route);
  // Takes the target (it becomes none) and answers its route if it is fresh at `now`.
  std::optional<std::string> take_fresh_target(rt::TimePoint now);

  // Keeps `route` until the page is ready; replaces any earlier one.
  void set_pending(std::string route);
  // "desktop_ready": marks the page ready and takes the pending route.
  std::optional<std::string> mark_ready();
  bool ready() const { return ready_.load(std::memory_order_acquire); }

 private:
  std::mutex target_mutex_;
  std::optional<std::pair<std::string, rt::TimePoint>> target_;
  std::mutex pending_mutex_;
  std::optional<std::string> pending_;
  std::atomic<bool> ready_{false};
};

// Registers `Nav` (not ready, nothing pending, no target). Setup step, main thread.
void install(const shell::App& app);

// Shows the main window and sends the page to `route`, now or once it is ready. Main thread.
void go_to(const shell::App& app, std::string route);

// Unminimises, shows and focuses the window "main" if it exists. Main thread.
void show_main(const shell::App& app);

using Frame = shell::NavigationFrame;

// The navigation policy of the app windows ("main" and "quick"), the handler of both: a main
// frame may go only to the app origin and "about:"; a sub-frame also to "blob:". A refused
// main-frame navigation goes to `open_external`. Main thread.
bool allow_navigation(const shell::App& app, std::string_view url, Frame frame = Frame::main);

// The policy alone, without the hand-over to `open_external`.
bool navigation_allowed(std::string_view url, Frame frame);

// Opens an "http", "https" or "mailto" URL with the system's default handler; anything else
// is dropped. Errors are ignored. Any thread.
void open_external(const shell::App& app, std::string_view url);

// Whether one of the process's arguments (the program path included) is exactly "--hidden".
bool started_hidden(const std::vector<std::string>& argv);

// The window-event handler of every window; acts on "main" only: a close hides it, and focus
// follows a fresh notification route. Main thread.
void on_main_window_event(const shell::App& app, shell::WindowEvent& event);

}  // namespace velmora::nav
