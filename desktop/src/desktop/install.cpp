/*
 * Registers the page's commands that open, feed and close a remote desktop. Each command first
 * pulls its arguments out of the call, then acts on them. Opening runs as a task that answers with
 * the new desktop's id or an error, while sending and closing only queue work for the relay with
 * that id.
 */
#include "desktop/install.hpp"

#include "api/api.hpp"

namespace velmora::desktop {
namespace {

struct OpenArgs {
  std::shared_ptr<api::Api> api;
  std::shared_ptr<Desktops> desktops;
  std::string zorl_id;
  shell::Channel channel;
};

Task<ipc::Reply> open_command(OpenArgs args, ConnectOptions options) {
  const Service service = service_of(std::move(args.api));
  auto opening = open(std::move(args.desktops), service, std::move(args.zorl_id),
                      channel_frames(std::move(args.channel)), std::move(options));
  auto id = co_await std::move(opening);
  if (!id) co_return ipc::Reply(id.error());
  co_return ipc::Reply(Json(*id));
}

}  // namespace

Service service_of(std::shared_ptr<const api::Api> api) {
  // Both callbacks hold a share of `api`, so the service stays usable after the command that made
  // it has ended.
  return Service{[api](const std::string& path) { return api->socket_url(path); },
                 [api] { return api->handshake_headers(); }};
}

std::optional<std::uint64_t> parse_desktop_id(std::string_view text) {
  // One leading plus is accepted: "+7" gives 7, while "+" and "++7" give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next digit 5
    // gives the largest 64-bit value and passes, while 6 lowers the limit to 1844674407370955160
    // and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

void register_commands(ipc::Registry& commands, ConnectOptions options) {
  commands.async(
      "desktop_open",
      [](ipc::Args& a) {
        return OpenArgs{a.state<api::Api>("api"), a.state<Desktops>("desktops"), a.text("zorlId"),
                        a.channel("onMessage")};
      },
      [options = std::move(options)](shell::App, OpenArgs args) {
        // `options` is copied, not moved, since the handler serves later opens too.
        return open_command(std::move(args), options);
      });
  struct SendArgs {
    std::shared_ptr<Desktops> desktops;
    std::optional<std::string> id;
    std::optional<shell::Bytes> bytes;
  };
  // The id and the body are checked by the command itself: "invalid_request", not a refusal.
  commands.inline_(
      "desktop_send",
      [](ipc::Args& a) {
        return SendArgs{a.state<Desktops>("desktops"), a.header("x-desktop-id"), a.raw_body()};
      },
      [](const shell::App&, SendArgs args) -> ipc::Reply {
        auto id = args.id ? parse_desktop_id(*args.id) : std::nullopt;
        if (!id || !args.bytes) return ErrorKind::invalid_request;
        args.desktops->send(*id, std::move(*args.bytes));
        // Null does not mean delivery: bytes for an id that is not open are dropped and answered
        // the same way.
        return Json(nullptr);
      });
  struct CloseArgs {
    std::shared_ptr<Desktops> desktops;
    std::uint64_t id;
  };
  commands.inline_(
      "desktop_close",
      [](ipc::Args& a) {
        return CloseArgs{a.state<Desktops>("desktops"), a.unsigned_integer("id")};
      },
      [](const shell::App&, CloseArgs args) -> ipc::Reply {
        args.desktops->close(args.id);
        return Json(nullptr);
      });
}

}  // namespace velmora::desktop
