// A connection's transaction: with the application's autocommit off, every
// change of the connection's statements is written as it is made, and kept
// in the connection's undo journal (engine/undo_journal.h) until the
// transaction commits or rolls back; the records it changed stay locked
// against other writers until then. Other users and connections see the
// changes as they are written (read uncommitted: DataEase has no other
// isolation to offer). A statement that fails inside the transaction is
// given back alone; the transaction goes on.
//
// A rollback gives back every form no other writer changed since the
// transaction wrote it byte for byte from the journal's images; a form that
// another user wrote meanwhile (other records: the transaction's own are
// locked) gets its records back one by one through its indexes and
// counters instead, so that the other user's work stays. A process that
// dies in a transaction leaves its journal, and the next opening of the
// database gives the transaction back (database/journal_recovery.h).
//
// Location numbers: 19301-19303.
#pragma once

#include <cstdint>

// Autocommit off (`manual`) or on for the current connection. Turning it on
// commits a transaction in progress first, as ODBC asks (its failure is
// returned and autocommit stays off).
std::int32_t QM_set_manual_commit(bool manual) noexcept;

// True while the current connection's transaction has changes to commit
// or roll back.
bool QM_transaction_pending() noexcept;

// Keeps the transaction's changes: the journal emptied (synced with "Flush
// Writes", after the changes themselves reached the disk) and the record
// locks released. 0 with nothing to commit; -99 (19301) while a failed undo
// is left for the next opening.
std::int32_t QM_commit() noexcept;

// Gives the transaction's changes back and releases its locks. 0 with
// nothing to roll back; -63 (from the journal's files' locks) when another
// writer holds a form past the lock timeout: nothing given back, the
// transaction stays open to be rolled back again; -99 (19302) a failure of
// giving back, the journal staying for the next opening of the database.
std::int32_t QM_rollback() noexcept;
