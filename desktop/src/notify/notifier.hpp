#pragma once
// The notifier: follows which of the service's tasks work and which wait for the user,
// raises one native notification per completion, failure, question or approval, and keeps
// the tray's counts (the service's share plus the local agents').

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "notify/texts.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/json.hpp"

namespace velmora::notify {

// Display names are cut to this many characters.
inline constexpr std::size_t NAME_LIMIT = 80;

// The body of a 2xx answer to GET "/api/v1/zorls", or none on any failure. Bounded by the
// service client's own time-out.
using FetchZorls = std::function<rt::asio::awaitable<std::optional<std::string>>()>;

class Notifier : public std::enable_shared_from_this<Notifier> {
 public:
  static std::shared_ptr<Notifier> create(shell::App app, FetchZorls fetch_zorls);

  // One service event, as the events hub delivers it. Runs inside the hub's tap lock: it
  // changes the sets, refreshes the tray and starts the name look-up as a task of its own.
  void on_event(const Json& event);
  // (working, waiting): the service's tasks plus the local agents' counts.
  std::pair<std::uint64_t, std::uint64_t> counts() const;
  // The local agent host's counts; refreshes the tray.
  void set_local(std::uint64_t working, std::uint64_t waiting);
  // The user signed out: the service's tasks leave the counts (the local share stays) but are
  // still followed, so that one that ends after the next sign-in is told as it would have
  // been. Refreshes the tray.
  void forget_service();

  std::optional<std::string> name(const std::string& zorl_id) const;

 private:
  Notifier(shell::App app, FetchZorls fetch_zorls);
  void refresh_tray() const;
  rt::asio::awaitable<void> fetch_names(Kind kind, std::string zorl_id);
  void store_names(const std::string& body);

  shell::App app_;
  FetchZorls fetch_zorls_;
  mutable std::mutex names_mutex_;  // N1
  std::map<std::string, std::string> names_;
  mutable std::mutex tasks_mutex_;  // N2
  std::set<std::string> working_, waiting_;
  // Tasks that worked or waited when the user signed out: followed for the rest of the run,
  // counted again once an event names them.
  std::set<std::string> dormant_;
  mutable std::mutex local_mutex_;  // N3
  std::uint64_t local_working_ = 0, local_waiting_ = 0;
};

// The events hub's tap that hands every event to `notifier`.
std::function<void(const Json&)> notifier_tap(std::shared_ptr<Notifier> notifier);

// "/zorls/<id>" when the id is 1 to 64 of A-Z, a-z, 0-9, "-" and "_".
std::optional<std::string> zorl_route(const std::string& zorl_id);

}  // namespace velmora::notify
