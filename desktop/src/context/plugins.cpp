/*
 * Answers the pages' commands for launch at login, updates, restart and closing resources.
 * `handle` checks the permission, fetches the shared `Plugins` state and passes the call to one
 * function per task; file and network work runs on the blocking pool and answers through a copied
 * resolver. A check stores the release it found under a number, which the page sends back to
 * install it or to drop it. The mutex guards that store and the restart flag. `from_context` and
 * `install` must come before the first call, and `restart_if_requested` acts on a flag set
 * earlier.
 */
#include "context/plugins.hpp"

#include <boost/asio/post.hpp>

#include "config.hpp"
#include "context/autostart.hpp"
#include "context/capability.hpp"
#include "runtime/runtime.hpp"

namespace velmora::context::plugins {
namespace {

namespace fs = std::filesystem;

// Turns an error kind into the text the page gets. Kinds without a case of their own fall to the
// last text, so a new kind needs a case to read differently.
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
    default:
      return "the update server cannot be reached";
  }
}

// Returns without waiting for the work, so `work` must own everything it uses.
void on_pool(std::function<void()> work) {
  boost::asio::post(rt::get().blocking(), std::move(work));
}

void autostart_call(const std::shared_ptr<Plugins>& state, shell::Invocation& inv) {
  if (!state->autostart_entry) {
    inv.resolver.reject(Json("no configuration folder for launch at login"));
    return;
  }
  // Copies the command and the resolver because `inv` is only a reference to the caller's object.
  // The shared pointer keeps `state`, and so the path inside it, alive until the work is done.
  on_pool([state, command = inv.command, resolver = inv.resolver] {
    const fs::path& entry = *state->autostart_entry;
    if (command == "shell:autostart.is_enabled") {
      resolver.resolve(autostart::is_enabled(entry));
      return;
    }
    // Everything but "enable" means disable here. That holds because the permission check lets
    // through just three autostart commands, so a newly granted one needs its own branch.
    auto status = command == "shell:autostart.enable"
                      ? autostart::enable(entry, state->product_name, state->executable)
                      : autostart::disable(entry);
    if (status) {
      resolver.resolve(nullptr);
    } else {
      resolver.reject(Json("launch at login cannot be changed"));
    }
  });
}

void updater_check(const std::shared_ptr<Plugins>& state, shell::Invocation& inv) {
  on_pool([state, resolver = inv.resolver] {
    // `handle` comes here only when the updater is set, so it can be dereferenced.
    auto found = updater::check(*state->updater);
    if (!found) {
      resolver.reject(Json(failure_text(found.error())));
      return;
    }
    // No error and no release means there is nothing to install, which the page sees as null
    // rather than as a failure.
    if (!found->has_value()) {
      resolver.resolve(nullptr);
      return;
    }
    const updater::Release& release = **found;
    Json answer = {{"version", release.version},
                   {"currentVersion", std::string(config::VERSION)},
                   {"notes", release.notes},
                   {"date", release.pub_date}};
    {
      // The number is taken and the release stored under one lock, as two checks may run on the
      // pool at once and must not get the same number.
      std::lock_guard lock(state->mutex);
      const std::uint64_t rid = state->next_resource++;
      state->updates.emplace(rid, release);
      answer["rid"] = rid;
    }
    resolver.resolve(std::move(answer));
  });
}

void updater_install(const std::shared_ptr<Plugins>& state, shell::Invocation& inv) {
  const Json* args = inv.args();
  auto rid = args ? json::get_u64(*args, "rid") : std::nullopt;
  auto channel = args && args->contains("onEvent") ? inv.channel((*args)["onEvent"]) : std::nullopt;
  // Both are required: the number says which release to install and the channel carries the
  // progress events. The check comes before any work is queued.
  if (!rid || !channel) {
    inv.resolver.refuse("invalid args for command " + inv.command);
    return;
  }
  std::optional<updater::Release> release;
  {
    std::lock_guard lock(state->mutex);
    // Copies the release out, so the lock is not held during the download and a close in the
    // meantime cannot take it away. The stored entry remains until the page closes it.
    if (auto it = state->updates.find(*rid); it != state->updates.end()) release = it->second;
  }
  if (!release) {
    inv.resolver.reject(Json("no update with resource id " + std::to_string(*rid)));
    return;
  }
  on_pool([state, release = std::move(*release), channel = *channel, resolver = inv.resolver] {
    updater::Progress progress{
        [&](std::uint64_t total) {
          // A total of 0 is sent as null, while 5000 is sent as 5000.
          channel.send(
              {{"event", "started"}, {"contentLength", total ? Json(total) : Json(nullptr)}});
        },
        [&](std::size_t chunk) {
          channel.send({{"event", "progress"}, {"chunkLength", chunk}});
        }};
    auto status = updater::download_and_install(*state->updater, release, progress);
    if (!status) {
      resolver.reject(Json(failure_text(status.error())));
      return;
    }
    // Sent only on success and ahead of the resolved answer; a failure reaches the page through
    // the rejection alone, without a "finished" event.
    channel.send({{"event", "finished"}});
    resolver.resolve(nullptr);
  });
}

void close_resource(const std::shared_ptr<Plugins>& state, shell::Invocation& inv) {
  const Json* args = inv.args();
  auto rid = args ? json::get_u64(*args, "rid") : std::nullopt;
  if (!rid) {
    inv.resolver.refuse("invalid args `rid` for command " + inv.command);
    return;
  }
  std::lock_guard lock(state->mutex);
  // Erasing an unknown number does nothing, so closing the same resource twice resolves both
  // times.
  state->updates.erase(*rid);
  inv.resolver.resolve(nullptr);
}

void request_restart(const shell::App& app, const std::shared_ptr<Plugins>& state,
                     shell::Invocation& inv) {
  if (!state->restart_command) {
    inv.resolver.reject(Json("the program cannot be restarted"));
    return;
  }
  {
    std::lock_guard lock(state->mutex);
    // Set before the exit is asked for, because `restart_if_requested` finds out from this flag
    // alone that the exit should be followed by a new start.
    state->restart_requested = true;
  }
  inv.resolver.resolve(nullptr);
  app.exit(0);
}

}  // namespace

std::shared_ptr<Plugins> from_context(const GeneratedContext& context) {
  auto plugins = std::make_shared<Plugins>();
  plugins->product_name = context.config.identity.product_name;
  plugins->autostart_entry = autostart::entry_path(context.config.identity.identifier);
  if (auto command = restart::current_command()) {
    // The path is copied out before the next line moves the whole command away.
    plugins->executable = command->executable;
    plugins->restart_command = std::move(*command);
  }
  // On failure the updater stays unset, and `handle` then answers updater commands as not
  // configured instead of the start failing.
  if (auto settings = updater::built_in_settings(context)) plugins->updater = std::move(*settings);
  return plugins;
}

void install(const shell::App& app, std::shared_ptr<Plugins> plugins) {
  app.manage(std::move(plugins));
}

// True means the call is taken and its answer given or on its way; false leaves `inv` untouched
// for another handler.
bool handle(const shell::App& app, shell::Invocation& inv) {
  const std::string& command = inv.command;
  const bool ours = command.rfind("shell:autostart.", 0) == 0 ||
                    command.rfind("shell:updater.", 0) == 0 || command == "shell:process.restart" ||
                    command == "shell:resources.close";
  if (!ours) return false;
  // Comes before the state is looked up, so a page without permission learns nothing about what is
  // available.
  if (!capability::admits(inv)) {
    inv.resolver.refuse(capability::refusal(inv));
    return true;
  }
  auto state = app.get<Plugins>();
  if (!state) {
    inv.resolver.reject(Json("the operation is not available"));
    return true;
  }
  if (command.rfind("shell:autostart.", 0) == 0) {
    autostart_call(state, inv);
  } else if (command == "shell:process.restart") {
    request_restart(app, state, inv);
  } else if (command == "shell:resources.close") {
    // The unset updater is tested before the single updater commands, so the two branches below
    // can rely on it.
    close_resource(state, inv);
  } else if (!state->updater) {
    inv.resolver.reject(Json(failure_text(Error{ErrorKind::not_configured})));
  } else if (command == "shell:updater.check") {
    updater_check(state, inv);
  } else if (command == "shell:updater.download_and_install") {
    updater_install(state, inv);
  } else {
    // Downloading and installing as separate steps is granted but not offered: the page
    // always asks for both at once.
    inv.resolver.reject(Json("command " + command + " is not supported"));
  }
  return true;
}

void restart_if_requested(const shell::App& app) {
  auto state = app.get<Plugins>();
  if (!state) return;
  {
    std::lock_guard lock(state->mutex);
    if (!state->restart_requested || !state->restart_command) return;
  }
  // Runs after the block above has released the lock. The command is filled in by `from_context`
  // and not changed by the handlers here, so reading it needs no lock.
  restart::exec(*state->restart_command);
}

}  // namespace velmora::context::plugins
