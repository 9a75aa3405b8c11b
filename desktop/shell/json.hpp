#pragma once
// JSON for the whole program: nlohmann's ordered JSON behind calls that never throw.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora {

using Json = nlohmann::ordered_json;

namespace json {

// The deepest nesting of arrays and objects that `parse` accepts ("[]" is one level). Every
// message of the system stays far below it; a deeper text would make every later copy or
// dump of the value recurse as deep.
inline constexpr int MAX_DEPTH = 128;

struct ParseOptions {
  // Refuse an object that holds the same key twice (at any depth).
  bool reject_duplicate_keys = false;
};

struct Parsed {
  std::optional<Json> value;
  std::string error;  // the reader's message when `value` is empty
  explicit operator bool() const { return value.has_value(); }
};

// Parses exactly one JSON text (surrounding white space allowed). A text nested deeper than
// MAX_DEPTH fails like a syntax error. Never throws.
Parsed parse(std::string_view text, ParseOptions options = {});

// Writes `value` compactly (indent < 0) or indented; invalid UTF-8 in strings is replaced
// with U+FFFD instead of failing.
std::string dump(const Json& value, int indent = -1);

// The kind of `value` in words, for messages ("a string", "an integer", "null", ...).
std::string_view type_name(const Json& value);

// Typed reads that never throw: empty when absent or of another type.
std::optional<std::string> get_string(const Json& object, std::string_view key);
std::optional<bool> get_bool(const Json& object, std::string_view key);
// A whole, non-negative number that fits 64 bits (no fraction or exponent in the text).
std::optional<std::uint64_t> get_u64(const Json& object, std::string_view key);

}  // namespace json
}  // namespace velmora
