/*
 * Stores the rows in registration order beside an index from name to position, which lookups use.
 * The printed table comes from running each row with a describing reader, so it shows the keys
 * that the row's own reader asks for.
 */
#include "ipc/registry.hpp"

#include <cstdio>
#include <cstdlib>

namespace velmora::ipc {

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::sync:
      return "sync";
    case Kind::async:
      return "async";
    case Kind::inline_:
      return "inline";
  }
  return "sync";
}

void Registry::add(Row row) {
  // The size before the push is the new row's position. Positions stay right when the vector
  // grows, whereas row pointers handed out earlier would not.
  if (!index_.emplace(row.name, rows_.size()).second) {
    std::fprintf(stderr, "the call %s is registered twice\n", row.name.c_str());
    std::abort();
  }
  rows_.push_back(std::move(row));
}

const Row* Registry::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &rows_[it->second];
}

std::vector<KeyInfo> Registry::describe(const Row& row) {
  // A row needs some application to be called with; the describing reader makes it return before
  // its handler runs.
  static const shell::App nobody{nullptr};
  Args args = Args::describing();
  (void)row.run(nobody, args);
  return args.described();
}

Json Registry::table() const {
  Json out = Json::array();
  for (const auto& row : rows_) {
    Json keys = Json::array();
    for (const auto& key : describe(row)) {
      keys.push_back({{"key", key.key}, {"type", key.type}, {"required", key.required}});
    }
    out.push_back({{"name", row.name},
                   {"kind", std::string(kind_name(row.kind))},
                   {"available", row.available},
                   {"args", std::move(keys)}});
  }
  return out;
}

}  // namespace velmora::ipc
