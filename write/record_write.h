// Saving, modifying, deleting and clearing records of an open form: the
// record in the form's record buffer becomes a new record, replaces the
// current record, or the current record is deleted, with every index of the
// form and the form's counters in the dictionary kept in step.
//
// The caller fills the record buffer with field values first (QM_put_field,
// QM_clear_field; QM_clear_record prepares a buffer for a new record). For a
// modification or deletion the current record was read before (QM_read_*),
// and the form's saved copy (`original`) still holds it as it was read: a
// record that another user changed on disk since is refused (-61).
//
// Data record (layout in engine/records.h): byte 0 status, byte 1 flags,
// bytes 2 .. 2 + (field count + 7) / 8 - 1 the field bit set, then the field
// values. Status written here:
//
// | Moment       | Status byte                  | Flags, bit set |
// |--------------|------------------------------|----------------|
// | save         | 0x0C                         | 0, all zero    |
// | modification | 0x01 cleared, 0x0A set       | as they were   |
// | deletion     | 0x09 set                     | as they were   |
//
// (status 0x40 and flag 0x01 are added by the scramble on the way to the
// file, engine/record_scramble.h; the record buffer stays plain).
//
// Locks (engine/locks.h), taken in this order and given back in reverse on
// every path, whatever the result: the add-record lock at level 2 (saving
// only), the form control record lock at level 2, the record lock at level
// 2 (modifying and deleting; afterwards back to the level it had), every
// index of the form at level 2 (afterwards back to the level each had).
// After a save the new record keeps its record lock at DB -> record_lock.
//
// Every operation moves the search positions of the form's indexes (the
// duplicate checks read through them and the index maintenance searches
// them) and, for the checks, the form's current_record; current_record is
// put back (a save leaves the new record current). A caller that reads
// onward through an index after writing positions the index again.
//
// A failure after the data record was written (an index entry that cannot
// be added or removed, the dictionary update) is undone before it is
// returned: the index entries already changed are changed back, and the
// data record is given its earlier image again. For a save that is: the
// data file is cut back to its former length (nobody else can have
// appended, the add-record lock being held), or, when that cannot be done,
// the new record is marked deleted and counted as deleted, so that the
// dictionary's counters still equal the data file. The operation's result
// is the first failure.
//
// Each operation is also a statement of the connection's undo journal
// (write/statement_journal.h), nested in the SQL statement when there is
// one: every byte it overwrites is kept there, on the disk, before it is
// overwritten, so that a process killed between two of its writes is given
// back by the next opening of the database; and a failure gives back the
// whole enclosing statement, under the operation's locks.
//
// Location numbers:
//   19114-19116 QM_save_record      19121-19123 QMI_save_record
//   19134-19137 QM_modify_record    19138-19140 QMI_modify_record
//   19144-19147 QM_delete_record    19149-19150 QMI_delete_record
//   19152-19156 QMI_write_data_record
//   19161       QMI_check_required_fields
//   19231-19232 QM_clear_record
//   19241       index keys         19242-19244 undoing an index addition
//   19245       a form with more indexes than a definition holds
#pragma once

#include <cstdint>

// ---- Public operations ------------------------------------------------------
// Each records its name as the operation in progress, logs its entry line
// ("QM_save_record (%s)\n" ...), looks the form up (the lookup's code is
// posted again at the operation's first location), needs the form open
// (-23) and the form's security level for the action at least the user's
// (-39: enter for saving, modify for modifying, delete for deleting); a
// modification or deletion needs a current record (-44).
//
// Results beyond those: -41 Required Field Blank, -42 Record Not Unique,
// -61 Record Modified (another user changed the record since it was read;
// nothing written), -62 Record Locked (a write refused by another user's
// lock), -63 Possible Deadlock (a lock that could not be had), -71 no
// memory, -99 seek, read or write failure.

// Stores the record buffer as a new record at the end of the data file and
// adds its entries to every index. Returns the new record's number, which
// becomes current_record; the saved copy then equals the record buffer.
std::int32_t QM_save_record(const char* form_name) noexcept;

// Replaces the current record with the record buffer; index entries whose
// key changed move. Returns the record's number; the saved copy then equals
// the record buffer. Index files of indexes whose key did not change are
// not touched.
std::int32_t QM_modify_record(const char* form_name) noexcept;

// Deletes the current record (its place stays, marked deleted) and removes
// its index entries. Returns 0; current_record keeps its number and the
// record buffer holds the deleted record.
std::int32_t QM_delete_record(const char* form_name) noexcept;

// Prepares the record buffer for a new record: gives the current record's
// lock back (level 0), current_record -1, every field that is not virtual
// blank. 0, or the lookup / -23 (19231, 19232), or a field type error.
std::int32_t QM_clear_record(const char* form_name) noexcept;

// ---- The work under the locks ----------------------------------------------
// On DB -> form (made current by the public operations); the locks of the
// public operation are held.

// Required and duplicate checks, the data record at the end of the file,
// one entry per index, the dictionary counters. The new record's number.
std::int32_t QMI_save_record() noexcept;
// Required and duplicate checks, the optimistic check against the saved
// copy, the data record, moved index entries. current_record.
std::int32_t QMI_modify_record() noexcept;
// The optimistic check, the data record marked deleted, its index entries
// removed, the dictionary counters (inside an SQL statement counted in
// Form::deleted and written when the statement ends:
// write/form_control_record.h). 0.
std::int32_t QMI_delete_record() noexcept;
// Record lock to 0, current_record -1, every stored field blank. 0.
std::int32_t QMI_clear_record() noexcept;

// Writes the record buffer as record `number` of the data file, scrambled
// as the form's type word requires (the buffer itself stays plain), and
// drops the form's read-ahead chunk. 0; -99 seek or write failure (19152,
// 19155), -71 (19153), -62 a write refused by another user's lock (19154).
std::int32_t QMI_write_data_record(std::int32_t number) noexcept;

// -41 (posted at 19161) at the first field, in field order, that is
// required (attribute 0x01), not virtual and blank; 0 when there is none;
// the required test's failure otherwise.
std::int32_t QMI_check_required_fields() noexcept;

// Builds the key of `record` (a record image of the form) under DB -> index
// into `key` (key_length bytes): each key field's key_size bytes at its
// position, or for a fast-text index each field's 4-byte hash. 0; -99
// (19241) when a key field lies outside the record.
std::int32_t QMI_create_index_key(const std::uint8_t* record, std::uint8_t* key) noexcept;
// The same into DB -> index -> old_key / new_key.
std::int32_t QMI_create_old_index_key(const std::uint8_t* record) noexcept;
std::int32_t QMI_create_new_index_key(const std::uint8_t* record) noexcept;
