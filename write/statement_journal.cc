#include "write/statement_journal.h"

#include "database/journal_recovery.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "engine/form.h"
#include "engine/locks.h"
#include "engine/lookup.h"
#include "engine/records.h"
#include "engine/undo_journal.h"
#include "write/form_control_record.h"
#include "write/index_locks.h"
#include "write/record_undo.h"

// The images given back changed the files under every open form of the
// connection: what a form holds of them is read afresh.
void QMI_forget_file_state(DB& db) noexcept {
  for (DS* ds = db.DSs; ds != nullptr; ds = ds->next) {
    for (int f = 0; ds->forms != nullptr && f < ds->form_count; ++f) {
      Form& form = ds->forms[f];
      QMI_forget_read_chunk(form);
      // The counts waiting belong to the records the journal has just
      // taken back (the deletions of the statement, a failed record
      // operation's): none of them stays.
      form.saved = 0;
      form.deleted = 0;
      const int count = form.indexes != nullptr ? form.field_indexes + form.compound_indexes : 0;
      for (int i = 0; i < count; ++i) {
        IndexDescriptor& index = form.indexes[i];
        index.known_blocks = 0;
        index.control_fresh = 0;
        for (TableCursor* c = index.search_chain; c != nullptr; c = c->child) {
          c->table_record = 0;
          c->entry = 0;
          c->unique_table = 0;
        }
        index.current_table = nullptr;
        index.current_index_record = -1;
        index.multiple_table_record = 0;
        index.multiple_table_offset = 0;
        index.multiple_table_index = 0;
      }
    }
  }
}

std::int32_t QM_begin_statement(bool single_record) noexcept {
  // A statement of another process that died since the database was
  // opened is given back before this one writes over it.
  if (!QMI_journal_active()) {
    const std::int32_t given_back = QMI_recover_journals();
    if (given_back < 0) return given_back;
    DB* db = QMI_context().connection;
    if (given_back > 0 && db != nullptr) QMI_forget_file_state(*db);
  }
  return QMI_journal_begin(single_record);
}

std::int32_t QMI_begin_statement() noexcept { return QMI_journal_begin(); }

std::int32_t QMI_give_back_records(const JournalHandOver& logical) noexcept {
  std::int32_t rc = 0;
  for (const std::int16_t form : logical.forms) {
    const std::int32_t given = QMI_undo_form_records(form, logical.entries);
    if (given < 0 && rc == 0) rc = given;
  }
  DB* db = QMI_context().connection;
  if (!logical.forms.empty() && db != nullptr) QMI_forget_file_state(*db);
  return rc;
}

std::int32_t QMI_end_statement(bool failed) noexcept {
  const bool undoing = failed && QMI_journal_pending();
  // A form another writer changed meanwhile is given back record by record,
  // which takes each deletion given back away from the stored count: the
  // waiting counts are stored first (what the statement's own images give
  // back, they take away again).
  if (undoing) QMI_write_waiting_counters();
  JournalHandOver logical;
  std::int32_t rc = QMI_journal_end(failed, &logical);
  DB* db = QMI_context().connection;
  if (undoing && db != nullptr) QMI_forget_file_state(*db);
  // The forms another writer changed between two of the statement's record
  // operations: their records one by one, the other writer's work kept.
  if (!logical.forms.empty()) {
    const std::int32_t given = QMI_give_back_records(logical);
    if (rc >= 0 && given < 0) rc = given;
  }
  return rc;
}

std::int32_t QM_end_statement(const char* form_name, bool failed) noexcept {
  // The counts its record operations left waiting, written inside the
  // statement: a process killed after this write has it given back with the
  // records; a failure gives the whole statement back.
  std::int32_t counted = 0;
  if (!failed && QMI_journal_depth() == 1) {
    counted = QMI_write_waiting_counters();
    failed = counted < 0;
  }
  if (!failed || !QMI_journal_pending() || form_name == nullptr) {
    const std::int32_t rc = QMI_end_statement(failed);
    return counted < 0 ? counted : rc;
  }
  DB* db = QMI_context().connection;
  if (db == nullptr || QMI_get_form_number(form_name) < 0 || db->form == nullptr)
    return QMI_end_statement(failed);
  // The locks a save takes, so that no other writer of the form works
  // between the images given back.
  Form& form = *db->form;
  const auto add_level = static_cast<std::int16_t>(form.add_locks);
  const bool added = QMI_lock_add_record(2) >= 0;
  const bool control = QMI_lock_form_control_record(2) >= 0;
  const bool indexes = QMI_lock_all_indices() >= 0;
  const std::int32_t rc = QMI_end_statement(true);
  if (indexes) QMI_unlock_all_indices();
  if (control) QMI_lock_form_control_record(0);
  if (added) QMI_lock_add_record(add_level);
  return counted < 0 ? counted : rc;
}
