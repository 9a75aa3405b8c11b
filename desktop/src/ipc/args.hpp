#pragma once
// Reads one call's arguments by the argument kinds of the command table: each read takes one
// key of the page's JSON object (or a header, or the raw body) and answers its typed value.
// The first key that cannot be read records the shell's refusal text, which names the
// command and the key; every later read then answers a default value, and nothing read may be
// acted on (see `failed`).
//
// The same reader describes a command without a call: in describe mode each read records its
// key and kind and answers a default value, so the printed table of keys comes from the
// readers themselves and cannot drift from them.
//
// An `Args` lives for one call on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace velmora::ipc {

// One thing a reader reads, as the printed table shows it.
struct KeyInfo {
  std::string key;  // the JSON key, or the header's name
  // "text", "boolean", "unsigned integer", "optional text", "optional boolean", "JSON value",
  // "list of texts", "page channel", an object type's name ("PrefsPatch", "Bounds"),
  // "header" or "raw body".
  std::string type;
  bool required = true;
  friend bool operator==(const KeyInfo&, const KeyInfo&) = default;
};

class Args {
 public:
  // Reads `invocation`'s arguments; state comes from `app`.
  Args(const shell::App& app, shell::Invocation& invocation);
  // A reader in describe mode.
  static Args describing();

  // Required keys: absent, null or of another type is refused.
  std::string text(std::string_view key);
  bool boolean(std::string_view key);
  // A JSON number written as a whole number, not negative, that fits 64 bits.
  std::uint64_t unsigned_integer(std::string_view key);
  // Any JSON value, null included; only an absent key is refused.
  Json value(std::string_view key);
  // A JSON array of strings.
  std::vector<std::string> text_list(std::string_view key);
  // A channel of the calling page.
  shell::Channel channel(std::string_view key);
  // A typed object: `read(value, message)` answers the value, or none after writing the
  // reader's message into `message`. `type` names the type in the printed table.
  template <typename T, typename Read>
  T object(std::string_view key, std::string_view type, Read read) {
    note(key, type, true);
    const Json* v = require(key);
    if (!v) return T{};
    std::string message;
    std::optional<T> out = read(*v, message);
    if (!out) return refuse(key, message), T{};
    return std::move(*out);
  }

  // Optional keys: absent and null read as none; another type is refused.
  std::optional<std::string> optional_text(std::string_view key);
  std::optional<bool> optional_boolean(std::string_view key);

  // Request header `name` (any letter case) as sent; none when absent. Never refuses.
  std::optional<std::string> header(std::string_view name);
  // Takes the raw byte body out of the call; none when the call sent JSON. Never refuses.
  std::optional<shell::Bytes> raw_body();
  // The label of the calling page's window ("" in describe mode).
  std::string window_label() const;

  // A managed state by type; `name` goes into the refusal text when it is not registered.
  template <typename T>
  std::shared_ptr<T> state(std::string_view name) {
    if (failed() || !invocation_) return nullptr;
    auto value = app_->get<T>();
    if (!value)
      refusal_ = "state not managed for field `" + std::string(name) + "` on command `" +
                 invocation_->command + "`";
    return value;
  }

  bool failed() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }
  bool is_describing() const { return !invocation_; }
  // What a reader in describe mode read, in order.
  const std::vector<KeyInfo>& described() const { return described_; }

 private:
  Args() = default;
  // The value under `key`, or null after recording why it cannot be read (or in describe
  // mode).
  const Json* require(std::string_view key);
  // The value under `key`; null when absent or null (or unreadable, after recording why).
  const Json* optional(std::string_view key);
  const Json* lookup(std::string_view key, bool required);
  void refuse(std::string_view key, std::string_view why);
  void refuse_type(std::string_view key, const Json& value, std::string_view expected);
  void note(std::string_view key, std::string_view type, bool required);

  const shell::App* app_ = nullptr;
  shell::Invocation* invocation_ = nullptr;  // null in describe mode
  std::string refusal_;
  std::vector<KeyInfo> described_;
};

}  // namespace velmora::ipc
