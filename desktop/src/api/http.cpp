#include "api/http.hpp"

#include <curl/curl.h>

#include <deque>
#include <mutex>
#include <unordered_map>

#include <boost/asio/post.hpp>

#include "api/curl_multi.hpp"
#include "shell/log.hpp"
#include "text/ascii.hpp"
#include "text/headers.hpp"
#include "text/number.hpp"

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
// Configured easy handles kept for the next requests.
constexpr std::size_t kIdleHandles = 8;
// How much curl reads from a socket at a time (its default is 16 KiB): a large body, a model's
// answer above all, then costs an eighth of the reads and of the body callbacks. Each kept
// handle holds one such buffer.
constexpr long kReceiveBuffer = 128 * 1024;
// The most a known Content-Length may reserve up front.
constexpr std::size_t kMaxReserve = std::size_t{64} << 20;

using text::find_header;
using text::Headers;

// A header line's ends: optional white space, and the line break curl leaves on it.
constexpr std::string_view kLineSpace = " \t\r\n";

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

}  // namespace

struct BodyStream::State {
  std::mutex mutex;
  std::optional<Result<Head>> head;
  std::deque<std::string> chunks;
  std::size_t buffered = 0;
  bool ended = false;
  std::optional<Error> failure;
  bool paused = false;
  // A reader waiting for something new, and the executor it runs on.
  std::function<void()> waiter;
  asio::any_io_executor waiter_executor;
  // Set by the client; both only queue work on its strand.
  std::function<void()> unpause;
  std::function<void()> stop;
};

namespace {

using StreamState = BodyStream::State;

// A reader to resume, taken from a stream's state under its lock.
struct Wake {
  asio::any_io_executor executor;
  std::function<void()> resume;
};

std::optional<Wake> take_waiter(StreamState& s) {
  if (!s.waiter) return std::nullopt;
  Wake wake{std::move(s.waiter_executor), std::move(s.waiter)};
  s.waiter = nullptr;
  return wake;
}

void wake_later(std::optional<Wake> wake) {
  if (wake) asio::post(wake->executor, std::move(wake->resume));
}

struct Transfer;

// An easy handle configured once with everything that every request shares, and the storage
// its request headers are built in, kept from one request to the next.
struct Slot {
  CURL* easy = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  Transfer* transfer = nullptr;  // the transfer using the handle
  bool reusable = true;          // false after a pause: such a handle is not kept
  // The hop's header lines, each ended by a NUL, and the list curl reads, which points
  // into them.
  std::string lines;
  std::vector<std::size_t> starts;
  std::vector<curl_slist> list;

  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    if (easy) curl_easy_cleanup(easy);
  }
};

struct Transfer {
  Request request;
  std::size_t visited = 1;
  std::optional<SteadyClock::time_point> deadline;
  std::unique_ptr<Slot> slot;  // while the transfer runs
  Client::Impl* client = nullptr;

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

  void reset_hop() {
    headers.clear();
    status = 0;
    head_done = false;
    redirect_to.reset();
    body.clear();
  }
};

// A reader woken by a curl callback: resumed once curl's call has returned.
void wake_from_curl(Transfer& t, std::optional<Wake> wake);

void deliver_head(Transfer& t) {
  std::optional<Wake> wake;
  {
    std::lock_guard lock(t.stream->mutex);
    t.stream->head = Head{t.status, t.headers, t.request.url};
    wake = take_waiter(*t.stream);
  }
  wake_from_curl(t, std::move(wake));
}

// The end of a hop's headers: follow a redirect, or hand the head on.
void end_of_head(Transfer& t, const Settings& s) {
  t.head_done = true;
  if (is_redirect(t.status) && s.follow) {
    if (auto location = find_header(t.headers, "location")) {
      auto target = resolve_location(t.request.url, *location);
      if (target && s.follow(*target, t.visited)) {
        t.redirect_to = std::move(target);
        return;
      }
    }
  }
  if (t.request.on_head) t.request.on_head(t.headers);
  if (t.stream) {
    deliver_head(t);
  } else if (auto length = find_header(t.headers, "content-length")) {
    if (auto n = text::parse_decimal(*length, kMaxReserve)) t.body.reserve(*n);
  }
}

const Settings& settings_of(const Transfer& t);

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Slot*>(user)->transfer;
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {  // a status line starts a new answer (after a 1xx too)
    t.headers.clear();
    t.head_done = false;
    auto space = line.find(' ');
    auto code = space == std::string_view::npos ? std::nullopt
                                                : text::parse_decimal(line.substr(space + 1, 3));
    t.status = static_cast<long>(code.value_or(0));
    return length;
  }
  std::string_view content = text::trim(line, kLineSpace);
  if (content.empty()) {
    if (t.status >= 200 && !t.head_done) end_of_head(t, settings_of(t));
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t.headers.empty()) {
    t.headers.back().value += ' ';
    t.headers.back().value += content;
    return length;
  }
  auto colon = content.find(':');
  if (colon == std::string_view::npos) return length;
  t.headers.push_back({text::ascii_lower(text::trim(content.substr(0, colon), kLineSpace)),
                       std::string(text::trim(content.substr(colon + 1), kLineSpace))});
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& slot = *static_cast<Slot*>(user);
  auto& t = *slot.transfer;
  const std::size_t length = size * count;
  if (t.redirect_to) return length;  // the body of a redirect that is followed is dropped
  if (!t.stream) {
    t.body.append(data, length);
    return length;
  }
  std::optional<Wake> wake;
  {
    std::lock_guard lock(t.stream->mutex);
    if (t.stream->buffered >= kStreamBuffer) {
      t.stream->paused = true;
      slot.reusable = false;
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
    wake = take_waiter(*t.stream);
  }
  wake_from_curl(t, std::move(wake));
  return length;
}

// Sets every option that requests share; once per easy handle.
bool configure(Slot& slot, const Settings& s) {
  CURL* e = slot.easy = curl_easy_init();
  if (!e) return false;
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, s.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(s.idle_timeout.count()));
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(s.keep_alive.count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(s.keep_alive.count()));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CAINFO, s.ca_file.c_str());
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, slot.error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &slot);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &slot);
  return true;
}

// Builds the hop's header list in the slot's storage; false for a header that is not valid.
bool build_headers(Slot& slot, const Request& request) {
  slot.lines.clear();
  slot.starts.clear();
  auto line = [&slot](std::string_view name, std::string_view separator, std::string_view value) {
    slot.starts.push_back(slot.lines.size());
    slot.lines.append(name).append(separator).append(value).push_back('\0');
  };
  for (const auto& h : request.headers) {
    if (!text::valid_header_name(h.name) || !text::valid_header_value(h.value)) return false;
    // curl's syntax for a header with an empty value is "name;".
    if (h.value.empty()) {
      line(h.name, ";", {});
    } else {
      line(h.name, ": ", h.value);
    }
  }
  // No form content type of curl's own, and no wait for "100 Continue".
  if (request.body && !find_header(request.headers, "content-type")) line("Content-Type:", {}, {});
  line("Expect:", {}, {});
  slot.list.resize(slot.starts.size());
  for (std::size_t i = 0; i < slot.list.size(); ++i) {
    slot.list[i].data = slot.lines.data() + slot.starts[i];
    slot.list[i].next = i + 1 < slot.list.size() ? &slot.list[i + 1] : nullptr;
  }
  return true;
}

// Sets what changes from one request to the next (URL, time left, method, body, headers);
// false when the request cannot go out (a header that is not valid, time used up).
bool prepare(Transfer& t) {
  Slot& slot = *t.slot;
  CURL* e = slot.easy;
  if (!build_headers(slot, t.request)) return false;
  long timeout = 0;  // none
  if (t.deadline) {
    auto left = std::chrono::duration_cast<Millis>(*t.deadline - SteadyClock::now()).count();
    if (left <= 0) return false;
    timeout = static_cast<long>(left);
  }
  curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, slot.list.data());

  const std::string& method = t.request.method;
  const auto& body = t.request.body;
  if (body) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body->data());  // makes it a POST
  } else {
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);  // a GET without a body
    if (method == "HEAD") curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  }
  const bool plain = body ? method == "POST" : (method == "GET" || method == "HEAD");
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, plain ? nullptr : method.c_str());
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
      text::remove_header(t.request.headers, name);
  }
  t.request.url = std::move(*t.redirect_to);
  ++t.visited;
}

}  // namespace

// Transfers on the multi handle. Everything here runs on the strand.
struct Client::Impl final : CurlMulti {
  Impl(asio::io_context& io, Settings s)
      : CurlMulti(io, s.max_idle_connections), settings(std::move(s)) {}
  ~Impl() override { end_all(false); }

  Settings settings;
  bool closed = false;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active;
  std::vector<std::unique_ptr<Slot>> idle;  // configured handles for the next requests
  std::vector<Wake> woken;                  // readers woken inside curl's calls

  std::shared_ptr<Impl> self() { return std::static_pointer_cast<Impl>(shared_from_this()); }

  // Starts `t` on the strand: at once when the caller already runs there or the strand is
  // free on a run-time thread.
  void launch(std::shared_ptr<Transfer> t) {
    t->client = this;
    asio::dispatch(strand(), [impl = self(), t = std::move(t)]() mutable {
      impl->start(std::move(t));
      impl->flush();
    });
  }

  std::unique_ptr<Slot> take_slot() {
    if (!idle.empty()) {
      auto slot = std::move(idle.back());
      idle.pop_back();
      return slot;
    }
    auto slot = std::make_unique<Slot>();
    if (!configure(*slot, settings)) return nullptr;
    own_sockets(slot->easy);
    return slot;
  }

  // A handle whose transfer ended well goes back to the idle set; any other is dropped.
  void give_back(Transfer& t, bool clean) {
    auto slot = std::move(t.slot);
    if (!slot) return;
    slot->transfer = nullptr;
    if (clean && slot->reusable && idle.size() < kIdleHandles) idle.push_back(std::move(slot));
  }

  void start(std::shared_ptr<Transfer> t) {
    if (closed) return fail(*t);
    if (!t->slot) t->slot = take_slot();
    if (!t->slot || !prepare(*t)) {
      give_back(*t, true);
      return fail(*t);
    }
    t->slot->transfer = t.get();
    CURL* easy = t->slot->easy;
    active[easy] = t;  // before curl runs: it may finish the transfer at once
    if (!add(easy)) {
      active.erase(easy);
      give_back(*t, false);
      fail(*t);
    }
  }

  void finished(CURL* easy, CURLcode code) override {
    auto it = active.find(easy);
    if (it == active.end()) {
      remove(easy);
      return;
    }
    std::shared_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    remove(easy);
    if (code != CURLE_OK) {
      log::debug(kTarget, "request failed: {}", curl_easy_strerror(code));
      give_back(*t, false);
      return fail(*t);
    }
    if (!t->redirect_to) {
      give_back(*t, true);
      return complete(*t);
    }
    Headers answer = std::move(t->headers);
    redirect_request(*t);
    if (settings.on_hop) settings.on_hop(answer, t->request.headers);
    t->reset_hop();
    start(std::move(t));  // on the same handle
  }

  void settled() override { flush(); }

  // Resumes the readers that curl's calls woke.
  void flush() {
    while (!woken.empty()) {
      auto batch = std::move(woken);
      woken.clear();
      for (auto& wake : batch) hand_over(wake.executor, std::move(wake.resume));
    }
  }

  void fail(Transfer& t) {
    if (t.stream) {
      std::optional<Wake> wake;
      {
        std::lock_guard lock(t.stream->mutex);
        if (!t.stream->failure && !t.stream->ended)
          t.stream->failure = ErrorKind::service_unavailable;
        if (!t.stream->head) t.stream->head = Error{ErrorKind::service_unavailable};
        wake = take_waiter(*t.stream);
      }
      if (wake) woken.push_back(std::move(*wake));
    } else if (t.done) {
      hand_over(t.executor,
                [done = std::move(t.done)] { done(Error{ErrorKind::service_unavailable}); });
    }
  }

  void complete(Transfer& t) {
    if (t.stream) {
      std::optional<Wake> wake;
      {
        std::lock_guard lock(t.stream->mutex);
        if (!t.stream->head) t.stream->head = Head{t.status, t.headers, t.request.url};
        t.stream->ended = true;
        wake = take_waiter(*t.stream);
      }
      if (wake) woken.push_back(std::move(*wake));
    } else if (t.done) {
      Response response{t.status, std::move(t.headers), std::move(t.body),
                        std::move(t.request.url)};
      hand_over(t.executor, [done = std::move(t.done), r = std::move(response)]() mutable {
        done(std::move(r));
      });
    }
  }

  // Takes a transfer off before its end (its reader gave up).
  void stop_transfer(const std::weak_ptr<Transfer>& weak) {
    auto t = weak.lock();
    if (!t || !t->slot || !active.count(t->slot->easy)) return;
    CURL* easy = t->slot->easy;
    active.erase(easy);
    remove(easy);
    give_back(*t, false);
    fail(*t);
  }

  void resume_transfer(const std::weak_ptr<Transfer>& weak) {
    auto t = weak.lock();
    if (!t || !t->slot || !active.count(t->slot->easy)) return;
    curl_easy_pause(t->slot->easy, CURLPAUSE_CONT);
    poke();
  }

  // Ends every transfer; with `deliver`, each one's caller learns of it.
  void end_all(bool deliver) {
    closed = true;
    while (!active.empty()) {
      auto t = std::move(active.begin()->second);
      active.erase(active.begin());
      remove(t->slot->easy);
      give_back(*t, false);
      if (deliver) fail(*t);
    }
    idle.clear();
    if (deliver) flush();
    close();
  }
};

namespace {

const Settings& settings_of(const Transfer& t) {
  return t.client->settings;
}

void wake_from_curl(Transfer& t, std::optional<Wake> wake) {
  if (wake) t.client->woken.push_back(std::move(*wake));
}

std::once_flag g_curl_init;

}  // namespace

Result<std::shared_ptr<Client>> Client::create(Settings settings) {
  bool init_ok = true;
  std::call_once(g_curl_init, [&init_ok] { init_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == 0; });
  if (!init_ok) return ErrorKind::service_unavailable;
  auto impl = std::make_shared<Impl>(rt::get().io(), std::move(settings));
  if (!impl->handle()) return ErrorKind::service_unavailable;
  return std::shared_ptr<Client>(new Client(std::move(impl)));
}

Client::~Client() {
  // After whatever the strand is doing now; the transfers' callers hear of the end.
  asio::post(impl_->strand(), [impl = impl_] { impl->end_all(true); });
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
      asio::dispatch(impl->strand(), [impl, weak_t] { impl->resume_transfer(weak_t); });
    }
  };
  state->stop = [weak_impl, weak_t] {
    if (auto impl = weak_impl.lock()) {
      asio::dispatch(impl->strand(), [impl, weak_t] {
        impl->stop_transfer(weak_t);
        impl->flush();
      });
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
        auto resume = [shared] { (*shared)(); };
        std::unique_lock lock(s->mutex);
        if (ready(*s)) {
          lock.unlock();
          asio::post(executor, std::move(resume));
          return;
        }
        s->waiter = std::move(resume);
        s->waiter_executor = executor;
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
  std::optional<Wake> wake;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ended || state_->failure) return;
    state_->chunks.clear();
    state_->buffered = 0;
    state_->failure = ErrorKind::service_unavailable;
    if (!state_->head) state_->head = Error{ErrorKind::service_unavailable};
    wake = take_waiter(*state_);
  }
  wake_later(std::move(wake));
  if (state_->stop) state_->stop();
}

}  // namespace velmora::api::http
