// A writing statement as one unit: every change it makes is covered by the
// connection's undo journal (engine/undo_journal.h), and a statement that
// fails part-way is given back whole, so that the files hold either all of
// it or nothing of it, also when its process dies in the middle.
//
// An SQL INSERT, UPDATE or DELETE is one statement; each record operation
// (write/record_write.h) is one too, nested in the SQL statement when there
// is one. A record operation that fails undoes the whole statement at once,
// under the locks it holds; a statement that fails outside a record
// operation (a value refused, an interruption between two records) is
// undone when it ends, under the locks a record write of its form takes.
#pragma once

#include <cstdint>

// Begins a statement on the current connection; the outermost one first
// gives back the statements of processes that died in theirs
// (database/journal_recovery.h: its failures are returned, nothing
// written). 0, or -99 (23253) while
// an undo that failed is left for the next opening: nothing may be written
// then; -71.
// `single_record`: the statement makes one record operation and cannot fail
// after it (an INSERT of one row).
std::int32_t QM_begin_statement(bool single_record = false) noexcept;

// Ends the statement begun last: without `failed` the counts its record
// operations left waiting are written first (their failure fails the
// statement, and is returned); with `failed` everything the journal
// holds is undone first, with the add-record, form control record and
// index locks of the form `form_name` taken for it (null: none taken). 0,
// or the failure of the undoing (the journal then stays for the next
// opening to finish).
std::int32_t QM_end_statement(const char* form_name, bool failed) noexcept;

// For the record operations, under their own locks: begins a statement
// (nested in the SQL statement when there is one) without looking for
// other processes' journals, which would need locks the operation holds.
std::int32_t QMI_begin_statement() noexcept;

// The images given back changed the files under every open form of the
// connection `db`: every form's read-ahead chunk, waiting counts and index
// positions are forgotten, to be read afresh.
struct DB;
void QMI_forget_file_state(DB& db) noexcept;

// Gives back, record by record through their indexes and counters, the
// forms an undo handed over (another writer changed them since they were
// written: engine/undo_journal.h). 0 or the first failure.
struct JournalHandOver;
std::int32_t QMI_give_back_records(const JournalHandOver& logical) noexcept;

// For the record operations, under their own locks: ends the statement
// begun last, undoing all of it with `failed`.
std::int32_t QMI_end_statement(bool failed) noexcept;
