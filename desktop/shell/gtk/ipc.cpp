// The page transport: invocations are POSTs to ipc://localhost/<command>, and each page load
// reads its native-to-page frames from one long-lived streamed ipc response.
//
// Requests carry:
//   x-shell-page     the page load's token (sent to the page in the stream's first frame)
//   x-shell-seq      the invocation's place in the page's order (0, 1, 2, ...)
//   x-shell-headers  the names of the headers the page gave to `invoke`
//   Content-Type     application/json (arguments) or application/octet-stream (raw bytes)
// Answers: 200 with the answer, 400 with the error value, 403 for a refused request;
// application/json, or application/octet-stream for raw bytes.
// The stream (POST ipc://localhost/__stream__) starts with a frame of kind 0 whose payload is
// the token, then carries the frames of shell/page.hpp.

#include <unistd.h>

#include <cstdio>

#include "shell/gtk/internal.hpp"
#include "shell/gtk/pipe.hpp"

namespace velmora::shell::gtk {

namespace {

constexpr std::string_view kStreamPath = "/__stream__";
// Invocations a page may have in flight ahead of the one whose turn it is.
constexpr std::uint64_t kMaxAhead = 4096;
constexpr std::uint8_t kHelloFrame = 0;

std::string new_token() {
  unsigned char raw[16];
  if (getentropy(raw, sizeof raw) != 0) {
    for (auto& b : raw) b = static_cast<unsigned char>(g_random_int());
  }
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

Bytes text_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes hello_frame(const std::string& token) {
  Frame frame{static_cast<FrameKind>(kHelloFrame), 0, text_bytes(token)};
  auto header = frame.header();
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), frame.payload.begin(), frame.payload.end());
  return out;
}

Headers answer_headers(const char* type) {
  return {{"Content-Type", type},
          {"Cache-Control", "no-store"},
          {"Access-Control-Allow-Origin", std::string(APP_ORIGIN)}};
}

void refuse(WebKitURISchemeRequest* request, int status, const std::string& text, bool cors) {
  Headers headers = answer_headers("application/json");
  if (!cors) headers.pop_back();
  finish(request, status, std::move(headers), text_bytes(json::dump(Json(text))));
}

void answer(WebKitURISchemeRequest* request, const Answer& a) {
  int status = a.ok ? 200 : 400;
  if (a.bytes) {
    finish(request, status, answer_headers("application/octet-stream"), *a.bytes);
  } else {
    finish(request, status, answer_headers("application/json"), text_bytes(json::dump(a.value)));
  }
}

// Frames go into the page's stream as they come; the bytes read count against the channels.
struct StreamSink final : PageSink {
  explicit StreamSink(std::shared_ptr<PipeState> p) : pipe(std::move(p)) {}
  void deliver(std::vector<Frame> frames) override {
    for (auto& frame : frames) {
      auto header = frame.header();
      pipe->push(Bytes(header.begin(), header.end()), frame.channel);
      pipe->push(std::move(frame.payload), frame.channel);
    }
  }
  std::shared_ptr<PipeState> pipe;
};

void attach_stream(PageLink& link, WebKitURISchemeRequest* request) {
  link.claimed = true;
  GInputStream* stream = pipe_stream_new(link.pipe);
  finish_stream(request, 200, answer_headers("application/octet-stream"), stream);
  g_object_unref(stream);
}

void end_load(GtkBackend& backend, PageLink& link) {
  auto page = std::move(link.page);
  link.page = nullptr;
  if (link.pipe) link.pipe->finish();
  link.pipe = nullptr;
  link.token.clear();
  link.claimed = false;
  link.next_seq = 0;
  // Calls that never got their turn are answered as unanswered when dropped.
  auto waiting = std::move(link.waiting);
  link.waiting.clear();
  if (page && backend.core()) backend.core()->close_page(page);
}

std::optional<std::uint64_t> parse_seq(std::optional<std::string_view> text) {
  if (!text || text->empty() || text->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

// The headers the page named, as it gave them.
Headers page_headers(const Headers& all) {
  Headers out;
  auto names = find_header(all, "x-shell-headers");
  if (!names) return out;
  std::string_view rest = *names;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto name = rest.substr(0, comma);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    bool transport = name.size() >= 8 && g_ascii_strncasecmp(name.data(), "x-shell-", 8) == 0;
    if (!name.empty() && !transport) {
      if (auto value = find_header(all, name)) out.emplace_back(name, *value);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// Runs the page's invocations whose turn has come.
void run_in_order(GtkBackend& backend, PageLink& link) {
  auto page = link.page;
  while (link.page == page && !link.waiting.empty() &&
         link.waiting.begin()->first == link.next_seq) {
    auto node = link.waiting.extract(link.waiting.begin());
    ++link.next_seq;
    backend.core()->invoke(std::move(node.mapped()));
  }
}

}  // namespace

void page_committed(GtkBackend& backend, GtkWindowImpl& window, const std::string& uri) {
  auto& link = window.link();
  end_load(backend, link);
  if (!window.is_app() || !is_app_url(uri) || !backend.core()) return;
  link.token = new_token();
  link.pipe = std::make_shared<PipeState>();
  link.page = backend.core()->open_page(window.label(), std::make_shared<StreamSink>(link.pipe));
  link.pipe->set_on_read(
      [weak = std::weak_ptr<Page>(link.page)](std::uint32_t channel, std::size_t bytes) {
        if (auto page = weak.lock()) page->taken(channel, bytes);
      });
  link.pipe->push(hello_frame(link.token));
}

void page_ended(GtkBackend& backend, GtkWindowImpl& window) {
  end_load(backend, window.link());
}

void serve_ipc(GtkBackend& backend, WebKitURISchemeRequest* request) {
  auto who = requester_of(backend, request);
  if (!admitted(who) || who.origin != APP_ORIGIN) {
    // No CORS answer: a page of another origin cannot even read the refusal.
    return refuse(request, 403, "ipc is only for the program's own pages", false);
  }
  auto window = who.window;
  auto& link = window->link();
  std::string_view method = webkit_uri_scheme_request_get_http_method(request);
  if (method == "OPTIONS") {
    // WebKit sends no preflight to custom schemes today; answer one should it start to.
    Headers headers = answer_headers("text/plain");
    headers.emplace_back("Access-Control-Allow-Methods", "POST");
    headers.emplace_back("Access-Control-Allow-Headers", "*");
    return finish(request, 204, std::move(headers), {});
  }
  if (method != "POST") return refuse(request, 405, "ipc takes POST", true);
  std::string path = webkit_uri_scheme_request_get_path(request);

  if (path == kStreamPath) {
    // One reader per page load. A request that comes before its load's commit reached us
    // is refused; the bridge asks again.
    if (link.page && !link.claimed) return attach_stream(link, request);
    return refuse(request, 409, "no page load waits for its stream", true);
  }

  Headers headers = request_headers(request);
  auto token = find_header(headers, "x-shell-page");
  if (!link.page || !link.claimed || !token || *token != link.token)
    return refuse(request, 403, "the page load has ended", true);
  auto seq = parse_seq(find_header(headers, "x-shell-seq"));
  if (!seq || *seq < link.next_seq || *seq - link.next_seq >= kMaxAhead)
    return refuse(request, 400, "invalid sequence number", true);
  if (link.waiting.count(*seq)) return refuse(request, 400, "invalid sequence number", true);
  char* command = g_uri_unescape_string(path.c_str() + (path.empty() ? 0 : 1), nullptr);
  if (!command) return refuse(request, 400, "invalid command name", true);

  Invocation inv;
  inv.command = command;
  g_free(command);
  Bytes body = request_body(request);
  auto type = find_header(headers, "Content-Type");
  if (type && type->rfind("application/octet-stream", 0) == 0) {
    inv.body = std::move(body);
  } else if (body.empty()) {
    inv.body = Json::object();
  } else {
    auto parsed =
        json::parse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!parsed) return refuse(request, 400, "invalid JSON arguments", true);
    inv.body = std::move(*parsed.value);
  }
  inv.headers = page_headers(headers);
  inv.window_label = window->label();
  inv.from_app_page = true;
  inv.page = link.page;
  inv.resolver = Resolver([req = Ref<WebKitURISchemeRequest>::share(request)](Answer a) mutable {
    post_to_main([req = std::move(req), a = std::move(a)] { answer(req.get(), a); });
  });
  link.waiting.emplace(*seq, std::move(inv));
  run_in_order(backend, link);
}

}  // namespace velmora::shell::gtk
