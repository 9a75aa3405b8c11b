#pragma once
// The secret-store item that keeps the session across launches: a Secret Service item whose
// attributes are service = the application identifier and account = "session".

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::session {

struct KeychainRead {
  enum class State { found, missing, failed };
  State state = State::missing;
  std::string data;  // the item's secret when found (bytes as stored)
};

// One handle on the item. Calls block (each bounded by a time-out) and run on the blocking
// pool, never on the main thread.
class KeychainEntry {
 public:
  virtual ~KeychainEntry() = default;
  virtual KeychainRead read() = 0;
  // Creates the item or replaces its secret; false when the store refused or timed out.
  virtual bool write(std::string_view data) = 0;
  // Deletes the item; failures (a missing item included) are not reported.
  virtual void remove() = 0;
};

// Opens a fresh handle; null when no handle can be made.
using KeychainOpener = std::function<std::unique_ptr<KeychainEntry>()>;

inline constexpr std::chrono::milliseconds KEYCHAIN_TIMEOUT{5000};
inline constexpr std::string_view KEYCHAIN_ACCOUNT = "session";

// A handle on the Secret Service item for the application identifier and "session".
std::unique_ptr<KeychainEntry> keychain_entry();

}  // namespace velmora::session
