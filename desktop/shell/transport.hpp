#pragma once
// The page-to-program transport: the rules that every backend's web views follow, whatever
// carries the bytes. Invocations are POSTs to ipc://localhost/<command>, and each page load
// reads its native-to-page frames from one long-lived streamed ipc response.
//
// Requests carry:
//   x-shell-page     the page load's token (sent to the page in the stream's first frame)
//   x-shell-seq      the invocation's place in the page's order (0, 1, 2, ...)
//   x-shell-headers  the names of the headers the page gave to `invoke`
//   Content-Type     application/json (arguments) or application/octet-stream (raw bytes)
// The command name is the request's path, percent-encoded. Answers: 200 with the answer, 400
// with the error value, 403 for a refused request; application/json, or
// application/octet-stream for raw bytes. The stream (POST ipc://localhost/__stream__) starts
// with a hello frame whose payload is the token, then carries the frames of shell/page.hpp.
//
// Order: a page's invocations run in the order of their sequence numbers; one that arrives
// ahead of its turn waits (at most MAX_AHEAD of them). Every request that passes the
// sequence check holds its place in that order, a refused one too: it is answered at once and
// its number is used up, so one refused call never holds up the page's later calls. A
// request that carries a sequence number is a call whatever its path, the stream's too; the
// page names none of its own headers "x-shell-...".
//
// Size: a call's body over the limits of the application's IpcLimits is refused before it is
// parsed; a backend need read no more of it than one byte past the limit. Its headers are
// bounded the same way: a backend copies none past the limits of `HeaderIntake`, and a call
// whose page headers are more than PAGE_HEADER_COUNT, or one of them longer than
// PAGE_HEADER_BYTES, is refused.
//
// Admission: only a bridge window's web view, and only requests whose Origin is the app
// origin's, reach the ipc scheme; the other schemes of the bridge windows also take requests
// without an Origin (navigations and same-origin reads), never one with the opaque "null" or
// with a Referer of another origin, and never one from a frame inside the app document.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/ipc.hpp"
#include "shell/page.hpp"
#include "shell/types.hpp"

namespace velmora::shell {

class AppCore;

// The path of the stream request.
inline constexpr std::string_view IPC_STREAM_PATH = "/__stream__";
// Invocations a page may have waiting ahead of the one whose turn it is.
inline constexpr std::uint64_t MAX_AHEAD = 4096;

// Whether `url` is on the app origin: the origin itself or a path under it.
bool is_app_url(std::string_view url);

// The most headers the page may give one call, and the most bytes of one of them (its name
// and value together).
inline constexpr std::size_t PAGE_HEADER_COUNT = 64;
inline constexpr std::size_t PAGE_HEADER_BYTES = 8 * 1024;
// The most headers of any kind a request to the shell's schemes may carry: the page's, the
// transport's own and the browser's.
inline constexpr std::size_t REQUEST_HEADER_COUNT = PAGE_HEADER_COUNT + 32;

// A request's headers as a backend reads them, one at a time: a header longer than
// PAGE_HEADER_BYTES, and every header past REQUEST_HEADER_COUNT, is left uncopied and marks
// the request as over the limits. The transport's own headers within the byte limit are
// always kept, so that a refused call still holds its place in the page's order. Any thread.
class HeaderIntake {
 public:
  void add(std::string_view name, std::string_view value);
  bool over_limit() const { return over_; }
  Headers take() { return std::move(headers_); }

 private:
  Headers headers_;
  std::size_t others_ = 0;  // headers seen that are not the transport's
  bool over_ = false;
};

// A request to the ipc scheme, as the backend read it.
struct IpcRequest {
  std::string method;  // "POST", "OPTIONS", ...
  std::string path;    // the URL's path as sent, still percent-encoded ("/echo")
  Headers headers;
  Bytes body;
  // The request carried headers over the limits of `HeaderIntake` (not in `headers`).
  bool headers_over_limit = false;
};

// A complete answer to an ipc request.
struct IpcResponse {
  int status = 200;
  Headers headers;
  Bytes body;
};

// The stream that one page load reads its frames from. The backend makes one for each page
// load and hands the page what it is given, in order. Main thread.
class PageStream : public PageSink {
 public:
  // No more frames come: the page sees the end once it has read what was delivered.
  virtual void finish() = 0;
};

// Tells how many bytes of a channel's frames the page has read. Main thread.
using ReadReport = std::function<void(std::uint32_t channel, std::size_t bytes)>;

// Answers one ipc request, exactly once. Main thread.
class IpcReply {
 public:
  virtual ~IpcReply() = default;
  virtual void finish(IpcResponse response) = 0;
  // Answers the stream request: status 200, `headers`, and a body read from `stream` (one
  // this backend made) as its frames come.
  virtual void attach(PageStream& stream, Headers headers) = 0;
};

// Answers a request to the ipc scheme from a web view that is not one of the shell's.
void refuse_stranger(IpcReply& reply);

// --- the rules one at a time, as `ViewCore` applies them --------------------------------

// The command name of a request path: "/" and the percent-encoded name. None when an escape
// is malformed, a byte decodes to NUL, or the name is empty or not UTF-8.
std::optional<std::string> decode_command(std::string_view path);

// A sequence number: decimal digits only, fitting 64 bits.
std::optional<std::uint64_t> parse_sequence(std::string_view text);

// The headers the page gave to `invoke`: those named in "x-shell-headers" (a comma-separated
// list), as the request carries them; names of the transport's own "x-shell-" headers are
// left out. None, before anything is copied, when more than PAGE_HEADER_COUNT are named or
// one of them is longer than PAGE_HEADER_BYTES.
std::optional<Headers> page_headers(const Headers& request_headers);

// JSON text in which every \u escape of a lone UTF-16 surrogate (as JSON.stringify writes
// text cut inside a character) is replaced by \ufffd, so that the text reads as the browser's
// own encoders would give it; none when there is nothing to replace.
std::optional<std::string> repair_lone_surrogates(std::string_view json_text);

// Whether a request with `headers` sends raw bytes rather than JSON arguments.
bool is_raw_body(const Headers& headers);
// The most of a request's body with `headers` that a backend need read: one byte past its
// limit, enough to tell that it is over it.
std::size_t body_read_limit(const Headers& headers, const IpcLimits& limits);

// The call a request to the ipc scheme makes: its command, body and page headers (without
// window, page or resolver), or the text that refuses it. A body over `limits` is refused
// before it is parsed.
std::variant<Invocation, std::string> read_call(IpcRequest request, const IpcLimits& limits = {});

// The shell's part of a backend's web view: its page loads and the rules for the requests its
// pages make to the shell's schemes. A backend derives its web view from it and supplies the
// one basic operation, `open_stream`. Main thread only.
class ViewCore {
 public:
  ViewCore(std::string label, bool bridge);
  virtual ~ViewCore();
  ViewCore(const ViewCore&) = delete;
  ViewCore& operator=(const ViewCore&) = delete;

  const std::string& view_label() const { return label_; }
  bool has_bridge() const { return bridge_; }
  // The current page load; null while the view shows no page of the app origin.
  const std::shared_ptr<Page>& page() const { return page_; }

  // Whether the shell's schemes may answer a request of this view whose Origin is `origin`
  // and whose Referer is `referer` ("" when absent): a bridge view's, with no Origin or the app
  // origin's, and no Referer or one on the app origin. WebKit sends both only with a fetch; a
  // picture, a style sheet, a font or a frame's document comes with neither, from the app
  // document and from a frame inside it alike, so the GTK backend also keeps a window's child
  // frames off the shell's schemes before they ask (shell/gtk/frames.cpp).
  bool admits(std::string_view origin, std::string_view referer = {}) const;

  // A load committed at `url`: the previous page load ends (its channels end, its waiting
  // calls are answered that the command gave no answer), and a load of the app origin in a
  // bridge view opens a new page load with a fresh token and stream.
  void load_committed(AppCore& core, std::string_view url);
  // The page load ended without a new one (the view is gone).
  void load_ended(AppCore& core);

  // Serves a request to the ipc scheme whose Origin is `origin` ("" when absent). A refusal
  // is answered at once; an invocation runs on `core` when its turn comes and is answered
  // once its handler answers.
  void serve_ipc(AppCore& core, std::string_view origin, IpcRequest request,
                 std::shared_ptr<IpcReply> reply);

 protected:
  // A new stream for a page load; `on_read` is to be told what the page reads of it.
  virtual std::shared_ptr<PageStream> open_stream(ReadReport on_read) = 0;

 private:
  void end_load(AppCore& core);
  void run_in_order(AppCore& core);

  const std::string label_;
  const bool bridge_;
  std::shared_ptr<Page> page_;
  std::string token_;  // names the page load in every request of its bridge
  std::shared_ptr<PageStream> stream_;
  bool claimed_ = false;  // the load's stream request arrived
  std::uint64_t next_seq_ = 0;
  // Calls that arrived ahead of their turn; an empty one holds the place of a refused call.
  std::map<std::uint64_t, std::optional<Invocation>> waiting_;
};

}  // namespace velmora::shell
