#include "desktop/relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <vector>

#include "api/endpoints.hpp"
#include "commands/app_commands.hpp"
#include "runtime/runtime.hpp"

namespace velmora::desktop {
namespace {

namespace asio = boost::asio;

constexpr std::uint16_t CODE_NORMAL = 1000;
constexpr std::uint16_t CODE_ABNORMAL = 1006;

// How the connection is left once the relay has ended.
enum class Leave { as_is, close_frame, drop };

// Binary messages read while more were already waiting on the socket, not yet given to the
// page: handing them over together wakes the main loop once for all of them. They wait at
// most HOLD_LIMIT, however slowly the next message arrives.
struct Held {
  static constexpr std::size_t MAX_MESSAGES = 16;
  static constexpr std::size_t MAX_BYTES = 1u << 20;
  static constexpr std::chrono::milliseconds HOLD_LIMIT{2};
  std::vector<shell::Bytes> messages;
  std::size_t bytes = 0;
  std::chrono::steady_clock::time_point since;  // when the first of them was held
  bool full() const { return messages.size() >= MAX_MESSAGES || bytes >= MAX_BYTES; }
};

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
        room_ready(strand),
        hold_timer(strand) {}

  std::unique_ptr<Socket> socket;
  std::shared_ptr<Frames> frames;
  const std::uint64_t id;
  std::shared_ptr<Desktops> desktops;
  std::shared_ptr<Inbox> inbox;
  asio::any_io_executor strand;
  // Both loops run on the strand; these wake them, and `ended` tells them to stop.
  asio::steady_timer commands_ready;
  asio::steady_timer room_ready;
  Held held;
  asio::steady_timer hold_timer;  // bounds how long `held` waits
  bool hold_armed = false;        // it runs; it is never cancelled while the relay runs
  bool room = false;
  bool ended = false;
  bool writing = false;  // a message of the page is on its way to the service
  bool framed = false;   // the service has sent its first frame
  std::shared_ptr<rt::TimerHandle> first_frame;  // ends a relay whose service says nothing
};

// How long the closing handshake may take before the connection is dropped.
constexpr std::chrono::seconds CLOSE_LIMIT{5};

// Waits until `signal` is cancelled (by whoever has news for the waiting loop).
Task<void> wait_for(asio::steady_timer& signal) {
  signal.expires_at(asio::steady_timer::time_point::max());
  co_await signal.async_wait(asio::as_tuple(asio::use_awaitable));
}

bool hand_over(Relay& relay);

// Ends the relay with `code`. An abnormal end tells the page first, with `reason` when there
// is one ("unanswered": the service took the connection and sent no frame in time).
void finish(const std::shared_ptr<Relay>& relay, std::uint16_t code, Leave leave,
            std::string_view reason = {}) {
  if (relay->ended) return;
  // What was read before the end still reaches the page, ahead of the close message.
  hand_over(*relay);
  relay->ended = true;
  if (relay->first_frame) relay->first_frame->cancel();
  relay->inbox->set_wake(nullptr);
  relay->desktops->remove(relay->id);
  if (code == CODE_ABNORMAL) {
    Json error{{"type", "error"}};
    if (!reason.empty()) error["reason"] = std::string(reason);
    relay->frames->control(error);
  }
  relay->frames->control(Json{{"type", "close"}, {"code", code}});
  // The page's channel ends with the relay, so the page can let it go.
  relay->frames->end();
  relay->commands_ready.cancel();
  relay->room_ready.cancel();
  relay->hold_timer.cancel();
  if (leave == Leave::drop) relay->socket->abort();
  if (leave == Leave::close_frame) {
    asio::co_spawn(
        relay->strand, [relay]() -> Task<void> { co_await relay->socket->close(); },
        asio::detached);
    // A service that takes no more bytes never sees the close frame: drop it then.
    auto limit = std::make_shared<asio::steady_timer>(relay->strand, CLOSE_LIMIT);
    limit->async_wait([relay, limit](boost::system::error_code) { relay->socket->abort(); });
  }
}

// News from the page's side. While a message waits for a service that takes no more bytes,
// the command loop cannot look: an overflow or a close ends the relay from here.
void woken(const std::shared_ptr<Relay>& relay) {
  relay->commands_ready.cancel();
  if (relay->ended || !relay->writing) return;
  if (relay->inbox->overflowed()) {
    finish(relay, CODE_ABNORMAL, Leave::drop);
  } else if (relay->inbox->closing()) {
    finish(relay, CODE_NORMAL, Leave::close_frame);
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
    relay->writing = true;
    bool sent = co_await relay->socket->write_binary(command->bytes);
    relay->writing = false;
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

// Gives the held messages to the page; false when it no longer takes frames.
bool hand_over(Relay& relay) {
  auto& held = relay.held;
  if (held.messages.empty()) return true;
  held.bytes = 0;
  bool taken = held.messages.size() == 1 ? relay.frames->binary(std::move(held.messages.front()))
                                         : relay.frames->binaries(std::move(held.messages));
  held.messages.clear();
  return taken;
}

// Checks on held messages every HOLD_LIMIT while some are held: one timer for a whole stream,
// not one per hand-over.
void watch_held(const std::shared_ptr<Relay>& relay, std::chrono::steady_clock::duration after) {
  relay->hold_armed = true;
  relay->hold_timer.expires_after(after);
  relay->hold_timer.async_wait([weak = std::weak_ptr<Relay>(relay)](boost::system::error_code ec) {
    auto r = weak.lock();
    if (!r) return;
    r->hold_armed = false;
    if (ec || r->ended || r->held.messages.empty()) return;
    auto age = std::chrono::steady_clock::now() - r->held.since;
    if (age < Held::HOLD_LIMIT) return watch_held(r, Held::HOLD_LIMIT - age);
    if (!hand_over(*r)) finish(r, CODE_NORMAL, Leave::close_frame);
  });
}

void hold(const std::shared_ptr<Relay>& relay, shell::Bytes message) {
  auto& held = relay->held;
  if (held.messages.empty()) held.since = std::chrono::steady_clock::now();
  held.bytes += message.size();
  held.messages.push_back(std::move(message));
}

// Takes one message within its limit; false when the page no longer takes frames. Binary
// ones are held while the socket already has more for the next read.
bool deliver(const std::shared_ptr<Relay>& relay, Incoming& message) {
  if (!message.text) {
    if (!relay->framed) {
      relay->framed = true;
      relay->first_frame->cancel();
    }
    hold(relay, std::move(message.bytes));
    if (!relay->held.full() && relay->socket->ready()) {
      if (!relay->hold_armed) watch_held(relay, Held::HOLD_LIMIT);
      return true;
    }
    return hand_over(*relay);
  }
  if (!hand_over(*relay)) return false;
  if (message.bytes.size() <= TEXT_LIMIT) {
    std::string text(message.bytes.begin(), message.bytes.end());
    relay->frames->control(Json{{"type", "text"}, {"text", std::move(text)}});
  }
  return true;
}

Task<void> read_loop(std::shared_ptr<Relay> relay) {
  while (!relay->ended) {
    if (!relay->frames->has_room()) {
      if (!hand_over(*relay)) {
        finish(relay, CODE_NORMAL, Leave::close_frame);
        break;
      }
      co_await wait_for_room(relay);
      continue;
    }
    auto reading = relay->socket->read_message(FRAME_LIMIT);
    Incoming incoming = co_await std::move(reading);
    if (relay->ended) break;
    switch (incoming.kind) {
      case Incoming::Kind::message:
        if (!deliver(relay, incoming)) finish(relay, CODE_NORMAL, Leave::close_frame);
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

}  // namespace

void relay_desktop(std::unique_ptr<Socket> socket, std::shared_ptr<Frames> frames, std::uint64_t id,
                   std::shared_ptr<Desktops> desktops, std::shared_ptr<Inbox> inbox) {
  auto relay = std::make_shared<Relay>(std::move(socket), std::move(frames), id,
                                       std::move(desktops), std::move(inbox));
  std::weak_ptr<Relay> weak = relay;
  relay->inbox->set_wake([weak, strand = relay->strand] {
    asio::post(strand, [weak] {
      if (auto r = weak.lock()) woken(r);
    });
  });
  relay->frames->control(Json{{"type", "open"}});
  // A desktop's server speaks first; one that takes the connection and stays silent (a frozen
  // server) would leave the page connecting for ever.
  relay->first_frame =
      rt::get().clock_ptr()->after(FIRST_FRAME_LIMIT, [weak, strand = relay->strand] {
        asio::post(strand, [weak] {
          auto r = weak.lock();
          if (r && !r->framed) finish(r, CODE_ABNORMAL, Leave::drop, "unanswered");
        });
      });
  asio::co_spawn(relay->strand, read_loop(relay), asio::detached);
  asio::co_spawn(relay->strand, command_loop(relay), asio::detached);
}

Task<Result<std::uint64_t>> open(std::shared_ptr<Desktops> desktops, const Service& service,
                                 std::string zorl_id, std::shared_ptr<Frames> frames,
                                 ConnectOptions options) {
  if (!commands::is_zorl_id(zorl_id)) co_return ErrorKind::invalid_request;
  auto url = service.socket_url(api::endpoints::zorl_desktop(zorl_id));
  if (!url) co_return url.error();

  auto strand = rt::strand_on(co_await asio::this_coro::executor);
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
