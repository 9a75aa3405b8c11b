#include "desktop/install.hpp"

#include "lib/commands_seams.hpp"

namespace velmora::desktop {
namespace {

Task<lib::Reply> open_command(shell::App app, std::string zorl_id, shell::Channel channel,
                              ServiceSource source, ConnectOptions options) {
  auto desktops = app.get<Desktops>();
  auto service = source ? source(app) : std::nullopt;
  if (!desktops || !service) co_return lib::Reply(ErrorKind::service_unavailable);
  auto id = co_await open(std::move(desktops), *service, std::move(zorl_id),
                          channel_frames(std::move(channel)), std::move(options));
  if (!id) co_return lib::Reply(id.error());
  co_return lib::Reply(Json(*id));
}

}  // namespace

void install_commands(ServiceSource source, ConnectOptions options) {
  auto& seams = lib::seams();
  seams.desktop_open = [source = std::move(source), options = std::move(options)](
                           shell::App app, std::string zorl_id, shell::Channel channel) {
    return open_command(std::move(app), std::move(zorl_id), std::move(channel), source, options);
  };
  seams.desktop_send = [](const shell::App& app, std::uint64_t id, shell::Bytes bytes) {
    if (auto desktops = app.get<Desktops>()) desktops->send(id, std::move(bytes));
  };
  seams.desktop_close = [](const shell::App& app, std::uint64_t id) {
    if (auto desktops = app.get<Desktops>()) desktops->close(id);
  };
}

}  // namespace velmora::desktop
