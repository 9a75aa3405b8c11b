#include "shell/fake/fake.hpp"

namespace velmora::shell::fake {

Status FakeWindow::set_zoom(double factor) {
  if (fail_zoom) return Error{"the zoom was refused"};
  zoom = factor;
  return ok_status();
}

struct FakePage::Sink final : PageSink {
  mutable std::mutex mutex;
  std::vector<Frame> frames;
  std::size_t batches = 0;
  std::weak_ptr<Page> page;

  void deliver(std::vector<Frame> delivered) override {
    auto p = page.lock();
    std::lock_guard lock(mutex);
    ++batches;
    for (auto& f : delivered) {
      // The page reads at once.
      if (p) p->taken(f.channel, f.size());
      frames.push_back(std::move(f));
    }
  }
};

namespace {
Json parse_payload(const Frame& f) {
  auto parsed = json::parse(
      std::string_view(reinterpret_cast<const char*>(f.payload.data()), f.payload.size()));
  return parsed ? *parsed.value : Json();
}
}  // namespace

std::vector<Json> FakePage::items(std::uint32_t channel) const {
  std::lock_guard lock(sink->mutex);
  std::vector<Json> out;
  for (const auto& f : sink->frames) {
    if (f.kind == FrameKind::item && f.channel == channel) out.push_back(parse_payload(f));
  }
  return out;
}

std::vector<Bytes> FakePage::bytes(std::uint32_t channel) const {
  std::lock_guard lock(sink->mutex);
  std::vector<Bytes> out;
  for (const auto& f : sink->frames) {
    if (f.kind == FrameKind::bytes && f.channel == channel) out.push_back(f.payload);
  }
  return out;
}

bool FakePage::ended(std::uint32_t channel) const {
  std::lock_guard lock(sink->mutex);
  for (const auto& f : sink->frames) {
    if (f.kind == FrameKind::end && f.channel == channel) return true;
  }
  return false;
}

std::vector<Json> FakePage::events() const {
  std::lock_guard lock(sink->mutex);
  std::vector<Json> out;
  for (const auto& f : sink->frames) {
    if (f.kind == FrameKind::event) out.push_back(parse_payload(f));
  }
  return out;
}

std::size_t FakePage::batches() const {
  std::lock_guard lock(sink->mutex);
  return sink->batches;
}

void FakeBackend::post_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void FakeBackend::register_scheme(const std::string& name, SchemeHandler handler) {
  std::lock_guard lock(mutex_);
  schemes_[name] = std::move(handler);
  scheme_names_.push_back(name);
}

int FakeBackend::run(AppCore& core) {
  core.ready();
  drain();
  return quit_code_.value_or(0);
}

void FakeBackend::quit(int code) {
  quit_code_ = code;
}

Result<std::shared_ptr<WindowBackend>> FakeBackend::build_window(const WindowSpec& spec) {
  if (fail_windows_) return Error{"the window could not be built"};
  auto w = std::make_shared<FakeWindow>(spec);
  std::lock_guard lock(mutex_);
  windows_[spec.label] = w;
  return std::shared_ptr<WindowBackend>(w);
}

std::shared_ptr<FakeWindow> FakeBackend::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::size_t FakeBackend::drain() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
}

bool FakeBackend::drain_until(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard lock(mutex_);
      seen = wakes_;
    }
    drain();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (!cv_.wait_until(lock, deadline, [&] { return !queue_.empty() || wakes_ != seen; })) {
      lock.unlock();
      drain();
      return done();
    }
  }
}

void FakeBackend::wake() {
  {
    std::lock_guard lock(mutex_);
    ++wakes_;
  }
  cv_.notify_all();
}

std::size_t FakeBackend::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

FakePage FakeBackend::load_page(AppCore& core, const std::string& label) {
  FakePage fp;
  fp.sink = std::make_shared<FakePage::Sink>();
  fp.page = core.open_page(label, fp.sink);
  fp.sink->page = fp.page;
  return fp;
}

bool FakeBackend::Call::done() const {
  std::lock_guard lock(mutex);
  return answer.has_value();
}

Answer FakeBackend::Call::get() const {
  std::lock_guard lock(mutex);
  return answer.value_or(Answer{false, Json("no answer yet")});
}

std::shared_ptr<FakeBackend::Call> FakeBackend::send(AppCore& core, Invocation inv) {
  auto call = std::make_shared<Call>();
  inv.resolver = Resolver([call, self = shared_from_this()](Answer a) {
    {
      std::lock_guard lock(call->mutex);
      call->answer = std::move(a);
    }
    self->wake();
  });
  core.invoke(std::move(inv));
  return call;
}

namespace {
// An invocation as the app page `page` makes it.
Invocation from_page(const FakeBackend& backend, const FakePage& page, std::string command,
                     std::variant<Json, Bytes> body, Headers headers) {
  Invocation inv;
  inv.command = std::move(command);
  inv.body = std::move(body);
  inv.headers = std::move(headers);
  inv.window_label = page.page->label();
  auto window = backend.window(page.page->label());
  inv.from_app_page = !window || window->spec.bridge;
  inv.page = page.page;
  return inv;
}
}  // namespace

std::shared_ptr<FakeBackend::Call> FakeBackend::invoke(AppCore& core, const FakePage& page,
                                                       std::string command, Json args,
                                                       Headers headers) {
  return send(core,
              from_page(*this, page, std::move(command), std::move(args), std::move(headers)));
}

std::shared_ptr<FakeBackend::Call> FakeBackend::invoke_raw(AppCore& core, const FakePage& page,
                                                           std::string command, Bytes body,
                                                           Headers headers) {
  return send(core,
              from_page(*this, page, std::move(command), std::move(body), std::move(headers)));
}

std::shared_ptr<FakeBackend::Call> FakeBackend::invoke_untrusted(AppCore& core, std::string label,
                                                                 std::string command, Json args) {
  Invocation inv;
  inv.command = std::move(command);
  inv.body = std::move(args);
  inv.window_label = std::move(label);
  inv.from_app_page = false;
  return send(core, std::move(inv));
}

Answer FakeBackend::call(AppCore& core, const FakePage& page, std::string command, Json args) {
  auto c = invoke(core, page, std::move(command), std::move(args));
  drain_until([&] { return c->done(); });
  return c->get();
}

bool FakeBackend::Fetch::done() const {
  std::lock_guard lock(mutex);
  return response.has_value();
}

namespace {
struct FakeResponder final : Responder::Impl {
  std::shared_ptr<FakeBackend::Fetch> slot;
  std::function<void()> notify;
  void respond(SchemeResponse r) override {
    // Tests read `body` whichever way the handler answered.
    if (r.shared_body) r.body = *r.shared_body;
    if (r.shared_text) r.body.assign(r.shared_text->begin(), r.shared_text->end());
    {
      std::lock_guard lock(slot->mutex);
      slot->response = std::move(r);
    }
    notify();
  }
  std::shared_ptr<BodyStream> respond_stream(int status, Headers headers) override {
    respond(SchemeResponse{status, std::move(headers), {}});
    return nullptr;
  }
};
}  // namespace

std::shared_ptr<FakeBackend::Fetch> FakeBackend::fetch(const std::string& scheme,
                                                       SchemeRequest request) {
  auto slot = std::make_shared<Fetch>();
  SchemeHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = schemes_.find(scheme);
    if (it != schemes_.end()) handler = it->second;
  }
  if (!handler) {
    slot->response = SchemeResponse{404, {}, {}};
    return slot;
  }
  auto impl = std::make_shared<FakeResponder>();
  impl->slot = slot;
  impl->notify = [self = shared_from_this()] { self->wake(); };
  handler(std::move(request), Responder(impl));
  return slot;
}

}  // namespace velmora::shell::fake
