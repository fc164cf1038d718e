#include "maintain/dictionary_counts.h"

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "platform/file.h"
#include "write/form_control_record.h"

std::int32_t QMI_set_dictionary_counts(std::uint32_t records, std::uint32_t deleted,
                                       std::int16_t location) noexcept {
  const auto read_at = static_cast<std::int16_t>(location + 1);
  const auto write_at = static_cast<std::int16_t>(location + 3);
  std::int32_t rc =
      QMI_write_form_counters(records, deleted, {location, read_at, write_at, write_at, write_at});
  if (rc < 0) return rc;
  // The counts of a reorganisation or a purge reach the disk whatever the
  // "Flush Writes" setting says, as the new files did.
  if (!platform::file_sync(QMI_context().connection->frdrr).ok())
    return QMI_error(kErrorFatalSystem, write_at);
  return 0;
}
