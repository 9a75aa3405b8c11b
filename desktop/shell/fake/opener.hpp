#pragma once
// An opener that records what it was asked to open.

#include <mutex>
#include <string>
#include <vector>

#include "shell/opener.hpp"

namespace velmora::shell::fake {

class FakeOpener final : public Opener {
 public:
  Status open_url(std::string_view url) override { return record(urls_, url); }
  Status open_path(std::string_view path) override { return record(paths_, path); }
  Status reveal(std::string_view path) override { return record(reveals_, path); }

  std::vector<std::string> urls() const { return copy(urls_); }
  std::vector<std::string> paths() const { return copy(paths_); }
  std::vector<std::string> reveals() const { return copy(reveals_); }
  // Every later request is still recorded, and answers an error.
  void fail(bool on) {
    std::lock_guard lock(mutex_);
    fail_ = on;
  }

 private:
  Status record(std::vector<std::string>& list, std::string_view item);
  std::vector<std::string> copy(const std::vector<std::string>& list) const;

  mutable std::mutex mutex_;
  std::vector<std::string> urls_, paths_, reveals_;
  bool fail_ = false;
};

}  // namespace velmora::shell::fake
