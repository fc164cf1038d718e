// DataEase's shared/exclusive segments on byte-range locks, and the gate.
//
// Byte-range locks are exclusive between handles. DataEase builds shared
// locks on them by giving every user its own byte of a 128-byte segment:
// a shared lock is the user's byte, an exclusive lock the whole segment, so
// an exclusive lock can only be had while nobody holds a byte of it and a
// shared lock only while nobody holds it exclusively.
#include <cstdint>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/locks.h"
#include "engine/netware.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace {

constexpr std::int64_t kSegmentBytes = 128;

// The range of a segment lock; false for a level or instance it has none for.
bool segment_range(std::int64_t offset, std::int16_t level, std::int16_t instance, std::int64_t& start,
                   std::int64_t& length) {
  if (level == 2) {
    start = offset;
    length = kSegmentBytes;
    return true;
  }
  if (level == 1 && instance >= 0 && instance < kSegmentBytes) {
    start = offset + instance;
    length = 1;
    return true;
  }
  return false;
}

std::int64_t gate_offset(const DB& db) {
  return std::int64_t{static_cast<std::uint32_t>(db.record_lock_segment)} - 1;
}

}  // namespace

char QMI_lock_mode() noexcept {
  const DB* db = QMI_context().connection;
  if (db == nullptr) return 0;
  switch (db->network) {
    case ' ':
    case 'S':
      return db->network;
    case 'N': {
      NetWareEntryPoints entry;
      return QMI_novell_entry_points(entry) ? 'N' : 'S';
    }
    default:
      return 0;
  }
}

std::int32_t QMI_share_lock_segment(std::int32_t file, std::int64_t offset, std::int16_t level,
                                    std::int16_t instance) noexcept {
  QMI_debug("QMI_share_lock_segment (%d, %lXh, %d, %d)\n", file, static_cast<unsigned long>(offset), level,
            instance);
  if (level != 1 && level != 2) return QMI_error(kErrorFatalSystem, 23191);
  std::int64_t start = 0, length = 0;
  if (file <= 0 || offset < 0 || !segment_range(offset, level, instance, start, length))
    return QMI_error(kErrorFatalSystem, 23192);
  if (!platform::file_lock(file, start, length).ok()) return QMI_error(kErrorPossibleDeadlock, 23193);
  return 0;
}

std::int32_t QMI_share_unlock_segment(std::int32_t file, std::int64_t offset, std::int16_t level,
                                      std::int16_t instance) noexcept {
  QMI_debug("QMI_share_unlock_segment (%d, %lXh, %d, %d)\n", file, static_cast<unsigned long>(offset), level,
            instance);
  if (level != 1 && level != 2) return QMI_error(kErrorFatalSystem, 23201);
  std::int64_t start = 0, length = 0;
  if (file <= 0 || offset < 0 || !segment_range(offset, level, instance, start, length))
    return QMI_error(kErrorFatalSystem, 23202);
  if (!platform::file_unlock(file, start, length).ok()) return QMI_error(kErrorFatalSystem, 23203);
  return 0;
}

std::int32_t QMI_lock_gate() noexcept {
  const EngineContext& context = QMI_context();
  const DB* db = context.connection;
  if (db == nullptr || db->frdrf <= 0) return kErrorPossibleDeadlock;
  const std::int64_t timeout_ms = context.env != nullptr ? std::int64_t{context.env->lock_timeout} * 1000 : 0;
  const std::int64_t offset = gate_offset(*db);
  if (offset < 0) return kErrorPossibleDeadlock;
  const std::uint64_t start = platform::tick_ms();
  int attempts = 0;
  std::int32_t result = 0;
  for (;;) {
    ++attempts;
    result = platform::file_lock(db->frdrf, offset, 1).ok() ? 0 : kErrorPossibleDeadlock;
    if (result == 0) break;
    if (static_cast<std::int64_t>(platform::tick_ms() - start) > timeout_ms) break;
    platform::sleep_ms(kGateRetryMs);
  }
  QMI_debug(" [%d]: %d\n", attempts, result);
  return result;
}

std::int32_t QMI_unlock_gate() noexcept {
  const DB* db = QMI_context().connection;
  if (db == nullptr || db->frdrf <= 0) return kErrorFatalSystem;
  const std::int64_t offset = gate_offset(*db);
  if (offset < 0 || !platform::file_unlock(db->frdrf, offset, 1).ok()) return kErrorFatalSystem;
  return 0;
}
