/*
 * Carries a tool call from its name and JSON arguments to an outcome. execute_tool finds the
 * program's table, and execute looks up the row and lets it read the arguments through ToolArgs,
 * which remembers the first failure. The handler's task is awaited only when that reading
 * succeeded. Handlers that need the user's consent can call approve, which turns the answer into a
 * code or none.
 */
#include "companion/tool_table.hpp"

#include <cstdio>
#include <cstdlib>

#include "companion/approval_text.hpp"
#include "companion/tools.hpp"

namespace velmora::companion {

// Arguments that are not an object make each key look absent instead of failing. The pointer leads
// into the caller's JSON value.
const Json* ToolArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string ToolArgs::text(std::string_view key) {
  // This read sets code_ directly, so returning early is what preserves the first failure.
  if (failed()) return {};
  const Json* v = find(key);
  if (!v || !v->is_string()) {
    code_ = "missing_" + std::string(key);
    return {};
  }
  return v->get<std::string>();
}

std::string ToolArgs::id(std::string_view key) {
  std::string value = text(key);
  // A missing id keeps its "missing_" code; "invalid_id" is only for a text that was there.
  if (failed()) return {};
  if (!tools::is_clean_id(value)) {
    code_ = std::string(tools::INVALID_ID);
    return {};
  }
  return value;
}

std::optional<std::string> ToolArgs::optional_text(std::string_view key) {
  const Json* v = failed() ? nullptr : find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::uint64_t> ToolArgs::optional_unsigned(std::string_view key) {
  if (failed()) return std::nullopt;
  return tools::unsigned_arg(args_, key);
}

std::optional<bool> ToolArgs::optional_boolean(std::string_view key) {
  const Json* v = failed() ? nullptr : find(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// A member that is null counts as present and is answered as a JSON null.
std::optional<Json> ToolArgs::optional_value(std::string_view key) const {
  const Json* v = failed() ? nullptr : find(key);
  if (!v) return std::nullopt;
  return *v;
}

void ToolTable::add_row(ToolRow row) {
  // Stores the row's position, not its address, because rows_ may move its elements as it grows.
  // The name must be indexed before the row is moved away.
  if (!index_.emplace(row.name, rows_.size()).second) {
    std::fprintf(stderr, "the tool %s is registered twice\n", row.name.c_str());
    std::abort();
  }
  rows_.push_back(std::move(row));
}

const ToolRow* ToolTable::find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &rows_[it->second];
}

Task<ToolOutcome> ToolTable::execute(std::shared_ptr<Agent> agent, std::string name,
                                     Json args) const {
  const ToolRow* row = find(name);
  if (!row) co_return tools::tool_error("unknown_tool");
  // The reader only refers to args, which live in this coroutine's frame until the awaited task
  // ends.
  ToolArgs reader(args);
  auto task = row->run(std::move(agent), reader);
  if (!task) co_return tools::tool_error(reader.code());
  co_return co_await std::move(*task);
}

Task<ToolOutcome> execute_tool(std::shared_ptr<Agent> agent, std::string name, Json args) {
  // The table is fetched first, since agent is moved into the call below.
  auto table = agent->shared().app.get<ToolTable>();
  if (!table) co_return tools::tool_error("unknown_tool");
  co_return co_await table->execute(std::move(agent), std::move(name), std::move(args));
}

namespace tools {

Task<std::optional<std::string>> approve(std::shared_ptr<Agent> agent, ApprovalAsk ask,
                                         GrantSteps grant) {
  // Text too large to show is refused before the user is asked.
  if (!approval::fits(ask.subject) || !approval::fits(ask.detail)) co_return std::string(TOO_LARGE);
  Decision decision =
      co_await ask_approval(std::move(agent), std::move(ask.kind), std::move(ask.subject),
                            std::move(ask.detail), std::move(ask.options));
  switch (decision) {
    case Decision::once:
      break;
    case Decision::session:
      // Calling an empty std::function would throw, so a missing step is skipped and the call
      // still goes on.
      if (grant.session) grant.session();
      break;
    case Decision::always:
      if (grant.always) grant.always();
      break;
    case Decision::deny:
      co_return std::string(DENIED_BY_USER);
  }
  co_return std::nullopt;
}

}  // namespace tools

}  // namespace velmora::companion
