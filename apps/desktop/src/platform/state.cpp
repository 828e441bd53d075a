/*
 * Stores one type-erased shared value per type under a mutex: manage() adds it, and get() returns
 * it or null for a type never registered.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/app.h"

namespace tolvane::platform {

void StateRegistry::manage(std::type_index type, std::shared_ptr<void> value, const char* type_name) {
  std::lock_guard lock(mutex_);
  // A second registration of the same type prints its name and aborts the process.
  if (!values_.emplace(type, std::move(value)).second) {
    std::fprintf(stderr, "state for type '%s' is already managed; register each state type once\n", type_name);
    std::abort();
  }
}

std::shared_ptr<void> StateRegistry::get(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(type);
  return it == values_.end() ? nullptr : it->second;
}

}  // namespace tolvane::platform
