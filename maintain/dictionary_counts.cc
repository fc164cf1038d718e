#include "maintain/dictionary_counts.h"

#include <span>

#include "database/form_load.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/dictionary_format.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "engine/open_file.h"
#include "platform/file.h"

namespace {
constexpr std::size_t kLargestDictionaryRecord = 512;
}  // namespace

std::int32_t QMI_set_dictionary_counts(std::uint32_t records, std::uint32_t deleted,
                                       std::int16_t location) noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->form == nullptr || db->frdrr <= 0) return QMI_error(kErrorFatalSystem, location);
  Form& form = *db->form;
  const std::uint16_t length = db->rdrr_record_length;
  const DictionaryLayout& layout = dictionary_layout(db->DataEase_version);
  if (length == 0 || length > kLargestDictionaryRecord || layout.existing_records + 4u > length ||
      layout.deleted_records + 4u > length)
    return QMI_error(kErrorFatalSystem, location);
  std::uint8_t bytes[kLargestDictionaryRecord];
  const auto read_at = static_cast<std::int16_t>(location + 1);
  std::int32_t rc = QMI_read_dictionary_record(form.dictionary_number, bytes, read_at);
  if (rc == kErrorEndOfFile) return QMI_error(kErrorFatalSystem, read_at);
  if (rc < 0) return rc;
  const std::span<std::uint8_t> record(bytes, length);
  put_le32(record, layout.existing_records, records);
  put_le32(record, layout.deleted_records, deleted);
  QMI_debug("Records: %lu; Deleted: %lu\n", static_cast<unsigned long>(records),
            static_cast<unsigned long>(deleted));
  const platform::FileResult<std::int64_t> written =
      platform::file_write(db->frdrr, std::int64_t{form.dictionary_number} * length, record);
  if (!written.ok()) return QMI_error(kErrorFatalSystem, static_cast<std::int16_t>(location + 3));
  if (!platform::file_sync(db->frdrr).ok())
    return QMI_error(kErrorFatalSystem, static_cast<std::int16_t>(location + 3));
  form.saved = 0;
  form.deleted = 0;
  return 0;
}
