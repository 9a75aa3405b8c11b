// Custom schemes of the app windows' context: who asked, answering requests, the app scheme
// (the front end's files) and the schemes the program registers.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

#include "shell/gtk/internal.hpp"
#include "shell/gtk/pipe.hpp"
#include "text/number.hpp"

namespace velmora::shell::gtk {

// `window` stays null when the web view belongs to no window of the backend, and `origin` or
// `referer` keeps its default when the request lacks that header. Nothing is judged here;
// `admitted` does that.
Requester requester_of(const GtkBackend& backend, WebKitURISchemeRequest* request) {
  Requester who;
  who.window = backend.window_for(webkit_uri_scheme_request_get_web_view(request));
  auto* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr)
    who.origin = origin;
  if (const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr)
    who.referer = referer;
  return who;
}

// The null test comes first, so a requester that passed has a window. `hand_to` and `serve_custom`
// dereference `who.window` on the strength of this.
bool admitted(const Requester& who) {
  return who.window && who.window->admits(who.origin, who.referer);
}

namespace {

// Appends rather than replaces, so a name listed twice in `headers` goes out twice. The caller
// owns the result.
SoupMessageHeaders* soup_headers(const Headers& headers) {
  auto* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers)
    soup_message_headers_append(out, name.c_str(), value.c_str());
  return out;
}

// Every answer in these files' finish functions ends here. `stream` stays the caller's to release,
// and a `length` of -1 means the size is not known beforehand.
void finish_with(WebKitURISchemeRequest* request, int status, const Headers& headers,
                 GInputStream* stream, gint64 length) {
  auto* response = webkit_uri_scheme_response_new(stream, length);
  // Without a reason phrase WebKit reports 200 whatever the status.
  const char* phrase = soup_status_get_phrase(static_cast<guint>(status));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status),
                                        phrase && *phrase ? phrase : "Status");
  // The response takes ownership of the new header object, so it is not released here.
  webkit_uri_scheme_response_set_http_headers(response, soup_headers(headers));
  // WebKit takes the MIME type from the content type set apart (else from the path's
  // extension); setting the headers clears it, so it is set after them.
  if (auto type = text::find_header(headers, "Content-Type"))
    webkit_uri_scheme_response_set_content_type(response, std::string(*type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

namespace {

// Answers with the bytes `owner` holds; GLib keeps `owner` (moved to the heap) alive until
// WebKit has read them, so nothing is copied.
template <typename Owner>
void finish_owned(WebKitURISchemeRequest* request, int status, const Headers& headers, Owner owner,
                  const void* data, std::size_t size) {
  // `data` was taken before this move and must still be valid after it. That holds for a shared
  // pointer, whose bytes stay where they are, but would not for an owner that stores short
  // contents inside itself, such as a plain std::string.
  auto* holder = new Owner(std::move(owner));
  GBytes* bytes = g_bytes_new_with_free_func(
      data, size, [](gpointer p) { delete static_cast<Owner*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream keeps its own reference to the bytes; the holder is deleted when the last reference
  // goes.
  g_bytes_unref(bytes);
  finish_with(request, status, headers, stream, static_cast<gint64>(size));
  g_object_unref(stream);
}

}  // namespace

void finish(WebKitURISchemeRequest* request, int status, Headers headers, Bytes body) {
  auto owned = std::make_shared<const Bytes>(std::move(body));
  finish_shared(request, status, std::move(headers), std::move(owned));
}

void finish_shared(WebKitURISchemeRequest* request, int status, Headers headers,
                   std::shared_ptr<const Bytes> body) {
  // Pointer and size are read before the call because `body` is moved into an argument of that
  // same call, and C++ does not fix the order in which arguments are evaluated. `body` must not be
  // null.
  const void* data = body->data();
  auto size = body->size();
  finish_owned(request, status, headers, std::move(body), data, size);
}

// Works as `finish_shared` does, for a body held as text: the string is shared with WebKit, not
// copied, and must not be null.
void finish_text(WebKitURISchemeRequest* request, int status, Headers headers,
                 std::shared_ptr<const std::string> body) {
  const void* data = body->data();
  auto size = body->size();
  finish_owned(request, status, headers, std::move(body), data, size);
}

void finish_stream(WebKitURISchemeRequest* request, int status, Headers headers,
                   GInputStream* stream) {
  // A length the headers announce lets WebKit make room for the whole body at once.
  gint64 length = -1;
  // Without the header, or with a value that does not parse, the length stays -1 and WebKit reads
  // until the stream ends. "1024" gives 1024.
  if (auto announced = text::find_header(headers, "Content-Length")) {
    if (auto n = text::parse_decimal(*announced)) length = static_cast<gint64>(*n);
  }
  finish_with(request, status, headers, stream, length);
}

// A request without headers gives an empty intake. Whether the limit was passed is not reported
// here: the caller has to ask `over_limit` before it takes the headers, as `hand_to` does.
HeaderIntake request_headers(WebKitURISchemeRequest* request) {
  HeaderIntake out;
  auto* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return out;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) out.add(name, value);
  return out;
}

Bytes request_body(WebKitURISchemeRequest* request, std::size_t most) {
  Bytes out;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return out;
  // The body is held in memory by WebKit: these reads never wait.
  std::uint8_t buffer[64 * 1024];
  // Each read asks for no more than is left, so the result never exceeds `most`. With `most` at
  // 100000 the first read asks for 65536 bytes and, if it gets them all, the second for 34464.
  // Both the end of the body (0) and an error (-1) stop the loop and keep what was read.
  while (out.size() < most) {
    gssize n = g_input_stream_read(body, buffer, std::min(sizeof buffer, most - out.size()),
                                   nullptr, nullptr);
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  g_object_unref(body);
  return out;
}

// Adds nothing for an origin other than the app's, or when the handler has set its own
// Access-Control-Allow-Origin.
void add_cors(Headers& headers, const std::string& origin) {
  if (origin != APP_ORIGIN || text::find_header(headers, "Access-Control-Allow-Origin")) return;
  std::string exposed;
  // The names are gathered before the new headers are added, so the list holds only the answer's
  // own: Content-Type and ETag give "Content-Type, ETag". Without this list a page's script can
  // read only a few basic headers of a cross-origin answer.
  for (const auto& [name, value] : headers) {
    if (!exposed.empty()) exposed += ", ";
    exposed += name;
  }
  headers.emplace_back("Access-Control-Allow-Origin", origin);
  if (!exposed.empty()) headers.emplace_back("Access-Control-Expose-Headers", exposed);
}

namespace {

void refuse_request(WebKitURISchemeRequest* request, int status) {
  finish(request, status, {{"Content-Type", "text/plain; charset=utf-8"}}, {});
}

// --- the app scheme: files of the front end build ---------------------------------

std::string dist_root() {
#ifdef VELMORA_TESTING
  // Test builds may serve a fixture folder instead.
  if (const char* dir = std::getenv("VELMORA_DIST_DIR"); dir && *dir) return dir;
#endif
  return VELMORA_DIST_DIR;
}

// Matches the text from the last dot on, case included: "app.min.js" is looked up as ".js", while
// "LOGO.PNG" gets the general binary type.
std::string content_type(const std::string& path) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"}};
  auto dot = path.rfind('.');
  if (dot != std::string::npos) {
    auto ext = path.substr(dot);
    for (const auto& [suffix, type] : types) {
      if (ext == suffix) return type;
    }
  }
  return "application/octet-stream";
}

// The file beneath the root named by a URL path, or empty when the path names none safely.
std::string relative_file(const std::string& url_path) {
  // Decoding comes before splitting, so the checks below see escaped separators and dots too:
  // "a%2F..%2Fb" becomes "a/../b" and is refused. A malformed escape yields null and so an empty
  // result.
  char* decoded = g_uri_unescape_string(url_path.c_str(), nullptr);
  if (!decoded) return {};
  std::string path = decoded;
  g_free(decoded);
  std::string out;
  std::size_t start = 0;
  // Empty parts are skipped, so "/assets//app.js" gives "assets/app.js". The root "/" gives an
  // empty result just as a refused path does, and `read_job` answers both with the index page.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    auto part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "." || part == ".." || part.find('\\') != std::string::npos ||
        part.find('\0') != std::string::npos)
      return {};
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Carries one file request from `serve_app` to the worker thread and back to `job_done`. The task
// owns it, and the two threads use it one after the other, so it needs no lock.
struct FileJob {
  std::string root;
  std::string path;  // relative
  Bytes body;
  std::string type;
  bool found = false;
};

bool read_file(const std::string& file, Bytes& out) {
  struct stat st;
  // Only regular files pass. A directory can be opened as a stream on Linux, so without this test
  // the path of a folder would count as a found file.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Runs on a worker thread and touches only the job; the request is left to `job_done`, since
// WebKit's objects belong to the main thread.
void read_job(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<FileJob*>(data);
  // A path that is empty or names no readable file falls through to the index page, so
  // "settings/keys" is answered with index.html and its HTML type. `found` stays false, and the
  // answer becomes a 404, only when that page cannot be read either.
  if (!job->path.empty() && read_file(job->root + "/" + job->path, job->body)) {
    job->found = true;
    job->type = content_type(job->path);
  } else if (read_file(job->root + "/index.html", job->body)) {
    // Paths of the front end's router all answer with its page.
    job->found = true;
    job->type = "text/html; charset=utf-8";
  }
  g_task_return_boolean(task, TRUE);
}

// Runs back in the main context once the task has returned. The unref at the end gives back the
// reference `serve_app` took for the task.
void job_done(GObject*, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<WebKitURISchemeRequest*>(data);
  auto* job = static_cast<FileJob*>(g_task_get_task_data(G_TASK(result)));
  if (job->found) {
    finish(request, 200, {{"Content-Type", job->type}, {"Cache-Control", "no-cache"}},
           std::move(job->body));
  } else {
    refuse_request(request, 404);
  }
  g_object_unref(request);
}

}  // namespace

void serve_app(GtkBackend& backend, WebKitURISchemeRequest* request) {
  auto who = requester_of(backend, request);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!admitted(who) || !is_app_url(uri)) return refuse_request(request, 403);
  auto* job = new FileJob;
  job->root = dist_root();
  // The path is taken from the request here, on the main thread, so that the worker needs only the
  // job.
  job->path = relative_file(webkit_uri_scheme_request_get_path(request));
  // File reads happen off the main thread.
  GTask* task = g_task_new(nullptr, nullptr, job_done, g_object_ref(request));
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<FileJob*>(p); });
  g_task_run_in_thread(task, read_job);
  g_object_unref(task);
}

// --- schemes the program registers ----------------------------------------------

namespace {

// What the page holds of a streamed body that it has not read yet, and the writer waiting for
// that to drop. Written from the writer's thread, read down on the main thread.
class Unread {
 public:
  // Must be called before the bytes can reach the page. A read counted first would be clamped to
  // zero, and the later addition would then never be taken off.
  void written(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    bytes_ += bytes;
  }
  void read(std::size_t bytes) {
    std::function<void()> ready;
    {
      std::lock_guard lock(mutex_);
      // The clamp keeps the unsigned count from wrapping below zero.
      bytes_ -= std::min(bytes, bytes_);
      // The exchange empties the slot, so a waiter runs once. With a mark of 100 and 300 bytes
      // unread, reading 150 leaves 150 and wakes nobody; reading 50 more leaves 100 and does.
      if (bytes_ <= mark_) ready = std::exchange(ready_, nullptr);
    }
    // Called after the lock is released: the waiter may well write or wait again, and taking the
    // same mutex twice on one thread would deadlock.
    if (ready) ready();
  }
  // Once the reader has gone nothing will lower the count, so the waiter is released whatever the
  // count is, and later waits run at once.
  void gone() {
    std::function<void()> ready;
    {
      std::lock_guard lock(mutex_);
      gone_ = true;
      ready = std::exchange(ready_, nullptr);
    }
    if (ready) ready();
  }
  // Runs `ready` on the calling thread if no more than `mark` bytes are unread, otherwise later
  // from `read` or `gone`. There is one slot: a new wait replaces one still pending.
  void wait(std::size_t mark, std::function<void()> ready) {
    {
      std::lock_guard lock(mutex_);
      if (!gone_ && bytes_ > mark) {
        mark_ = mark;
        ready_ = std::move(ready);
        return;
      }
    }
    ready();
  }

 private:
  std::mutex mutex_;
  std::size_t bytes_ = 0;
  bool gone_ = false;
  std::size_t mark_ = 0;
  std::function<void()> ready_;
};

// The chunks of a streamed body are tagged so that the pipe reports what the page read.
constexpr std::uint32_t kCounted = 1;

// The writer's end of a streamed answer. The pipe is touched only in work posted to the main
// thread, and the order of chunks and of the final `finish` or `fail` rests on that work running
// in the order posted.
class PipeBody final : public BodyStream {
 public:
  explicit PipeBody(std::shared_ptr<PipeState> pipe, std::shared_ptr<Unread> unread)
      : pipe_(std::move(pipe)), unread_(std::move(unread)) {}
  // True means the chunk was queued, not that it was read. A refused push is noticed only on the
  // main thread, so some writes after the pipe closes can still return true.
  bool write(Bytes chunk) override {
    if (closed_->load()) return false;
    // Counted here and not in the posted work, so that a `when_drained` right after this call
    // already includes the chunk.
    unread_->written(chunk.size());
    // The work holds the pipe and the flag themselves, not `this`, so the body may be destroyed
    // before it runs.
    post_to_main([pipe = pipe_, closed = closed_, chunk = std::move(chunk)]() mutable {
      if (!pipe->push(std::move(chunk), kCounted)) closed->store(true);
    });
    return true;
  }
  void finish() override {
    post_to_main([pipe = pipe_] { pipe->finish(); });
  }
  void fail() override {
    post_to_main([pipe = pipe_] { pipe->fail(); });
  }
  void when_drained(std::size_t mark, std::function<void()> ready) override {
    unread_->wait(mark, std::move(ready));
  }

 private:
  std::shared_ptr<PipeState> pipe_;
  std::shared_ptr<Unread> unread_;
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
};

class GtkResponder final : public Responder::Impl {
 public:
  GtkResponder(Ref<WebKitURISchemeRequest> request, std::string origin)
      : request_(std::move(request)), origin_(std::move(origin)) {}
  // A handler that drops its responder unanswered still ends the request, with a 500; otherwise
  // the page would wait on it without end.
  ~GtkResponder() override {
    if (!answered_) respond(SchemeResponse{500, {}, {}});
  }

  void respond(SchemeResponse response) override {
    answered_ = true;
    post_to_main([request = request_, origin = origin_, r = std::move(response)]() mutable {
      add_cors(r.headers, origin);
      // The first body that is set wins: shared bytes, then shared text, then the response's own
      // bytes.
      if (r.shared_body)
        finish_shared(request.get(), r.status, std::move(r.headers), std::move(r.shared_body));
      else if (r.shared_text)
        finish_text(request.get(), r.status, std::move(r.headers), std::move(r.shared_text));
      else
        finish(request.get(), r.status, std::move(r.headers), std::move(r.body));
    });
  }

  std::shared_ptr<BodyStream> respond_stream(int status, Headers headers) override {
    answered_ = true;
    auto pipe = std::make_shared<PipeState>();
    // Set before the pipe reaches the main thread, which is the only one to use it after.
    auto unread = std::make_shared<Unread>();
    // The callbacks hold only `unread`. Holding `pipe` would make the pipe keep itself alive.
    pipe->set_on_read([unread](std::uint32_t, std::size_t bytes) { unread->read(bytes); });
    pipe->set_on_gone([unread] { unread->gone(); });
    // Posted before the body is returned, so the stream is set up ahead of the work for the first
    // chunk.
    post_to_main(
        [request = request_, origin = origin_, pipe, status, h = std::move(headers)]() mutable {
          add_cors(h, origin);
          GInputStream* stream = pipe_stream_new(pipe);
          finish_stream(request.get(), status, std::move(h), stream);
          g_object_unref(stream);
        });
    return std::make_shared<PipeBody>(pipe, std::move(unread));
  }

 private:
  Ref<WebKitURISchemeRequest> request_;
  std::string origin_;
  bool answered_ = false;
};

}  // namespace

namespace {

// Hands a checked request to a program's handler with a responder of its own.
void hand_to(const SchemeHandler& handler, WebKitURISchemeRequest* request, const Requester& who) {
  SchemeRequest req;
  req.url = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method ? method : "GET";
  auto headers = request_headers(request);
  // Checked before the body is read and before the handler sees anything; 431 is HTTP's status for
  // request headers that are too large.
  if (headers.over_limit()) return refuse_request(request, 431);
  req.headers = headers.take();
  req.body = request_body(request);
  req.window_label = who.window->label();
  req.origin = who.origin;
  if (const auto& page = who.window->page()) req.page = page->id();
  // The responder may outlive this call, so a handler can answer later; if it lets the last copy
  // go without answering, the destructor sends the 500.
  auto impl =
      std::make_shared<GtkResponder>(Ref<WebKitURISchemeRequest>::share(request), who.origin);
  handler(std::move(req), Responder(std::move(impl)));
}

}  // namespace

void serve_custom(GtkBackend& backend, WebKitURISchemeRequest* request,
                  const SchemeHandler& handler) {
  auto who = requester_of(backend, request);
  // These schemes serve the program's pages only, never a navigation of their own.
  if (!admitted(who) || !handler || !is_app_url(who.window->url()))
    return refuse_request(request, 403);
  hand_to(handler, request, who);
}

// Applies the same checks as `serve_app`, but the answer comes from the program's handler instead
// of the files of the build.
void serve_app_with(GtkBackend& backend, WebKitURISchemeRequest* request,
                    const SchemeHandler& handler) {
  auto who = requester_of(backend, request);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!admitted(who) || !is_app_url(uri)) return refuse_request(request, 403);
  hand_to(handler, request, who);
}

}  // namespace velmora::shell::gtk
