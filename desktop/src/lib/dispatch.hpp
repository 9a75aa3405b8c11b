#pragma once
// The IPC command table: every command the page may call, how its arguments are read, and
// whether it runs on the main thread, as a task, or inside the dispatcher.

#include <functional>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "lib/args.hpp"
#include "lib/reply.hpp"
#include "shell/app.hpp"

namespace velmora::lib {

enum class CommandKind { sync, async, inline_ };

// A command whose arguments have been read: exactly one of the two is set.
struct Prepared {
  std::function<Reply()> sync;
  std::function<boost::asio::awaitable<Reply>()> async;
};

// Reads the command's state and arguments through `args` (all of them, before anything is
// done) and answers what to run. When a read fails the result is not run.
using PrepareFn =
    std::function<Prepared(shell::App& app, Args& args, const shell::Invocation& invocation)>;

struct CommandRow {
  std::string_view name;
  CommandKind kind;
  PrepareFn prepare;
};

// The 55 commands, in table order.
const std::vector<CommandRow>& command_table();
const CommandRow* find_command(std::string_view name);

// The IPC handler: false for a name the table does not hold (the shell refuses it).
bool invoke_dispatch(shell::App& app, shell::Invocation& invocation);

// Answers `invocation` with `reply`.
void answer(const shell::Resolver& resolver, Reply reply);

// Parses the "x-desktop-id" header value: decimal digits with at most one leading "+",
// fitting 64 bits.
std::optional<std::uint64_t> parse_desktop_id(std::string_view text);

}  // namespace velmora::lib
