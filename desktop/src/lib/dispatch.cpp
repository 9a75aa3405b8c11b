/*
 * Picks a table by the call's name, finds the row and runs it against the call's arguments. Both
 * paths meet in `run`, where a ready reply is answered at once and a task is answered later from
 * the run time. A false result means no answer was given here; true means the call was taken,
 * though its answer may still be pending.
 */
#include "lib/dispatch.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "context/capability.hpp"
#include "runtime/runtime.hpp"

namespace velmora::lib {
namespace {

// Takes both parameters by value, so the coroutine's frame owns them after `run` has returned.
boost::asio::awaitable<void> finish(ipc::Task<ipc::Reply> task, shell::Resolver resolver) {
  ipc::Reply reply = co_await std::move(task);
  answer(resolver, std::move(reply));
}

// Reads the call's arguments and runs the row, or refuses the call.
void run(const ipc::Row& row, const shell::App& app, shell::Invocation& invocation) {
  ipc::Args args(app, invocation);
  ipc::Outcome outcome = row.run(app, args);
  // A failed read shows up only in `args`, so this comes before the outcome is used; whatever the
  // row returned is then dropped.
  if (args.failed()) return invocation.resolver.refuse(args.refusal());
  if (auto* reply = std::get_if<ipc::Reply>(&outcome)) {
    answer(invocation.resolver, std::move(*reply));
  } else if (auto* task = std::get_if<ipc::Task<ipc::Reply>>(&outcome)) {
    boost::asio::co_spawn(rt::get().executor(), finish(std::move(*task), invocation.resolver),
                          boost::asio::detached);
  }
}

}  // namespace

void answer(const shell::Resolver& resolver, ipc::Reply reply) {
  // Failure is tested first, so a reply with `ok` false is rejected with its code even if it holds
  // bytes.
  if (!reply.ok) {
    resolver.reject(std::move(reply.value));
  } else if (reply.bytes) {
    resolver.resolve_bytes(std::move(*reply.bytes));
  } else {
    resolver.resolve(std::move(reply.value));
  }
}

bool invoke_dispatch(const ipc::Registry& commands, const shell::App& app,
                     shell::Invocation& invocation) {
  const ipc::Row* row = commands.find(invocation.command);
  if (!row) return false;
  if (!invocation.from_app_page) {
    invocation.resolver.refuse("command " + invocation.command +
                               " is only available to the program's own pages");
    return true;
  }
  run(*row, app, invocation);
  return true;
}

bool invoke_operation(const ipc::Registry& operations, const shell::App& app,
                      shell::Invocation& invocation) {
  // Permission comes before the lookup, so a name that is not admitted is refused whether or not
  // the table holds it.
  if (!context::capability::admits(invocation)) {
    invocation.resolver.refuse(context::capability::refusal(invocation));
    return true;
  }
  const ipc::Row* row = operations.find(invocation.command);
  if (!row) return false;
  run(*row, app, invocation);
  return true;
}

bool invoke(const Tables& tables, const shell::App& app, shell::Invocation& invocation) {
  if (context::capability::governs(invocation.command)) {
    // A null table answers false before any permission is asked.
    return tables.operations && invoke_operation(*tables.operations, app, invocation);
  }
  return tables.commands && invoke_dispatch(*tables.commands, app, invocation);
}

}  // namespace velmora::lib
