/*
 * Puts the coroutine-based API client behind the callback interfaces of the event stream and the
 * notifier. Operations spawn a coroutine that awaits the client and then calls the callback, while
 * the returned Cancel reaches that work through shared state: a flag for the sign-in wait, the
 * body stream for a request. Once the response head is in, the same body stream passes to an
 * ApiBody, which serves the reads and cancels the transfer when it is destroyed.
 */
#include "events/api_service.hpp"

#include <atomic>

#include "api/endpoints.hpp"
#include "events/stream.hpp"

namespace velmora::events {
namespace {

namespace asio = rt::asio;

// Coroutines here are free functions with by-value parameters, which the frame keeps.
asio::awaitable<void> read_next(std::shared_ptr<api::http::BodyStream> stream,
                                std::function<void(std::optional<std::string>)> done) {
  auto piece = co_await stream->next();
  // A failed read ends the body like its end does.
  std::optional<std::string> chunk;
  if (piece) chunk = std::move(piece.value());
  done(std::move(chunk));
}

asio::awaitable<void> wait_head(std::shared_ptr<api::Api> api,
                                std::shared_ptr<api::http::BodyStream> stream,
                                std::function<void(Result<StreamReply>)> done);

asio::awaitable<void> wait_signal(std::shared_ptr<session::WakeSignal> signal,
                                  std::shared_ptr<std::atomic<bool>> withdrawn,
                                  std::function<void()> raised) {
  bool woken = co_await signal->wait_for(rt::Millis(SIGN_IN_WAIT) + rt::Millis(1000));
  if (!woken) co_return;
  // A raise taken by a wait that was withdrawn meanwhile goes back to the signal.
  if (withdrawn->load()) {
    // This wait has used the raise up, so without raising again the next wait would miss the
    // sign-in.
    signal->raise();
    co_return;
  }
  raised();
}

class ApiBody final : public StreamBody {
 public:
  explicit ApiBody(std::shared_ptr<api::http::BodyStream> stream) : stream_(std::move(stream)) {}
  // A read still under way holds its own reference to the stream, so the stream object outlives
  // this body until that read returns.
  ~ApiBody() override { stream_->cancel(); }

  void read(std::function<void(std::optional<std::string>)> done) override {
    rt::spawn(read_next(stream_, std::move(done)));
  }

 private:
  std::shared_ptr<api::http::BodyStream> stream_;
};

class ApiStreamService final : public StreamService {
 public:
  explicit ApiStreamService(std::shared_ptr<api::Api> api) : api_(std::move(api)) {}

  bool signed_out() const override { return api_->session().is_empty(); }

  Cancel when_signed_in(std::function<void()> raised) override {
    auto withdrawn = std::make_shared<std::atomic<bool>>(false);
    auto signal = api_->session().signal();
    // The stream's own limit decides when to stop waiting; this wait outlasts it a little.
    rt::spawn(wait_signal(signal, withdrawn, std::move(raised)));
    // This only sets the flag. The coroutine stays suspended until the signal or its time-out and
    // looks at the flag then.
    return [withdrawn] { withdrawn->store(true); };
  }

  Cancel open(const std::string& path, std::function<void(Result<StreamReply>)> done) override {
    auto url = api_->url(path);
    // A refused path is reported through done before open returns, so callers must cope with a
    // callback inside the call. The Cancel is then an empty function, which throws if called.
    if (!url) {
      done(url.error());
      return {};
    }
    auto request = api_->builder("GET", std::move(url.value()));
    request.headers.push_back({"accept", "text/event-stream"});
    std::shared_ptr<api::http::BodyStream> stream = api_->client().open(std::move(request));
    rt::spawn(wait_head(api_, stream, std::move(done)));
    // The reply's ApiBody shares this stream, so calling this after the head has arrived cancels
    // the body too.
    return [stream] { stream->cancel(); };
  }

 private:
  std::shared_ptr<api::Api> api_;
};

asio::awaitable<void> wait_head(std::shared_ptr<api::Api> api,
                                std::shared_ptr<api::http::BodyStream> stream,
                                std::function<void(Result<StreamReply>)> done) {
  auto head = co_await stream->head();
  if (!head) {
    done(head.error());
    co_return;
  }
  // The headers are taken in whatever the status, and before done runs, so the callback already
  // sees the updated session.
  api->absorb(head->headers);
  StreamReply reply;
  reply.status = static_cast<int>(head->status);
  reply.body = std::make_unique<ApiBody>(stream);
  done(std::move(reply));
}

asio::awaitable<std::optional<std::string>> fetch_zorls(std::shared_ptr<api::Api> api) {
  auto reply = co_await api->send("GET", api::endpoints::zorls(), {}, {});
  // A failed send and a status outside 200 to 299 look the same to the notifier: 304 or 500 gives
  // no list.
  if (!reply || reply->status < 200 || reply->status > 299) co_return std::nullopt;
  co_return std::move(reply->body);
}

}  // namespace

std::shared_ptr<StreamService> api_stream_service(std::shared_ptr<api::Api> api) {
  return std::make_shared<ApiStreamService>(std::move(api));
}

notify::FetchZorls api_fetch_zorls(std::shared_ptr<api::Api> api) {
  return [api] { return fetch_zorls(api); };
}

}  // namespace velmora::events
