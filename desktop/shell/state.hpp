#pragma once
// Managed state: one shared value per type for the whole run. Safe from any thread.

#include <any>
#include <memory>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace velmora::shell {

class StateManager {
 public:
  // Registers `value` for its type; a type registers once (a second call is ignored and
  // answers false).
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value registered for `T`, or null.
  template <typename T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  template <typename T>
  bool has() const {
    std::shared_lock lock(mutex_);
    return values_.count(std::type_index(typeid(T))) != 0;
  }

  // Drops every value (at the end of the run, after the run time has stopped).
  void clear() {
    std::unique_lock lock(mutex_);
    values_.clear();
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

}  // namespace velmora::shell
