// Giving back the statements that died: the undo journals
// (engine/undo_journal.h) that processes killed in a writing statement left
// in the database directory.
//
// A journal whose owner still lives is held deny-all and is never touched.
// One that can be opened deny-all has no owner any more; an empty one (a
// connection that died between its statements) holds nothing to give back
// and is only removed; when it holds entries, its statement was cut short, and its before-images are written
// back newest first, every file it grew cut to its length before, every
// file synced, and the journal removed (the directory synced). This runs
// when a connection opens the database, before anything else reads a form,
// and again when a writing statement of any connection begins: a connection
// that was open already when another process died does not write over what
// that process left half done (to have it given back over its own changes
// afterwards). Meanwhile (between the kill and that) DataEase users see the
// files as the killed statement left them.
//
// It runs under the locks a writer of each form holds: in 'S' and 'N' mode
// the add-record segment, the form control record segment and every index
// segment of each form the journal names, exclusively; in mode ' ' the
// local writers' lock on each file the journal names. A lock another writer
// holds is waited for, up to the lock timeout.
//
// Location numbers: 13421-13425.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/undo_journal.h"

// Rolls back every ownerless journal of the current connection's open
// database, and removes the empty ones. The number of journals given back
// (the empty ones not counted); -63 (13421) when the locks cannot be had within the lock
// timeout, -99 when a journal cannot be read (13422), a file cannot be
// given its images back (13423) or the journal cannot be removed (13424).
// A journal it could not finish stays for the next opening; so does one
// whose files (or itself) this user may not write, without a failure: the
// opening goes on and sees the files as the killed statement left them.
std::int32_t QMI_recover_journals() noexcept;

// Gives back the current connection's own transaction (a ROLLBACK): the
// files its journal names opened by name and the writers' locks of each of
// its forms taken as above; every form that no other writer changed since
// the transaction wrote it gets its images back, newest first (synced with
// "Flush Writes"), byte for byte as before the transaction; the entries of
// the forms another writer changed go to `logical`, for the caller to give
// back record by record once these locks are released. The journal itself
// is not emptied. 0; -63 (13421) when the locks cannot be had (nothing
// written: the transaction stays open); 13425 when this user may not write
// a file; -99 (13423) a file cannot be given its images back; -71 (13422).
std::int32_t QMI_roll_back_transaction(JournalHandOver& logical) noexcept;

// The journals in `directory` of the database `letter` that hold entries
// and whose owner is gone, by name: what `varnholt-maintain check` reports
// waiting.
std::vector<std::string> QMI_waiting_journals(const std::string& directory, char letter);
