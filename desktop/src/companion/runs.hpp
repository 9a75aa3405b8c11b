#pragma once
// Agent runs: one turn of a local agent, from the prompt to the sidecar's end of the run,
// with every tool call as a step of the conversation; and the commands that drive turns.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "companion/agent.hpp"
#include "companion/tool_table.hpp"
#include "error.hpp"
#include "shell/json.hpp"

namespace velmora::companion {

// The longest prompt, in bytes after trimming.
inline constexpr std::size_t MAX_PROMPT = 50'000;
// At most this many skills go into a run.
inline constexpr std::size_t MAX_SKILLS = 60;
// The earlier conversation of an edited message is cut to this many bytes.
inline constexpr std::size_t MAX_TRANSCRIPT = 24'000;

// Starts a turn: "invalid_request", "not_configured", "busy" or "service_unavailable".
Task<Status> start_run(std::shared_ptr<Agent> agent, std::string prompt,
                       std::optional<std::string> context, std::optional<std::string> routine);
// Asks the sidecar to stop the agent's run and denies its approvals; the run ends when the
// sidecar says so.
Task<void> cancel_run(std::shared_ptr<Agent> agent);
// Carries out one tool call as a step, through the managed `ToolTable` (without one every
// tool answers "unknown_tool"), and answers it to the sidecar.
Task<void> run_tool_call(std::shared_ptr<Agent> agent, std::string call_id, std::string tool,
                         Json args);

// The label of a tool call's step.
std::string step_label(const std::string& tool, const Json& args);
// The earlier conversation (the first `count` messages) framed for an edited message.
std::optional<std::string> transcript(const std::vector<store::Message>& messages,
                                      std::size_t count);

// "companion_edit": the conversation is cut at the user message `message_id` and the turn
// runs again with `text` and the earlier conversation as context.
Task<Status> edit_message(std::shared_ptr<Agent> agent, std::string message_id, std::string text);
// "companion_reset": empties an idle agent's conversation; "busy" while it works.
Task<Status> reset_conversation(std::shared_ptr<Agent> agent);

}  // namespace velmora::companion
