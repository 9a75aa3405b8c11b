#pragma once
// What a command or a shell operation answers: a JSON value, raw bytes, or a failure. A
// command's failure is a code of `Error` (or a code of its own), a shell operation's a text;
// both travel to the page as a JSON string.

#include <optional>
#include <string>

#include "error.hpp"
#include "shell/json.hpp"
#include "shell/types.hpp"

namespace velmora::ipc {

struct Reply {
  bool ok = true;
  Json value;                         // the answer, or the failure as a JSON string
  std::optional<shell::Bytes> bytes;  // a raw byte answer

  Reply() = default;
  Reply(Json v) : value(std::move(v)) {}                       // NOLINT: a JSON answer
  Reply(Error e) : ok(false), value(std::string(e.code())) {}  // NOLINT
  Reply(ErrorKind k) : Reply(Error{k}) {}                      // NOLINT
  template <typename T>
  Reply(Result<T> r) : Reply(r ? Reply(Json(std::move(r.value()))) : Reply(r.error())) {}  // NOLINT

  // A failure with a code of the command's own ("invalid_shortcut"), or a shell operation's
  // failure text.
  static Reply failure(std::string text) {
    Reply r;
    r.ok = false;
    r.value = std::move(text);
    return r;
  }
  static Reply code(std::string c) { return failure(std::move(c)); }
  static Reply raw(shell::Bytes b) {
    Reply r;
    r.bytes = std::move(b);
    return r;
  }
  // Null on success, else the error's code.
  static Reply status(const Status& s) { return s ? Reply(Json(nullptr)) : Reply(s.error()); }
};

}  // namespace velmora::ipc
