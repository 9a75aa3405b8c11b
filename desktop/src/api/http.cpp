#include "api/http.hpp"
#include "shell/types.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "shell/log.hpp"

namespace velmora::api::http {
namespace {

namespace asio = rt::asio;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "api.http";
// What a streamed answer may hold for a reader that is behind before the transfer waits.
constexpr std::size_t kStreamBuffer = std::size_t{1} << 20;
// Body data that arrives while the reader has not taken the last piece yet joins that piece,
// up to this size: a reader that is behind gets fewer, larger pieces, one that keeps up gets
// every piece as it arrives.
constexpr std::size_t kLargestPiece = 256 * 1024;
// Finished easy handles kept for the next requests.
constexpr std::size_t kIdleHandles = 8;
// The most a known Content-Length may reserve up front.
constexpr std::size_t kMaxReserve = std::size_t{64} << 20;

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

using shell::iequals;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

void remove_header(Headers& headers, std::string_view name) {
  std::erase_if(headers, [&](const Header& h) { return iequals(h.name, name); });
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `location` resolved against `base`, as an absolute URL.
std::optional<std::string> resolve_location(const std::string& base, std::string_view location) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  std::string loc(location);
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, loc.c_str(), CURLU_URLENCODE) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) {
      out = text;
      curl_free(text);
    }
  }
  curl_url_cleanup(u);
  return out;
}

std::once_flag g_curl_init;

}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::vector<std::string_view> header_values(const Headers& headers, std::string_view name) {
  std::vector<std::string_view> out;
  for (const auto& h : headers) {
    if (iequals(h.name, name)) out.push_back(h.value);
  }
  return out;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (std::isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  }
  return true;
}

bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

struct BodyStream::State {
  std::mutex mutex;
  std::optional<Result<Head>> head;
  std::deque<std::string> chunks;
  std::size_t buffered = 0;
  bool ended = false;
  std::optional<Error> failure;
  bool paused = false;
  std::function<void()> waiter;  // a reader waiting for something new
  // Set by the client; both only queue work on its thread.
  std::function<void()> unpause;
  std::function<void()> stop;
};

namespace {

using StreamState = BodyStream::State;

void wake(std::function<void()> waiter) {
  if (waiter) waiter();
}

struct Transfer {
  Request request;
  std::size_t visited = 1;
  std::optional<SteadyClock::time_point> deadline;
  CURL* easy = nullptr;
  curl_slist* list = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  const Settings* settings = nullptr;

  // The hop in progress.
  Headers headers;
  long status = 0;
  bool head_done = false;
  std::optional<std::string> redirect_to;
  std::string body;

  // A whole answer is handed to `done` on `executor`; a streamed one goes to `stream`.
  asio::any_io_executor executor;
  std::function<void(Result<Response>)> done;
  std::shared_ptr<StreamState> stream;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (list) curl_slist_free_all(list);
  }

  void reset_hop() {
    headers.clear();
    status = 0;
    head_done = false;
    redirect_to.reset();
    body.clear();
  }
};

void deliver_head(Transfer& t) {
  std::function<void()> waiter;
  {
    std::lock_guard lock(t.stream->mutex);
    t.stream->head = Head{t.status, t.headers, t.request.url};
    waiter = std::move(t.stream->waiter);
  }
  wake(std::move(waiter));
}

// The end of a hop's headers: follow a redirect, or hand the head on.
void end_of_head(Transfer& t) {
  t.head_done = true;
  const Settings& s = *t.settings;
  if (is_redirect(t.status) && s.follow) {
    if (auto location = find_header(t.headers, "location")) {
      auto target = resolve_location(t.request.url, *location);
      if (target && s.follow(*target, t.visited)) {
        t.redirect_to = std::move(target);
        return;
      }
    }
  }
  if (t.stream) {
    deliver_head(t);
  } else if (auto length = find_header(t.headers, "content-length")) {
    std::size_t n = 0;
    auto [p, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
    (void)p;
    if (ec == std::errc{} && n <= kMaxReserve) t.body.reserve(n);
  }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {  // a status line starts a new answer (after a 1xx too)
    t.headers.clear();
    t.head_done = false;
    auto space = line.find(' ');
    long status = 0;
    if (space != std::string_view::npos) {
      auto code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), status);
    }
    t.status = status;
    return length;
  }
  std::string_view content = trim(line);
  if (content.empty()) {
    if (t.status >= 200 && !t.head_done) end_of_head(t);
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t.headers.empty()) {
    t.headers.back().value += ' ';
    t.headers.back().value += content;
    return length;
  }
  auto colon = content.find(':');
  if (colon == std::string_view::npos) return length;
  t.headers.push_back(
      {to_lower(trim(content.substr(0, colon))), std::string(trim(content.substr(colon + 1)))});
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (t.redirect_to) return length;  // the body of a redirect that is followed is dropped
  if (!t.stream) {
    t.body.append(data, length);
    return length;
  }
  std::function<void()> waiter;
  {
    std::lock_guard lock(t.stream->mutex);
    if (t.stream->buffered >= kStreamBuffer) {
      t.stream->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    auto& chunks = t.stream->chunks;
    if (!chunks.empty() && chunks.back().size() + length <= kLargestPiece) {
      // The reader is behind: make room for a whole piece once.
      if (chunks.back().capacity() < kLargestPiece) chunks.back().reserve(kLargestPiece);
      chunks.back().append(data, length);
    } else {
      chunks.emplace_back(data, length);
    }
    t.stream->buffered += length;
    waiter = std::move(t.stream->waiter);
  }
  wake(std::move(waiter));
  return length;
}

// Prepares the easy handle for the transfer's current request; false when the request
// cannot go out (a header that is not valid, time used up).
bool setup_hop(Transfer& t) {
  const Settings& s = *t.settings;
  if (!t.easy)
    t.easy = curl_easy_init();
  else
    curl_easy_reset(t.easy);
  if (!t.easy) return false;
  if (t.list) {
    curl_slist_free_all(t.list);
    t.list = nullptr;
  }
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, s.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(s.idle_timeout.count()));
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(s.keep_alive.count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(s.keep_alive.count()));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CAINFO, s.ca_file.c_str());
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

  if (t.deadline) {
    auto left = std::chrono::duration_cast<Millis>(*t.deadline - SteadyClock::now()).count();
    if (left <= 0) return false;
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  }

  const std::string& method = t.request.method;
  const auto& body = t.request.body;
  if (method == "GET" && !body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD" && !body) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (body) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body->data());
    }
    if (method != "POST" || !body) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next) list = next;
    return next != nullptr;
  };
  bool ok = true;
  for (const auto& h : t.request.headers) {
    if (!valid_header_name(h.name) || !valid_header_value(h.value)) {
      ok = false;
      break;
    }
    // curl's syntax for a header with an empty value is "name;".
    ok = add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    if (!ok) break;
  }
  // No form content type of curl's own, and no wait for "100 Continue".
  if (ok && body && !find_header(t.request.headers, "content-type")) ok = add("Content-Type:");
  if (ok) ok = add("Expect:");
  t.list = list;
  if (!ok) return false;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  return true;
}

// The next hop's request after a redirect answer: 303, and a POST under 301 or 302, become
// a GET without a body; 307 and 308 keep method and body.
void redirect_request(Transfer& t) {
  const bool to_get = (t.status == 303 && t.request.method != "HEAD") ||
                      ((t.status == 301 || t.status == 302) && t.request.method == "POST");
  if (to_get) {
    t.request.method = "GET";
    t.request.body.reset();
    for (auto name : {"content-type", "content-length", "content-encoding", "content-language",
                      "content-location"})
      remove_header(t.request.headers, name);
  }
  t.request.url = std::move(*t.redirect_to);
  ++t.visited;
}

}  // namespace

struct Client::Impl {
  Settings settings;
  CURLM* multi = nullptr;
  std::thread thread;
  std::mutex mutex;
  std::vector<std::function<void()>> commands;
  bool stopping = false;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;  // the client's thread only
  std::vector<CURL*> idle_handles;  // finished easy handles kept for reuse (client's thread)

  ~Impl() {
    if (multi) curl_multi_cleanup(multi);
  }

  // Queues `fn` for the client's thread; false once the client stops.
  bool post(std::function<void()> fn) {
    std::lock_guard lock(mutex);
    if (stopping) return false;
    commands.push_back(std::move(fn));
    curl_multi_wakeup(multi);
    return true;
  }

  void launch(std::shared_ptr<Transfer> t) {
    t->settings = &settings;
    if (!post([this, t] { start(t); })) fail(*t);
  }

  void start(const std::shared_ptr<Transfer>& t) {
    if (!t->easy && !idle_handles.empty()) {
      t->easy = idle_handles.back();
      idle_handles.pop_back();
    }
    if (!setup_hop(*t)) {
      fail(*t);
      return;
    }
    curl_multi_add_handle(multi, t->easy);
    active[t->easy] = t;
  }

  void fail(Transfer& t) {
    if (t.stream) {
      std::function<void()> waiter;
      {
        std::lock_guard lock(t.stream->mutex);
        if (!t.stream->failure && !t.stream->ended)
          t.stream->failure = ErrorKind::service_unavailable;
        if (!t.stream->head) t.stream->head = Error{ErrorKind::service_unavailable};
        waiter = std::move(t.stream->waiter);
      }
      wake(std::move(waiter));
    } else if (t.done) {
      asio::post(t.executor,
                 [done = std::move(t.done)] { done(Error{ErrorKind::service_unavailable}); });
    }
  }

  void complete(Transfer& t) {
    if (t.stream) {
      std::function<void()> waiter;
      {
        std::lock_guard lock(t.stream->mutex);
        if (!t.stream->head) t.stream->head = Head{t.status, t.headers, t.request.url};
        t.stream->ended = true;
        waiter = std::move(t.stream->waiter);
      }
      wake(std::move(waiter));
    } else if (t.done) {
      Response response{t.status, std::move(t.headers), std::move(t.body), t.request.url};
      asio::post(t.executor, [done = std::move(t.done), r = std::move(response)]() mutable {
        done(std::move(r));
      });
    }
  }

  // Takes the transfer off the multi handle; its easy handle goes back to the idle set.
  void detach(Transfer& t) {
    curl_multi_remove_handle(multi, t.easy);
    active.erase(t.easy);
    if (idle_handles.size() < kIdleHandles) {
      idle_handles.push_back(t.easy);
    } else {
      curl_easy_cleanup(t.easy);
    }
    t.easy = nullptr;
  }

  void on_done(CURL* easy, CURLcode code) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    std::shared_ptr<Transfer> t = it->second;
    detach(*t);
    if (code != CURLE_OK) {
      log::debug(kTarget, "request failed: {}", curl_easy_strerror(code));
      fail(*t);
      return;
    }
    if (!t->redirect_to) {
      complete(*t);
      return;
    }
    Headers answer = std::move(t->headers);
    redirect_request(*t);
    if (settings.on_hop) settings.on_hop(answer, t->request.headers);
    t->reset_hop();
    start(t);
  }

  void stop_transfer(const std::weak_ptr<Transfer>& weak) {
    auto t = weak.lock();
    if (!t || !t->easy || !active.count(t->easy)) return;
    detach(*t);
    fail(*t);
  }

  void run() {
    for (;;) {
      std::vector<std::function<void()>> batch;
      bool stop = false;
      {
        std::lock_guard lock(mutex);
        batch.swap(commands);
        stop = stopping;
      }
      for (auto& fn : batch) fn();
      if (stop) break;
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) on_done(msg->easy_handle, msg->data.result);
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    while (!active.empty()) {
      auto t = active.begin()->second;
      detach(*t);
      fail(*t);
    }
    for (CURL* easy : idle_handles) curl_easy_cleanup(easy);
    idle_handles.clear();
  }
};

Result<std::shared_ptr<Client>> Client::create(Settings settings) {
  bool init_ok = true;
  std::call_once(g_curl_init, [&init_ok] { init_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == 0; });
  if (!init_ok) return ErrorKind::service_unavailable;
  auto impl = std::make_shared<Impl>();
  impl->settings = std::move(settings);
  impl->multi = curl_multi_init();
  if (!impl->multi) return ErrorKind::service_unavailable;
  curl_multi_setopt(impl->multi, CURLMOPT_MAXCONNECTS, impl->settings.max_idle_connections);
  curl_multi_setopt(impl->multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  impl->thread = std::thread([raw = impl.get()] { raw->run(); });
  return std::shared_ptr<Client>(new Client(std::move(impl)));
}

Client::~Client() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    curl_multi_wakeup(impl_->multi);
  }
  if (impl_->thread.get_id() == std::this_thread::get_id()) {
    impl_->thread.detach();  // dropped from one of its own hooks: the thread ends by itself
  } else if (impl_->thread.joinable()) {
    impl_->thread.join();
  }
}

namespace {
std::shared_ptr<Transfer> make_transfer(Request request) {
  auto t = std::make_shared<Transfer>();
  if (request.timeout) t->deadline = SteadyClock::now() + *request.timeout;
  t->request = std::move(request);
  return t;
}
}  // namespace

void Client::fetch(Request request, asio::any_io_executor executor,
                   std::function<void(Result<Response>)> done) {
  auto t = make_transfer(std::move(request));
  t->executor = std::move(executor);
  t->done = std::move(done);
  impl_->launch(std::move(t));
}

asio::awaitable<Result<Response>> Client::fetch(Request request) {
  auto executor = co_await asio::this_coro::executor;
  auto result = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                              void(std::optional<Result<Response>>)>(
      [this, executor, &request](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        fetch(std::move(request), executor,
              [shared](Result<Response> r) { (*shared)(std::optional(std::move(r))); });
      },
      asio::use_awaitable);
  co_return std::move(*result);
}

std::shared_ptr<BodyStream> Client::open(Request request) {
  auto t = make_transfer(std::move(request));
  auto state = std::make_shared<StreamState>();
  t->stream = state;
  std::weak_ptr<Impl> weak_impl = impl_;
  std::weak_ptr<Transfer> weak_t = t;
  state->unpause = [weak_impl, weak_t] {
    if (auto impl = weak_impl.lock()) {
      impl->post([raw = impl.get(), weak_t] {
        auto tr = weak_t.lock();
        if (tr && tr->easy && raw->active.count(tr->easy))
          curl_easy_pause(tr->easy, CURLPAUSE_CONT);
      });
    }
  };
  state->stop = [weak_impl, weak_t] {
    if (auto impl = weak_impl.lock()) {
      impl->post([raw = impl.get(), weak_t] { raw->stop_transfer(weak_t); });
    }
  };
  impl_->launch(std::move(t));
  return std::make_shared<BodyStream>(std::move(state));
}

namespace {

template <typename Ready>
bool holds(StreamState& s, Ready ready) {
  std::lock_guard lock(s.mutex);
  return ready(s);
}

// Suspends until `ready` holds for the stream's state (checked under its mutex), resuming
// on `executor`.
template <typename Ready>
auto wait_until(std::shared_ptr<StreamState> s, Ready ready, asio::any_io_executor executor) {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [s = std::move(s), ready, executor](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto resume = [shared, executor] { asio::post(executor, [shared] { (*shared)(); }); };
        std::unique_lock lock(s->mutex);
        if (ready(*s)) {
          lock.unlock();
          resume();
          return;
        }
        s->waiter = std::move(resume);
      },
      asio::use_awaitable);
}

}  // namespace

BodyStream::~BodyStream() {
  cancel();
}

asio::awaitable<Result<Head>> BodyStream::head() {
  auto executor = co_await asio::this_coro::executor;
  auto has_head = [](StreamState& s) { return s.head.has_value(); };
  while (!holds(*state_, has_head)) co_await wait_until(state_, has_head, executor);
  std::optional<Result<Head>> head;
  {
    std::lock_guard lock(state_->mutex);
    head = state_->head;
  }
  co_return std::move(*head);
}

namespace {

bool has_news(StreamState& s) {
  return !s.chunks.empty() || s.failure.has_value() || s.ended;
}

// Takes what a reader gets next; the state has news.
Result<std::optional<std::string>> take_news(StreamState& s) {
  std::function<void()> unpause;
  Result<std::optional<std::string>> out = std::optional<std::string>{};
  {
    std::lock_guard lock(s.mutex);
    if (!s.chunks.empty()) {
      out = std::optional<std::string>(std::move(s.chunks.front()));
      s.chunks.pop_front();
      s.buffered -= (*out)->size();
      if (s.paused && s.buffered < kStreamBuffer / 2) {
        s.paused = false;
        unpause = s.unpause;
      }
    } else if (s.failure) {
      out = *s.failure;
    }
  }
  if (unpause) unpause();
  return out;
}

}  // namespace

asio::awaitable<Result<std::optional<std::string>>> BodyStream::next() {
  // A wake-up may bring only the head: check again each time.
  if (!holds(*state_, has_news)) {
    auto executor = co_await asio::this_coro::executor;
    while (!holds(*state_, has_news)) co_await wait_until(state_, has_news, executor);
  }
  // A named result: g++ 12 destroys a call's result given straight to co_return too early.
  Result<std::optional<std::string>> news = take_news(*state_);
  co_return news;
}

void BodyStream::cancel() {
  std::function<void()> waiter;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ended || state_->failure) return;
    state_->chunks.clear();
    state_->buffered = 0;
    state_->failure = ErrorKind::service_unavailable;
    if (!state_->head) state_->head = Error{ErrorKind::service_unavailable};
    waiter = std::move(state_->waiter);
  }
  wake(std::move(waiter));
  if (state_->stop) state_->stop();
}

}  // namespace velmora::api::http
