#pragma once
// Reads a command's arguments one by one, as the command table's types say. The first
// argument that cannot be read records the shell's refusal text; later reads then fail too.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace velmora::lib {

class Args {
 public:
  Args(const shell::App& app, const shell::Invocation& invocation);

  std::optional<std::string> text(std::string_view key);
  std::optional<bool> boolean(std::string_view key);
  std::optional<std::uint64_t> unsigned_integer(std::string_view key);
  // Present-or-none: absent and null read as none; another type is refused.
  std::optional<std::string> optional_text(std::string_view key);
  std::optional<bool> optional_boolean(std::string_view key);
  // Any JSON value, null included; only an absent key is refused.
  std::optional<Json> value(std::string_view key);
  // A JSON object, handed to `read`, which answers the value or an error message.
  template <typename T>
  std::optional<T> object(std::string_view key,
                          const std::function<std::optional<T>(const Json&, std::string&)>& read) {
    const Json* v = require(key);
    if (!v) return std::nullopt;
    if (!v->is_object()) return refuse_type(key, "a JSON object"), std::nullopt;
    std::string message;
    auto out = read(*v, message);
    if (!out) refuse(key, message);
    return out;
  }
  std::optional<shell::Channel> channel(std::string_view key);
  // A managed state by type; `name` goes into the refusal text.
  template <typename T>
  std::shared_ptr<T> state(std::string_view name) {
    if (failed()) return nullptr;
    auto value = app_.get<T>();
    if (!value)
      refusal_ = "state not managed for field `" + std::string(name) + "` on command `" +
                 inv_.command + "`";
    return value;
  }

  bool failed() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }

 private:
  // The value under `key`, or null after recording why it cannot be read.
  const Json* require(std::string_view key);
  const Json* optional(std::string_view key);
  void refuse(std::string_view key, std::string_view why);
  void refuse_type(std::string_view key, std::string_view expected);

  const shell::App& app_;
  const shell::Invocation& inv_;
  std::string refusal_;
};

}  // namespace velmora::lib
