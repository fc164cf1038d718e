/*
 * Walks a field's index in key order while the form's writers are kept off, handing each entry to
 * a visitor. take_hold picks the lock by lock mode and notes in the index descriptor what it
 * changed, and give_hold_back undoes just that. A range read converts the start key into new_key,
 * takes a hold unless one stands, and then lets walk alternate between place_entry, the visitor
 * and the search for the next entry. Its success or failure passes through the same restoring
 * steps at the end.
 */
#include "index/index_range.h"

#include <cstring>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/locks.h"
#include "engine/records.h"
#include "index/index_file.h"
#include "index/index_format.h"
#include "index/index_io.h"
#include "index/index_keys.h"
#include "index/index_read.h"
#include "index/indexed_records.h"
#include "index/key_search.h"
#include "platform/clock.h"

namespace {

const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

// Takes the hold on DB -> index of DB -> form: 1 taken, 0 one stands.
std::int32_t take_hold() {
  DB* db = QMI_context().connection;
  Form* form = db->form;
  IndexDescriptor* index = db->index;
  // Returning 0 lets a range read run inside a hold from QM_hold_index without giving that outer
  // hold back when it ends.
  if (index->range_hold != 0) return 0;
  const char mode = QMI_lock_mode();
  // Must be noted before any locking below, because give_hold_back compares it with the current
  // level to decide whether to restore.
  index->range_level = index->lock_level;
  if (mode == ' ') {
    // When the writers' lock is already held, range_writers stays 0, so the release leaves that
    // lock to its holder.
    const bool take = form->writers_locked == 0;
    if (take) {
      if (std::int32_t rc = QMI_lock_local_writers(true); rc < 0) return rc;
    }
    index->range_writers = take ? 1 : 0;
  } else {
    index->range_writers = 0;
    // An index already locked at some level needs no further lock; the level then equals
    // range_level and the release changes nothing.
    if (index->lock_level == 0) {
      // A writer holds the index only while it writes one record.
      const QM* env = QMI_context().env;
      // Widened to 64 bits before multiplying, so large timeouts in seconds do not overflow; 30
      // becomes 30000 ms. Without an environment the limit is 0.
      const std::int64_t timeout_ms = env != nullptr ? std::int64_t{env->lock_timeout} * 1000 : 0;
      const std::uint64_t start = platform::tick_ms();
      for (;;) {
        const std::int32_t rc = QMI_lock_index(1);
        if (rc == 0) break;
        // Only a possible deadlock is tried again; other failures return at once. The time is
        // tested after an attempt, so the lock is tried at least once even with a timeout of 0.
        if (rc != kErrorPossibleDeadlock ||
            static_cast<std::int64_t>(platform::tick_ms() - start) > timeout_ms)
          return rc;
        platform::sleep_ms(kRangeLockRetryMs);
      }
    }
  }
  // Set only once the locking has succeeded, so a failed attempt leaves no hold to give back.
  index->range_hold = 1;
  return 1;
}

std::int32_t give_hold_back() {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db->index;
  if (index->range_hold == 0) return 0;
  index->range_hold = 0;
  if (index->range_writers != 0) {
    index->range_writers = 0;
    return QMI_lock_local_writers(false);
  }
  // For example, a hold that raised the level from 0 to 1 goes back to 0 here.
  return index->lock_level != index->range_level ? QMI_lock_index(index->range_level) : 0;
}

// Puts the entry's key fields into the record buffer (for a fast-text
// index: the entry's data record).
std::int32_t place_entry(std::int32_t number) {
  DB* db = QMI_context().connection;
  Form* form = db->form;
  IndexDescriptor* index = db->index;
  if (index->fast_text != 0) {
    const std::int32_t rc = QMI_read_data_record(number);
    return rc == kErrorEndOfFile ? QMI_error(kErrorFatalSystem, 14318) : rc;
  }
  std::uint8_t key[kIndexBlockSize];
  if (index->key_length > sizeof key) return QMI_error(kErrorFatalSystem, 14318);
  if (std::int32_t rc = QMI_get_current_key(key); rc < 0) return rc;
  std::size_t at = 0;
  // Key parts lie one after another in field_numbers order: sizes 4 and 10 are copied from key
  // offsets 0 and 4. Both the record's and the key's bounds are tested before each copy.
  for (int k = 0; k < index->field_count && k < 10; ++k) {
    if (index->field_numbers[k] >= form->field_count) return QMI_error(kErrorFatalSystem, 14318);
    const Field& field = form->fields[index->field_numbers[k]];
    if (static_cast<std::size_t>(field.position) + field.key_size > form->record_length ||
        at + field.key_size > index->key_length)
      return QMI_error(kErrorFatalSystem, 14318);
    std::memcpy(form->record + field.position, key + at, field.key_size);
    at += field.key_size;
  }
  return 0;
}

// The walk under the hold, from the key in new_key.
std::int32_t walk(QM_range_visit visit, void* context) {
  DB* db = QMI_context().connection;
  Form* form = db->form;
  IndexDescriptor* index = db->index;
  Field* field = db->field;
  // Read after the hold is taken, since a writer may have changed the index before it.
  if (std::int32_t rc = QMI_read_index_control_record(); rc < 0) return rc;
  index->control_fresh = 1;
  std::int32_t rc = QMI_position_index(index->new_key, -1, '>');
  for (;;) {
    if (rc == kErrorEndOfFile) return 0;
    // A missing exact key is no failure here: the position then stands on the next greater entry,
    // where the range begins.
    if (rc < 0 && rc != kErrorMatchingKeyNotFound) return rc;
    const std::int32_t number = db->search_record_number;
    if (number < 0) return 0;
    if ((rc = place_entry(number)) < 0) return rc;
    const std::int32_t answer = visit(context, number);
    // The visitor reads fields through the engine, which may make other
    // objects current.
    db->form = form;
    // The next search and place_entry work through these pointers, so they must name the walked
    // index again before the loop goes on.
    db->index = index;
    db->field = field;
    if (answer <= 0) return answer;
    // On from the entry of `number`, as reading the next record does.
    db->search_record_number = number;
    // The start key has done its work; the search now resumes from the positions kept in
    // search_chain and the descriptor, with search_record_number naming the entry just visited.
    QMI_low_values(index->new_key);
    QMI_begin_index_walk();
    rc = QMI_find_index_keys(index->search_chain, index->new_key, -1, '>');
    if (db->search_record_number == -1) return rc < 0 && rc != kErrorEndOfFile ? rc : 0;
  }
}

}  // namespace

std::int32_t QM_hold_index(const char* form_name, const char* field_name) noexcept {
  QMI_set_operation("QM_hold_index");
  QMI_debug("QM_hold_index (%s, %s)\n", text_or_empty(form_name), text_or_empty(field_name));
  return QMI_guarded(14321, [&]() -> std::int32_t {
    // The check comes first because take_hold uses the connection's form and index without testing
    // them for null.
    if (std::int32_t rc = QMI_check_field_index_read(form_name, field_name, 14321); rc < 0) return rc;
    return take_hold();
  });
}

std::int32_t QM_release_index(const char* form_name, const char* field_name) noexcept {
  QMI_set_operation("QM_release_index");
  QMI_debug("QM_release_index (%s, %s)\n", text_or_empty(form_name), text_or_empty(field_name));
  return QMI_guarded(14331, [&]() -> std::int32_t {
    if (std::int32_t rc = QMI_check_field_index_read(form_name, field_name, 14331); rc < 0) return rc;
    return give_hold_back();
  });
}

std::int32_t QM_read_index_range(const char* form_name, const char* field_name, const void* value,
                                 QM_range_visit visit, void* context) noexcept {
  QMI_set_operation("QM_read_index_range");
  QMI_debug("QM_read_index_range (%s, %s,", text_or_empty(form_name), text_or_empty(field_name));
  return QMI_guarded(14311, [&]() -> std::int32_t {
    const std::int32_t checked = QMI_check_field_index_read(form_name, field_name, 14311);
    QMI_print_key_value(value);
    QMI_debug(")\n");
    if (checked < 0) return checked;
    if (visit == nullptr) return QMI_error(kErrorFatalSystem, 14317);
    DB* db = QMI_context().connection;
    Form* form = db->form;
    IndexDescriptor* index = db->index;
    if (value != nullptr)
      QMI_convert_keys(static_cast<const std::uint8_t*>(value), index->new_key);
    else
      QMI_low_values(index->new_key);
    const std::int32_t took = take_hold();
    if (took < 0) return took;
    std::int32_t rc = walk(visit, context);
    db->form = form;
    db->index = index;
    // place_entry has overwritten parts of the record buffer, so the saved copy is put back even
    // when the walk failed.
    std::memcpy(form->record, form->original, form->record_length);
    if (took == 1) {
      const std::int32_t released = give_hold_back();
      // A failed release is reported only if the walk succeeded; otherwise the walk's own error is
      // kept.
      if (rc >= 0 && released < 0) rc = released;
    }
    return rc;
  });
}
