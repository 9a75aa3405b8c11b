/*
 * Holds the running program's core: it passes what the backend reports to the handlers the program
 * registered, and keeps the lists of open pages and windows. Builder fills in the handlers, run()
 * hands the core to the backend and reports the exit afterwards, and the Builder's destructor
 * takes everything down. One mutex guards both lists; work over a whole list is done on a copy, so
 * handlers and page calls run without the lock. The core must be owned by a shared_ptr, since
 * handlers get an App made from shared_from_this().
 */
#include "shell/app.hpp"

#include <cstdio>

#include "text/ascii.hpp"

namespace velmora::shell {

AppCore::AppCore(AppConfig config, std::shared_ptr<Backend> backend)
    : config_(std::move(config)), backend_(std::move(backend)) {}

// A failed setup only asks the backend to quit with code 1; the error goes to stderr and is not
// passed on to the caller.
void AppCore::ready() {
  if (!setup) return;
  App app(shared_from_this());
  auto status = setup(app);
  if (!status) {
    std::fprintf(stderr, "error while running the setup step: %s\n",
                 status.error().message.c_str());
    backend_->quit(1);
  }
}

MainPoster AppCore::poster() const {
  // The weak pointer keeps a poster from prolonging the backend's life; once the backend is gone,
  // posted functions are dropped silently.
  return [backend = std::weak_ptr<Backend>(backend_)](std::function<void()> fn) {
    if (auto b = backend.lock()) b->post_main(std::move(fn));
  };
}

std::shared_ptr<Page> AppCore::open_page(const std::string& label, std::shared_ptr<PageSink> sink) {
  std::lock_guard lock(mutex_);
  auto page = std::make_shared<Page>(next_page_++, label, std::move(sink), poster());
  pages_.push_back(page);
  return page;
}

void AppCore::close_page(const std::shared_ptr<Page>& page) {
  if (!page) return;
  {
    std::lock_guard lock(mutex_);
    std::erase(pages_, page);
  }
  // Closed after the lock is released, so that closing never holds up other users of the list.
  page->close();
}

std::vector<std::shared_ptr<Page>> AppCore::pages() const {
  std::lock_guard lock(mutex_);
  return pages_;
}

// True means the command was answered, even by a refusal; false leaves the invocation unanswered
// for invoke() to pass on.
bool AppCore::handle_shell_command(Invocation& inv) {
  const Json* args = inv.args();
  if (inv.command == "shell:event.listen" || inv.command == "shell:event.unlisten") {
    if (!inv.from_app_page || !inv.page) {
      inv.resolver.refuse("shell commands are only for the program's own pages");
      return true;
    }
    // Null args give no event and are refused here, so the dereferences below never meet a null
    // pointer.
    auto event = args ? json::get_string(*args, "event") : std::nullopt;
    if (!event) {
      inv.resolver.refuse("invalid args `event` for command `" + inv.command + "`");
      return true;
    }
    if (inv.command == "shell:event.listen") {
      std::optional<std::string> target = json::get_string(*args, "target");
      inv.resolver.resolve(inv.page->listen(*event, std::move(target)));
    } else {
      auto id = json::get_u64(*args, "id");
      if (!id) {
        inv.resolver.refuse("invalid args `id` for command `" + inv.command + "`");
        return true;
      }
      inv.page->unlisten(*event, *id);
      inv.resolver.resolve(nullptr);
    }
    return true;
  }
  return false;
}

void AppCore::invoke(Invocation invocation) {
  // An unrecognised command with the "shell:" prefix still goes on to on_invoke, and is refused
  // only if that does not take it.
  if (invocation.command.rfind("shell:", 0) == 0 && handle_shell_command(invocation)) return;
  App app(shared_from_this());
  if (on_invoke && on_invoke(app, invocation)) return;
  invocation.resolver.refuse("command " + invocation.command + " not found");
}

void AppCore::window_event(WindowEvent& event) {
  App app(shared_from_this());
  if (on_window_event) on_window_event(app, event);
}

void AppCore::window_gone(const std::string& label) {
  std::lock_guard lock(mutex_);
  // Frees the label, which build_window() refuses while it is listed.
  std::erase_if(windows_, [&](const Window& w) { return w.label() == label; });
}

void AppCore::reopen() {
  RunEvent event{RunEvent::Kind::reopen};
  for (const auto& w : windows()) event.has_visible_windows |= w->is_visible();
  App app(shared_from_this());
  if (on_run_event) on_run_event(app, event);
}

void AppCore::second_instance(std::vector<std::string> args, std::string cwd) {
  App app(shared_from_this());
  if (on_second_instance) on_second_instance(app, std::move(args), std::move(cwd));
}

void AppCore::exited() {
  RunEvent event{RunEvent::Kind::exit};
  App app(shared_from_this());
  if (on_run_event) on_run_event(app, event);
  for (const auto& page : pages()) close_page(page);
}

void AppCore::end() {
  setup = nullptr;
  on_run_event = nullptr;
  on_window_event = nullptr;
  on_invoke = nullptr;
  on_second_instance = nullptr;
  for (const auto& page : pages()) close_page(page);
  // Swapped out under the lock and cleared after it, so the list's windows are released without
  // the mutex held.
  std::vector<Window> windows;
  {
    std::lock_guard lock(mutex_);
    windows.swap(windows_);
  }
  windows.clear();
  state_.clear();
  backend_->end();
}

std::optional<Window> AppCore::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_) {
    if (w.label() == label) return w;
  }
  return std::nullopt;
}

std::vector<Window> AppCore::windows() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

Result<Window> AppCore::build_window(const WindowPlan& plan) {
  if (window(plan.label)) return Error{"a window labelled " + plan.label + " exists already"};
  auto built = backend_->build_window(plan);
  if (!built) return built.error();
  Window w(std::move(built.value()));
  // Listed only once the backend has built it, so a failed build leaves the list as it was.
  std::lock_guard lock(mutex_);
  windows_.push_back(w);
  return w;
}

void AppCore::emit(std::optional<std::string_view> label, std::string_view event,
                   const Json& payload) {
  for (const auto& page : pages()) {
    if (page->listens(event, label)) page->push_event(event, payload);
  }
}

void AppCore::request_exit(std::optional<int> code) {
  // Queued, so that a handler that asks to exit is never re-entered.
  backend_->post_main([self = shared_from_this(), code] {
    RunEvent event{RunEvent::Kind::exit_requested, code};
    App app(self);
    if (self->on_run_event) self->on_run_event(app, event);
    // With no run handler the exit cannot be prevented; a request without a code quits with 0.
    if (!event.prevent_exit) self->backend_->quit(code.value_or(0));
  });
}

bool navigation_allowed(App& app, const WindowPlan& plan, std::string_view url,
                        NavigationFrame frame) {
  // A plan's own handler decides alone, blob URLs included. Without one, only a blob URL in the
  // main frame is refused.
  if (plan.on_navigation) return plan.on_navigation(app, url, frame);
  return !(frame == NavigationFrame::main && is_blob_url(url));
}

bool is_blob_url(std::string_view url) {
  // "BLOB:x" matches, while "blob" has four characters and fails the size test.
  return url.size() >= 5 && text::iequals(url.substr(0, 5), "blob:");
}

Builder::Builder(AppConfig config, std::shared_ptr<Backend> backend)
    : core_(std::make_shared<AppCore>(std::move(config), std::move(backend))) {}

Builder::~Builder() {
  core_->end();
}

Builder& Builder::scheme(const std::string& name, SchemeHandler handler) {
  core_->backend().register_scheme(name, std::move(handler));
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  core_->on_window_event = std::move(handler);
  return *this;
}

Builder& Builder::on_invoke(InvokeHandler handler) {
  core_->on_invoke = std::move(handler);
  return *this;
}

Builder& Builder::on_second_instance(SecondInstanceHandler handler) {
  core_->on_second_instance = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHandler handler) {
  core_->setup = std::move(handler);
  return *this;
}

int Builder::run(RunEventHandler handler) {
  core_->on_run_event = std::move(handler);
  int code = core_->backend().run(*core_);
  // Sent after the backend's loop returns but before end(), so the run handler is still set to
  // receive the exit event.
  core_->exited();
  return code;
}

}  // namespace velmora::shell
