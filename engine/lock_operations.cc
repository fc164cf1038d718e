#include "engine/lock_operations.h"

#include <cstdint>
#include <cstring>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/locks.h"
#include "engine/lookup.h"
#include "platform/file.h"

namespace {

const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

bool shared_or_exclusive(std::int16_t level) { return level == 1 || level == 2; }

// The form lookup (its code posted again at `lookup`) and the form open
// (-23 at `not_open`); 0 with the form current.
std::int32_t open_form(const char* form_name, std::int16_t lookup, std::int16_t not_open) {
  const std::int32_t result = QMI_get_form_number(form_name);
  if (result < 0) return QMI_error(static_cast<std::int16_t>(result), lookup);
  const Form* form = QMI_context().connection->form;
  if (form == nullptr || form->fdata <= 0) return QMI_error(kErrorFormNotOpen, not_open);
  return 0;
}

// The name of an index for the "Index NOT Open" message.
void index_label(char (&out)[22], const char* name) {
  const std::size_t n = strnlen(name, 21);
  std::memcpy(out, name, n);
  out[n] = '\0';
}

// The field's index made current after the checks of the field family:
// lookup (at), form open (at + 1), indexed (at + 2), not virtual (at + 3),
// index file open (at + 4).
std::int32_t field_index(const char* form_name, const char* field_name, std::int16_t at) {
  std::int32_t result = QMI_get_field_number(form_name, field_name);
  if (result < 0) return QMI_error(static_cast<std::int16_t>(result), at);
  DB* db = QMI_context().connection;
  Form* form = db->form;
  if (form == nullptr || form->fdata <= 0)
    return QMI_error(kErrorFormNotOpen, static_cast<std::int16_t>(at + 1));
  const Field* field = db->field;
  if (!(field->attributes & kFieldIndexed) || field->index_slot == kNoIndexSlot || form->indexes == nullptr ||
      field->index_slot >= form->field_indexes)
    return QMI_error(kErrorFieldNotIndexed, static_cast<std::int16_t>(at + 2));
  if (field->attributes & kFieldVirtual)
    return QMI_error(kErrorVirtualField, static_cast<std::int16_t>(at + 3));
  db->index = &form->indexes[field->index_slot];
  if (DS* ds = QMI_context().statement) ds->index_number = static_cast<std::int16_t>(field->index_slot);
  if (db->index->findex <= 0) {
    char label[22];
    index_label(label, field->name);
    return QMI_system_error(label, "Index NOT Open", static_cast<std::int16_t>(at + 4));
  }
  return 0;
}

// The compound index made current: lookup (at), form open (at + 1), index
// file open (at + 2).
std::int32_t compound_index(const char* form_name, const char* index_name, std::int16_t at) {
  std::int32_t result = QMI_get_index_number(form_name, index_name);
  if (result < 0) return QMI_error(static_cast<std::int16_t>(result), at);
  DB* db = QMI_context().connection;
  if (db->form == nullptr || db->form->fdata <= 0)
    return QMI_error(kErrorFormNotOpen, static_cast<std::int16_t>(at + 1));
  if (db->index->findex <= 0) {
    char label[22];
    index_label(label, db->index->name);
    return QMI_system_error(label, "Index NOT Open", static_cast<std::int16_t>(at + 2));
  }
  return 0;
}

// The current record's form after the checks: lookup (at), open (at + 1),
// a current record (at + 2).
std::int32_t current_record_form(const char* form_name, std::int16_t at) {
  if (std::int32_t result = open_form(form_name, at, static_cast<std::int16_t>(at + 1)); result < 0)
    return result;
  if (QMI_context().connection->form->current_record < 0)
    return QMI_error(kErrorNoCurrentRecord, static_cast<std::int16_t>(at + 2));
  return 0;
}

}  // namespace

std::int32_t QM_lock_multi_user(std::int16_t level) noexcept {
  QMI_set_operation("QM_lock_multi_user");
  QMI_debug("QM_lock_multi_user (%d)\n", level);
  if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 22111);
  if (level < 0 || level > 2) return QMI_error(kErrorInvalidLockType, 22112);
  QMI_context().connection->record_lock = static_cast<std::uint8_t>(level);
  return 0;
}

std::int32_t QM_lock_database() noexcept {
  QMI_set_operation("QM_lock_database");
  QMI_debug("QM_lock_database ()\n");
  if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 22121);
  return QMI_lock_database(2);
}

std::int32_t QM_unlock_database() noexcept {
  QMI_set_operation("QM_unlock_database");
  QMI_debug("QM_unlock_database ()\n");
  if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 22126);
  return QMI_lock_database(1);
}

std::int32_t QM_lock_all_forms() noexcept {
  QMI_set_operation("QM_lock_all_forms");
  QMI_debug("QM_lock_all_forms ()\n");
  if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 22131);
  return 0;
}

std::int32_t QM_unlock_all_forms() noexcept {
  QMI_set_operation("QM_unlock_all_forms");
  QMI_debug("QM_unlock_all_forms ()\n");
  if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 22136);
  return 0;
}

std::int32_t QM_lock_form(const char* form_name, std::int16_t level) noexcept {
  form_name = text_or_empty(form_name);
  QMI_set_operation("QM_lock_form");
  QMI_debug("QM_lock_form (%s, %d)\n", form_name, level);
  return QMI_guarded(22141, [&]() -> std::int32_t {
    if (std::int32_t result = open_form(form_name, 22141, 22142); result < 0) return result;
    if (!shared_or_exclusive(level)) return QMI_error(kErrorInvalidLockType, 22143);
    Form& form = *QMI_context().connection->form;
    const auto add_before = static_cast<std::int16_t>(form.add_locks);
    std::int32_t result = QMI_lock_add_record(level);
    if (result < 0) return result;
    result = QMI_lock_form(level);
    if (result < 0) QMI_lock_add_record(add_before);
    return result;
  });
}

std::int32_t QM_unlock_form(const char* form_name) noexcept {
  form_name = text_or_empty(form_name);
  QMI_set_operation("QM_unlock_form");
  QMI_debug("QM_unlock_form (%s)\n", form_name);
  return QMI_guarded(22151, [&]() -> std::int32_t {
    if (std::int32_t result = open_form(form_name, 22151, 22152); result < 0) return result;
    if (QMI_context().connection->form->form_locks == 0) return QMI_error(kErrorFormNotLocked, 22153);
    const std::int32_t result = QMI_lock_form(0);
    if (result < 0) return result;
    return QMI_lock_add_record(0);
  });
}

std::int32_t QM_lock_index(const char* form_name, const char* field_name) noexcept {
  form_name = text_or_empty(form_name);
  field_name = text_or_empty(field_name);
  QMI_set_operation("QM_lock_index");
  QMI_debug("QM_lock_index (%s, %s)\n", form_name, field_name);
  return QMI_guarded(22161, [&]() -> std::int32_t {
    if (std::int32_t result = field_index(form_name, field_name, 22161); result < 0) return result;
    return QMI_lock_index(1);
  });
}

std::int32_t QM_unlock_index(const char* form_name, const char* field_name) noexcept {
  form_name = text_or_empty(form_name);
  field_name = text_or_empty(field_name);
  QMI_set_operation("QM_unlock_index");
  QMI_debug("QM_unlock_index (%s, %s)\n", form_name, field_name);
  return QMI_guarded(22166, [&]() -> std::int32_t {
    if (std::int32_t result = field_index(form_name, field_name, 22166); result < 0) return result;
    return QMI_lock_index(0);
  });
}

std::int32_t QM_lock_compound_index(const char* form_name, const char* index_name) noexcept {
  form_name = text_or_empty(form_name);
  index_name = text_or_empty(index_name);
  QMI_set_operation("QM_lock_compound_index");
  QMI_debug("QM_lock_compound_index (%s, %s)\n", form_name, index_name);
  return QMI_guarded(22171, [&]() -> std::int32_t {
    if (std::int32_t result = compound_index(form_name, index_name, 22171); result < 0) return result;
    return QMI_lock_index(1);
  });
}

std::int32_t QM_unlock_compound_index(const char* form_name, const char* index_name) noexcept {
  form_name = text_or_empty(form_name);
  index_name = text_or_empty(index_name);
  QMI_set_operation("QM_unlock_compound_index");
  QMI_debug("QM_unlock_compound_index (%s, %s)\n", form_name, index_name);
  return QMI_guarded(22176, [&]() -> std::int32_t {
    if (std::int32_t result = compound_index(form_name, index_name, 22176); result < 0) return result;
    return QMI_lock_index(0);
  });
}

std::int32_t QM_lock_current_record(const char* form_name, std::int16_t level) noexcept {
  form_name = text_or_empty(form_name);
  QMI_set_operation("QM_lock_current_record");
  QMI_debug("QM_lock_current_record (%s, %d)\n", form_name, level);
  return QMI_guarded(22181, [&]() -> std::int32_t {
    if (std::int32_t result = current_record_form(form_name, 22181); result < 0) return result;
    if (!shared_or_exclusive(level)) return QMI_error(kErrorInvalidLockType, 22184);
    return QMI_lock_record(level);
  });
}

std::int32_t QM_unlock_current_record(const char* form_name) noexcept {
  form_name = text_or_empty(form_name);
  QMI_set_operation("QM_unlock_current_record");
  QMI_debug("QM_unlock_current_record (%s)\n", form_name);
  return QMI_guarded(22191, [&]() -> std::int32_t {
    if (std::int32_t result = current_record_form(form_name, 22191); result < 0) return result;
    const Form& form = *QMI_context().connection->form;
    if (form.record_locks == 0 || form.locked_record < 0) return QMI_error(kErrorRecordNotLocked, 22194);
    return QMI_lock_record(0);
  });
}

std::int32_t QM_lock(std::int32_t handle, std::uint32_t offset, std::uint32_t length) noexcept {
  QMI_set_operation("QM_lock");
  QMI_debug("QM_lock (%d, %lXh, %lXh)\n", handle, static_cast<unsigned long>(offset),
            static_cast<unsigned long>(length));
  if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 23211);
  switch (QMI_lock_mode()) {
    case ' ':
      return 0;
    case 'S':
      if (!platform::file_lock(handle, offset, length).ok()) return QMI_error(kErrorPossibleDeadlock, 23212);
      return 0;
    case 'N': {
      const std::int32_t result = QMI_novell_lock(handle, offset, length, 1);
      return result < 0 ? QMI_error(static_cast<std::int16_t>(result), 23215) : 0;
    }
    default:
      return QMI_error(kErrorFatalSystem, 23214);
  }
}

std::int32_t QM_unlock(std::int32_t handle, std::uint32_t offset, std::uint32_t length) noexcept {
  QMI_set_operation("QM_unlock");
  QMI_debug("QM_unlock (%d, %lXh, %lXh)\n", handle, static_cast<unsigned long>(offset),
            static_cast<unsigned long>(length));
  if (!QMI_database_open()) return QMI_error(kErrorDatabaseNotOpen, 23211);
  switch (QMI_lock_mode()) {
    case ' ':
      return 0;
    case 'S':
      if (!platform::file_unlock(handle, offset, length).ok()) return QMI_error(kErrorFatalSystem, 23213);
      return 0;
    case 'N':
      if (QMI_novell_unlock(handle, offset, length) < 0) return QMI_error(kErrorFatalSystem, 23215);
      return 0;
    default:
      return QMI_error(kErrorFatalSystem, 23214);
  }
}
