/*
 * Appends requests to, and copies them from, whichever member list the caller passes by reference,
 * touching its contents only under the shared mutex.
 */
#include "shell/fake/opener.hpp"

namespace velmora::shell::fake {

Status FakeOpener::record(std::vector<std::string>& list, std::string_view item) {
  std::lock_guard lock(mutex_);
  list.emplace_back(item);
  if (fail_) return Error{"the opener failed"};
  return ok_status();
}

std::vector<std::string> FakeOpener::copy(const std::vector<std::string>& list) const {
  std::lock_guard lock(mutex_);
  return list;
}

}  // namespace velmora::shell::fake
