/*
 * Turns the arguments of one call into typed values, with a single refusal text as the error
 * channel. A typed reader first notes its key, then fetches the value through a shared lookup,
 * then checks its JSON type. Reads do not throw on bad input: they return a default such as 0 or
 * an empty string, which looks like a real answer, so the caller must ask whether the reader
 * failed before using any of them. Describing takes the same path, with the lookup giving nothing.
 */
#include "ipc/args.hpp"

#include "text/headers.hpp"

namespace velmora::ipc {

// Keeps pointers to both objects and owns neither, so they must outlive the reader. The invocation
// is not const because the raw body can be moved out of it.
Args::Args(const shell::App& app, shell::Invocation& invocation)
    : app_(&app), invocation_(&invocation) {}

Args Args::describing() {
  return Args();
}

// Readers call this before they fetch the value, since in describe mode the fetch gives null and
// they return early.
void Args::note(std::string_view key, std::string_view type, bool required) {
  if (is_describing()) described_.push_back(KeyInfo{std::string(key), std::string(type), required});
}

void Args::refuse(std::string_view key, std::string_view why) {
  // The first refusal wins, so the text names the key that went wrong first. The describe check
  // also guards the command name below, as there is no invocation to take it from.
  if (failed() || is_describing()) return;
  refusal_ = "invalid args `" + std::string(key) + "` for command `" + invocation_->command +
             "`: " + std::string(why);
}

void Args::refuse_type(std::string_view key, const Json& value, std::string_view expected) {
  refuse(key, "invalid type: " + std::string(json::type_name(value)) + ", expected " +
                  std::string(expected));
}

// Null can mean an earlier failure, describe mode, a refusal recorded here, or an optional key
// with no value; callers treat them alike and return their default. A non-null result points into
// the invocation's own JSON, so it is good only while that stays unchanged.
const Json* Args::lookup(std::string_view key, bool required) {
  if (failed() || is_describing()) return nullptr;
  const Json* args = invocation_->args();
  // A raw body is refused for optional keys too, not read as if the key were absent.
  if (!args) return refuse(key, "the call sent a raw body, not arguments"), nullptr;
  if (!args->is_object()) return refuse(key, "the arguments are not a JSON object"), nullptr;
  auto it = args->find(key);
  if (it == args->end()) {
    if (required) refuse(key, "missing required key " + std::string(key));
    return nullptr;
  }
  // A null under a required key is passed on: the typed readers then refuse it as the wrong type,
  // while the plain JSON reader accepts it.
  if (it->is_null() && !required) return nullptr;
  return &*it;
}

const Json* Args::require(std::string_view key) {
  return lookup(key, true);
}

const Json* Args::optional(std::string_view key) {
  return lookup(key, false);
}

std::string Args::text(std::string_view key) {
  note(key, "text", true);
  const Json* v = require(key);
  if (!v) return {};
  if (!v->is_string()) return refuse_type(key, *v, "a string"), std::string();
  return v->get<std::string>();
}

bool Args::boolean(std::string_view key) {
  note(key, "boolean", true);
  const Json* v = require(key);
  if (!v) return false;
  if (!v->is_boolean()) return refuse_type(key, *v, "a boolean"), false;
  return v->get<bool>();
}

std::uint64_t Args::unsigned_integer(std::string_view key) {
  note(key, "unsigned integer", true);
  const Json* v = require(key);
  if (!v) return 0;
  // Parsed text gives whole non-negative numbers as unsigned, negative ones as signed, and
  // fractions, exponents and overflows as floating point; a value built in the program may
  // hold a non-negative signed number.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // A signed 7 passes and is converted; -1 falls through to the refusal.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  }
  return refuse_type(key, *v, "an unsigned 64-bit integer"), 0;
}

Json Args::value(std::string_view key) {
  note(key, "JSON value", true);
  const Json* v = require(key);
  // A null that was sent and a failed read give the same result here; only the failed state tells
  // them apart.
  return v ? *v : Json();
}

std::vector<std::string> Args::text_list(std::string_view key) {
  note(key, "list of texts", true);
  const Json* v = require(key);
  if (!v) return {};
  std::vector<std::string> out;
  if (v->is_array()) {
    out.reserve(v->size());
    for (const auto& item : *v) {
      if (!item.is_string()) break;
      out.push_back(item.get<std::string>());
    }
    // The copy stops at the first item that is not a string, so a shorter result means a bad list:
    // ["a", 1, "b"] copies one of three and is refused. An empty array gives 0 == 0 and is a valid
    // empty list.
    if (out.size() == v->size()) return out;
  }
  refuse_type(key, *v, "a list of strings");
  return {};
}

shell::Channel Args::channel(std::string_view key) {
  note(key, "page channel", true);
  const Json* v = require(key);
  if (v) {
    if (auto ch = invocation_->channel(*v)) return *ch;
    refuse(key, "expected a channel of the calling page");
  }
  // Reached only after a refusal or in describe mode, where a channel must still be returned; it
  // is built from a null pointer and must not be used.
  return shell::Channel(nullptr, 0);
}

std::optional<std::string> Args::optional_text(std::string_view key) {
  note(key, "optional text", false);
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) return refuse_type(key, *v, "a string"), std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> Args::optional_boolean(std::string_view key) {
  note(key, "optional boolean", false);
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) return refuse_type(key, *v, "a boolean"), std::nullopt;
  return v->get<bool>();
}

std::optional<std::string> Args::header(std::string_view name) {
  note(name, "header", false);
  // Must come before the headers are touched, since describe mode has no invocation.
  if (is_describing()) return std::nullopt;
  auto found = text::find_header(invocation_->headers, name);
  if (!found) return std::nullopt;
  return std::string(*found);
}

std::optional<shell::Bytes> Args::raw_body() {
  note("", "raw body", false);
  if (is_describing() || !invocation_->is_raw()) return std::nullopt;
  // The bytes are moved, not copied, so a row should read the body once; a second read cannot
  // count on finding them.
  return std::move(std::get<shell::Bytes>(invocation_->body));
}

std::string Args::window_label() const {
  return invocation_ ? invocation_->window_label : std::string();
}

}  // namespace velmora::ipc
