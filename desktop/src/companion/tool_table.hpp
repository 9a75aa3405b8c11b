#pragma once
// The agent tools: a table that the tool modules fill at start-up, one row per tool with its
// name, the approval kind it may ask, a reader that takes its typed arguments from the
// model's JSON and a handler that receives them once read. `execute` is the single entry
// point of every tool call; the run code calls it for each "tool_call" of the sidecar.
//
//   struct Read { std::string path; std::uint64_t offset; };
//   tools.add("fs_read", kNoApproval,
//             [](ToolArgs& a) { return Read{a.text("path"),
//             a.optional_unsigned("offset").value_or(0)}; },
//             [](std::shared_ptr<Agent> agent, Read args) -> Task<ToolOutcome> { ... });
//
// The table is filled on the main thread before the event loop runs and only read after; it
// is kept as managed state.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "companion/agent.hpp"
#include "companion/tools.hpp"
#include "shell/json.hpp"

namespace velmora::companion {

// A tool's outcome: its JSON result, or one code.
struct ToolOutcome {
  std::optional<Json> result;
  std::string code;  // when there is no result
};

namespace tools {

inline ToolOutcome tool_result(Json value) {
  return ToolOutcome{std::move(value), {}};
}
inline ToolOutcome tool_error(std::string code) {
  return ToolOutcome{std::nullopt, std::move(code)};
}

// What the answers "session" and "always" record; "once" records nothing. An empty step
// records nothing either (offer only the options that have one).
struct GrantSteps {
  std::function<void()> session;
  std::function<void()> always;
};

// The one approval pattern of the tools, once the tool's grant query said no: asks the user
// (`ask_approval`, up to 900 s, no lock held) and records what the answer grants. Answers
// none when the call may go on, or `DENIED_BY_USER` for a deny or the time-out. On the run
// time.
Task<std::optional<std::string>> approve(std::shared_ptr<Agent> agent, ApprovalAsk ask,
                                         GrantSteps grant = {});

}  // namespace tools

// The approval kind of a tool that never asks.
inline constexpr std::string_view kNoApproval = "";

// Reads a tool's arguments by the tools' conventions. The first argument that cannot be read
// records its code ("missing_<key>", "invalid_id"); later reads then answer defaults and the
// tool must not act on them (see `failed`). Optional arguments of another type count as
// absent.
class ToolArgs {
 public:
  explicit ToolArgs(const Json& args) : args_(args) {}

  // A required text: "missing_" and the key when it is absent or not a string.
  std::string text(std::string_view key);
  // A required text that passes `tools::clean_id`: "invalid_id" otherwise.
  std::string id(std::string_view key);
  std::optional<std::string> optional_text(std::string_view key);
  // A whole, non-negative number; a negative, fractional or non-numeric value is absent.
  std::optional<std::uint64_t> optional_unsigned(std::string_view key);
  std::optional<bool> optional_boolean(std::string_view key);
  // Any JSON value under `key`, when present.
  std::optional<Json> optional_value(std::string_view key) const;
  const Json& all() const { return args_; }
  // Records a tool's own code for arguments it refuses ("too_large"); the first code stays.
  void fail(std::string code) {
    if (!failed()) code_ = std::move(code);
  }

  bool failed() const { return !code_.empty(); }
  const std::string& code() const { return code_; }

 private:
  const Json* find(std::string_view key) const;
  const Json& args_;
  std::string code_;
};

struct ToolRow {
  std::string name;
  std::string asks;  // the approval kind the tool may ask; empty when it never asks
  // Reads the arguments; when they could be read, answers the tool's task (not started).
  std::function<std::optional<Task<ToolOutcome>>(std::shared_ptr<Agent>, ToolArgs&)> run;
};

class ToolTable {
 public:
  // Adds a tool: `read` takes the arguments (a `ToolArgs&`, or the JSON value itself) and
  // answers a value of any type T, or a `std::variant<T, std::string>` whose text is the
  // code of the first argument it refused; `handle` receives the value:
  // `Task<ToolOutcome>(std::shared_ptr<Agent>, T)`. A name registers once (a second row of
  // the same name is a programming error and aborts).
  template <typename Read, typename Handle>
  void add(std::string name, std::string_view asks, Read read, Handle handle) {
    auto shared = std::make_shared<Handle>(std::move(handle));
    add_row(ToolRow{std::move(name), std::string(asks),
                    [read = std::move(read), shared](std::shared_ptr<Agent> agent, ToolArgs& args)
                        -> std::optional<Task<ToolOutcome>> {
                      auto typed = take(invoke_reader(read, args), args);
                      if (!typed) return std::nullopt;
                      return call(shared, std::move(agent), std::move(*typed));
                    }});
  }

  // Runs the tool `name` (matched exactly, no prefix stripped) with `args`: its outcome, the
  // code of an argument that cannot be read, or "unknown_tool". The arguments are dropped when
  // the call ends. Any thread of the run time.
  Task<ToolOutcome> execute(std::shared_ptr<Agent> agent, std::string name, Json args) const;

  const ToolRow* find(std::string_view name) const;
  const std::vector<ToolRow>& rows() const { return rows_; }

  // The names of the usable MCP servers in a "servers" member, for the run line; set by the
  // service tools. Empty: no service counts as connected.
  std::function<Json(const Json& servers)> connected_names;

 private:
  void add_row(ToolRow row);

  // Calls `read` with what it takes.
  template <typename Read>
  static auto invoke_reader(Read& read, ToolArgs& args) {
    if constexpr (std::is_invocable_v<Read&, ToolArgs&>) {
      return read(args);
    } else {
      return read(args.all());
    }
  }

  // The value a reader answered, or none after recording its code.
  template <typename T>
  static std::optional<T> take(T value, ToolArgs& args) {
    if (args.failed()) return std::nullopt;
    return value;
  }
  template <typename T>
  static std::optional<T> take(std::variant<T, std::string> value, ToolArgs& args) {
    if (auto* code = std::get_if<std::string>(&value)) {
      args.fail(std::move(*code));
      return std::nullopt;
    }
    return take(std::get<T>(std::move(value)), args);
  }
  template <typename Handle, typename T>
  static Task<ToolOutcome> call(std::shared_ptr<Handle> handle, std::shared_ptr<Agent> agent,
                                T args) {
    co_return co_await (*handle)(std::move(agent), std::move(args));
  }

  std::vector<ToolRow> rows_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The single entry point of every tool call: `execute` on the table that the agent's program
// manages, or "unknown_tool" when it manages none. On the run time.
Task<ToolOutcome> execute_tool(std::shared_ptr<Agent> agent, std::string name, Json args);

}  // namespace velmora::companion
