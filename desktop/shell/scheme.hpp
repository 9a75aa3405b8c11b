#pragma once
// Custom URL schemes: a handler sees a request and answers once through a responder.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/types.hpp"

namespace velmora::shell {

struct SchemeRequest {
  std::string url;     // the whole URL as the page asked for it
  std::string method;  // "GET", "POST", ...
  Headers headers;
  Bytes body;
  std::string window_label;  // the window whose web view made the request ("" if unknown)
  std::string origin;        // the request's Origin header, or "" when absent
  // The page load of that web view that made the request (0 if unknown); ids are not reused.
  std::uint64_t page = 0;
};

// A streamed body: the producer pushes chunks and then ends it. Safe from any thread.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Queues a chunk; false once the reader has gone away.
  virtual bool write(Bytes chunk) = 0;
  virtual void finish() = 0;
  // Ends the body as a failure: the reader gets an error in place of what is still queued,
  // never a shortened body that looks whole.
  virtual void fail() = 0;
  // Calls `ready` once the reader holds at most `mark` bytes that were written and not yet
  // read, or has gone away: at once when that is so already. `ready` runs on any thread. A
  // body that does not count what its reader took calls it at once.
  virtual void when_drained(std::size_t mark, std::function<void()> ready) {
    (void)mark;
    ready();
  }
};

struct SchemeResponse {
  int status = 200;
  Headers headers;  // Content-Type belongs here
  Bytes body;
  // When set, the body instead of `body`: a buffer shared with its owner (a cache), handed
  // to the page without a copy.
  std::shared_ptr<const Bytes> shared_body;
  // When set (and `shared_body` is not), the body as text that was read into a string.
  std::shared_ptr<const std::string> shared_text;
};

// Answers a scheme request exactly once. Safe from any thread; a responder dropped without
// an answer answers 500.
class Responder {
 public:
  struct Impl {
    virtual ~Impl() = default;
    virtual void respond(SchemeResponse response) = 0;
    // Starts a streamed answer with `status` and `headers` and returns the stream.
    virtual std::shared_ptr<BodyStream> respond_stream(int status, Headers headers) = 0;
  };

  Responder() = default;
  explicit Responder(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  void respond(SchemeResponse response);
  std::shared_ptr<BodyStream> respond_stream(int status, Headers headers);
  bool answered() const { return impl_ == nullptr; }

 private:
  std::shared_ptr<Impl> impl_;
};

using SchemeHandler = std::function<void(SchemeRequest request, Responder responder)>;

}  // namespace velmora::shell
