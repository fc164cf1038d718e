#include "write/transaction.h"

#include "database/journal_recovery.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/transaction_locks.h"
#include "engine/undo_journal.h"
#include "write/statement_journal.h"

std::int32_t QM_set_manual_commit(bool manual) noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr) return 0;
  if (!manual && db->manual_commit != 0) {
    if (std::int32_t rc = QM_commit(); rc < 0) return rc;
  }
  db->manual_commit = manual ? 1 : 0;
  return 0;
}

bool QM_transaction_pending() noexcept { return QMI_journal_in_transaction(); }

std::int32_t QM_commit() noexcept {
  QMI_set_operation("QM_commit");
  QMI_debug("QM_commit ()\n");
  DB* db = QMI_context().connection;
  if (db == nullptr) return 0;
  // Each write reached the disk as it was made when "Flush Writes" asks for
  // it: emptying the journal is the commit.
  if (QMI_journal_forget() < 0) return QMI_error(kErrorFatalSystem, 19301);
  QMI_release_transaction_locks();
  return 0;
}

std::int32_t QM_rollback() noexcept {
  QMI_set_operation("QM_rollback");
  QMI_debug("QM_rollback ()\n");
  DB* db = QMI_context().connection;
  if (db == nullptr) return 0;
  if (!QMI_journal_in_transaction()) {
    if (QMI_journal_forget() < 0) return QMI_error(kErrorFatalSystem, 19302);
    QMI_release_transaction_locks();
    return 0;
  }
  JournalHandOver logical;
  std::int32_t rc = QMI_roll_back_transaction(logical);
  QMI_forget_file_state(*db);
  if (rc < 0) return rc;
  // The forms other users wrote meanwhile, record by record; a failure
  // there leaves the journal for the next opening.
  if ((rc = QMI_give_back_records(logical)) < 0) return rc;
  if (QMI_journal_forget() < 0) return QMI_error(kErrorFatalSystem, 19302);
  // Only now: until its records are as before, nobody else may change them.
  QMI_release_transaction_locks();
  return 0;
}
