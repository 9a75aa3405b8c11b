/*
 * Reads typed arguments of one call and answers each as an optional, keeping the first refusal as
 * text. Required and optional keys have separate lookups, which share the checks on the body but
 * differ on a key that is absent or null. Once a read has been refused, later ones give none
 * without looking at the arguments, so a caller may read everything and check for failure once at
 * the end.
 */
#include "lib/args.hpp"

namespace velmora::lib {
Args::Args(const shell::App& app, const shell::Invocation& invocation)
    : app_(app), inv_(invocation) {}

void Args::refuse(std::string_view key, std::string_view why) {
  // Later refusals are dropped, so the text keeps naming the first key that could not be read.
  if (failed()) return;
  refusal_ = "invalid args `" + std::string(key) + "` for command `" + inv_.command +
             "`: " + std::string(why);
}

void Args::refuse_type(std::string_view key, std::string_view expected) {
  // Looks the key up again without checking for a missing object or key, so it may be called only
  // after one of the two lookups has just found a value under this key.
  const Json* args = inv_.args();
  auto it = args->find(key);
  refuse(key, "invalid type: " + std::string(json::type_name(*it)) + ", expected " +
                  std::string(expected));
}

// A null stored under the key counts as present and is returned: the typed readers then refuse its
// type, while the plain JSON reader hands it on.
const Json* Args::require(std::string_view key) {
  if (failed()) return nullptr;
  const Json* args = inv_.args();
  if (!args) return refuse(key, "the call sent a raw body, not arguments"), nullptr;
  if (!args->is_object()) return refuse(key, "the arguments are not a JSON object"), nullptr;
  auto it = args->find(key);
  if (it == args->end()) return refuse(key, "missing required key " + std::string(key)), nullptr;
  return &*it;
}

const Json* Args::optional(std::string_view key) {
  if (failed()) return nullptr;
  const Json* args = inv_.args();
  if (!args) return refuse(key, "the call sent a raw body, not arguments"), nullptr;
  if (!args->is_object()) return refuse(key, "the arguments are not a JSON object"), nullptr;
  auto it = args->find(key);
  // Absent and null give none without a refusal. A value of the wrong type also ends as none in
  // the readers, so only the failed state separates "not sent" from "sent wrongly".
  if (it == args->end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> Args::text(std::string_view key) {
  const Json* v = require(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) return refuse_type(key, "a string"), std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> Args::boolean(std::string_view key) {
  const Json* v = require(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) return refuse_type(key, "a boolean"), std::nullopt;
  return v->get<bool>();
}

// In parsed arguments 3 is accepted, while -3 and 3.5 are refused; 18446744073709551615 is the
// largest number that fits.
std::optional<std::uint64_t> Args::unsigned_integer(std::string_view key) {
  const Json* v = require(key);
  if (!v) return std::nullopt;
  // Negative numbers parse as signed, fractions, exponents and overflows as floating point.
  if (!v->is_number_unsigned()) return refuse_type(key, "an unsigned 64-bit integer"), std::nullopt;
  return v->get<std::uint64_t>();
}

std::optional<std::string> Args::optional_text(std::string_view key) {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) return refuse_type(key, "a string"), std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> Args::optional_boolean(std::string_view key) {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) return refuse_type(key, "a boolean"), std::nullopt;
  return v->get<bool>();
}

std::optional<Json> Args::value(std::string_view key) {
  const Json* v = require(key);
  if (!v) return std::nullopt;
  // Copies the value out of the call's JSON. A null that was sent gives an optional holding JSON
  // null, which differs from none.
  return *v;
}

std::optional<shell::Channel> Args::channel(std::string_view key) {
  const Json* v = require(key);
  if (!v) return std::nullopt;
  auto ch = inv_.channel(*v);
  // After a refusal the empty optional is returned as it is, so the caller sees none here as in
  // the other readers.
  if (!ch) refuse(key, "expected a channel of the calling page");
  return ch;
}

}  // namespace velmora::lib
