// The page transport on WebKit: requests of the ipc scheme go to the window's `ViewCore`,
// which holds the rules (shell/transport.hpp); this file only moves bytes. Answers finish the
// scheme request; a page load's frames go into a pipe that its stream request reads.

#include "shell/gtk/internal.hpp"
#include "shell/gtk/pipe.hpp"

namespace velmora::shell::gtk {

namespace {

// A page load's frames, pushed into the pipe as they come; the bytes read count against the
// channels.
class PipeStream final : public PageStream {
 public:
  explicit PipeStream(std::shared_ptr<PipeState> pipe) : pipe_(std::move(pipe)) {}
  void deliver(std::vector<Frame> frames) override {
    for (auto& frame : frames) {
      auto header = frame.header();
      pipe_->push(std::move(frame.payload), frame.channel, header);
    }
  }
  void finish() override { pipe_->finish(); }
  const std::shared_ptr<PipeState>& pipe() const { return pipe_; }

 private:
  std::shared_ptr<PipeState> pipe_;
};

class SchemeReply final : public IpcReply {
 public:
  explicit SchemeReply(WebKitURISchemeRequest* request)
      : request_(Ref<WebKitURISchemeRequest>::share(request)) {}
  void finish(IpcResponse r) override {
    gtk::finish(request_.get(), r.status, std::move(r.headers), std::move(r.body));
  }
  void attach(PageStream& stream, Headers headers) override {
    // Every stream of this backend is a pipe stream.
    GInputStream* body = pipe_stream_new(static_cast<PipeStream&>(stream).pipe());
    finish_stream(request_.get(), 200, std::move(headers), body);
    g_object_unref(body);
  }

 private:
  Ref<WebKitURISchemeRequest> request_;
};

}  // namespace

std::shared_ptr<PageStream> GtkWindowImpl::open_stream(ReadReport on_read) {
  auto pipe = std::make_shared<PipeState>();
  pipe->set_on_read(std::move(on_read));
  return std::make_shared<PipeStream>(std::move(pipe));
}

void page_committed(GtkBackend& backend, GtkWindowImpl& window, const std::string& uri) {
  if (backend.core()) window.load_committed(*backend.core(), uri);
}

void page_ended(GtkBackend& backend, GtkWindowImpl& window) {
  if (backend.core()) window.load_ended(*backend.core());
}

void serve_ipc(GtkBackend& backend, WebKitURISchemeRequest* request) {
  auto reply = std::make_shared<SchemeReply>(request);
  // Held for the whole call: a command may close the window meanwhile.
  auto who = requester_of(backend, request);
  if (!who.window || !backend.core()) return refuse_stranger(*reply);
  IpcRequest ipc;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  ipc.method = method ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  ipc.path = path ? path : "";
  auto headers = request_headers(request);
  ipc.headers_over_limit = headers.over_limit();
  ipc.headers = headers.take();
  // A body over its limit is refused unread beyond the limit.
  ipc.body =
      request_body(request, body_read_limit(ipc.headers, backend.core()->config().ipc_limits));
  who.window->serve_ipc(*backend.core(), who.origin, std::move(ipc), std::move(reply));
}

}  // namespace velmora::shell::gtk
