#pragma once
// The shell's own failures: an operation that could not be carried out says so in words. The
// program decides what such a failure means to it (which error code a command answers).

#include <string>
#include <utility>
#include <variant>

namespace velmora::shell {

// Why a shell operation failed, in words for logs and messages ("no window is labelled
// main"). Never shown to the page as an error code.
struct Error {
  std::string message;
};

// A value or an `Error`: the result of a shell operation that can fail.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// A success without a value, or an `Error`.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() {
  return Unit{};
}

}  // namespace velmora::shell
