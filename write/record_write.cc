#include "write/record_write.h"

#include <strings.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "engine/compare.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "engine/locks.h"
#include "engine/lookup.h"
#include "engine/record_scramble.h"
#include "engine/records.h"
#include "engine/transaction_locks.h"
#include "engine/undo_journal.h"
#include "index/index_keys.h"
#include "index/index_maintenance.h"
#include "platform/file.h"
#include "platform/heap.h"
#include "write/duplicate_check.h"
#include "write/form_control_record.h"
#include "write/index_locks.h"
#include "write/index_undo.h"
#include "write/record_modified.h"
#include "write/record_write_parts.h"
#include "write/statement_journal.h"

namespace {

constexpr std::uint8_t kFieldRequired = 0x01;
// Status bits written with a record (engine/records.h has the deleted bit).
constexpr std::uint8_t kStatusNew = 0x0C;
constexpr std::uint8_t kStatusModified = 0x0A;
constexpr std::uint8_t kStatusDeletion = 0x09;
// The scrambles' own marks: the record buffer is always plain.
constexpr std::uint8_t kStatusRotated = 0x40;
constexpr std::uint8_t kFlagScrambled = 0x01;

// What one write changed in each index, for undoing it.
constexpr std::uint8_t kRemovedOld = 0x01;  // the record's entry under its old key is gone
constexpr std::uint8_t kAddedNew = 0x02;    // an entry under its new key was added

DB* connection() { return QMI_context().connection; }

// The snapshot an index addition is undone from; one per thread, as a
// write runs in one thread (too large for the stack of every caller).
thread_local IndexSnapshot t_snapshot;

std::span<std::uint8_t> whole(const Form& form, std::uint8_t* record) { return {record, form.record_length}; }

// The bytes of the field bit set: after the status and flag bytes.
std::size_t bit_set_end(const Form& form) {
  const std::size_t end = 2 + (static_cast<std::size_t>(form.field_count) + 7) / 8;
  return end < form.record_length ? end : form.record_length;
}

// "[%p]:" and the bytes written as "%02x" pairs. Records of "Users" hold
// passwords, which no log may show.
void dump_written(const Form& form, std::span<const std::uint8_t> bytes) {
  if (!QMI_debug_is_open()) return;
  if (strncasecmp(form.name, "Users", sizeof form.name) == 0) return;
  char line[2 * 256 + 1];
  std::size_t used = 0;
  for (const std::uint8_t byte : bytes) {
    used += static_cast<std::size_t>(std::snprintf(line + used, sizeof line - used, "%02x", byte));
    if (used + 3 > sizeof line) {
      QMI_debug("%s", line);
      used = 0;
    }
  }
  if (used > 0) QMI_debug("%s", line);
  QMI_debug("\n");
}

// Gives index `i` the entry of `record` (an image of the current record)
// again, as undoing a removal.
void put_entry_back(DB& db, int i, const std::uint8_t* record) {
  if (!QMI_make_index_current(db, i)) return;
  if (QMI_create_new_index_key(record) < 0) return;
  QMI_add_record_entry(*db.index);
}

// Takes the entry of `record` out of index `i` again, as undoing an
// addition.
void take_entry_out(DB& db, int i, const std::uint8_t* record) {
  if (!QMI_make_index_current(db, i)) return;
  if (QMI_create_old_index_key(record) < 0) return;
  QMI_remove_record_entry(*db.index);
}

// Undoes the index changes noted in `changes` (last index first): entries
// added under `now` are taken out, entries removed under `before` are put
// back.
void undo_index_changes(DB& db, const std::array<std::uint8_t, kMostIndexes>& changes, int count,
                        const std::uint8_t* now, const std::uint8_t* before) {
  for (int i = count - 1; i >= 0; --i) {
    if (changes[static_cast<std::size_t>(i)] & kAddedNew) take_entry_out(db, i, now);
    if (changes[static_cast<std::size_t>(i)] & kRemovedOld) put_entry_back(db, i, before);
  }
}

// Writes `image` as record `number` again (undoing a data write); the
// record buffer is used for the write and keeps its contents.
void write_back(Form& form, std::int32_t number, std::uint8_t* image) {
  ExchangedRecord exchange(form, image);
  QMI_write_data_record(number);
}

// Undoes a save of record `number` whose data write may have happened: the
// file is cut back when nothing lies beyond the new record (the add-record
// lock keeps other writers from appending), else the record stays, marked
// deleted and counted as saved and deleted so that the dictionary's
// counters still equal the file.
void undo_new_record(Form& form, std::int32_t number) {
  const std::int64_t start = std::int64_t{number} * form.record_length;
  const std::int64_t end = start + form.record_length;
  const platform::FileResult<std::int64_t> size = platform::file_size(form.fdata);
  QMI_forget_read_chunk(form);
  if (size.ok() && size.value <= start) return;  // nothing was written
  if (size.ok() && size.value <= end &&
      QMI_journal_cover(form.fdata, start, size.value - start) == platform::FileError::None &&
      platform::file_truncate(form.fdata, start).ok()) {
    QMI_debug("QMI_save_record: record %ld taken back\n", static_cast<long>(number));
    QMI_commit_file(form.fdata);
    return;
  }
  QMI_debug("QMI_save_record: record %ld left deleted\n", static_cast<long>(number));
  const std::uint8_t status = form.record[0];
  form.record[0] = static_cast<std::uint8_t>(status | kStatusDeletion);
  const bool marked = QMI_write_data_record(number) >= 0;
  form.record[0] = status;
  if (!marked) return;
  form.saved += 1;
  form.deleted += 1;
  // On failure the counters stay for closing the form to add.
  QMI_write_form_control_record();
}

// The duplicate checks of the record in the buffer, whose candidates are
// read into `scratch`; `self` is the record that is no duplicate of itself.
// 0 unique, -42 (posted at `not_unique`) or the checks' failure.
std::int32_t check_duplicates_of_buffer(Form& form, std::uint8_t* scratch, std::int32_t self,
                                        std::int16_t not_unique) {
  DB* db = connection();
  std::int32_t rc;
  {
    ExchangedRecord exchange(form, scratch);
    db->duplicate = self;
    // A modification's record as stored is the saved copy (checked against
    // the file before anything is written).
    rc = QMI_check_duplicates(exchange.kept(), self >= 0 ? form.original : nullptr);
  }
  QMI_forget_read_chunk(form);
  if (rc == 0) return QMI_error(kErrorRecordNotUnique, not_unique);
  return rc < 0 ? rc : 0;
}

// Reads record `number` as the file holds it now into `scratch` and
// compares it with the saved copy: 0 unchanged, -61 (posted at `location`)
// changed or gone, or the read's failure.
std::int32_t check_unchanged(Form& form, std::int32_t number, std::uint8_t* scratch, std::int16_t location) {
  std::int32_t rc;
  {
    ExchangedRecord exchange(form, scratch);
    rc = QMI_read_data_record(number);
  }
  if (rc == kErrorEndOfFile) return QMI_error(kErrorRecordModified, location);
  if (rc < 0) return rc;
  const DB* db = connection();
  if (!QMI_record_unchanged(form, db->DataEase_version, whole(form, scratch), whole(form, form.original)))
    return QMI_error(kErrorRecordModified, location);
  return 0;
}

// The checks every public write starts with: the lookup (posted again at
// `first`), the form open (-23 at first + 1), the form's level for the
// action at least the user's (-39 at first + 2), and for `needs_current` a
// current record (-44 at first + 3). 0 with the form current.
std::int32_t check_writable(const char* form_name, std::int16_t first, std::uint8_t Form::*security,
                            bool needs_current) {
  std::int32_t rc = QMI_get_form_number(form_name);
  if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), first);
  const DB& db = *connection();
  const Form& form = *db.form;
  if (form.fdata <= 0 || form.record == nullptr || form.original == nullptr || form.record_length == 0)
    return QMI_error(kErrorFormNotOpen, static_cast<std::int16_t>(first + 1));
  if (form.*security < db.security_level)
    return QMI_error(kErrorSecurityAccessDenied, static_cast<std::int16_t>(first + 2));
  if (needs_current && form.current_record < 0)
    return QMI_error(kErrorNoCurrentRecord, static_cast<std::int16_t>(first + 3));
  return 0;
}

// The dictionary record whose counters a save or deletion rewrites last,
// kept in the statement's journal ahead of the data record's write, so that
// both reach the disk in one sync.
void keep_counters_ahead(const DB& db, const Form& form) {
  const std::int64_t length = db.rdrr_record_length;
  QMI_journal_keep(db.frdrr, std::int64_t{form.dictionary_number} * length, length);
}

// The index blocks each addition of a save may rewrite, kept in the
// statement's journal ahead of the data record's write as well, so that the
// whole save's images reach the disk in the one sync of that write. The
// save holds every index lock of the form, so the blocks stay as kept; a
// failure here is met again by the addition itself.
void keep_index_blocks_ahead(DB& db, std::int32_t count) {
  for (int i = 0; i < count; ++i) {
    if (!QMI_make_index_current(db, i)) continue;
    if (QMI_create_new_index_key(db.form->record) < 0) continue;
    QMI_snapshot_index(t_snapshot);
  }
}

// `work` as a statement of its own, or as a part of the enclosing one: a
// failure gives back every change the statement made, under the locks the
// caller holds.
std::int32_t journalled(std::int32_t (*work)()) {
  std::int32_t rc = QMI_begin_statement();
  if (rc < 0) return rc;
  rc = work();
  const std::int32_t ended = QMI_end_statement(rc < 0);
  return rc < 0 || ended >= 0 ? rc : ended;
}

// Gives the locks of modifying and deleting back, last taken first.
void release_record_locks(Form& form) {
  QMI_unlock_all_indices();
  QMI_lock_record(static_cast<std::int16_t>(form.modify_locks));
  QMI_lock_form_control_record(0);
  QMI_lock_local_record(false);
}

// Modifying and deleting: with autocommit off the transaction's lock of the
// record (held until the transaction ends), in mode ' ' the record's local
// lock, then the form control record lock, the record lock at level 2 (its
// level remembered; nothing placed for a record the transaction holds),
// every index; `work` under them; the locks given back in reverse order
// whatever the result. The record's own locks come before the form control
// record lock, so that waiting for a record another writer's transaction
// holds keeps nobody else off the form.
template <class Work>
std::int32_t under_record_locks(Form& form, Work work) {
  std::int32_t rc = QMI_hold_current_record();
  if (rc < 0) return rc;
  if ((rc = QMI_lock_local_record(true)) < 0) return rc;
  if ((rc = QMI_lock_form_control_record(2)) < 0) {
    QMI_lock_local_record(false);
    return rc;
  }
  form.modify_locks = form.record_locks;
  if ((rc = QMI_lock_record(2)) < 0) {
    QMI_lock_form_control_record(0);
    QMI_lock_local_record(false);
    return rc;
  }
  if ((rc = QMI_lock_all_indices()) < 0) {
    release_record_locks(form);
    return rc;
  }
  std::int32_t result;
  {
    // The record's exclusive lock (or the form's) keeps every other user
    // off its bytes until the locks go back: its reads and writes need no
    // test against other handles' locks.
    const std::int32_t number = form.current_record;
    const bool held = form.form_locks == 2 || (form.record_locks == 2 && form.locked_record == number);
    const platform::ProvenRange proven(held && number >= 0 ? form.fdata : -1,
                                       std::int64_t{number} * form.record_length, form.record_length);
    result = work();
  }
  release_record_locks(form);
  return result;
}

}  // namespace

int QMI_form_index_count(const Form& form) noexcept {
  return form.indexes != nullptr ? form.field_indexes + form.compound_indexes : 0;
}

std::int32_t QMI_kept_index_count(const Form& form) noexcept {
  const int count = QMI_form_index_count(form);
  if (count < 0 || count > kMostIndexes) return QMI_error(kErrorFatalSystem, 19245);
  return count;
}

bool QMI_make_index_current(DB& db, int i) noexcept {
  db.index = &db.form->indexes[i];
  if (DS* ds = QMI_context().statement; ds != nullptr) ds->index_number = static_cast<std::int16_t>(i);
  return db.index->findex > 0;
}

std::int32_t QMI_add_record_entry(const IndexDescriptor& index) noexcept {
  IndexSnapshot& snapshot = t_snapshot;
  std::int32_t rc = QMI_snapshot_index(snapshot);
  if (rc < 0) return rc;
  rc = QMI_add_index_entry();
  if (rc >= 0) rc = QMI_commit_file(index.findex);
  if (rc < 0) {
    QMI_debug("QMI_add_index_entry failed (%ld): index given back\n", static_cast<long>(rc));
    QMI_restore_index(snapshot);
    return rc;
  }
  return 0;
}

std::int32_t QMI_remove_record_entry(const IndexDescriptor& index) noexcept {
  std::int32_t rc = QMI_delete_index_entry();
  if (rc == kErrorMatchingKeyNotFound) {
    QMI_debug("QMI_delete_index_entry: no entry for record %ld\n",
              static_cast<long>(connection()->form->current_record));
    return 1;
  }
  if (rc >= 0) rc = QMI_commit_file(index.findex);
  return rc < 0 ? rc : 0;
}

std::int32_t QMI_create_index_key(const std::uint8_t* record, std::uint8_t* key) noexcept {
  DB* db = connection();
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  Form* form = db != nullptr ? db->form : nullptr;
  if (index == nullptr || form == nullptr || record == nullptr || key == nullptr || form->fields == nullptr ||
      index->field_count > 10)
    return QMI_error(kErrorFatalSystem, 19241);
  Field* const keep_field = db->field;
  const std::span<std::uint8_t> out(key, index->key_length);
  std::size_t at = 0;
  std::int32_t rc = 0;
  for (int k = 0; k < index->field_count && rc == 0; ++k) {
    const std::uint16_t number = index->field_numbers[k];
    if (number >= form->field_count) {
      rc = QMI_error(kErrorFatalSystem, 19241);
      break;
    }
    Field& field = form->fields[number];
    const std::size_t size = index->fast_text ? 4 : field.key_size;
    const std::size_t reads = index->fast_text ? field.data_length : field.key_size;
    if (at + size > out.size() || field.position + reads > form->record_length) {
      rc = QMI_error(kErrorFatalSystem, 19241);
      break;
    }
    if (index->fast_text) {
      db->field = &field;
      const auto hash = QMI_fast_text_hash(reinterpret_cast<const char*>(record + field.position));
      put_le32(out, at, static_cast<std::uint32_t>(hash));
    } else {
      std::memcpy(key + at, record + field.position, size);
    }
    at += size;
  }
  db->field = keep_field;
  return rc;
}

std::int32_t QMI_create_old_index_key(const std::uint8_t* record) noexcept {
  const DB* db = connection();
  if (db == nullptr || db->index == nullptr) return QMI_error(kErrorFatalSystem, 19241);
  return QMI_create_index_key(record, db->index->old_key);
}

std::int32_t QMI_create_new_index_key(const std::uint8_t* record) noexcept {
  const DB* db = connection();
  if (db == nullptr || db->index == nullptr) return QMI_error(kErrorFatalSystem, 19241);
  return QMI_create_index_key(record, db->index->new_key);
}

std::int32_t QMI_check_required_fields() noexcept {
  DB* db = connection();
  Form& form = *db->form;
  DS* ds = QMI_context().statement;
  for (int i = 0; form.fields != nullptr && i < form.field_count; ++i) {
    Field& field = form.fields[i];
    if ((field.attributes & kFieldRequired) == 0 || (field.attributes & kFieldVirtual) != 0) continue;
    db->field = &field;
    if (ds != nullptr) ds->field_number = static_cast<std::int16_t>(i);
    const std::int32_t blank = QMI_required_field();
    if (blank < 0) return blank;
    if (blank == 1) {
      QMI_debug("Required Field: %.20s\n", field.name);
      return QMI_error(kErrorRequiredFieldBlank, 19161);
    }
  }
  return 0;
}

std::int32_t QMI_write_data_record(std::int32_t number) noexcept {
  QMI_debug("QMI_write_data_record (%ld)\n", static_cast<long>(number));
  DB* db = connection();
  Form* form = db != nullptr ? db->form : nullptr;
  if (form == nullptr || form->fdata <= 0 || form->record == nullptr || form->record_length == 0 ||
      number < 0)
    return QMI_error(kErrorFatalSystem, 19152);
  QMI_debug("[%p]:", static_cast<const void*>(form->record));
  QMI_debug("Record Length: %d\n", form->record_length);
  const std::int64_t offset = std::int64_t{number} * form->record_length;
  ScratchRecord copy(form->record_length);
  if (copy.get() == nullptr) return QMI_error(kErrorMemoryAllocation, 19153);
  std::memcpy(copy.get(), form->record, form->record_length);
  // The buffer is plain: the marks of a scramble are the scramble's own.
  copy.get()[0] = static_cast<std::uint8_t>(copy.get()[0] & ~kStatusRotated);
  if (form->record_length > 1) copy.get()[1] = static_cast<std::uint8_t>(copy.get()[1] & ~kFlagScrambled);
  {
    ExchangedRecord exchange(*form, copy.get());
    QMI_encrypt_record();
  }
  const std::span<const std::uint8_t> bytes(copy.get(), form->record_length);
  dump_written(*form, bytes);
  QMI_forget_read_chunk(*form);
  platform::FileResult<std::int64_t> written{0, QMI_journal_cover(form->fdata, offset, form->record_length)};
  if (written.ok()) written = platform::file_write(form->fdata, offset, bytes);
  if (!written.ok()) {
    QMI_debug("errno: %s\n", platform::file_error_name(written.error));
    if (written.error == platform::FileError::LockConflict) return QMI_error(kErrorRecordLocked, 19154);
    if (platform::file_refused(written.error)) return QMI_error(kErrorSecurityAccessDenied, 19156);
    return QMI_error(kErrorFatalSystem, 19155);
  }
  return QMI_commit_file(form->fdata);
}

std::int32_t QMI_save_record() noexcept {
  DB* db = connection();
  Form& form = *db->form;
  const std::int32_t count = QMI_kept_index_count(form);
  if (count < 0) return count;
  std::int32_t rc = QMI_check_required_fields();
  if (rc < 0) return rc;
  {
    ScratchRecord scratch(form.record_length);
    if (scratch.get() == nullptr) return QMI_error(kErrorMemoryAllocation, 19121);
    if ((rc = check_duplicates_of_buffer(form, scratch.get(), -1, 19123)) < 0) return rc;
  }

  const platform::FileResult<std::int64_t> size = platform::file_size(form.fdata);
  if (!size.ok()) return QMI_error(kErrorFatalSystem, 19122);
  const std::int64_t places = size.value / form.record_length;
  if (places >= std::numeric_limits<std::int32_t>::max()) return QMI_error(kErrorFatalSystem, 19122);
  const auto number = static_cast<std::int32_t>(places);
  const std::int32_t before = form.current_record;
  form.current_record = number;
  // With autocommit off the transaction holds the new record from before
  // it is written: nobody can change it before the transaction ends. Its
  // number is safe under the add-record lock.
  const std::int32_t held = QMI_hold_current_record();
  if (held < 0) {
    form.current_record = before;
    return held;
  }

  const std::span<std::uint8_t> record = whole(form, form.record);
  record[0] = kStatusNew;
  if (record.size() > 1) record[1] = 0;
  for (std::size_t i = 2; i < bit_set_end(form); ++i) record[i] = 0;

  std::array<std::uint8_t, kMostIndexes> changes{};
  bool locked = false;
  bool counted = false;
  auto undo = [&](std::int32_t failure) {
    undo_index_changes(*db, changes, count, form.record, form.record);
    form.current_record = number;
    if (locked) QMI_lock_record(0);
    if (counted) form.saved -= 1;
    undo_new_record(form, number);
    if (held == 1) QMI_let_go_current_record();
    form.current_record = before;
    return failure;
  };

  keep_counters_ahead(*db, form);
  keep_index_blocks_ahead(*db, count);
  if ((rc = QMI_write_data_record(number)) < 0) return undo(rc);
  if ((rc = QMI_lock_record(1)) < 0) return undo(rc);
  locked = true;
  for (int i = 0; i < count; ++i) {
    if (!QMI_make_index_current(*db, i)) continue;
    if ((rc = QMI_create_new_index_key(form.record)) < 0) return undo(rc);
    if ((rc = QMI_add_record_entry(*db->index)) < 0) return undo(rc);
    changes[static_cast<std::size_t>(i)] = kAddedNew;
  }
  // The level a saved record keeps ("View Record Lock"): none, shared or
  // exclusive.
  const std::int16_t keep_level = db->record_lock < 2 ? db->record_lock : 2;
  if ((rc = QMI_lock_record(keep_level)) < 0) return undo(rc);
  form.saved += 1;
  counted = true;
  if ((rc = QMI_write_form_control_record()) < 0) return undo(rc);
  // Only now, so that a failed save leaves the saved copy as it was.
  std::memcpy(form.original, form.record, form.record_length);
  return number;
}

std::int32_t QMI_modify_record() noexcept {
  DB* db = connection();
  Form& form = *db->form;
  const std::int32_t count = QMI_kept_index_count(form);
  if (count < 0) return count;
  std::int32_t rc = QMI_check_required_fields();
  if (rc < 0) return rc;
  const std::int32_t number = form.current_record;
  ScratchRecord scratch(form.record_length);
  if (scratch.get() == nullptr) return QMI_error(kErrorMemoryAllocation, 19138);
  rc = check_duplicates_of_buffer(form, scratch.get(), number, 19140);
  form.current_record = number;
  if (rc < 0) return rc;
  if ((rc = check_unchanged(form, number, scratch.get(), 19139)) < 0) return rc;
  // The scratch now holds the record as the file has it: the image a
  // failure below gives back.

  form.record[0] = static_cast<std::uint8_t>((form.record[0] & ~kRecordDeleted) | kStatusModified);
  std::array<std::uint8_t, kMostIndexes> changes{};
  auto undo = [&](std::int32_t failure) {
    undo_index_changes(*db, changes, count, form.record, form.original);
    write_back(form, number, scratch.get());
    return failure;
  };

  if ((rc = QMI_write_data_record(number)) < 0) return undo(rc);
  for (int i = 0; i < count; ++i) {
    if (!QMI_make_index_current(*db, i)) continue;
    IndexDescriptor& index = *db->index;
    if ((rc = QMI_create_old_index_key(form.original)) < 0) return undo(rc);
    if ((rc = QMI_create_new_index_key(form.record)) < 0) return undo(rc);
    if (QMI_compare_index_keys(index.old_key, index.new_key) == 0) continue;
    auto& change = changes[static_cast<std::size_t>(i)];
    if ((rc = QMI_remove_record_entry(index)) < 0) return undo(rc);
    if (rc == 0) change = kRemovedOld;
    if ((rc = QMI_add_record_entry(index)) < 0) return undo(rc);
    change = static_cast<std::uint8_t>(change | kAddedNew);
  }
  std::memcpy(form.original, form.record, form.record_length);
  return number;
}

std::int32_t QMI_delete_record() noexcept {
  DB* db = connection();
  Form& form = *db->form;
  const std::int32_t count = QMI_kept_index_count(form);
  if (count < 0) return count;
  const std::int32_t number = form.current_record;
  ScratchRecord scratch(form.record_length);
  if (scratch.get() == nullptr) return QMI_error(kErrorMemoryAllocation, 19149);
  std::int32_t rc = check_unchanged(form, number, scratch.get(), 19150);
  if (rc < 0) return rc;

  // The record as it was read (and as the file still holds it) is what is
  // deleted, and its keys are those of its index entries.
  std::memcpy(form.record, form.original, form.record_length);
  form.record[0] = static_cast<std::uint8_t>(form.record[0] | kStatusDeletion);
  std::array<std::uint8_t, kMostIndexes> changes{};
  bool counted = false;
  auto undo = [&](std::int32_t failure) {
    undo_index_changes(*db, changes, count, form.record, form.original);
    if (counted) form.deleted -= 1;
    write_back(form, number, scratch.get());
    std::memcpy(form.record, form.original, form.record_length);
    return failure;
  };

  // Inside an SQL statement the deletion is counted and written with the
  // statement's others when it ends (write/statement_journal.h).
  const bool waiting = QMI_counters_wait();
  if (!waiting) keep_counters_ahead(*db, form);
  if ((rc = QMI_write_data_record(number)) < 0) return undo(rc);
  for (int i = 0; i < count; ++i) {
    if (!QMI_make_index_current(*db, i)) continue;
    if ((rc = QMI_create_old_index_key(form.record)) < 0) return undo(rc);
    if ((rc = QMI_remove_record_entry(*db->index)) < 0) return undo(rc);
    if (rc == 0) changes[static_cast<std::size_t>(i)] = kRemovedOld;
  }
  form.deleted += 1;
  counted = true;
  if (!waiting && (rc = QMI_write_form_control_record()) < 0) return undo(rc);
  return 0;
}

std::int32_t QMI_clear_record() noexcept {
  DB* db = connection();
  Form& form = *db->form;
  QMI_lock_record(0);
  form.current_record = -1;
  DS* ds = QMI_context().statement;
  for (int i = 0; form.fields != nullptr && i < form.field_count; ++i) {
    Field& field = form.fields[i];
    if ((field.attributes & kFieldVirtual) != 0) continue;
    db->field = &field;
    if (ds != nullptr) ds->field_number = static_cast<std::int16_t>(i);
    if (std::int32_t rc = QMI_clear_field(); rc < 0) return rc;
  }
  return 0;
}

std::int32_t QM_save_record(const char* form_name) noexcept {
  if (form_name == nullptr) form_name = "";
  QMI_set_operation("QM_save_record");
  QMI_debug("QM_save_record (%s)\n", form_name);
  return QMI_guarded(19114, [&]() -> std::int32_t {
    std::int32_t rc = check_writable(form_name, 19114, &Form::enter_security, false);
    if (rc < 0) return rc;
    KeepCurrentObjects keep;
    Form& form = *connection()->form;
    // The add-record lock goes back to the level it had (a form lock of the
    // caller holds it at 1 or 2); the control record lock is never held
    // between operations.
    const auto add_level = static_cast<std::int16_t>(form.add_locks);
    if ((rc = QMI_lock_add_record(2)) < 0) return rc;
    if ((rc = QMI_lock_form_control_record(2)) < 0) {
      QMI_lock_add_record(add_level);
      return rc;
    }
    if ((rc = QMI_lock_all_indices()) >= 0) rc = journalled(QMI_save_record);
    QMI_unlock_all_indices();
    QMI_lock_form_control_record(0);
    QMI_lock_add_record(add_level);
    return rc < 0 ? rc : form.current_record;
  });
}

std::int32_t QM_modify_record(const char* form_name) noexcept {
  if (form_name == nullptr) form_name = "";
  QMI_set_operation("QM_modify_record");
  QMI_debug("QM_modify_record (%s)\n", form_name);
  return QMI_guarded(19134, [&]() -> std::int32_t {
    std::int32_t rc = check_writable(form_name, 19134, &Form::modify_security, true);
    if (rc < 0) return rc;
    KeepCurrentObjects keep;
    Form& form = *connection()->form;
    return under_record_locks(form, [] { return journalled(QMI_modify_record); });
  });
}

std::int32_t QM_delete_record(const char* form_name) noexcept {
  if (form_name == nullptr) form_name = "";
  QMI_set_operation("QM_delete_record");
  QMI_debug("QM_delete_record (%s)\n", form_name);
  return QMI_guarded(19144, [&]() -> std::int32_t {
    std::int32_t rc = check_writable(form_name, 19144, &Form::delete_security, true);
    if (rc < 0) return rc;
    KeepCurrentObjects keep;
    Form& form = *connection()->form;
    return under_record_locks(form, [] { return journalled(QMI_delete_record); });
  });
}

std::int32_t QM_clear_record(const char* form_name) noexcept {
  if (form_name == nullptr) form_name = "";
  QMI_set_operation("QM_clear_record");
  QMI_debug("QM_clear_record (%s)\n", form_name);
  return QMI_guarded(19231, [&]() -> std::int32_t {
    std::int32_t rc = QMI_get_form_number(form_name);
    if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), 19231);
    const Form& form = *connection()->form;
    if (form.fdata <= 0 || form.record == nullptr) return QMI_error(kErrorFormNotOpen, 19232);
    KeepCurrentObjects keep;
    return QMI_clear_record();
  });
}
