#pragma once
// The IPC handler: what is common to every call of the page. It looks the name up in the
// program's command table or, for "shell:<area>.<operation>", asks the permission authority
// and looks the operation up; then it reads the arguments through the row's reader, refuses
// the call with the shell's text when a read fails, and runs the row on its thread (sync and
// inline rows at once on the main thread, async rows as a task on the run time), answering
// exactly once. It knows no particular command.

#include <memory>

#include "ipc/registry.hpp"
#include "shell/app.hpp"

namespace velmora::lib {

// The two tables the page's calls reach.
struct Tables {
  std::shared_ptr<const ipc::Registry> commands;
  std::shared_ptr<const ipc::Registry> operations;
};

// The program's own commands: false for a name the table does not hold (the shell then
// refuses it as not found). Calls from a page other than the app pages are refused. Main
// thread.
bool invoke_dispatch(const ipc::Registry& commands, const shell::App& app,
                     shell::Invocation& invocation);

// A shell operation: refused unless the permission authority admits it; an admitted name
// that the table does not hold answers false. Main thread.
bool invoke_operation(const ipc::Registry& operations, const shell::App& app,
                      shell::Invocation& invocation);

// The IPC handler that start-up installs: shell operations by their prefix, else the
// program's commands. Main thread.
bool invoke(const Tables& tables, const shell::App& app, shell::Invocation& invocation);

// Answers through `resolver` with `reply`. Any thread.
void answer(const shell::Resolver& resolver, ipc::Reply reply);

}  // namespace velmora::lib
