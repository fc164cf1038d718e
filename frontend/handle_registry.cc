/*
 * Keeps one set of live handle addresses per handle kind, all under a single mutex, so a handle
 * can be checked by address alone without reading what it points to.
 */
#include "frontend/handle_registry.h"

#include <mutex>
#include <unordered_set>

#include "odbc/handles.h"

namespace frontend {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_set<const void*> live[3];
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives thread-local destructors
  return *r;
}

}  // namespace

bool handle_register(HandleKind kind, const void* handle) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  try {
    r.live[static_cast<int>(kind)].insert(handle);
  } catch (...) {
    // Growing the set can run out of memory; the caller then learns that the handle is not
    // registered.
    return false;
  }
  return true;
}

void handle_unregister(HandleKind kind, const void* handle) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.live[static_cast<int>(kind)].erase(handle);
}

bool handle_is_live(HandleKind kind, const void* handle) {
  if (handle == nullptr) return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.live[static_cast<int>(kind)].count(handle) != 0;
}

}  // namespace frontend
