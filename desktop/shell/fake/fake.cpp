/*
 * Runs the shell without a real event loop: main-thread work waits in a queue until drain or
 * drain_until runs it, and windows, pages and answers become records for tests to read. load_page
 * must come before invoke, since it takes the page's token from the stream's first frame and the
 * request headers carry it. Answers to commands land in a Call and scheme answers in a Fetch, each
 * under its own mutex, and a wake then makes drain_until test its condition again. The backend's
 * mutex_ is released before tasks, handlers and callbacks run, so they may call back in.
 */
#include "shell/fake/fake.hpp"

#include "shell/fake/tab.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::shell::fake {

Status FakeWindow::set_zoom(double factor) {
  // A refused zoom leaves the recorded factor as it was.
  if (fail_zoom) return Error{"the zoom was refused"};
  zoom = factor;
  return ok_status();
}

void FakeStream::deliver(std::vector<Frame> delivered) {
  // Stays true for an empty delivery too, so neither that nor a lone hello counts as a batch; a
  // hello together with an item counts as one.
  bool hello_only = true;
  for (const auto& f : delivered) hello_only &= f.kind == FrameKind::hello;
  // The page reads at once.
  for (const auto& f : delivered) {
    // Reported before the lock is taken, so the callback may reach this stream again, and before
    // the loop below moves the frames away.
    if (on_read) on_read(f.channel, f.size());
  }
  std::lock_guard lock(mutex);
  if (!hello_only) ++batches;
  for (auto& f : delivered) frames.push_back(std::move(f));
}

void FakeStream::finish() {
  std::lock_guard lock(mutex);
  finished = true;
}

std::shared_ptr<PageStream> FakeView::open_stream(ReadReport on_read) {
  // Each opening gets a fresh stream. A FakePage from an earlier load still holds its own, so its
  // frames stay readable.
  stream_ = std::make_shared<FakeStream>(std::move(on_read));
  return stream_;
}

namespace {
std::string_view text_of(const Bytes& bytes) {
  // The view borrows the bytes, so it must not outlive them.
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Json parse_payload(const Frame& f) {
  auto parsed = json::parse(text_of(f.payload));
  // A payload that does not parse becomes a null value instead of being skipped, so the results
  // still match the frames one for one.
  return parsed ? *parsed.value : Json();
}

// The frames of `stream` that `keep` selects.
template <typename Keep>
std::vector<Frame> frames_of(const std::shared_ptr<FakeStream>& stream, Keep keep) {
  std::vector<Frame> out;
  if (!stream) return out;
  // Matching frames are copied under the lock, so callers can parse them, or move out of them,
  // while the stream goes on receiving.
  std::lock_guard lock(stream->mutex);
  for (const auto& f : stream->frames) {
    if (keep(f)) out.push_back(f);
  }
  return out;
}
}  // namespace

std::vector<Json> FakePage::items(std::uint32_t channel) const {
  std::vector<Json> out;
  for (const auto& f : frames_of(stream, [&](const Frame& f) {
         return f.kind == FrameKind::item && f.channel == channel;
       }))
    out.push_back(parse_payload(f));
  return out;
}

std::vector<Bytes> FakePage::bytes(std::uint32_t channel) const {
  std::vector<Bytes> out;
  for (auto& f : frames_of(stream, [&](const Frame& f) {
         return f.kind == FrameKind::bytes && f.channel == channel;
       }))
    out.push_back(std::move(f.payload));
  return out;
}

bool FakePage::ended(std::uint32_t channel) const {
  return !frames_of(stream, [&](const Frame& f) {
            return f.kind == FrameKind::end && f.channel == channel;
          }).empty();
}

std::vector<Json> FakePage::events() const {
  std::vector<Json> out;
  for (const auto& f : frames_of(stream, [](const Frame& f) { return f.kind == FrameKind::event; }))
    out.push_back(parse_payload(f));
  return out;
}

std::size_t FakePage::batches() const {
  if (!stream) return 0;
  std::lock_guard lock(stream->mutex);
  return stream->batches;
}

void FakeBackend::post_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  // Wakes a drain_until that is waiting on another thread; the non-empty queue satisfies its
  // condition.
  cv_.notify_all();
}

void FakeBackend::register_scheme(const std::string& name, SchemeHandler handler) {
  std::lock_guard lock(mutex_);
  // Registering a name again replaces its handler but adds a second entry to scheme_names_.
  schemes_[name] = std::move(handler);
  scheme_names_.push_back(name);
}

int FakeBackend::run(AppCore& core) {
  core.ready();
  // Returns once the queue is empty, whether or not quit was called. Since quit only stores its
  // code, tasks queued behind it still run; the last code stored wins, and 0 stands for none.
  drain();
  return quit_code_.value_or(0);
}

void FakeBackend::quit(int code) {
  quit_code_ = code;
}

Result<std::shared_ptr<WindowBackend>> FakeBackend::build_window(const WindowPlan& plan) {
  if (fail_windows_) return Error{"the window could not be built"};
  auto w = std::make_shared<FakeWindow>(plan);
  std::lock_guard lock(mutex_);
  // A later window with the same label takes this one's place in the lookup.
  windows_[plan.label] = w;
  // The upcast is spelled out because Result takes exactly this pointer type; returning `w` itself
  // would need two user-defined conversions.
  return std::shared_ptr<WindowBackend>(w);
}

void FakeBackend::end() {
  std::deque<std::function<void()>> queue;
  std::map<std::string, SchemeHandler> schemes;
  std::vector<TabPlan> handlers;  // only their handlers are kept
  {
    std::lock_guard lock(mutex_);
    queue.swap(queue_);
    schemes.swap(schemes_);
    // The tabs stay for a test to look at; the program's handlers go.
    for (auto& [label, tab] : tabs_) {
      TabPlan held;
      // Exchange rather than a plain move, because a moved-from std::function is not guaranteed to
      // be empty.
      held.on_navigation = std::exchange(tab->plan.on_navigation, nullptr);
      held.on_change = std::exchange(tab->plan.on_change, nullptr);
      held.on_new_window = std::exchange(tab->plan.on_new_window, nullptr);
      handlers.push_back(std::move(held));
    }
  }
  // Destroyed outside the lock: what they hold may post work.
}

std::shared_ptr<FakeWindow> FakeBackend::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// Tasks posted by a running task are run in the same drain and counted: one queued task that posts
// two more gives 3.
std::size_t FakeBackend::drain() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      // Taken off the queue before it runs, with the lock released, so a task may post work or
      // drain again without running itself twice.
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
      // Read before draining and testing, so a wake that comes between done() and the wait is not
      // lost: with 4 seen and wakes_ now 5, the wait ends at once.
      seen = wakes_;
    }
    drain();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    if (!cv_.wait_until(lock, deadline, [&] { return !queue_.empty() || wakes_ != seen; })) {
      // drain takes mutex_ itself, so it must be released first. This last pass picks up work that
      // arrived just as the time ran out.
      lock.unlock();
      drain();
      return done();
    }
  }
}

void FakeBackend::wake() {
  {
    std::lock_guard lock(mutex_);
    // An answer may arrive without queueing a task, so the count is what tells drain_until that
    // something changed.
    ++wakes_;
  }
  cv_.notify_all();
}

std::size_t FakeBackend::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::shared_ptr<FakeView> FakeBackend::view(const std::string& label) {
  // Looked up before locking, since window() takes mutex_ itself. Labels without a window get a
  // view on first use, and later requests reach that same view.
  if (auto w = window(label)) return w;
  std::lock_guard lock(mutex_);
  auto& view = views_[label];
  if (!view) view = std::make_shared<FakeView>(label, true);
  return view;
}

bool FakeBackend::navigate(AppCore& core, const std::string& label, std::string_view url,
                           NavigationFrame frame) {
  auto w = window(label);
  if (!w) return false;
  App app(core.shared_from_this());
  // Only asks for the decision; no page is loaded here.
  return navigation_allowed(app, w->plan, url, frame);
}

FakePage FakeBackend::load_page(AppCore& core, const std::string& label, std::string url) {
  FakePage fp;
  fp.view = view(label);
  fp.view->load_committed(core, url);
  fp.page = fp.view->page();
  WindowEvent loaded{label, WindowEvent::Kind::page_loaded};
  // Sent even when the load gave no page; the caller then gets a record without stream or token.
  core.window_event(loaded);
  if (!fp.page) return fp;
  fp.stream = fp.view->stream();
  {
    std::lock_guard lock(fp.stream->mutex);
    // Kept for bridge_headers, which sends it with each of the page's calls as x-shell-page.
    if (!fp.stream->frames.empty()) fp.token = std::string(text_of(fp.stream->frames[0].payload));
  }
  // The bridge asks for its stream before its first call.
  request(core, label, fp.origin, IpcRequest{"POST", std::string(IPC_STREAM_PATH), {}, {}});
  return fp;
}

bool FakeBackend::Call::done() const {
  std::lock_guard lock(mutex);
  return answer.has_value();
}

Answer FakeBackend::Call::get() const {
  std::lock_guard lock(mutex);
  // Reading too early gives a failed answer rather than an exception, so a test that timed out
  // sees why.
  return answer.value_or(Answer{false, Json("no answer yet")});
}

namespace {

// An answer read as the bridge reads it: the status tells success, the content type bytes
// from JSON.
Answer read_answer(const IpcResponse& response) {
  Answer answer;
  answer.ok = response.status == 200;
  auto type = text::find_header(response.headers, "Content-Type");
  // A prefix test, so a content type with parameters after the name still counts as bytes.
  if (type && type->rfind("application/octet-stream", 0) == 0) {
    answer.bytes = response.body;
  } else if (!response.body.empty()) {
    auto parsed = json::parse(text_of(response.body));
    // A body that is not JSON is kept as a string: {"a":1} becomes an object, while a bare word
    // becomes that text.
    answer.value = parsed ? *parsed.value : Json(std::string(text_of(response.body)));
  }
  return answer;
}

struct FakeReply final : IpcReply {
  std::shared_ptr<FakeBackend::Call> call;
  std::function<void()> notify;
  void finish(IpcResponse response) override {
    {
      std::lock_guard lock(call->mutex);
      call->status = response.status;
      call->headers = response.headers;
      call->answer = read_answer(response);
    }
    // After the lock is released, so a thread woken by this can read the call at once.
    notify();
  }
  void attach(PageStream&, Headers headers) override {
    {
      std::lock_guard lock(call->mutex);
      call->status = 200;
      call->headers = std::move(headers);
      call->streamed = true;
      // Attaching counts as success with a null value, so the stream request is done at once even
      // though frames keep coming. Those are read from the FakeStream, not from this call.
      call->answer = Answer{true, nullptr, std::nullopt};
    }
    notify();
  }
};

// The command name as the page bridge puts it in the request path. The shell stands below the
// program's URL module, so it writes the escapes itself; for command names (letters, digits,
// "_", ":" and ".") it agrees with the bridge's encodeURIComponent.
std::string percent_encoded(std::string_view name) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    // Unsigned first: isalnum is undefined for negative values other than EOF, and a negative
    // shift result would index before the table. For ":" (0x3A) the halves 3 and 10 give "%3A".
    auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<FakeBackend::Call> FakeBackend::request(AppCore& core, const std::string& label,
                                                        std::string origin, IpcRequest request) {
  // The headers as a real backend reads them: none copied past the limits.
  HeaderIntake intake;
  for (const auto& [name, value] : request.headers) intake.add(name, value);
  // Keeps a flag the test set itself, so the over-limit case can be tried without building
  // oversized headers.
  request.headers_over_limit = request.headers_over_limit || intake.over_limit();
  request.headers = intake.take();
  auto call = std::make_shared<Call>();
  auto reply = std::make_shared<FakeReply>();
  reply->call = call;
  // Held weakly, so a reply kept past the backend's end does not keep it alive; the answer is
  // still recorded and only the wake is skipped.
  reply->notify = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->wake();
  };
  view(label)->serve_ipc(core, origin, std::move(request), std::move(reply));
  return call;
}

Headers FakeBackend::bridge_headers(const FakePage& page, Headers headers, std::string type) {
  std::string names;
  // Collected before the bridge's own headers are added, so x-shell-headers names just the
  // caller's: "a" and "b" give "a,b", and with none the header is left out.
  for (const auto& [name, value] : headers) names += (names.empty() ? "" : ",") + name;
  headers.emplace_back("x-shell-page", page.token);
  // The number is used up here, so headers built but never sent leave a gap in the page's
  // sequence.
  headers.emplace_back("x-shell-seq", std::to_string((*page.next_seq)++));
  if (!names.empty()) headers.emplace_back("x-shell-headers", names);
  headers.emplace_back("Content-Type", std::move(type));
  return headers;
}

std::shared_ptr<FakeBackend::Call> FakeBackend::invoke(AppCore& core, const FakePage& page,
                                                       std::string command, Json args,
                                                       Headers headers) {
  auto text = json::dump(args);
  IpcRequest r{"POST", "/" + percent_encoded(command),
               bridge_headers(page, std::move(headers), "application/json"),
               Bytes(text.begin(), text.end())};
  return request(core, page.view->view_label(), page.origin, std::move(r));
}

std::shared_ptr<FakeBackend::Call> FakeBackend::invoke_raw(AppCore& core, const FakePage& page,
                                                           std::string command, Bytes body,
                                                           Headers headers) {
  IpcRequest r{"POST", "/" + percent_encoded(command),
               bridge_headers(page, std::move(headers), "application/octet-stream"),
               std::move(body)};
  return request(core, page.view->view_label(), page.origin, std::move(r));
}

std::shared_ptr<FakeBackend::Call> FakeBackend::send(AppCore& core, Invocation inv) {
  auto call = std::make_shared<Call>();
  // Replaces any resolver the invocation came with. If the command drops this one unanswered, the
  // resolver's state delivers a failure, so the call still finishes.
  inv.resolver = Resolver([call, weak = weak_from_this()](Answer a) {
    {
      std::lock_guard lock(call->mutex);
      call->answer = std::move(a);
    }
    if (auto self = weak.lock()) self->wake();
  });
  // Goes straight to the core, past the view, the request headers and the parsing of a body.
  core.invoke(std::move(inv));
  return call;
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
  // Runs the queued main-thread work on the calling thread. If the time runs out first, get()
  // returns its "no answer yet" failure.
  drain_until([&] { return c->done(); });
  return c->get();
}

void FakeBackend::Fetch::read_on() {
  std::function<void()> waiting;
  {
    std::lock_guard lock(mutex);
    // Holding ends for good: later chunks count as read at once, and later waits find nothing
    // unread.
    holding = false;
    unread = 0;
    waiting = std::exchange(ready, nullptr);
  }
  // Called unlocked because the writer is likely to write again, which takes the same mutex. The
  // exchange above makes sure it runs once per wait.
  if (waiting) waiting();
}

bool FakeBackend::Fetch::done() const {
  std::lock_guard lock(mutex);
  // A plain answer is done when it is there; a streamed one has its status from the start and is
  // done only when its body ends or fails.
  return response.has_value() && (!streamed || ended || failed);
}

namespace {
// A streamed answer's body as the page reads it: every chunk at once.
struct FakeBody final : BodyStream {
  std::shared_ptr<FakeBackend::Fetch> slot;
  std::function<void()> notify;
  bool write(Bytes chunk) override {
    std::lock_guard lock(slot->mutex);
    // False tells the writer that the body is over; the chunk is not recorded.
    if (slot->ended || slot->failed) return false;
    auto& body = slot->response->body;
    body.insert(body.end(), chunk.begin(), chunk.end());
    ++slot->chunks;
    if (slot->holding) {
      // Counted only while the page holds back: chunks of 100 and 50 bytes give 150 unread, and
      // most_unread keeps that peak after read_on resets the count.
      slot->unread += chunk.size();
      slot->most_unread = std::max(slot->most_unread, slot->unread);
    }
    return true;
  }
  void finish() override { end(&FakeBackend::Fetch::ended); }
  void fail() override { end(&FakeBackend::Fetch::failed); }
  void when_drained(std::size_t mark, std::function<void()> ready) override {
    bool waits = false;
    {
      std::lock_guard lock(slot->mutex);
      // Exactly at the mark counts as drained: with 150 unread, a mark of 100 waits and a mark of
      // 150 does not.
      waits = slot->unread > mark;
      if (waits) {
        slot->writer_waits = true;
        // Kept until read_on calls it; a second wait before then replaces the first.
        slot->ready = std::move(ready);
      }
    }
    // The wake lets a test in drain_until notice writer_waits. Otherwise `ready` runs inline,
    // unlocked, since it may write.
    if (waits) return notify();
    ready();
  }

 private:
  void end(bool FakeBackend::Fetch::*flag) {
    {
      std::lock_guard lock(slot->mutex);
      // The first outcome stands, so a body is never both ended and failed.
      if (slot->ended || slot->failed) return;
      (*slot).*flag = true;
    }
    notify();
  }
};

struct FakeResponder final : Responder::Impl {
  std::shared_ptr<FakeBackend::Fetch> slot;
  std::function<void()> notify;
  void respond(SchemeResponse r) override {
    // Tests read `body` whichever way the handler answered.
    if (r.shared_body) r.body = *r.shared_body;
    // Comes after the shared bytes, so the text wins if both are set.
    if (r.shared_text) r.body.assign(r.shared_text->begin(), r.shared_text->end());
    {
      std::lock_guard lock(slot->mutex);
      slot->response = std::move(r);
    }
    notify();
  }
  std::shared_ptr<BodyStream> respond_stream(int status, Headers headers) override {
    {
      std::lock_guard lock(slot->mutex);
      // Set under the same lock as the response; otherwise done() could see a response not yet
      // marked as streamed and take it for complete.
      slot->streamed = true;
      slot->response = SchemeResponse{status, std::move(headers), {}};
    }
    auto body = std::make_shared<FakeBody>();
    body->slot = slot;
    body->notify = notify;
    return body;
  }
};
}  // namespace

std::shared_ptr<FakeBackend::Fetch> FakeBackend::fetch(const std::string& scheme,
                                                       SchemeRequest request, bool holds) {
  auto slot = std::make_shared<Fetch>();
  // Set before the handler runs, since it may write its first chunks before it returns.
  slot->holding = holds;
  SchemeHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = schemes_.find(scheme);
    // Copied so that the handler runs unlocked and may post work or register schemes.
    if (it != schemes_.end()) handler = it->second;
  }
  if (!handler) {
    // No wake is needed: the fetch is already done when the caller gets it.
    slot->response = SchemeResponse{404, {}, {}};
    return slot;
  }
  auto impl = std::make_shared<FakeResponder>();
  impl->slot = slot;
  // A strong reference, unlike the one in request(): a responder or body that the handler keeps
  // also keeps the backend alive.
  impl->notify = [self = shared_from_this()] { self->wake(); };
  // The handler may keep the responder and answer later, so the returned fetch need not be done
  // yet.
  handler(std::move(request), Responder(impl));
  return slot;
}

}  // namespace velmora::shell::fake
