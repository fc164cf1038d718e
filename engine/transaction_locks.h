// The record locks a transaction holds until it ends.
//
// While DB::manual_commit is 1 the connection's changes form one
// transaction, and every record a save, modification or deletion changes
// stays locked against other writers until the transaction commits or rolls
// back (QMI_release_transaction_locks). The locks belong to the connection,
// not to a statement: an application closes the statements of a
// transaction, and their form entries with them, before it commits. So the
// connection opens a data file handle of its own for every form it holds a
// record of, and places the locks on that handle:
//
//   'S'  the record's lock segment, record_lock_segment + r x 128 (128
//        bytes), which every DataEase record lock needs, the shared byte as
//        well as the exclusive segment. The record's own bytes, which a
//        record lock at level 2 also holds while it writes, stay free:
//        locked through a handle other than the statements', they would
//        refuse the transaction's own reads and writes of the record.
//   'N'  the NetWare physical record lock of the record, r x L, L.
//   ' '  the byte kLocalWritersLockOffset + 1 + r: DataEase places nothing
//        here, but every modification and deletion of this driver takes
//        that byte for the record it changes (QMI_lock_local_record), so a
//        second process or connection of the driver waits for it.
//
// A record the transaction holds is held already for the record locks of
// the connection's own statements: QMI_lock_record places nothing for it
// and gives nothing back (two handles of one process meet each other's
// byte-range locks as another process's).
//
// Escalation: a form in which the transaction would hold more record locks
// than DB::transaction_record_locks (0: kDefaultTransactionRecordLocks)
// takes the form lock instead on the connection's handle, and its record
// locks become part of it: 'S' every record's lock segment (the range from
// record_lock_segment to highest_lockable_offset: no DataEase record lock,
// and no exclusive form lock, can be had then, while the records' bytes
// stay free for the transaction's own statements), 'N' the form lock's
// range 0, record_lock_segment - 2 (the record locks are cleared), ' ' every
// record byte of the scheme above. The form lock is taken around the
// records held, so nothing is let go in between; when another user holds a
// record of the form it cannot be had, and the transaction goes on taking
// record locks (trying again when it holds twice as many).
//
// Location numbers: 23231 missing objects (-99), 23232 the record held by
// another user past the lock timeout (-63), 23233 the connection's handle could not be opened
// (-99), 23234 memory (-71); 23235-23236 QMI_lock_local_record (-63 the
// byte held past the lock timeout, -99 giving it back refused).
#pragma once

#include <cstdint>

struct Form;

inline constexpr std::uint32_t kDefaultTransactionRecordLocks = 1000;

// The current record of the current form held by the current connection's
// transaction: 1 when its lock is taken now; 0 at once with autocommit
// (manual_commit 0), without a current record, or when the record (or the
// form) is held already. A lock the current statement's form entry holds on
// that record itself is given back first and carried by the transaction's
// afterwards. A record another user or connection holds is waited for up
// to the lock timeout (retried every kLocalWritersRetryMs in modes 'S' and
// ' ', within the NetWare lock call in 'N'); -63 when it is held still (the
// transaction's earlier locks stay), -99, -71.
std::int32_t QMI_hold_current_record() noexcept;

// Gives back the transaction's lock of the current record of the current
// form, for a save that failed and took its new record back: nobody is kept
// from the record number meanwhile. Nothing under the form lock.
void QMI_let_go_current_record() noexcept;

// Whether the current connection's transaction holds record `record` of
// `form` (its form lock counts as every record). False at once while it
// holds nothing.
bool QMI_transaction_holds(const Form& form, std::int32_t record) noexcept;

// Gives back every lock the current connection's transaction holds and
// closes its handles; the record locks its statements' form entries carried
// on them are forgotten. Nothing happens while it holds nothing. Called
// when a transaction commits or rolls back and when the database closes.
void QMI_release_transaction_locks() noexcept;

// Record locks a transaction of the current connection may hold in one form
// before it takes the form lock instead ("Transaction Record Locks"); 0
// the default. 0, or -99 without a connection.
std::int32_t QM_set_transaction_record_locks(std::uint32_t count) noexcept;
