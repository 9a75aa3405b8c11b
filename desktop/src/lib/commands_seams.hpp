#pragma once
// The handlers that the command table calls in other modules. Each module fills its
// entries once at start-up (see install_commands); an entry left empty answers
// "service_unavailable" after the command's arguments were read.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "lib/reply.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace velmora::lib {

using shell::App;
template <typename T>
using Task = boost::asio::awaitable<T>;
// Reads a typed JSON object argument; answers the checked object or an error message.
using ObjectReader = std::function<std::optional<Json>(const Json&, std::string&)>;

struct CommandSeams {
  std::function<Reply(const App&)> app_info, show_main, quick_hide, desktop_ready, session_clear;
  std::function<Reply(const App&, const Json& patch)> set_prefs;
  ObjectReader read_prefs_patch, read_bounds;
  std::function<Reply(const App&, const std::string& zorl_id, bool local)> open_zorl;
  std::function<Task<Reply>(App, std::shared_ptr<shell::Bytes> body,
                            std::optional<std::string> file_name)>
      save_file;
  std::function<Reply(const App&, bool expanded)> quick_resize;
  std::function<Reply(const App&, std::optional<std::string> theme)> set_window_theme;
  std::function<Task<Reply>(App, bool ask)> notifications_permission;
  std::function<Task<Reply>(App, std::string zorl_id, shell::Channel channel)> desktop_open;
  std::function<void(const App&, std::uint64_t id, shell::Bytes bytes)> desktop_send;
  std::function<void(const App&, std::uint64_t id)> desktop_close;
  std::function<Reply(const App&, shell::Channel channel)> events_subscribe;
  std::function<void(const App&, std::uint64_t id)> events_unsubscribe;
  // The browser and companion commands get their checked arguments as the page sent them.
  std::function<Reply(const App&, const std::string&command, const Json&args)> browser_sync,
      companion_sync;
  std::function<Task<Reply>(App, std::string command, Json args)> browser_async, companion_async;
};

CommandSeams& seams();

}  // namespace velmora::lib
