// Opening and closing forms in the current statement, and default records.
//
// A form is open while its fdata is greater than 0: its data file
// "<database directory>/<data file base name>.DBM" (the dictionary's
// extension is not used) and its index files are open and its `record` and
// `original` buffers (record_length bytes each) allocated.
//
// Closing writes the records saved and deleted since the opening back into
// the form's dictionary record (RDRR?AAA.DBM, record dictionary_number),
// adding them to its two 32-bit counters:
//
// | Counter          | v8 | v5 | oldest |
// |------------------|----|----|--------|
// | existing records | 29 | 30 | 29     |
// | deleted records  | 33 | 34 | 33     |
//
// (offsets from engine/dictionary_format.h). A form without writes writes
// nothing.
//
// Location numbers:
//   13111-13115 QM_open_form      13121-13128 QMI_open_form
//   13131-13134 QM_close_form     13141-13145 QMI_close_form
//   18211-18214 QM_retrieve_default_record
//   18221-18229 QM_retrieve_default_field
#pragma once

#include <cstdint>
#include <string>

struct DB;
struct Form;

// Opens the form `name` in the current statement and makes it current;
// returns its number in the statement's form table. With a non-empty
// `table_name` the entry is the one opened under that name (or one of the
// form opened under none): a form opened under two table names has two
// entries, each with its own files, buffers and current record, as a form
// joined with itself needs. An entry that is already open only gets
// current_record -1. Otherwise the form is loaded from the dictionary
// (unless an entry is there), its attributes read, its
// security checked (-39 when view, modify, enter and delete security are
// all below the user's level), its files opened; a non-empty `table_name`
// becomes its alias. -18 without an open database, -95 for a form type
// without data file (0x0008, 0x0010), -71 no memory; a failed open leaves
// the form closed and unloaded.
std::int32_t QM_open_form(const char* name, const char* table_name) noexcept;

// Opens the current form's data file and index files and allocates its
// record buffers; current_record -1. A reorganisation or purge of the form
// that was interrupted is finished first, or the opening fails with its
// error (QMI_finish_interrupted_rebuild). 0; -19 too many open files, -99
// access denied or record length 0, -95 data file missing, -71 no memory,
// or an index's failure. What was opened before a failure stays open for
// QMI_close_form.
std::int32_t QMI_open_form() noexcept;

// Closes the open form `name`; returns the number it had. -18 without an
// open database, -23 without a form table or when the form is not open.
std::int32_t QM_close_form(const char* name) noexcept;

// Closes the current form: writes the counters back (a failure there is
// returned at once, the form staying open), closes its index files and data
// file, frees its buffers and alias, clears its attributes and unloads it.
// Returns 0 or the first failure of the closing steps (which all run).
std::int32_t QMI_close_form() noexcept;

// Fills the open form's `record` with its default record: the definition's
// default record when there is one (0), else the last record of the data
// file, after which current_record is -1 (0, or -51 not posted when that
// record is deleted; -59 not posted for an empty file).
std::int32_t QM_retrieve_default_record(const char* form_name) noexcept;

// Copies one field's default value (from the definition's default record,
// else from the last record of the data file) into the form's `record`;
// no other byte of `record` changes. 0; -59 (not posted) for an empty file;
// -34 for a virtual field.
std::int32_t QM_retrieve_default_field(const char* form_name, const char* field_name) noexcept;
