/*
 * Connects named commands to the `Companion`, its agents and their workspace files. A command is
 * usually registered as a reader, which turns the raw arguments into a small struct, and a handler
 * that works on that struct. The readers put the shared `Companion` into the struct, so a handler
 * that waits keeps it alive by itself. Commands for an already bound agent go through
 * `with_agent`; the others call the `Companion` or the disk functions directly. Failures come back
 * as a `Reply` made from an error or a status.
 */
#include "companion/commands.hpp"

#include "companion/disk.hpp"
#include "companion/mod.hpp"
#include "companion/runs.hpp"
#include "runtime/runtime.hpp"
#include "shell/opener.hpp"

namespace velmora::companion {
namespace {

using ipc::Args;
using ipc::Reply;
using shell::App;

// Serves as the whole reader for commands without arguments, and as a step in the readers that
// need more.
std::shared_ptr<Companion> host_of(Args& a) {
  return a.state<Companion>("companion");
}

// The commands that name one agent by "zorlId".
struct ZorlArgs {
  std::shared_ptr<Companion> host;
  std::string zorl_id;
};
// Looks up the host before it reads "zorlId", the reverse of `read_disk`, so the order in which
// problems are found differs between the two.
ZorlArgs read_zorl(Args& a) {
  auto host = host_of(a);
  return ZorlArgs{std::move(host), a.text("zorlId")};
}

// Runs `fn` (which answers a task) with the bound agent of `args`, or answers "not_found".
template <typename F>
Task<Reply> with_agent(ZorlArgs args, F fn) {
  auto agent = args.host->agent(args.zorl_id);
  if (!agent) co_return agent.error();
  // `fn` is a by-value parameter and so lives in this coroutine's frame: its captures stay valid
  // until the task it returned has ended.
  co_return co_await fn(*agent);
}

// Takes the agent and the prompt by value, so the coroutine owns both while the run is being
// started and nothing depends on the caller's lambda.
Task<Reply> send_prompt(std::shared_ptr<Agent> agent, std::string prompt) {
  co_return Reply::status(
      co_await start_run(std::move(agent), std::move(prompt), std::nullopt, std::nullopt));
}

Task<Reply> edit(std::shared_ptr<Agent> agent, std::string message_id, std::string text) {
  co_return Reply::status(
      co_await edit_message(std::move(agent), std::move(message_id), std::move(text)));
}

// A local agent's workspace files. Reads up to 2 MiB stay on the main thread; the byte
// read (up to 25 MiB) and the write (which hashes the old content and flushes the new one)
// run on the blocking pool, so a large file never stalls the window.
struct DiskArgs {
  std::shared_ptr<Companion> host;
  std::string zorl_id, path;
};
// The page's keys are read before the host, so a wrong key is what the refusal names.
DiskArgs read_disk(Args& a) {
  auto zorl = a.text("zorlId");
  auto path = a.text("path");
  return DiskArgs{host_of(a), std::move(zorl), std::move(path)};
}

struct DiskWriteArgs {
  DiskArgs at;
  std::string text;
  // None when the page gives no "baseSha256"; it is handed to `disk::write` as it is, without a
  // check here.
  std::optional<std::string> base_sha256;
};

// The common part of opening and revealing: `act` is `disk::open` or `disk::reveal`, which share
// one signature. Without a managed `Opener` the answer is "service_unavailable" and `act` is not
// called.
Reply opened(const App& app, const DiskArgs& args,
             Status (*act)(const Companion&, shell::Opener&, const std::string&,
                           std::string_view)) {
  auto opener = app.get<shell::Opener>();
  if (!opener) return Reply(ErrorKind::service_unavailable);
  return Reply::status(act(*args.host, *opener, args.zorl_id, args.path));
}

Task<Reply> disk_bytes(DiskArgs args) {
  // The job owns the arguments, and with them a share of the `Companion`, because it runs on
  // another thread while this coroutine is suspended.
  auto job = [args = std::move(args)]() -> Reply {
    auto read = disk::bytes(*args.host, args.zorl_id, args.path);
    // The file's content goes out as a raw reply; only a failure is answered as an ordinary error.
    return read ? Reply::raw(std::move(read->bytes)) : Reply(read.error());
  };
  co_return co_await rt::run_blocking(std::move(job));
}

Task<Reply> disk_write(DiskWriteArgs args) {
  auto job = [args = std::move(args)]() -> Reply {
    return Reply(
        disk::write(*args.at.host, args.at.zorl_id, args.at.path, args.text, args.base_sha256));
  };
  co_return co_await rt::run_blocking(std::move(job));
}

void register_disk(ipc::Registry& commands) {
  commands.sync("companion_disk_list", read_disk, [](const App&, DiskArgs args) {
    return Reply(disk::list(*args.host, args.zorl_id, args.path));
  });
  commands.sync("companion_disk_read", read_disk, [](const App&, DiskArgs args) {
    return Reply(disk::read(*args.host, args.zorl_id, args.path));
  });
  commands.async("companion_disk_bytes", read_disk,
                 [](App, DiskArgs args) { return disk_bytes(std::move(args)); });
  commands.sync("companion_disk_open", read_disk,
                [](const App& app, DiskArgs args) { return opened(app, args, disk::open); });
  commands.sync("companion_disk_reveal", read_disk,
                [](const App& app, DiskArgs args) { return opened(app, args, disk::reveal); });
  commands.async(
      "companion_disk_write",
      [](Args& a) {
        // Same order as in `read_disk`: the page's keys first and the host last, so that a wrong
        // key is what the refusal names.
        auto zorl = a.text("zorlId");
        auto path = a.text("path");
        auto text = a.text("text");
        auto base = a.optional_text("baseSha256");
        return DiskWriteArgs{DiskArgs{host_of(a), std::move(zorl), std::move(path)},
                             std::move(text), std::move(base)};
      },
      [](App, DiskWriteArgs args) { return disk_write(std::move(args)); });
}

void register_reads(ipc::Registry& commands) {
  commands.sync("companion_state", read_zorl,
                [](const App&, ZorlArgs args) -> Reply { return args.host->state(args.zorl_id); });
  commands.sync("companion_states", host_of, [](const App&, std::shared_ptr<Companion> host) {
    Json list = Json::array();
    // The views are moved, since `states()` hands over a list of its own; with no agents the reply
    // is an empty array, not null.
    for (auto& view : host->states()) list.push_back(std::move(view));
    return Reply(std::move(list));
  });
  struct AnswerArgs {
    std::shared_ptr<Companion> host;
    std::string id, decision;
  };
  // An answer carries the id of the approval and no "zorlId", so no agent is looked up here; the
  // decision text is passed to the `Companion` unchecked, and its status is the reply.
  commands.sync(
      "companion_answer",
      [](Args& a) {
        auto host = host_of(a);
        auto id = a.text("id");
        return AnswerArgs{std::move(host), std::move(id), a.text("decision")};
      },
      [](const App&, AnswerArgs args) {
        return Reply::status(args.host->answer(args.id, args.decision));
      });
  commands.sync("companion_forget", read_zorl, [](const App&, ZorlArgs args) {
    return Reply::status(args.host->forget_permissions(args.zorl_id));
  });
  commands.sync("companion_device", host_of,
                [](const App&, std::shared_ptr<Companion> host) { return Reply(host->device()); });
  // The stub sidecar is switched off in this program.
  commands.fixed(
      "companion_use_stub", ipc::Kind::sync, [](Args&) { return 0; }, ErrorKind::forbidden);
}

void register_agents(ipc::Registry& commands) {
  // Goes to the `Companion` directly: `with_agent` would answer "not_found" for an agent that is
  // not bound yet, which is just the case this command is for.
  commands.async("companion_bind", read_zorl, [](App, ZorlArgs args) -> Task<Reply> {
    co_return Reply::status(co_await args.host->ensure_agent(args.zorl_id));
  });
  commands.async("companion_refresh", read_zorl, [](App, ZorlArgs args) {
    return with_agent(std::move(args), [](std::shared_ptr<Agent> agent) -> Task<Reply> {
      // The reply is sent after the refresh has ended and carries no data; the page reads the
      // state with "companion_state".
      co_await agent->refresh();
      co_return Json(nullptr);
    });
  });
  // Does not pass through `with_agent`, so its "not_found" is not given here; the reply is null
  // once the unbinding is done.
  commands.async("companion_unbind", read_zorl, [](App, ZorlArgs args) -> Task<Reply> {
    co_await args.host->unbind(args.zorl_id);
    co_return Json(nullptr);
  });
}

void register_turns(ipc::Registry& commands) {
  struct SendArgs {
    ZorlArgs zorl;
    std::string prompt;
  };
  commands.async(
      "companion_send",
      [](Args& a) {
        auto zorl = read_zorl(a);
        return SendArgs{std::move(zorl), a.text("prompt")};
      },
      [](App, SendArgs args) {
        return with_agent(std::move(args.zorl),
                          [prompt = std::move(args.prompt)](std::shared_ptr<Agent> agent) {
                            // The lambda is not mutable, so `prompt` is const in it and is copied
                            // into the coroutine's parameter; the task therefore does not refer to
                            // the lambda.
                            return send_prompt(std::move(agent), prompt);
                          });
      });
  struct EditArgs {
    ZorlArgs zorl;
    std::string message_id, text;
  };
  commands.async(
      "companion_edit",
      [](Args& a) {
        auto zorl = read_zorl(a);
        auto message_id = a.text("messageId");
        return EditArgs{std::move(zorl), std::move(message_id), a.text("text")};
      },
      [](App, EditArgs args) {
        // The agent is looked up before the edit starts, so for an unknown "zorlId" the message id
        // and text are dropped unused.
        return with_agent(
            std::move(args.zorl),
            [id = std::move(args.message_id), text = std::move(args.text)](
                std::shared_ptr<Agent> agent) { return edit(std::move(agent), id, text); });
      });
  commands.async("companion_cancel", read_zorl, [](App, ZorlArgs args) {
    return with_agent(std::move(args), [](std::shared_ptr<Agent> agent) -> Task<Reply> {
      // Replies null after `cancel_run` has finished, whereas a reset below reports its status.
      co_await cancel_run(std::move(agent));
      co_return Json(nullptr);
    });
  });
  commands.async("companion_reset", read_zorl, [](App, ZorlArgs args) {
    return with_agent(std::move(args), [](std::shared_ptr<Agent> agent) -> Task<Reply> {
      co_return Reply::status(co_await reset_conversation(std::move(agent)));
    });
  });
}

}  // namespace

void register_commands(ipc::Registry& commands) {
  register_reads(commands);
  register_agents(commands);
  register_turns(commands);
  register_disk(commands);
}

}  // namespace velmora::companion
