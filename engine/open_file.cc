/*
 * Opens database files that others may be holding, waiting out conflicts in the calling thread,
 * and flushes written data when the current environment asks for it. The open loop repeats a
 * single-attempt helper that can fall back to read-only, and it stops on success, on an error that
 * waiting will not cure, or once the lock timeout has passed. Both the timeout and the flush
 * setting come from the current environment, so that must be in place before these calls for
 * either to take effect.
 */
#include "engine/open_file.h"

#include <string>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/log.h"

namespace {

constexpr unsigned kRetryMs = 1000;

// Another handle holds the file (or a range of it) in a way that goes away
// when its holder is done: worth waiting for.
bool conflict(platform::FileError error) {
  return error == platform::FileError::SharingViolation || error == platform::FileError::LockConflict;
}

// One attempt; a deny-none file that refuses writing is opened read-only.
platform::FileResult<int> open_once(const std::string& name, platform::ShareMode share,
                                    platform::AccessMode access) {
  platform::FileResult<int> opened = platform::file_open(name, share, access);
  // Only a refused read-write, deny-none open goes on to the read-only attempt; an exclusive open
  // is never weakened.
  if (opened.ok() || !platform::file_refused(opened.error) || share != platform::ShareMode::DenyNone ||
      access != platform::AccessMode::ReadWrite)
    return opened;
  platform::FileResult<int> reading = platform::file_open(name, share, platform::AccessMode::ReadOnly);
  // A conflict met while reading is passed on so that the caller's loop retries; the next round
  // starts with read-write again.
  if (reading.ok() || conflict(reading.error)) return reading;
  return opened;  // the permission problem, not what reading met
}

}  // namespace

platform::FileResult<std::int32_t> QMI_open_database_file(const char* path, char share,
                                                          char access) noexcept {
  if (path == nullptr) path = "";
  QMI_debug("QMI_open_database_file (%s, %c, %c)\n", path, share, access);
  const QM* env = QMI_context().env;
  // Seconds are widened to 64 bits before the multiplication, so a large timeout cannot overflow.
  const std::int64_t timeout_ms = env != nullptr ? std::int64_t{env->lock_timeout} * 1000 : 0;
  const platform::ShareMode share_mode =
      share == 'S' ? platform::ShareMode::DenyAll : platform::ShareMode::DenyNone;
  const platform::AccessMode access_mode =
      access == 'W' ? platform::AccessMode::ReadWrite : platform::AccessMode::ReadOnly;
  try {
    const std::string name(path);
    const std::uint64_t start = platform::tick_ms();
    int attempts = 0;
    platform::FileResult<int> opened;
    for (;;) {
      ++attempts;
      opened = open_once(name, share_mode, access_mode);
      if (opened.ok() || !conflict(opened.error)) break;
      // "More than the timeout has passed", not "the timeout is reached":
      // a timeout of 0 still retries a first attempt that failed at once.
      if (static_cast<std::int64_t>(platform::tick_ms() - start) > timeout_ms) break;
      // The timeout is tested before the pause, so the last attempt can come about a second late:
      // with 2 seconds, attempts fall near 0, 1 and 2 s, and one near 3 s follows if the third
      // check reads no more than 2000 ms.
      platform::sleep_ms(kRetryMs);
    }
    const std::uint64_t elapsed_ms = platform::tick_ms() - start;
    const void* owner = env;
    // Written after any retry, even when the open succeeded in the end.
    if (attempts > 1) platform::log_printf(platform::LogId::Flight, "[%p] Potential Deadlock!\n", owner);
    platform::log_printf(platform::LogId::Flight, "[%p] QMI_open_database_file (%s, %c, %c): %d [%.3f]\n",
                         owner, path, share, access, attempts, static_cast<double>(elapsed_ms) * 0.001);
    if (!opened.ok()) QMI_debug("QMI_open_database_file: %s\n", platform::file_error_name(opened.error));
    return platform::FileResult<std::int32_t>{opened.value, opened.error};
  } catch (...) {
    // The function is noexcept, so an exception such as a failed string allocation has to become
    // an error result here.
    return platform::file_failure<std::int32_t>(platform::FileError::NoMemory);
  }
}

std::int32_t QMI_commit_file(std::int32_t handle) noexcept {
  QMI_debug("QMI_commit_file (%d)\n", handle);
  const QM* env = QMI_context().env;
  // A return of 0 therefore does not prove that the data is on the disk.
  if (env == nullptr || env->flush_writes == 0) return 0;
  if (!platform::file_sync(handle).ok()) return QMI_error(kErrorFatalSystem, 23221);
  return 0;
}

std::int32_t QM_set_flush_writes(std::int16_t flag) {
  QMI_set_operation("QM_set_flush_writes");
  QMI_debug("QM_set_flush_writes (%d)\n", flag);
  // Any non-zero flag is stored as 1; without a current environment the setting is dropped and the
  // result is still 0.
  if (QM* env = QMI_context().env) env->flush_writes = flag != 0 ? 1 : 0;
  return 0;
}
