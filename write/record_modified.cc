/*
 * Compares two images of one record, first by size and deleted bit, then field by field, stopping
 * at the first difference.
 */
#include "write/record_modified.h"

#include <algorithm>
#include <optional>

#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/records.h"

bool QMI_record_unchanged(const Form& form, std::uint8_t dataease_version, std::span<const std::uint8_t> now,
                          std::span<const std::uint8_t> read) noexcept {
  if (now.size() != read.size()) return false;
  // Must come before the status byte is read, since an empty image has none.
  if (now.empty()) return true;
  if ((now[0] & kRecordDeleted) != (read[0] & kRecordDeleted)) return false;
  // Without a field list, the deleted bit alone decides.
  for (int i = 0; form.fields != nullptr && i < form.field_count; ++i) {
    const Field& field = form.fields[i];
    if ((field.attributes & kFieldVirtual) != 0) continue;
    const bool long_date = QMI_is_long_date(field, dataease_version);
    const std::optional<std::span<const std::uint8_t>> a = QMI_field_bytes(field, long_date, now);
    const std::optional<std::span<const std::uint8_t>> b = QMI_field_bytes(field, long_date, read);
    if (!a.has_value() || !b.has_value()) continue;
    // Raw bytes are compared, so one value stored two ways counts as changed.
    if (!std::equal(a->begin(), a->end(), b->begin(), b->end())) return false;
  }
  return true;
}
