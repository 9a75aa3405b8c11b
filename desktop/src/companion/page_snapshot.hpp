#pragma once
// How much of the page agent's page description (its read reply) goes back to the model: the
// reply cut to fixed limits. Pure functions of their input, for any thread; they live apart
// from the browser tools so that they build without the run time.

#include <cstddef>
#include <string_view>

#include "shell/json.hpp"

namespace velmora::companion::tools {

// The limits of a page description as it goes back to the model.
struct SnapshotLimits {
  static constexpr std::size_t readable_text = 9'000;
  static constexpr std::size_t viewport_text = 3'000;
  static constexpr std::size_t selection = 1'000;
  static constexpr std::size_t headings = 25;
  static constexpr std::size_t heading_text = 800;
  static constexpr std::size_t sections = 6;
  static constexpr std::size_t tables = 3;
  static constexpr std::size_t table_rows = 12;
  static constexpr std::size_t elements = 120;
  static constexpr std::size_t element_label = 100;
  static constexpr std::size_t element_options = 20;
};

// Cuts the text under `key` of an object to `n` characters followed by "…" when it holds
// more; any other value, or another type under the key, stays as it is. Pure.
void cap_text(Json& value, std::string_view key, std::size_t n);

// A read reply cut to `SnapshotLimits`, without its "coverage" note. Pure.
Json shrink_snapshot(Json reply);

}  // namespace velmora::companion::tools
