/*
 * Answers the page's calls for launch at login, restart and self-update out of one shared
 * PluginState, which from_context() fills at start and install() hands to the app. Coroutines run
 * the file and network work on the blocking pool and turn its result into a reply. check() stores
 * a found release under a resource id, download() adds the archive, install_downloaded() uses it,
 * and closing the resource erases the entry. The mutex guards the held updates, the id counter and
 * the restart flag; the other fields are filled before the operations use them and read without
 * it.
 */
#include "shellops/plugins.hpp"

#include "config.hpp"
#include "runtime/runtime.hpp"
#include "shellops/autostart.hpp"
#include "updater/packaged.hpp"

namespace velmora::shellops {
namespace {

namespace fs = std::filesystem;
using ipc::Args;
using ipc::Reply;
using ipc::Task;
using State = std::shared_ptr<PluginState>;

// The texts fit the updater's use of each kind. Launch at login also fails with `forbidden_path`,
// but autostart_call() gives its own text for that.
std::string failure_text(Error error) {
  switch (error.kind) {
    case ErrorKind::forbidden:
      return "the update's signature is missing or does not verify";
    case ErrorKind::forbidden_path:
      return "the program's folder cannot be written";
    case ErrorKind::invalid_request:
      return "the update is malformed";
    case ErrorKind::not_configured:
      return "the updater is not configured";
    // Kinds without a case of their own, network failures among them, share this text.
    default:
      return "the update server cannot be reached";
  }
}

State read_state(Args& a) {
  return a.state<PluginState>("plugins");
}

// --- launch at login -----------------------------------------------------------------

enum class Autostart { enable, disable, query };

Task<Reply> autostart_call(State state, Autostart what) {
  // Without a configuration folder even the query fails, rather than answering false.
  if (!state->autostart_entry)
    co_return Reply::failure("no configuration folder for launch at login");
  // The work holds its own shared pointer, which keeps `entry` valid while it runs on the pool.
  auto work = [state, what]() -> Reply {
    const fs::path& entry = *state->autostart_entry;
    if (what == Autostart::query) return Json(autostart::is_enabled(entry));
    auto status = what == Autostart::enable
                      ? autostart::enable(entry, state->product_name, state->executable)
                      : autostart::disable(entry);
    return status ? Reply(Json(nullptr)) : Reply::failure("launch at login cannot be changed");
  };
  co_return co_await rt::run_blocking(std::move(work));
}

// --- updates ------------------------------------------------------------------------------

struct UpdateArgs {
  State state;
  std::uint64_t rid = 0;
  std::optional<shell::Channel> progress;  // the page's progress channel, where it sends one
};

UpdateArgs read_update(Args& a) {
  auto state = read_state(a);
  auto rid = a.unsigned_integer("rid");
  // No channel is read here. Handlers that dereference `progress` must be registered with
  // read_update_with_progress.
  return UpdateArgs{std::move(state), rid, std::nullopt};
}

UpdateArgs read_update_with_progress(Args& a) {
  UpdateArgs args = read_update(a);
  args.progress = a.channel("onEvent");
  return args;
}

// The held update `rid`, copied out under the lock.
std::optional<HeldUpdate> held(PluginState& state, std::uint64_t rid) {
  // Copying means no reference into the map outlives the lock. The page may close the resource
  // while a download runs, and the download still has its release.
  std::lock_guard lock(state.mutex);
  auto it = state.updates.find(rid);
  if (it == state.updates.end()) return std::nullopt;
  return it->second;
}

Reply no_update(std::uint64_t rid) {
  return Reply::failure("no update with resource id " + std::to_string(rid));
}

// Progress items for the page: "started" with the length, "progress" per chunk.
updater::Progress progress_to(const shell::Channel& channel) {
  return updater::Progress{[channel](std::uint64_t total) {
                             channel.send({{"event", "started"},
                                           {"contentLength", total ? Json(total) : Json(nullptr)}});
                           },
                           [channel](std::size_t chunk) {
                             channel.send({{"event", "progress"}, {"chunkLength", chunk}});
                           }};
}

// What the page is told in place of a check when the package manager updates the program.
Json managed_by_package() {
  return Json{{"managedBy", "package"}, {"currentVersion", std::string(config::VERSION)}};
}

Reply left_to_package() {
  return Reply::failure("the system's package manager updates this program");
}

Task<Reply> check(State state) {
  // This comes before the check for settings, so a packaged program gives this answer even with no
  // updater configured. It is a successful reply, whereas the download and install calls fail with
  // left_to_package().
  if (state->updates_by_package) co_return managed_by_package();
  if (!state->updater) co_return Reply::failure(failure_text(ErrorKind::not_configured));
  auto work = [state] { return updater::check(*state->updater); };
  auto found = co_await rt::run_blocking(std::move(work));
  if (!found) co_return Reply::failure(failure_text(found.error()));
  // The result has two layers: the outer one says whether the check worked, the inner one whether
  // it found a release. Null tells the page there is no update.
  if (!found->has_value()) co_return Json(nullptr);
  const updater::Release& release = **found;
  Json answer = {{"version", release.version},
                 {"currentVersion", std::string(config::VERSION)},
                 {"notes", release.notes},
                 {"date", release.pub_date}};
  {
    std::lock_guard lock(state->mutex);
    // Ids start at 1 and are not reused, so a closed id never comes to mean another update. Each
    // successful find adds its own entry: two checks that find the same release give ids 1 and 2,
    // and each stays until the page closes it.
    const std::uint64_t rid = state->next_resource++;
    state->updates.emplace(rid, HeldUpdate{release, std::nullopt});
    answer["rid"] = rid;
  }
  co_return answer;
}

// The end of a download with progress to the page.
Reply finished(const shell::Channel& channel, const Status& status) {
  // The "finished" item goes out only on success; a failure reaches the page through the reply
  // alone.
  if (!status) return Reply::failure(failure_text(status.error()));
  channel.send({{"event", "finished"}});
  return Json(nullptr);
}

// Downloads and installs the held update `args.rid`, with progress to the page.
Task<Reply> download_and_install(UpdateArgs args) {
  State state = args.state;
  if (state->updates_by_package) co_return left_to_package();
  if (!state->updater) co_return Reply::failure(failure_text(ErrorKind::not_configured));
  auto update = held(*state, args.rid);
  if (!update) co_return no_update(args.rid);
  // `release` is moved from the copy that held() made, so the entry in the map stays intact and
  // the page can try again after a failure.
  auto work = [state, release = std::move(update->release), channel = *args.progress] {
    return updater::download_and_install(*state->updater, release, progress_to(channel));
  };
  co_return finished(*args.progress, co_await rt::run_blocking(std::move(work)));
}

// Downloads the held update `args.rid` with progress to the page and keeps the verified
// download for "shell:updater.install". The download's staging folder goes with its last
// copy, so no copy outlives the work that needs it.
Task<Reply> download(UpdateArgs args) {
  State state = args.state;
  if (state->updates_by_package) co_return left_to_package();
  if (!state->updater) co_return Reply::failure(failure_text(ErrorKind::not_configured));
  auto update = held(*state, args.rid);
  if (!update) co_return no_update(args.rid);
  auto work = [state, rid = args.rid, release = std::move(update->release),
               channel = *args.progress]() -> Status {
    auto got = updater::download(*state->updater, release, progress_to(channel));
    if (!got) return got.error();
    // The lock is taken only after the download, so other calls are not held up by the network.
    // `got` is declared before it, so a download nobody claims is destroyed after the mutex is
    // released.
    std::lock_guard lock(state->mutex);
    // A resource closed meanwhile lets its download go here.
    if (auto it = state->updates.find(rid); it != state->updates.end()) {
      it->second.downloaded = std::move(*got);
    }
    return ok_status();
  };
  co_return finished(*args.progress, co_await rt::run_blocking(std::move(work)));
}

Task<Reply> install_downloaded(UpdateArgs args) {
  // There is no check for updater settings here: only check() adds entries, and it needs the
  // settings, so without them the id lookup below fails.
  if (args.state->updates_by_package) co_return left_to_package();
  auto update = held(*args.state, args.rid);
  if (!update) co_return no_update(args.rid);
  std::optional<updater::Download> downloaded = std::move(update->downloaded);
  // Moving out of an optional leaves it engaged, so the reset is what drops this coroutine's copy.
  // The map keeps its own until "shell:resources.close" erases it.
  update.reset();
  if (!downloaded) co_return Reply::failure("the update has not been downloaded");
  // The work's copy of the download ends inside the work.
  auto work = [staged = std::move(*downloaded)]() mutable {
    const updater::Download download = std::move(staged);
    return updater::install(download);
  };
  downloaded.reset();
  auto installed = co_await rt::run_blocking(std::move(work));
  if (!installed) co_return Reply::failure(failure_text(installed.error()));
  co_return Json(nullptr);
}

}  // namespace

Result<updater::Settings> updater_settings(const context::GeneratedContext& context) {
  const Error malformed{ErrorKind::not_configured};
  const Json& plugins = context.config.plugins;
  auto found = plugins.find("updater");
  if (found == plugins.end() || !found->is_object()) return malformed;
  const Json& updater = *found;
  auto endpoints = updater.find("endpoints");
  // A missing, empty or wrongly typed list counts as malformed. Only the first endpoint is used.
  if (endpoints == updater.end() || !endpoints->is_array() || endpoints->empty() ||
      !endpoints->front().is_string()) {
    return malformed;
  }
  auto key = updater::parse_update_key(json::get_string(updater, "pubkey").value_or(""));
  if (!key) return malformed;
  std::error_code ec;
  // The link names the running executable's real path, and its parent is the folder an update
  // replaces. Linux appends " (deleted)" to the target once the file is gone, so this has to be
  // read before an update is installed.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return malformed;
  return updater::Settings{endpoints->front().get<std::string>(), *key, context.package.version,
                           exe.parent_path()};
}

std::shared_ptr<PluginState> from_context(const context::GeneratedContext& context) {
  auto state = std::make_shared<PluginState>();
  state->product_name = context.config.identity.product_name;
  state->autostart_entry = autostart::entry_path(context.config.identity.identifier);
  // Each part that cannot be determined stays empty instead of failing the start. The operations
  // that need it then answer with a failure of their own.
  if (auto command = restart::current_command()) {
    state->executable = command->executable;
    state->restart_command = std::move(*command);
  }
  if (auto settings = updater_settings(context)) state->updater = std::move(*settings);
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the program counts as not packaged.
  state->updates_by_package = !ec && updater::installed_by_package(exe, config::DEB_PACKAGE);
  return state;
}

void install(const shell::App& app, std::shared_ptr<PluginState> state) {
  app.manage(std::move(state));
}

void register_plugin_operations(ipc::Registry& operations) {
  auto autostart = [&](std::string name, Autostart what) {
    // The handler outlives this function, so it captures `what` by value; the outer lambda's
    // reference to `operations` is used only during registration.
    operations.async(std::move(name), read_state, [what](shell::App, State state) {
      return autostart_call(std::move(state), what);
    });
  };
  autostart("shell:autostart.enable", Autostart::enable);
  autostart("shell:autostart.disable", Autostart::disable);
  autostart("shell:autostart.is_enabled", Autostart::query);

  operations.sync("shell:process.restart", read_state, [](const shell::App& app, State state) {
    if (!state->restart_command) return Reply::failure("the program cannot be restarted");
    {
      std::lock_guard lock(state->mutex);
      // The flag is set before the exit is requested, so restart_if_requested() finds it once the
      // loop has ended. Nothing is re-executed here.
      state->restart_requested = true;
    }
    app.exit(0);
    return Reply(Json(nullptr));
  });
  operations.sync("shell:resources.close", read_update, [](const shell::App&, UpdateArgs args) {
    std::lock_guard lock(args.state->mutex);
    // Erasing an unknown id does nothing and still succeeds, so closing twice is harmless. A kept
    // download loses the map's copy here.
    args.state->updates.erase(args.rid);
    return Reply(Json(nullptr));
  });

  operations.async("shell:updater.check", read_state,
                   [](shell::App, State state) { return check(std::move(state)); });
  operations.async(
      "shell:updater.download_and_install", read_update_with_progress,
      [](shell::App, UpdateArgs args) { return download_and_install(std::move(args)); });
  operations.async("shell:updater.download", read_update_with_progress,
                   [](shell::App, UpdateArgs args) { return download(std::move(args)); });
  operations.async("shell:updater.install", read_update,
                   [](shell::App, UpdateArgs args) { return install_downloaded(std::move(args)); });
}

void restart_if_requested(const shell::App& app) {
  auto state = app.get<PluginState>();
  if (!state) return;
  {
    // The lock ends with this block, before the exec, which does not return when it succeeds.
    std::lock_guard lock(state->mutex);
    if (!state->restart_requested || !state->restart_command) return;
  }
  restart::exec(*state->restart_command);
}

}  // namespace velmora::shellops
