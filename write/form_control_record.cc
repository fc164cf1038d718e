/*
 * Brings the record and deleted counts in a form's dictionary record up to date.
 * QMI_write_form_counters reads the whole record, patches the two counts and writes it back.
 * QMI_write_form_control_record feeds it the count taken from the data file's length, and
 * QMI_write_waiting_counters does this for the open forms with counts pending. Form::deleted
 * gathers deletions between updates and is cleared only after the commit.
 */
#include "write/form_control_record.h"

#include <cstring>
#include <optional>
#include <span>

#include "database/form_load.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/dictionary_format.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "engine/locks.h"
#include "engine/undo_journal.h"
#include "platform/file.h"

namespace {

constexpr std::size_t kLargestDictionaryRecord = 512;

}  // namespace

std::int32_t QMI_write_form_counters(std::uint32_t records, std::optional<std::uint32_t> deleted,
                                     const FormCounterLocations& at) noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->form == nullptr || db->frdrr <= 0) return QMI_error(kErrorFatalSystem, at.checks);
  Form& form = *db->form;
  const std::uint16_t length = db->rdrr_record_length;
  const DictionaryLayout& layout = dictionary_layout(db->DataEase_version);
  // Each count takes four bytes: with the deleted count at offset 34, a record shorter than 38
  // bytes is refused. The upper limit protects the fixed buffer below.
  if (length == 0 || length > kLargestDictionaryRecord || layout.existing_records + 4u > length ||
      layout.deleted_records + 4u > length)
    return QMI_error(kErrorFatalSystem, at.checks);
  std::uint8_t bytes[kLargestDictionaryRecord];
  std::int32_t rc = QMI_read_dictionary_record(form.dictionary_number, bytes, at.read);
  if (rc == kErrorEndOfFile) return QMI_error(kErrorFatalSystem, at.read);
  if (rc < 0) return rc;
  const std::span<std::uint8_t> record(bytes, length);
  put_le32(record, layout.existing_records, records);
  // A stored count of 5 with 2 new deletions gives 7. A count passed in replaces the stored one,
  // and Form::deleted is then not added.
  put_le32(record, layout.deleted_records,
           deleted.has_value() ? *deleted : le32(record, layout.deleted_records) + form.deleted);
  QMI_debug("Records: %lu; Deleted: %lu\n", static_cast<unsigned long>(records),
            static_cast<unsigned long>(le32(record, layout.deleted_records)));
  const std::int64_t offset = std::int64_t{form.dictionary_number} * length;
  // The journal must cover the old bytes before they are overwritten. Its result goes into
  // `written`, so a failure there prevents the write and is reported in the same way.
  platform::FileResult<std::int64_t> written{0, QMI_journal_cover(db->frdrr, offset, length)};
  if (written.ok()) written = platform::file_write(db->frdrr, offset, record);
  if (!written.ok()) {
    QMI_debug("errno: %s\n", platform::file_error_name(written.error));
    if (written.error == platform::FileError::LockConflict) return QMI_error(kErrorRecordLocked, at.refused);
    if (platform::file_refused(written.error)) return QMI_error(kErrorSecurityAccessDenied, at.access);
    return QMI_error(kErrorFatalSystem, at.write);
  }
  if ((rc = QMI_commit_file(db->frdrr)) < 0) return rc;
  form.saved = 0;
  form.deleted = 0;
  return 0;
}

std::int32_t QMI_write_form_control_record() noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->form == nullptr || db->frdrr <= 0) return QMI_error(kErrorFatalSystem, 19171);
  Form& form = *db->form;
  QMI_debug("QMI_write_form_control_record ()\n");
  if (form.fdata <= 0 || form.record_length == 0) return QMI_error(kErrorFatalSystem, 19171);
  const platform::FileResult<std::int64_t> size = platform::file_size(form.fdata);
  if (!size.ok()) return QMI_error(kErrorFatalSystem, 19173);
  // The division drops an incomplete last record: 1050 bytes at 100 per record are 10 places.
  const std::int64_t places = size.value / form.record_length;
  return QMI_write_form_counters(static_cast<std::uint32_t>(places), std::nullopt,
                                 {19171, 19172, 19174, 19175, 19176});
}

bool QMI_counters_wait() noexcept { return QMI_journal_depth() > 1; }

std::int32_t QMI_write_waiting_counters() noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr) return 0;
  Form* const kept = db->form;
  std::int32_t first = 0;
  for (DS* ds = db->DSs; ds != nullptr; ds = ds->next) {
    for (int f = 0; ds->forms != nullptr && f < ds->form_count; ++f) {
      Form& form = ds->forms[f];
      if ((form.saved == 0 && form.deleted == 0) || form.fdata <= 0) continue;
      // Both the lock and the update work on DB -> form, so it is moved to each form in turn and
      // put back after the loops.
      db->form = &form;
      const DatabaseLockState& state = db->lock_state;
      // A record operation that fails holds the lock on its own form.
      const bool held =
          state.control_record_lock_level == 2 && state.control_record_locked == form.dictionary_number;
      std::int32_t rc = held ? 0 : QMI_lock_form_control_record(2);
      if (rc >= 0) rc = QMI_write_form_control_record();
      if (!held) QMI_lock_form_control_record(0);
      // A failure does not stop the loop; the remaining forms still get their counts written.
      if (rc < 0 && first == 0) first = rc;
    }
  }
  db->form = kept;
  return first;
}
