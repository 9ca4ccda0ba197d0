#pragma once

#include <cstddef>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrane {

/// The process-wide state objects, each registered once by its type and
/// looked up by type by the commands that declare it. Registration happens
/// during start-up, before any call is dispatched; lookups may then come from
/// any thread, since the registry itself no longer changes. Every worker may
/// hold the same object at once, so each state object guards its own data
/// (core/README.md, "Adding a state object").
class StateRegistry {
 public:
  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;

  /// Registers a `T` built from `args`; false (and nothing built) when a `T`
  /// is registered already.
  template <class T, class... Args>
  bool manage(Args&&... args) {
    if (index_.contains(typeid(T))) return false;
    std::shared_ptr<void> object = std::make_shared<T>(std::forward<Args>(args)...);
    index_.emplace(typeid(T), entries_.size());
    entries_.push_back(Entry{typeid(T), std::move(object)});
    return true;
  }

  /// The registered `T`, or null.
  template <class T>
  T* find() const {
    const auto it = index_.find(typeid(T));
    return it == index_.end() ? nullptr : static_cast<T*>(entries_[it->second].object.get());
  }

  /// The registered types, in the order of registration.
  std::vector<std::type_index> types() const;

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> object;
  };

  std::vector<Entry> entries_;
  std::unordered_map<std::type_index, std::size_t> index_;
};

}  // namespace kestrane
