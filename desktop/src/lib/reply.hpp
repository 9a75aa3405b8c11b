#pragma once
// What a command answers: a JSON value, raw bytes, or a failure code written as a JSON string.

#include <optional>
#include <string>

#include "error.hpp"
#include "shell/json.hpp"
#include "shell/types.hpp"

namespace velmora::lib {

struct Reply {
  bool ok = true;
  Json value;                         // the answer, or the code as a JSON string
  std::optional<shell::Bytes> bytes;  // a raw byte answer

  Reply() = default;
  Reply(Json v) : value(std::move(v)) {}                       // NOLINT: a JSON answer
  Reply(Error e) : ok(false), value(std::string(e.code())) {}  // NOLINT
  Reply(ErrorKind k) : Reply(Error{k}) {}                      // NOLINT
  template <typename T>
  Reply(Result<T> r) : Reply(r ? Reply(Json(std::move(r.value()))) : Reply(r.error())) {}  // NOLINT

  // A failure with a code of the command's own ("invalid_shortcut").
  static Reply code(std::string c) {
    Reply r;
    r.ok = false;
    r.value = std::move(c);
    return r;
  }
  static Reply raw(shell::Bytes b) {
    Reply r;
    r.bytes = std::move(b);
    return r;
  }
};

}  // namespace velmora::lib
