#include "protocol/protocol.hpp"

#include "api/api.hpp"
#include "protocol/windows.hpp"
#include "runtime/runtime.hpp"
#include "text/ascii.hpp"
#include "text/number.hpp"

namespace velmora::protocol {
namespace {

shell::Bytes to_bytes(std::string_view text) {
  return shell::Bytes(text.begin(), text.end());
}

}  // namespace

void finish(shell::SchemeResponse& response) {
  auto& h = response.headers;
  h.emplace_back("access-control-allow-origin", "*");
  h.emplace_back("access-control-allow-methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  h.emplace_back("access-control-allow-headers", "*");
  h.emplace_back("access-control-expose-headers",
                 "content-type, content-disposition, retry-after, etag, content-range");
  h.emplace_back("access-control-max-age", "86400");
}

shell::SchemeResponse image_response(const CachedImage& image) {
  shell::SchemeResponse r;
  r.status = 200;
  finish(r);
  r.headers.emplace_back("content-type", image.content_type);
  r.headers.emplace_back("cache-control", "private, max-age=300");
  r.shared_body = image.body;
  return r;
}

shell::SchemeResponse failure(ErrorKind kind) {
  shell::SchemeResponse r;
  r.status = kind == ErrorKind::forbidden_path    ? 403
             : kind == ErrorKind::invalid_request ? 400
                                                  : 503;
  finish(r);
  r.headers.emplace_back("content-type", "application/json");
  r.body = to_bytes("{\"error\":\"" + std::string(error_code(kind)) + "\"}");
  return r;
}

namespace {

shell::SchemeResponse options_response() {
  shell::SchemeResponse r;
  r.status = 204;
  finish(r);
  return r;
}

// Answers up to this size are gathered whole before the page gets them. A larger one goes to
// the page as it arrives, so that a long file's first bytes reach the page while the rest is
// still on its way; an image the cache may keep is gathered up to the cache's own limit.
constexpr std::size_t kGathered = std::size_t{1} << 20;

// The service's whole reply as the page gets it; an image the policy keeps goes into the cache.
shell::SchemeResponse answer_reply(api::Reply r, const std::string& key, bool cacheable,
                                   const std::shared_ptr<ImageCache>& cache) {
  shell::SchemeResponse out;
  out.status = static_cast<int>(r.status);
  finish(out);
  std::string content_type;
  for (auto& h : r.headers) {
    if (h.name == "content-type" && content_type.empty() && text::printable_ascii(h.value))
      content_type = h.value;
    out.headers.push_back(std::move(h));
  }
  auto decision = cacheable && cache
                      ? imagecache::policy(key, out.status, content_type, r.body.size())
                      : imagecache::Policy::skip;
  if (decision != imagecache::Policy::skip) {
    // One buffer serves the page and the cache.
    auto image = std::make_shared<const shell::Bytes>(to_bytes(r.body));
    cache->put(key, content_type, image, decision == imagecache::Policy::short_lived);
    out.shared_body = std::move(image);
  } else {
    out.shared_text = std::make_shared<const std::string>(std::move(r.body));
  }
  return out;
}

bool may_be_cached(const api::Reply& reply, bool cacheable,
                   const std::shared_ptr<ImageCache>& cache) {
  auto type = text::find_header(reply.headers, "content-type");
  return cacheable && cache && reply.status == 200 && type && type->starts_with("image/");
}

// The page is given the next piece of a passed-on answer once it holds at most this much of
// it unread. Until then the service's transfer waits (its own buffer is bounded too).
constexpr std::size_t kPageUnread = std::size_t{256} << 10;

// Resumes the awaiting coroutine on its own executor once the page holds at most `mark`
// bytes of `body` unread, or has gone away.
boost::asio::awaitable<void> drained(std::shared_ptr<shell::BodyStream> body, std::size_t mark) {
  return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
      [](auto handler, std::shared_ptr<shell::BodyStream> page, std::size_t most) {
        auto executor = boost::asio::get_associated_executor(handler, rt::get().executor());
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        page->when_drained(
            most, [shared, executor] { boost::asio::post(executor, [shared] { (*shared)(); }); });
      },
      boost::asio::use_awaitable, std::move(body), mark);
}

// The rest of a large answer for a request that does not read it window by window, passed on
// piece by piece after what was gathered of it. A failure on the way, or a body over
// `most`, fails the page's body; a page that stopped reading stops the transfer.
boost::asio::awaitable<void> pass_on(std::shared_ptr<api::http::BodyStream> stream,
                                     api::Reply gathered, std::optional<std::uint64_t> length,
                                     shell::Responder responder, std::size_t most) {
  shell::SchemeResponse head;
  head.status = static_cast<int>(gathered.status);
  finish(head);
  for (auto& h : gathered.headers) head.headers.push_back(std::move(h));
  // The length the service announced (the client checks that the body matches it).
  if (length) head.headers.emplace_back("content-length", std::to_string(*length));
  auto body = responder.respond_stream(head.status, std::move(head.headers));
  std::size_t passed = gathered.body.size();
  bool reading = body && body->write(to_bytes(gathered.body));
  gathered.body = {};
  while (reading) {
    co_await drained(body, kPageUnread);
    auto piece = co_await stream->next();
    if (!piece || (*piece && passed + (**piece).size() > most)) {
      body->fail();
      break;
    }
    if (!*piece) {
      body->finish();
      co_return;
    }
    passed += (**piece).size();
    reading = body->write(to_bytes(**piece));
  }
  stream->cancel();
}

// What the proxy knows of a request when its answer arrives.
struct Asked {
  std::string key;
  bool cacheable = false;
  // Set when the page reads a large answer window by window: the page load that asked.
  std::optional<Owner> windowed;
};

// Reads the service's answer: a small one (or a failure before any of it went out) is
// answered whole, a large one passed on as it arrives, window by window when the page asked so.
boost::asio::awaitable<void> relay(std::shared_ptr<api::http::BodyStream> stream,
                                   std::shared_ptr<ImageCache> cache,
                                   std::shared_ptr<Windows> windows, shell::Responder responder,
                                   Asked asked) {
  auto head = co_await stream->head();
  if (!head) {
    responder.respond(failure(head.error().kind));
    co_return;
  }
  api::Reply reply{head->status, api::response_headers(head->headers), {}};
  auto announced = text::find_header(head->headers, "content-length");
  auto length = announced ? text::parse_decimal(*announced) : std::nullopt;
  const std::size_t most =
      may_be_cached(reply, asked.cacheable, cache) ? imagecache::MAX_BODY : kGathered;
  while (reply.body.size() <= most) {
    auto piece = co_await stream->next();
    if (!piece) {
      responder.respond(failure(piece.error().kind));
      co_return;
    }
    if (!*piece) {
      responder.respond(answer_reply(std::move(reply), asked.key, asked.cacheable, cache));
      co_return;
    }
    if (reply.body.empty()) {
      reply.body = std::move(**piece);
    } else {
      reply.body += **piece;
    }
  }
  if (asked.windowed) {
    co_await windows->first(std::move(*asked.windowed), std::move(stream), std::move(reply),
                            std::move(responder));
  } else {
    co_await pass_on(std::move(stream), std::move(reply), length, std::move(responder),
                     windows->limits().unwindowed);
  }
}

// Sends the request to the service; the answer is read on the run time.
void forward(const std::shared_ptr<api::Api>& api, std::shared_ptr<ImageCache> cache,
             std::shared_ptr<Windows> windows, shell::SchemeRequest request,
             shell::Responder responder, Asked asked) {
  std::string body(request.body.begin(), request.body.end());
  auto stream = api->open(request.method, asked.key, request.headers, std::move(body));
  if (!stream) return responder.respond(failure(stream.error().kind));
  rt::spawn(relay(std::move(*stream), std::move(cache), std::move(windows), std::move(responder),
                  std::move(asked)));
}

// A versioned avatar may be on disk: that look-up reads a file, so it runs as a task, and a
// miss goes to the service like any other request.
boost::asio::awaitable<void> answer_from_disk(std::shared_ptr<api::Api> api,
                                              std::shared_ptr<ImageCache> cache,
                                              std::shared_ptr<Windows> windows,
                                              shell::SchemeRequest request,
                                              shell::Responder responder, Asked asked) {
  if (auto hit = cache->get(asked.key)) {
    responder.respond(image_response(*hit));
    co_return;
  }
  forward(api, std::move(cache), std::move(windows), std::move(request), std::move(responder),
          std::move(asked));
}

}  // namespace

shell::SchemeHandler serve_scheme(std::shared_ptr<api::Api> api, std::shared_ptr<ImageCache> cache,
                                  WindowLimits limits) {
  auto windows = std::make_shared<Windows>(std::move(limits));
  return [api = std::move(api), cache = std::move(cache), windows = std::move(windows)](
             shell::SchemeRequest request, shell::Responder responder) {
    if (request.method == "OPTIONS") return responder.respond(options_response());
    Asked asked;
    asked.key = cache_key(request.url);
    Owner owner{request.window_label, request.page};
    windows->seen(owner);
    if (request.method == "GET" && asked.key.starts_with(NEXT_PATH))
      return windows->next(std::string_view(asked.key).substr(NEXT_PATH.size()), owner,
                           std::move(responder));
    if (text::find_header(request.headers, WINDOW_HEADER)) asked.windowed = std::move(owner);
    asked.cacheable = request.method == "GET" && request.body.empty();
    if (asked.cacheable && cache) {
      // An image held in memory is answered at once.
      if (auto hit = cache->get_from_memory(asked.key))
        return responder.respond(image_response(*hit));
      if (cache->folder() && imagecache::versioned_avatar(asked.key)) {
        rt::spawn(answer_from_disk(api, cache, windows, std::move(request), std::move(responder),
                                   std::move(asked)));
        return;
      }
    }
    forward(api, cache, windows, std::move(request), std::move(responder), std::move(asked));
  };
}

}  // namespace velmora::protocol
