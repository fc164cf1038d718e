// NetWare physical record locks through the loaded NetWare client.
#include <algorithm>
#include <cstdint>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/locks.h"
#include "engine/netware.h"

namespace {

// The client waits this many ticks (18 a second) for a held range.
std::uint16_t timeout_ticks() {
  const QM* env = QMI_context().env;
  const std::int32_t seconds = env != nullptr ? std::max<std::int32_t>(env->lock_timeout, 0) : 0;
  return static_cast<std::uint16_t>(std::min<std::int32_t>(seconds * 18, 0xFFFF));
}

}  // namespace

std::int32_t QMI_novell_lock(std::int32_t handle, std::uint32_t offset, std::uint32_t length,
                             std::uint8_t lock_type) noexcept {
  QMI_debug("QMI_novell_lock (%ld, %lXh, %lXh, %d):", static_cast<long>(handle),
            static_cast<unsigned long>(offset), static_cast<unsigned long>(length), lock_type);
  NetWareEntryPoints entry;
  if (!QMI_novell_entry_points(entry)) {
    QMI_debug(" not loaded\n");
    return kErrorFatalSystem;
  }
  const std::uint32_t answer = entry.NWLogPhysicalRecord(handle, offset, length, lock_type, timeout_ticks());
  QMI_debug("%X (%d)\n", answer, static_cast<int>(answer));
  return answer == 0 ? 0 : kErrorPossibleDeadlock;
}

std::int32_t QMI_novell_unlock(std::int32_t handle, std::uint32_t offset, std::uint32_t length) noexcept {
  QMI_debug("QMI_novell_unlock (%ld, %lXh, %lXh):", static_cast<long>(handle),
            static_cast<unsigned long>(offset), static_cast<unsigned long>(length));
  NetWareEntryPoints entry;
  if (!QMI_novell_entry_points(entry)) {
    QMI_debug(" not loaded\n");
    return kErrorFatalSystem;
  }
  const std::uint32_t answer = entry.NWClearPhysicalRecord(handle, offset, length);
  QMI_debug("%X (%d)\n", answer, static_cast<int>(answer));
  return answer == 0 ? 0 : kErrorFatalSystem;
}
