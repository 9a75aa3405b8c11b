#include "desktop/install.hpp"

#include "api/api.hpp"
#include "lib/commands_seams.hpp"

namespace velmora::desktop {
namespace {

Task<lib::Reply> open_command(shell::App app, std::string zorl_id, shell::Channel channel,
                              ConnectOptions options) {
  auto desktops = app.get<Desktops>();
  auto api = app.get<api::Api>();
  if (!desktops || !api) co_return lib::Reply(ErrorKind::service_unavailable);
  const Service service = service_of(std::move(api));
  auto opening = open(std::move(desktops), service, std::move(zorl_id),
                      channel_frames(std::move(channel)), std::move(options));
  auto id = co_await std::move(opening);
  if (!id) co_return lib::Reply(id.error());
  co_return lib::Reply(Json(*id));
}

}  // namespace

Service service_of(std::shared_ptr<const api::Api> api) {
  return Service{[api](const std::string& path) { return api->socket_url(path); },
                 [api] { return api->handshake_headers(); }};
}

void install_commands(ConnectOptions options) {
  auto& seams = lib::seams();
  seams.desktop_open = [options = std::move(options)](shell::App app, std::string zorl_id,
                                                      shell::Channel channel) {
    return open_command(std::move(app), std::move(zorl_id), std::move(channel), options);
  };
  seams.desktop_send = [](const shell::App& app, std::uint64_t id, shell::Bytes bytes) {
    if (auto desktops = app.get<Desktops>()) desktops->send(id, std::move(bytes));
  };
  seams.desktop_close = [](const shell::App& app, std::uint64_t id) {
    if (auto desktops = app.get<Desktops>()) desktops->close(id);
  };
}

}  // namespace velmora::desktop
