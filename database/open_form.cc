#include "database/open_form.h"

#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "database/form_load.h"
#include "database/rebuild_journal.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/dictionary_format.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/field_values.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "engine/locks.h"
#include "engine/lookup.h"
#include "engine/names.h"
#include "engine/open_file.h"
#include "engine/records.h"
#include "index/index_file.h"
#include "platform/file.h"
#include "platform/heap.h"

namespace {

// Form names are compared in at most this many characters, whereas an alias is compared in full.
constexpr std::size_t kSignificant = 20;
// Size of the stack buffer that takes a dictionary record; a longer record length is rejected
// before anything is read.
constexpr std::size_t kLargestDictionaryRecord = 512;

bool alias_is(const Form& form, const char* name) {
  return form.alias != nullptr && same_name(form.alias, name, std::numeric_limits<std::size_t>::max());
}

// The entry of the statement's table that opening `name` under
// `table_name` goes on with, or -1 when the form must be loaded; asked
// without posting the lookup's -23, which here only means "load it".
// Without a table name that is the entry the lookup finds. With one, it is
// the entry opened under that name, else an entry of the form that was
// opened under none: an entry of the same form opened under another name
// belongs to another correlation name of the statement (a form joined with
// itself), which keeps its own record buffers and current record.
std::int16_t entry_to_open(const DS& ds, const char* name, const char* table_name) {
  if (ds.forms == nullptr) return -1;
  if (table_name[0] == '\0') return QMI_find_form_entry(ds, name);
  for (std::int16_t i = 0; i < ds.form_count; ++i)
    if (alias_is(ds.forms[i], table_name) && same_name(ds.forms[i].name, name, kSignificant)) return i;
  for (std::int16_t i = 0; i < ds.form_count; ++i)
    if (ds.forms[i].alias == nullptr && same_name(ds.forms[i].name, name, kSignificant)) return i;
  return -1;
}

// Level 1 is the highest, so a form security reaches the user when it is at least the user's
// level. For a user of level 4, securities 3, 3, 2 and 1 all fall short and the result is true;
// raising any one of them to 4 makes it false.
bool no_security_reaches(const Form& form, std::uint8_t level) {
  return form.view_security < level && form.modify_security < level && form.enter_security < level &&
         form.delete_security < level;
}

// Adds the form's saved and deleted counts to the counters of its
// dictionary record.
std::int32_t add_counters_to_dictionary(const DB& db, const Form& form) {
  const std::uint16_t length = db.rdrr_record_length;
  const DictionaryLayout& layout = dictionary_layout(db.DataEase_version);
  // Both four-byte counters have to lie inside the record: with length 100 an offset of 96 passes
  // (96 + 4 = 100) and 97 is rejected.
  if (length == 0 || length > kLargestDictionaryRecord || layout.existing_records + 4u > length ||
      layout.deleted_records + 4u > length) {
    return QMI_error(kErrorFatalSystem, 13145);
  }
  std::uint8_t bytes[kLargestDictionaryRecord];
  // The record is read afresh, so the counts are added to what the file holds now: 100 existing on
  // file and 3 saved here give 103.
  std::int32_t result = QMI_read_dictionary_record(form.dictionary_number, bytes, 13142);
  // The end of the file is turned into a posted fatal error, since a form in use must have its
  // dictionary record; other failures are returned as they came.
  if (result == kErrorEndOfFile) return QMI_error(kErrorFatalSystem, 13142);
  if (result < 0) return result;
  const std::span<std::uint8_t> record(bytes, length);
  put_le32(record, layout.existing_records, le32(record, layout.existing_records) + form.saved);
  put_le32(record, layout.deleted_records, le32(record, layout.deleted_records) + form.deleted);
  // Widened to 64 bits before multiplying, so a high dictionary number cannot overflow the offset.
  const std::int64_t offset = std::int64_t{form.dictionary_number} * length;
  const platform::FileResult<std::int64_t> written = platform::file_write(db.frdrr, offset, record);
  if (!written.ok()) {
    // Locked by another user, or a dictionary that was opened read-only.
    if (written.error == platform::FileError::LockConflict) return QMI_error(kErrorRecordLocked, 13143);
    if (platform::file_refused(written.error)) return QMI_error(kErrorSecurityAccessDenied, 13143);
    return QMI_error(kErrorFatalSystem, 13144);
  }
  return 0;
}

// Number of the last record place of the open form's data file, or -59
// (not posted) for an empty file, or -99 posted at `location`.
std::int32_t last_record_number(const Form& form, std::int16_t location) {
  const platform::FileResult<std::int64_t> size = platform::file_size(form.fdata);
  if (!size.ok() || form.record_length == 0) return QMI_error(kErrorFatalSystem, location);
  // Record places count from 0 and an incomplete tail is dropped: 1050 bytes at length 100 are 10
  // places, so the last number is 9.
  const std::int64_t places = size.value / form.record_length;
  if (places == 0) return kErrorEndOfFile;
  if (places - 1 > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(places - 1);
}

// Deleter that lets a unique_ptr own a block of the platform heap, so that it is given back on
// each return path.
struct HeapBytes {
  void operator()(std::uint8_t* p) const noexcept { platform::heap_free(p); }
};

}  // namespace

std::int32_t QMI_open_form() noexcept {
  QMI_debug("QMI_open_form ()\n");
  return QMI_guarded(13121, [&]() -> std::int32_t {
    const EngineContext& context = QMI_context();
    DB* db = context.connection;
    DS* ds = context.statement;
    if (db == nullptr || ds == nullptr || db->form == nullptr) return QMI_error(kErrorFatalSystem, 13128);
    Form& form = *db->form;
    // Held while the form is open, so that nobody reorganises it (and, but
    // for the dictionary itself, restructures it) under us; closing the
    // form gives them back.
    std::int32_t locked = QMI_lock_form_reorganisation(1);
    if (locked >= 0 && form.dictionary_number != 0) locked = QMI_lock_form_definition(1);
    if (locked < 0) return locked;

    const std::string path = QMI_data_file_path(*db, form);
    platform::FileResult<std::int32_t> opened = QMI_open_database_file(path.c_str(), 'N', 'W');
    if (opened.ok()) {
      // A reorganisation or purge that was interrupted between its renames
      // left the form half old, half new: it is finished before anything of
      // the form is read (database/rebuild_journal.h).
      std::int32_t handle = opened.value;
      const std::int32_t finished = QMI_finish_interrupted_rebuild(path, handle);
      if (finished < 0) return finished;
      opened.value = handle;
    }
    if (!opened.ok()) {
      using platform::FileError;
      if (opened.error == FileError::TooManyOpenFiles) return QMI_error(kErrorTooManyOpenFiles, 13122);
      if (platform::file_refused(opened.error)) return QMI_error(kErrorSecurityAccessDenied, 13123);
      if (opened.error == FileError::SharingViolation || opened.error == FileError::LockConflict)
        return QMI_error(kErrorFatalSystem, 13123);
      return QMI_error(kErrorFormDataMissing, 13124);
    }
    form.fdata = opened.value;
    form.hdata = opened.value;

    if (form.record_length == 0) return QMI_error(kErrorFatalSystem, 13125);
    platform::heap_free(form.record);
    platform::heap_free(form.original);
    form.original = nullptr;
    form.record = static_cast<std::uint8_t*>(platform::heap_alloc(form.record_length, "record"));
    if (form.record == nullptr) return QMI_error(kErrorMemoryAllocation, 13126);
    form.original = static_cast<std::uint8_t*>(platform::heap_alloc(form.record_length, "original"));
    if (form.original == nullptr) return QMI_error(kErrorMemoryAllocation, 13127);

    const int indexes = form.field_indexes + form.compound_indexes;
    for (int i = 0; form.indexes != nullptr && i < indexes; ++i) {
      db->index = &form.indexes[i];
      ds->index_number = static_cast<std::int16_t>(i);
      std::int32_t result = QMI_open_index();
      if (result < 0) return result;
    }
    form.current_record = -1;
    return 0;
  });
}

std::int32_t QM_open_form(const char* name, const char* table_name) noexcept {
  if (name == nullptr) name = "";
  if (table_name == nullptr) table_name = "";
  QMI_set_operation("QM_open_form");
  QMI_debug("QM_open_form (%s, %s)\n", name, table_name);
  return QMI_guarded(13115, [&]() -> std::int32_t {
    if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 13111);
    const EngineContext& context = QMI_context();
    DB* db = context.connection;
    DS* ds = context.statement;
    if (ds == nullptr) return QMI_error(kErrorFatalSystem, 13114);

    bool loaded_here = false;
    std::int32_t result;
    if (const std::int16_t entry = entry_to_open(*ds, name, table_name); entry >= 0) {
      db->form = &ds->forms[entry];
      ds->form_number = entry;
      ds->field_number = -1;
      result = entry;
      if (db->form->fdata > 0) {
        db->form->current_record = -1;
        return result;
      }
    } else {
      result = QMI_load_form(name);
      if (result < 0) return result;
      loaded_here = true;
    }

    Form* form = db->form;
    if (form->type & (kFormTypeNoData8 | kFormTypeNoData10)) {
      result = QMI_error(kErrorFormDataMissing, 13112);
      if (loaded_here) QMI_unload_form();
      return result;
    }
    if (form->fform == 0) {
      result = QMI_load_form_attributes();
      if (result < 0) {
        QMI_clear_form_attributes();
        return result;
      }
    }
    if (no_security_reaches(*form, db->security_level)) {
      result = QMI_error(kErrorSecurityAccessDenied, 13113);
      QMI_clear_form_attributes();
      return result;
    }
    result = QMI_open_form();
    if (result < 0) {
      QMI_close_form();
      return result;
    }
    if (table_name[0] != '\0') {
      platform::heap_free(form->alias);
      form->alias = platform::heap_strdup(table_name, "alias");
      if (form->alias == nullptr) {
        result = QMI_error(kErrorMemoryAllocation, 13115);
        QMI_close_form();
        return result;
      }
    }
    return ds->form_number;
  });
}

std::int32_t QMI_close_form() noexcept {
  QMI_debug("QMI_close_form ()\n");
  return QMI_guarded(13141, [&]() -> std::int32_t {
    DB* db = QMI_context().connection;
    if (db == nullptr || db->form == nullptr) return QMI_error(kErrorFormNotOpen, 13134);
    Form& form = *db->form;
    if (form.saved != 0 || form.deleted != 0) {
      // Under the exclusive lock of the form's dictionary record, so that
      // concurrent users add to the counters rather than overwrite them.
      std::int32_t result = QMI_lock_form_control_record(2);
      if (result >= 0) {
        result = add_counters_to_dictionary(*db, form);
        const std::int32_t unlocked = QMI_lock_form_control_record(0);
        if (result >= 0) result = unlocked;
      }
      if (result < 0) return result;
    }
    form.saved = 0;
    form.deleted = 0;

    std::int32_t first_failure = 0;
    auto keep = [&first_failure](std::int32_t result) {
      if (result < 0 && first_failure == 0) first_failure = result;
    };
    if (form.indexes != nullptr) keep(QMI_close_indices());
    platform::heap_free(form.defaults);
    form.defaults = nullptr;
    form.defaults_length = 0;

    // The locks on the data file, before the file goes.
    if (form.record_locks != 0) keep(QMI_lock_record(0));
    if (form.form_locks != 0) keep(QMI_lock_form(0));
    if (form.fdata > 0 && platform::file_close(form.fdata) != 0) keep(QMI_error(kErrorFatalSystem, 13141));
    form.fdata = 0;
    form.hdata = 0;
    // Whatever the file still held went with it.
    form.record_locks = form.form_locks = 0;
    form.locked_record = -1;
    form.writers_locked = 0;
    form.record_lock_carried = 0;
    form.local_record_lock = 0;
    QMI_free_read_chunk(form);
    platform::heap_free(form.record);
    platform::heap_free(form.original);
    platform::heap_free(form.alias);
    form.record = form.original = nullptr;
    form.alias = nullptr;
    if (form.add_locks != 0) keep(QMI_lock_add_record(0));
    if (form.definition_locks != 0) keep(QMI_lock_form_definition(0));
    if (form.reorg_locks != 0) keep(QMI_lock_form_reorganisation(0));

    keep(QMI_clear_form_attributes());
    return first_failure;
  });
}

std::int32_t QM_close_form(const char* name) noexcept {
  if (name == nullptr) name = "";
  QMI_set_operation("QM_close_form");
  QMI_debug("QM_close_form (%s)\n", name);
  return QMI_guarded(13131, [&]() -> std::int32_t {
    if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 13131);
    const DS* ds = QMI_context().statement;
    // An empty form table is answered as "form not open" without trying the lookup.
    if (ds == nullptr || ds->forms == nullptr || ds->form_count == 0)
      return QMI_error(kErrorFormNotOpen, 13132);
    const std::int32_t number = QMI_get_form_number(name);
    if (number < 0) return number;
    // A form can be in the table without being open, for instance after an earlier close.
    if (QMI_context().connection->form->fdata <= 0) return QMI_error(kErrorFormNotOpen, 13134);
    const std::int32_t result = QMI_close_form();
    return result < 0 ? result : number;
  });
}

// Overwrites the whole record buffer with the default values, taken from the default image when
// there is one and otherwise from the last record of the data file.
std::int32_t QM_retrieve_default_record(const char* form_name) noexcept {
  if (form_name == nullptr) form_name = "";
  QMI_set_operation("QM_retrieve_default_record");
  QMI_debug("QM_retrieve_default_record (%s)\n", form_name);
  return QMI_guarded(18211, [&]() -> std::int32_t {
    if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 18211);
    std::int32_t result = QMI_get_form_number(form_name);
    if (result < 0) return QMI_error(static_cast<std::int16_t>(result), 18211);
    DB& db = *QMI_context().connection;
    Form& form = *db.form;
    if (form.fdata <= 0 || form.record == nullptr) return QMI_error(kErrorFormNotOpen, 18212);
    if (form.view_security < db.security_level) return QMI_error(kErrorSecurityAccessDenied, 18213);
    if (form.defaults != nullptr) {
      // The default image may be shorter than a record: the rest is zeros.
      const std::size_t block = platform::heap_block_size(form.defaults);
      // With a 60-byte image and a record length of 100, 60 bytes are copied and 40 are zeroed; a
      // longer image is cut at the record length.
      const std::size_t count = block < form.record_length ? block : form.record_length;
      std::memcpy(form.record, form.defaults, count);
      std::memset(form.record + count, 0, form.record_length - count);
      return 0;
    }
    const std::int32_t last = last_record_number(form, 18214);
    // An empty data file ends here with -59, leaving the record buffer untouched.
    if (last < 0) return last;
    result = QMI_read_data_record(last);
    if (result < 0) return result;
    // The buffer now serves as a source of defaults, so the record it was read from does not count
    // as the current one.
    form.current_record = -1;
    // A deleted last record is reported, but its contents are already in the buffer by then.
    return (form.record[0] & kRecordDeleted) ? kErrorRecordDeleted : 0;
  });
}

// Sets one field of the record buffer to its default and leaves the other fields as they were. The
// sources are the same as for the whole record.
std::int32_t QM_retrieve_default_field(const char* form_name, const char* field_name) noexcept {
  if (form_name == nullptr) form_name = "";
  if (field_name == nullptr) field_name = "";
  QMI_set_operation("QM_retrieve_default_field");
  QMI_debug("QM_retrieve_default_field (%s, %s)\n", form_name, field_name);
  return QMI_guarded(18221, [&]() -> std::int32_t {
    if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 18221);
    std::int32_t result = QMI_get_field_number(form_name, field_name);
    if (result < 0) return QMI_error(static_cast<std::int16_t>(result), 18221);
    DB& db = *QMI_context().connection;
    Form& form = *db.form;
    const Field& field = *db.field;
    if (form.fdata <= 0 || form.record == nullptr) return QMI_error(kErrorFormNotOpen, 18222);
    if (field.view_security < db.security_level) return QMI_error(kErrorSecurityAccessDenied, 18224);
    if (field.attributes & kFieldVirtual) return QMI_error(kErrorVirtualField, 18225);
    std::span<std::uint8_t> target;
    // The target lies inside the form's record buffer, so writing to it changes the current record
    // image directly.
    if (std::int32_t placed = QMI_current_field_bytes(18228, target); placed < 0) return placed;
    const bool long_date = QMI_is_long_date(field, db.DataEase_version);

    if (form.defaults != nullptr) {
      const std::span<const std::uint8_t> defaults(form.defaults, platform::heap_block_size(form.defaults));
      // The field is located in the default image by the same rule as in a record; an image too
      // short to hold it is an error here, where the whole-record retrieval fills up with zeros.
      auto source = QMI_field_bytes(field, long_date, defaults);
      if (!source) return QMI_error(kErrorInvalidFormDescription, 18229);
      std::memmove(target.data(), source->data(), target.size());
      return 0;
    }
    const std::int32_t last = last_record_number(form, 18226);
    if (last < 0) return last;
    // Reading straight into the record buffer would overwrite the other fields, so the last record
    // goes to a temporary block of the same length.
    std::unique_ptr<std::uint8_t, HeapBytes> scratch(
        static_cast<std::uint8_t*>(platform::heap_alloc(form.record_length, "default field")));
    if (scratch == nullptr) return QMI_error(kErrorMemoryAllocation, 18227);
    // The read lands in the form's record buffer: lend it the scratch.
    std::uint8_t* record = form.record;
    form.record = scratch.get();
    result = QMI_read_data_record(last);
    // Put back before the result is tested, so that a failed read cannot leave the form pointing
    // at the scratch block, which is freed on return.
    form.record = record;
    if (result < 0) return result;
    const std::span<const std::uint8_t> read(scratch.get(), form.record_length);
    auto source = QMI_field_bytes(field, long_date, read);
    if (source) std::memmove(target.data(), source->data(), target.size());
    return 0;
  });
}
