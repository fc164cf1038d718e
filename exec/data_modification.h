// INSERT, UPDATE and DELETE: changing DataEase records through the storage
// engine's record operations (write/record_write.h), which keep indexes,
// duplicate checks, the dictionary's counters and the multi-user locks in
// step with DataEase.
//
// INSERT builds one record: the form's record buffer is cleared to the
// form's default record, each target column takes its value (a NULL clears
// the field), and the record is saved. The column and value lists have the
// same length (the preparation refuses anything else with 21S01).
//
// UPDATE and DELETE first select: the WHERE clause runs over the target
// form as for a SELECT, and the number of every qualifying record is
// collected. Only then is each collected record, in record order and once,
// read again, tested against the WHERE clause again (another user may have
// changed it in the meantime) and updated or deleted. Collecting first
// keeps the changes from disturbing the read that selects them: an UPDATE
// of the key of the index it selects through would otherwise meet its own
// records again. SET values may use the record's own fields (SET b = b + 1):
// they are read from the record as it was before the statement changed it.
//
// A value is refused before anything is written: INSERT converts every
// value before it saves the record, and UPDATE takes every new value of
// every selected record in a first pass over them, before it changes any,
// so that a value refused for one record leaves all of them as they were.
// An integer field cut of a fraction is the one change a value may
// undergo; it is stored with the warning 01S07.
//
// Each statement is all or nothing (write/statement_journal.h): an UPDATE
// or DELETE that the engine refuses part-way (a duplicate key, another
// user's lock) gives back the records it changed already, and so does a
// process killed in the middle (the next opening of the database undoes
// it). row_count counts the records saved, updated or deleted, 0 after a
// failure. Engine failures are S1000 with the engine's code as native
// error, so that SQLError gives the engine's message (a duplicate key, a
// required field left blank).
//
// Locations:
//   INSERT: QM_clear_record 33141; a value of unknown kind 07006 33151;
//     QM_clear_field 33161, QM_put_field 33162; QM_save_record 33163
//   UPDATE: QM_put_field or QM_clear_field 33171; QM_modify_record 33181
//   DELETE: QM_delete_record 33191
//   the statement's undo journal cannot be had: INSERT S1000 33164, UPDATE
//     and DELETE S1000 33195
//   both: the collected numbers cannot be kept S1001 33192; reading them
//     back S1000 33193; reading a collected record S1000 33194
#pragma once

#include <cstdint>

#include "sql/sql.h"

// Saves the INSERT's record: 0, 1 when a value was stored with a warning
// (posted), or -1 after posting.
std::int32_t ODBC_SQL_insert_record(STMT* stmt);

// Runs an UPDATE or DELETE (by the statement's verb) over the records its
// WHERE clause selects: 0, 1 when a value was stored with a warning
// (posted), or -1 after posting.
std::int32_t ODBC_SQL_modify_records(STMT* stmt);

// The record actions, applied to the current record of the target form: 0
// or 1 as above (row_count counts the record), or -1 after posting.
std::int32_t ODBC_SQL_update_records(STMT* stmt);
std::int32_t ODBC_SQL_delete_records(STMT* stmt);
