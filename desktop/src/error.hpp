#pragma once
// The error type that every command and the scheme proxy report.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace velmora {

enum class ErrorKind : std::uint8_t {
  forbidden_path = 0,
  invalid_request = 1,
  service_unavailable = 2,
  not_found = 3,
  blocked_address = 4,
  forbidden = 5,
  not_configured = 6,
  busy = 7,
  file_changed = 8,
};

// The code text a failing command answers for `kind`.
std::string_view error_code(ErrorKind kind);

// The kind whose code is `code`, if any.
std::optional<ErrorKind> error_from_code(std::string_view code);

struct Error {
  ErrorKind kind;

  constexpr Error(ErrorKind k) : kind(k) {}  // NOLINT: implicit on purpose
  std::string_view code() const { return error_code(kind); }
  // The code as a JSON string, quotes included (codes need no escaping).
  std::string serialize() const;
  friend bool operator==(Error a, Error b) { return a.kind == b.kind; }
};

// A value or an `Error`: the result type of fallible operations.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}    // NOLINT
  Result(Error error) : v_(error) {}           // NOLINT
  Result(ErrorKind kind) : v_(Error{kind}) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  Error error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// A success without a value, or an `Error`.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() {
  return Unit{};
}

}  // namespace velmora
