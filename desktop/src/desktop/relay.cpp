#include "desktop/relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "api/endpoints.hpp"

namespace velmora::desktop {
namespace {

namespace asio = boost::asio;

constexpr std::uint16_t CODE_NORMAL = 1000;
constexpr std::uint16_t CODE_ABNORMAL = 1006;

// How the connection is left once the relay has ended.
enum class Leave { as_is, close_frame, drop };

struct Relay {
  Relay(std::unique_ptr<Socket> s, std::shared_ptr<Frames> f, std::uint64_t i,
        std::shared_ptr<Desktops> d, std::shared_ptr<Inbox> in)
      : socket(std::move(s)),
        frames(std::move(f)),
        id(i),
        desktops(std::move(d)),
        inbox(std::move(in)),
        strand(socket->executor()),
        commands_ready(strand),
        room_ready(strand) {}

  std::unique_ptr<Socket> socket;
  std::shared_ptr<Frames> frames;
  const std::uint64_t id;
  std::shared_ptr<Desktops> desktops;
  std::shared_ptr<Inbox> inbox;
  asio::any_io_executor strand;
  // Both loops run on the strand; these wake them, and `ended` tells them to stop.
  asio::steady_timer commands_ready;
  asio::steady_timer room_ready;
  bool room = false;
  bool ended = false;
};

// Waits until `signal` is cancelled (by whoever has news for the waiting loop).
Task<void> wait_for(asio::steady_timer& signal) {
  signal.expires_at(asio::steady_timer::time_point::max());
  co_await signal.async_wait(asio::as_tuple(asio::use_awaitable));
}

void finish(const std::shared_ptr<Relay>& relay, std::uint16_t code, Leave leave) {
  if (relay->ended) return;
  relay->ended = true;
  relay->inbox->set_wake(nullptr);
  relay->desktops->remove(relay->id);
  if (code == CODE_ABNORMAL) relay->frames->control(Json{{"type", "error"}});
  relay->frames->control(Json{{"type", "close"}, {"code", code}});
  // The page's channel ends with the relay, so the page can let it go.
  relay->frames->end();
  relay->commands_ready.cancel();
  relay->room_ready.cancel();
  if (leave == Leave::drop) relay->socket->abort();
  if (leave == Leave::close_frame) {
    asio::co_spawn(
        relay->strand, [relay]() -> Task<void> { co_await relay->socket->close(); },
        asio::detached);
  }
}

Task<void> command_loop(std::shared_ptr<Relay> relay) {
  while (!relay->ended) {
    if (relay->inbox->overflowed()) {
      finish(relay, CODE_ABNORMAL, Leave::drop);
      break;
    }
    auto command = relay->inbox->pop();
    if (!command) {
      co_await wait_for(relay->commands_ready);
      continue;
    }
    if (command->kind == RelayCommand::Kind::close) {
      finish(relay, CODE_NORMAL, Leave::close_frame);
      break;
    }
    bool sent = co_await relay->socket->write_binary(command->bytes);
    if (!sent) finish(relay, CODE_ABNORMAL, Leave::drop);
  }
}

// Waits while the page has too much unread (or until the relay ends).
Task<void> wait_for_room(const std::shared_ptr<Relay>& relay) {
  relay->room = false;
  std::weak_ptr<Relay> weak = relay;
  relay->frames->when_room([weak, strand = relay->strand] {
    asio::post(strand, [weak] {
      if (auto r = weak.lock()) {
        r->room = true;
        r->room_ready.cancel();
      }
    });
  });
  while (!relay->room && !relay->ended) co_await wait_for(relay->room_ready);
}

// Hands a message to the page within its limit; false when the page no longer takes frames.
bool deliver(Relay& relay, Incoming& message) {
  if (!message.text) return relay.frames->binary(std::move(message.bytes));
  if (message.bytes.size() <= TEXT_LIMIT) {
    std::string text(message.bytes.begin(), message.bytes.end());
    relay.frames->control(Json{{"type", "text"}, {"text", std::move(text)}});
  }
  return true;
}

Task<void> read_loop(std::shared_ptr<Relay> relay) {
  while (!relay->ended) {
    if (!relay->frames->has_room()) {
      co_await wait_for_room(relay);
      continue;
    }
    auto reading = relay->socket->read_message(FRAME_LIMIT);
    Incoming incoming = co_await std::move(reading);
    if (relay->ended) break;
    switch (incoming.kind) {
      case Incoming::Kind::message:
        if (!deliver(*relay, incoming)) finish(relay, CODE_NORMAL, Leave::close_frame);
        break;
      case Incoming::Kind::oversized:
        break;
      case Incoming::Kind::closed:
        finish(relay, incoming.code, Leave::as_is);
        break;
      case Incoming::Kind::failed:
        finish(relay, CODE_ABNORMAL, Leave::drop);
        break;
    }
  }
}

bool id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

bool valid_zorl_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!id_char(c)) return false;
  return true;
}

void relay_desktop(std::unique_ptr<Socket> socket, std::shared_ptr<Frames> frames, std::uint64_t id,
                   std::shared_ptr<Desktops> desktops, std::shared_ptr<Inbox> inbox) {
  auto relay = std::make_shared<Relay>(std::move(socket), std::move(frames), id,
                                       std::move(desktops), std::move(inbox));
  std::weak_ptr<Relay> weak = relay;
  relay->inbox->set_wake([weak, strand = relay->strand] {
    asio::post(strand, [weak] {
      if (auto r = weak.lock()) r->commands_ready.cancel();
    });
  });
  relay->frames->control(Json{{"type", "open"}});
  asio::co_spawn(relay->strand, read_loop(relay), asio::detached);
  asio::co_spawn(relay->strand, command_loop(relay), asio::detached);
}

Task<Result<std::uint64_t>> open(std::shared_ptr<Desktops> desktops, const Service& service,
                                 std::string zorl_id, std::shared_ptr<Frames> frames,
                                 ConnectOptions options) {
  if (!valid_zorl_id(zorl_id)) co_return ErrorKind::invalid_request;
  auto url = service.socket_url(api::endpoints::zorl_desktop(zorl_id));
  if (!url) co_return url.error();

  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto connecting =
      connect(strand, std::move(*url), service.handshake_headers(), std::move(options));
  auto socket = co_await std::move(connecting);
  if (!socket) co_return socket.error();

  auto id = desktops->next_id();
  auto inbox = std::make_shared<Inbox>();
  desktops->insert(id, inbox);
  relay_desktop(std::move(*socket), std::move(frames), id, std::move(desktops), std::move(inbox));
  co_return id;
}

}  // namespace velmora::desktop
