#include "companion/tool_table.hpp"

#include <cstdio>
#include <cstdlib>

#include "companion/tools.hpp"

namespace velmora::companion {

const Json* ToolArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string ToolArgs::text(std::string_view key) {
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
  const Json* v = failed() ? nullptr : find(key);
  if (!v || !v->is_number_unsigned()) return std::nullopt;
  return v->get<std::uint64_t>();
}

std::optional<bool> ToolArgs::optional_boolean(std::string_view key) {
  const Json* v = failed() ? nullptr : find(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<Json> ToolArgs::optional_value(std::string_view key) const {
  const Json* v = failed() ? nullptr : find(key);
  if (!v) return std::nullopt;
  return *v;
}

void ToolTable::add_row(ToolRow row) {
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
  if (!row) co_return ToolOutcome{std::nullopt, "unknown_tool"};
  ToolArgs reader(args);
  auto task = row->run(std::move(agent), reader);
  if (!task) co_return ToolOutcome{std::nullopt, reader.code()};
  co_return co_await std::move(*task);
}

}  // namespace velmora::companion
