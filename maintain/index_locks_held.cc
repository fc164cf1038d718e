/*
 * Raises indexes to lock level 2 and, on destruction, puts each back to its noted level through DB
 * -> index, which is then restored.
 */
#include "maintain/index_locks_held.h"

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/locks.h"

IndexLocksHeld::~IndexLocksHeld() {
  DB* db = QMI_context().connection;
  if (db == nullptr) return;
  IndexDescriptor* current = db->index;
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    db->index = it->first;
    QMI_lock_index(it->second);
  }
  db->index = current;
}

std::int32_t IndexLocksHeld::take(IndexDescriptor& index) noexcept {
  const auto remembered = index.lock_level;
  try {
    // Room is reserved before locking, so recording a lock already taken cannot fail for memory.
    held_.reserve(held_.size() + 1);
  } catch (...) {
    return QMI_error(kErrorMemoryAllocation, 25161);
  }
  const std::int32_t rc = QMI_lock_index(2);
  if (rc < 0) return rc;
  held_.emplace_back(&index, remembered);
  return 0;
}
