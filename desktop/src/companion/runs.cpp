/*
 * Carries an agent's turn from the user's prompt to the sidecar and answers the tool calls that
 * come back. `start_run` claims the agent's one run slot in `AgentState` and enters the run in the
 * shared `runs` map before it first suspends; `failed_start` undoes both when the sidecar can't be
 * reached. `edit_message` and `reset_conversation` refuse while that slot is taken, and send a
 * reset line before they clear the store. State is read and changed inside `with_state`, and has
 * to be looked at afresh after a `co_await`.
 */
#include "companion/runs.hpp"

#include <utility>

#include "api/endpoints.hpp"
#include "companion/sidecar.hpp"
#include "companion/tools.hpp"
#include "text/ascii.hpp"

namespace velmora::companion {
namespace {

// Between the two parts of a step label: a space, a middle dot and a space.
constexpr const char* SEPARATOR = " \u00b7 ";

// A missing argument gives an empty text, so a label built from it comes out empty instead of
// failing.
std::string arg(const Json& args, std::string_view key) {
  return json::get_string(args, key).value_or("");
}

// Empty when the store has no directory; the message then carries an empty path.
std::string folder(const Agent& agent, const char* name) {
  const auto& dir = agent.store().dir();
  return dir ? (*dir / name).string() : std::string();
}

Json reset_line(const Agent& agent) {
  return {{"type", "reset"},
          {"zorlId", agent.id()},
          {"sessionsDir", folder(agent, "sessions")},
          {"workspace", folder(agent, "workspace")}};
}

// The skills that are enabled and not archived, at most 60 of them counted.
Json skills_of(const std::optional<Json>& document) {
  Json out = Json::array();
  if (!document || !document->is_object()) return out;
  auto list = document->find("skills");
  if (list == document->end() || !list->is_array()) return out;
  // Counts the skills that pass the two tests, including those dropped afterwards for lacking a
  // name or content. If 2 of the first 60 passing skills have no content, 58 are sent and the 61st
  // isn't looked at.
  std::size_t passed = 0;
  for (const auto& skill : *list) {
    if (passed == MAX_SKILLS) break;
    if (!skill.is_object()) {
      ++passed;  // passes both tests, but has neither name nor content
      continue;
    }
    // Only an explicit `false` turns a skill off; a missing flag or one of another type leaves it
    // on. Likewise, any `archived_at` other than null counts as archived.
    auto enabled = skill.find("enabled");
    if (enabled != skill.end() && enabled->is_boolean() && !enabled->get<bool>()) continue;
    auto archived = skill.find("archived_at");
    if (archived != skill.end() && !archived->is_null()) continue;
    ++passed;
    auto name = skill.find("name");
    auto content = skill.find("content");
    if (name == skill.end() || content == skill.end()) continue;
    // A skill without a description, or with a null one, is sent with an empty one.
    auto description = skill.find("description");
    bool none = description == skill.end() || description->is_null();
    out.push_back(
        {{"name", *name}, {"description", none ? Json("") : *description}, {"content", *content}});
  }
  return out;
}

// Null unless the document says `enabled` is true and has a `context`, which is handed on as it
// is.
Json memory_of(const std::optional<Json>& document) {
  if (!document || json::get_bool(*document, "enabled") != true) return nullptr;
  auto context = document->find("context");
  return context == document->end() ? Json(nullptr) : *context;
}

// An empty list stands for a failed fetch, a document without `servers`, and an app without a tool
// table that can name the connected ones.
Json services_of(const Shared& shared, const std::optional<Json>& document) {
  if (!document || !document->is_object() || !document->contains("servers")) {
    return Json::array();
  }
  auto tools = shared.app.get<ToolTable>();
  return tools && tools->connected_names ? tools->connected_names((*document)["servers"])
                                         : Json::array();
}

// A start that did not reach the sidecar: the agent is idle again and says why.
Status failed_start(Agent& agent, const std::string& run_id) {
  // The id is compared because the caller suspended since it claimed the slot: only the record of
  // this very run may be removed, not that of a later one.
  agent.with_state([&](AgentState& s) {
    if (s.run && s.run->run_id == run_id) s.run.reset();
  });
  {
    std::lock_guard lock(agent.shared().runs_mutex);
    agent.shared().runs.erase(run_id);
  }
  agent.push("note", "sidecar_unavailable", std::nullopt, std::nullopt);
  agent.emit();
  return ErrorKind::service_unavailable;
}

// The sidecar gets a fixed word as its key. What admits its requests is the binding's token inside
// `base_url`.
Json model_line(const Model& model, std::string base_url) {
  return {{"provider", model.provider},
          {"model", model.model},
          {"apiKey", "proxied"},
          {"baseUrl", std::move(base_url)},
          {"thinking", model.thinking ? Json(*model.thinking) : Json(nullptr)}};
}

struct RunParts {
  std::string run_id, name, instructions;
  Json skills, memory, services;
  std::optional<std::string> routine;
  std::string prompt;
  Json model;
};

// What the service tells about the agent's skills, memory and services; a fetch that fails
// leaves its part empty.
Task<RunParts> fetch_parts(std::shared_ptr<Shared> shared, std::string id) {
  // The reference stays valid across the awaits because the coroutine holds `shared` by value. The
  // three fetches run one after the other, and the caller fills in the remaining fields.
  const auto& get = shared->hooks.service_get;
  RunParts parts;
  parts.skills = skills_of(co_await service_get(get, api::endpoints::zorl_skills(id)));
  parts.memory = memory_of(co_await service_get(get, api::endpoints::zorl_memory_context(id)));
  parts.services = services_of(*shared, co_await service_get(get, api::endpoints::zorl_mcp(id)));
  co_return parts;
}

// Takes the parts by value so that their texts and lists can be moved into the message. An empty
// name becomes "Companion", and a run without a routine carries null.
Json run_message(const Agent& agent, RunParts p) {
  return {{"type", "run"},
          {"runId", std::move(p.run_id)},
          {"zorlId", agent.id()},
          {"name", p.name.empty() ? std::string("Companion") : std::move(p.name)},
          {"instructions", std::move(p.instructions)},
          {"skills", std::move(p.skills)},
          {"memory", std::move(p.memory)},
          {"services", std::move(p.services)},
          {"routine", p.routine ? Json(*p.routine) : Json(nullptr)},
          {"prompt", std::move(p.prompt)},
          {"model", std::move(p.model)},
          {"sessionsDir", folder(agent, "sessions")},
          {"workspace", folder(agent, "workspace")}};
}

}  // namespace

// Success means that the run line was sent, not that the run has ended. The refusals up to `busy`
// leave the conversation untouched; later failures go through `failed_start`, which leaves a note
// in it.
Task<Status> start_run(std::shared_ptr<Agent> agent, std::string prompt,
                       std::optional<std::string> context, std::optional<std::string> routine) {
  std::string trimmed(text::trim(prompt));
  // The limit is in bytes and applies to the trimmed prompt alone; `context`, joined to it further
  // down, isn't counted.
  if (trimmed.empty() || trimmed.size() > MAX_PROMPT) co_return ErrorKind::invalid_request;
  auto model = agent->model();
  if (!model) co_return ErrorKind::not_configured;
  auto shared = agent->shared_handle();
  // An agent that is being unbound has no model URL any more.
  auto base_url = shared->proxy->base_url(agent->id());
  // The URL belongs to the binding of this moment. If the agent is unbound while the steps below
  // wait, the token in it ends and the proxy answers the run's requests with 404.
  if (!base_url) co_return ErrorKind::not_found;
  Json model_object = model_line(*model, std::move(*base_url));
  std::string run_id = store::new_uuid();
  // Test and claim share one `with_state` call: split in two, they would let two starts both find
  // the slot free.
  bool busy = agent->with_state([&](AgentState& s) {
    if (s.run) return true;
    s.run = RunRecord{run_id, {}, {}, routine, std::nullopt};
    return false;
  });
  if (busy) co_return ErrorKind::busy;
  {
    std::lock_guard lock(shared->runs_mutex);
    // Entered before the sidecar hears of the run id, so the entry is there when the first message
    // about the run arrives.
    shared->runs[run_id] = RunEntry{agent->id(), 0};
  }
  // Written only once the slot is claimed, so a prompt refused as busy leaves no trace in the
  // conversation.
  if (routine) agent->push("note", "routine:" + *routine, std::nullopt, std::nullopt);
  agent->push("user", trimmed, std::nullopt, std::nullopt);
  agent->emit();

  // Read before the fetches: a name or instructions changed while they wait apply from the next
  // run on.
  auto profile = agent->profile();
  RunParts parts = co_await fetch_parts(shared, agent->id());

  auto linked = co_await ensure_sidecar(shared);
  if (!linked) co_return failed_start(*agent, run_id);
  parts.run_id = run_id;
  parts.name = std::move(profile.first);
  parts.instructions = std::move(profile.second);
  parts.routine = routine;
  // The context goes only into what the sidecar receives; the conversation got the trimmed prompt
  // alone, so the person doesn't see the added text there.
  parts.prompt = context ? *context + "\n\n" + trimmed : trimmed;
  parts.model = std::move(model_object);
  Json run = run_message(*agent, std::move(parts));
  auto sent = co_await send_line(shared, std::move(run), run_id);
  if (!sent) co_return failed_start(*agent, run_id);
  co_return ok_status();
}

// Asks the sidecar to stop and leaves the run record in place, so the agent still counts as busy
// when this returns. Pending requests are denied even when there is no run.
Task<void> cancel_run(std::shared_ptr<Agent> agent) {
  // The id is copied out, since the record may be gone by the time the line is written.
  auto run_id = agent->with_state([](AgentState& s) {
    return s.run ? std::optional<std::string>(s.run->run_id) : std::nullopt;
  });
  agent->deny_all();
  if (!run_id) co_return;
  Json line = {{"type", "cancel"}, {"runId", *run_id}};
  co_await send_line(agent->shared_handle(), std::move(line));
}

Task<void> run_tool_call(std::shared_ptr<Agent> agent, std::string call_id, std::string tool,
                         Json args) {
  // The step is shown as running before the tool starts. Its id is kept, not its position, because
  // messages can be added or removed while the tool works.
  std::string step = agent->push("step", step_label(tool, args), tool, "running");
  agent->emit();
  ToolOutcome outcome = co_await execute_tool(agent, tool, std::move(args));
  std::string status = outcome.result                          ? "done"
                       : outcome.code == tools::DENIED_BY_USER ? "denied"
                                                               : "failed";
  // If the step has been removed meanwhile, the loop finds nothing and changes nothing; the
  // sidecar still gets its result.
  agent->with_state([&](AgentState& s) {
    for (auto& m : s.messages) {
      if (m.id == step) {
        m.status = status;
        break;
      }
    }
  });
  agent->save_soon();
  agent->emit();
  // A reply goes out for a denied or failed call too, under the same `callId`, with the outcome's
  // code as `error` in place of `result`.
  Json line = {{"type", "tool_result"}, {"callId", call_id}, {"ok", outcome.result.has_value()}};
  if (outcome.result) {
    line["result"] = std::move(*outcome.result);
  } else {
    line["error"] = outcome.code;
  }
  co_await send_line(agent->shared_handle(), std::move(line));
}

// Picks the argument that best tells a person what the call does and shortens the free-form ones.
// A tool that isn't listed gets an empty label.
std::string step_label(const std::string& tool, const Json& args) {
  auto is = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (tool == n) return true;
    }
    return false;
  };
  if (is({"fs_list", "fs_read", "fs_edit", "fs_write", "mac_files_list", "mac_files_read"})) {
    return tools::short_text(arg(args, "path"), 120);
  }
  if (tool == "shell_exec") return tools::short_text(arg(args, "command"), 120);
  if (tool == "zorl_delegate") return tools::short_text(arg(args, "prompt"), 120);
  if (is({"browser_open", "browser_navigate"})) return tools::short_text(arg(args, "url"), 160);
  if (tool == "browser_find") return tools::short_text(arg(args, "text"), 80);
  if (tool == "mcp_tools") return tools::short_text(arg(args, "server"), 60);
  if (tool == "mcp_call") {
    // Server "files" and tool "search" give "files · search"; each half has its own limit, so a
    // long server name can't push out the tool.
    return tools::short_text(arg(args, "server"), 60) + SEPARATOR +
           tools::short_text(arg(args, "tool"), 80);
  }
  if (tool == "memory") {
    // A non-object has no `find` to call, hence the test before it and again before the iterator
    // is used. Only the first operation is named: action "add" with target "notes" gives "add ·
    // notes".
    auto ops = args.is_object() ? args.find("operations") : args.end();
    if (!args.is_object() || ops == args.end() || !ops->is_array() || ops->empty()) return {};
    const Json& first = ops->front();
    return arg(first, "action") + SEPARATOR + arg(first, "target");
  }
  if (tool == "browser_scroll") return arg(args, "direction");
  // Only the field's name is read, so the label shows which field is filled and nothing of what
  // goes into it.
  if (tool == "credential_fill") return arg(args, "field");
  if (tool == "browser_send_keys") return arg(args, "keys");
  return {};
}

// Retells the first `count` messages as plain lines. Notes, steps and empty replies are left out;
// with nothing to tell the result is none, and the prompt then goes without context.
std::optional<std::string> transcript(const std::vector<store::Message>& messages,
                                      std::size_t count) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count && i < messages.size(); ++i) {
    const auto& m = messages[i];
    std::string content(text::trim(m.content));
    if (m.role == "user") {
      lines.push_back("Person: " + content);
    } else if (m.role == "assistant" && !content.empty()) {
      // A reply that never got its end is told as such, not as a whole answer.
      lines.push_back((m.status == "cut_off" ? "You (cut off): " : "You: ") + content);
    }
  }
  if (lines.empty()) return std::nullopt;
  std::size_t size = 0;
  // The extra 1 is each line's newline. The oldest lines go first until the rest fits, but the
  // last one stays even if it alone is too long. With a limit of 100 and lines of 59, 39 and 29
  // bytes, the sum is 60 + 40 + 30 = 130; dropping the first leaves 70. The framing sentences
  // aren't counted.
  for (const auto& line : lines) size += line.size() + 1;
  std::size_t first = 0;
  while (size > MAX_TRANSCRIPT && lines.size() - first > 1) size -= lines[first++].size() + 1;
  std::string out = "[What was said earlier in this conversation, only for context:]\n";
  for (std::size_t i = first; i < lines.size(); ++i) out += lines[i] + "\n";
  out += "[The person has edited their last message. Answer this one now:]";
  return out;
}

Task<Status> edit_message(std::shared_ptr<Agent> agent, std::string message_id, std::string text) {
  std::string trimmed(text::trim(text));
  if (trimmed.empty() || trimmed.size() > MAX_PROMPT) co_return ErrorKind::invalid_request;
  // `start_run` checks for a model as well, but only after the old messages are gone; asking here
  // keeps the conversation when no run could follow.
  if (!agent->configured()) co_return ErrorKind::not_configured;
  std::optional<std::string> context;
  // Check, cut and retelling happen in one step, so no run can start in between and the context
  // matches exactly what was kept.
  auto cut = agent->with_state([&](AgentState& s) -> Status {
    if (s.run) return ErrorKind::busy;
    auto at = s.messages.begin();
    while (at != s.messages.end() && !(at->id == message_id && at->role == "user")) ++at;
    if (at == s.messages.end()) return ErrorKind::not_found;
    // The edited message goes too, with everything after it; `start_run` adds its new wording as a
    // fresh message.
    s.messages.erase(at, s.messages.end());
    context = transcript(s.messages, s.messages.size());
    return ok_status();
  });
  if (!cut) co_return cut;
  // Sent ahead of the new run, whose context retells the turns that were kept. The outcome isn't
  // checked here: if the sidecar can't be reached, `start_run` reports it.
  co_await send_line(agent->shared_handle(), reset_line(*agent));
  agent->store().clear_conversation();
  agent->save_soon();
  agent->emit();
  co_return co_await start_run(agent, std::move(text), std::move(context), std::nullopt);
}

Task<Status> reset_conversation(std::shared_ptr<Agent> agent) {
  if (agent->with_state([](AgentState& s) { return s.run.has_value(); })) {
    co_return ErrorKind::busy;
  }
  co_await send_line(agent->shared_handle(), reset_line(*agent));
  // A turn may have started while the line was written: it keeps its conversation.
  bool cleared = agent->with_state([](AgentState& s) {
    if (s.run) return false;
    s.messages.clear();
    s.session_dirs.clear();
    return true;
  });
  if (!cleared) co_return ErrorKind::busy;
  // The stored conversation is cleared only after the one in memory, so a turn that slipped in
  // keeps both.
  agent->store().clear_conversation();
  agent->emit();
  co_return ok_status();
}

}  // namespace velmora::companion
