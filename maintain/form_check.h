// Checking forms of a DataEase database for damage, without changing a byte
// of it: the files are opened and read as a reader opens and reads them
// (taking the shared locks a reader takes), and nothing is written. While
// a form is checked, writers are kept out of it by the locks of a reader
// that wants one consistent view of the form (in form_check.cc): a form
// that others are writing is checked between their writes, and what a
// write in progress has changed in one file and not yet in the next is
// never reported.
//
// What is checked for a form with a data file:
//  - the data file is whole records (a partial record at its end is
//    reported with the number it would have);
//  - the form's two counters in its dictionary record (engine/
//    dictionary_format.h) against the data file: DataEase keeps the record
//    count at the data file's record places (its length / record length,
//    deleted records included) and the deleted count at the records marked
//    deleted (status bit 0x01). Counts that statements of this connection
//    have not written back yet are added, as closing the form will add them;
//  - every live record's stored fields, unscrambled as a reader unscrambles
//    them, hold values their types can hold: a choice number within the
//    field's choices, a long date's day number no later than 31 December
//    9999, only digits (up to the first NUL) in a short date or a time, a
//    finite floating-point number. Texts, numeric strings and integers take
//    any bytes;
//  - every field index and compound index (maintain/index_check.h), each
//    record's key built as record writing builds it;
//  - an index whose file the opening tolerated missing (type bits 0x01 and
//    0x20) is reported missing.
// A form whose type word gives it no data file has nothing to check.
//
// The check works in the current statement on an entry of its own: a form
// the caller has open stays as it is (its record buffer, current record and
// index positions), and DB -> form, DB -> field, DB -> index and the
// statement's form, field and index numbers are as they were afterwards.
//
// Location numbers: 26111-26119 QM_check_form, 26121-26126 QM_check_database.
#pragma once

#include <cstdint>
#include <vector>

#include "maintain/check_finding.h"

// Checks the form `form_name` and appends what it finds to `findings`.
// Returns the number of findings appended (0: the form is sound), or a
// negative engine code when the check itself could not run, with the
// findings appended so far kept: -18 without an open database (26111), -99
// without a current statement (26112), -39 when none of the form's view,
// modify, enter and delete levels reaches the signed-on user's level, as
// for opening it (26113), the loading's or opening's code when the
// form is unknown (-21) or a file of it cannot be opened or read (the
// opening's code, posted again at 26114), -99 when the data file's length
// cannot be taken (26115) or the dictionary record cannot be read (26116),
// the failure of a data record read (-62 locked) or of an index read, -63
// when a writer keeps the form beyond the lock timeout.
// Entry line "QM_check_form (%s)\n"; operation "QM_check_form".
std::int32_t QM_check_form(const char* form_name, std::vector<CheckFinding>& findings) noexcept;

// Checks every form of the dictionary that has a data file, in dictionary
// order, after one finding (no form named) for each undo journal waiting in
// the database directory (database/journal_recovery.h: a statement killed
// part-way that the opening could not give back), then system forms ("Users", "Configuration", ...) included;
// deleted dictionary records and forms whose name an earlier record already has are passed over. A form whose
// check cannot run is one finding, "not checked: <message> (<code>)", and the walk goes on. Returns the
// number of findings appended, or a negative code: -18 (26121), -99 without a current statement (26122), -99
// when the dictionary's length cannot be taken (26124) or a record of it read (26125). Entry line
// "QM_check_database ()\n"; operation "QM_check_database".
std::int32_t QM_check_database(std::vector<CheckFinding>& findings) noexcept;
