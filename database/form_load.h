// Loading forms into a statement's form table and reading their definition
// files (DataEase form definitions, and the system form descriptions kept in
// the DataEase program directory).
//
// A form entry goes through: loaded (dictionary data only, view_security 0)
// -> attributes loaded (definition file open, fields, choices and indexes
// known) -> open (data and index files) -> closed -> attributes cleared ->
// unloaded (entry removed from the table).
//
// Every operation works on the calling thread's current connection and
// statement (engine/context.h) and on DB -> form, the current form. Failures
// are posted with QMI_error and returned as negative engine codes.
//
// Location numbers:
//   13151-13158 QMI_load_form (13153: no current statement)
//   13161-13162 QMI_unload_form (13162: no current form in the table)
//   13163       QMI_clear_form_attributes without current form
//   13171-13172 QM_load_form_attributes   13181-13182 QM_clear_form_attributes
//   13191-13197 QMI_open_form_description (13197: no current form)
//   13201-13206 QMI_open_system_description (13206: no current form)
//   13211-13213 QMI_close_form_description (13213: no current form)
//   18231-18233 skipped record            18241-18248 header (18248: no form)
//   18251-18259 properties                18261-18268 fields (18267: a stored
//               field outside the record, 18268: more than 255 fields)
//   18271-18275 choices                   18281-18285 field names
//   18291-18295 choice names              18301-18316 compound index section
//               (18308: count record shorter than 2 bytes, 18309: a count
//               the file cannot hold, or key fields outside 1..10 or the form)
//   18321-18323 default record
//
// The definition file layouts are in engine/form_definition_format.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct Form;

// Finds the first undeleted form record of the dictionary (record 0, the
// database's own, is never one) whose form name equals `name` ignoring case
// (20 characters), grows the current statement's form table by one entry,
// fills it from the record and returns its number. The entry becomes current
// (DB -> form; DB -> field and DB -> index cleared; the statement's
// form_number, field_number -1) and the table is dumped to the debug log.
// The table block is reallocated: pointers into it held before the call are
// invalid after it. A form loaded twice has two entries.
// -18 no database (13151); -21 not in the dictionary (13154); -62 a
// dictionary record still refused after 20 tries a second apart (13155
// access denied, 13157 other); -71 no memory (13158); -99 no statement or an
// unusable dictionary (13152, 13153).
std::int32_t QMI_load_form(const char* name) noexcept;

// Opens the current form's definition (by its type word: bit 0x0008, or
// 0x0001/0x0100 without both 0x0100 and 0x0200, the system description;
// both 0x0100 and 0x0200 "TDF"; otherwise "DBA" below DataEase 5, else
// "TDF") and reads it into the entry: header, security, fields, choices,
// field names, choice names, field index descriptors, compound indexes
// (DataEase 5) and the default record; then sets the default display masks.
// An open definition file is read again from its beginning, after the
// entry's earlier definition data (and index table) is given back. A form
// without description (fform -1 after the open) reads nothing and gives 0.
// A damaged file is -93 at the place it was found (a system error while a
// database is open, so the result is then -90). On failure the entry keeps
// what was read; the caller clears it.
std::int32_t QMI_load_form_attributes() noexcept;

// Closes the current form's index files, frees its definition data, sets
// view_security 0, closes the definition file and unloads the entry. While
// the form's data file is open the definition file stays open and so does
// the entry. Every step is taken; the first failure is returned, else 0.
std::int32_t QMI_clear_form_attributes() noexcept;

// Removes the current entry from the form table unless its definition file
// is open (then nothing is done, 0): its blocks are given back, later
// entries move down by one, entry 0 becomes current (none when the table is
// empty, which is then freed) and the table is dumped. -71 when the smaller
// block cannot be had (the larger one stays in use; the entry is gone);
// -23 when DB -> form is not an entry of the current statement's table.
std::int32_t QMI_unload_form() noexcept;

// Opens "<database directory>/<data file base name>.<extension>" read-only,
// shared, as the current form's definition file; an open one is only
// checked (reading always starts at the beginning). Too many open files
// -19 (13194); access denied -99 (13195); missing -92 (13196); a form whose
// type word asks for a system description -99 (13191).
std::int32_t QMI_open_form_description(const char* extension) noexcept;

// Opens the current form's system description
// "<DataEase directory>/<base name><extension>" (engine/form_definition_format.h:
// base names by form, the language's two extensions tried in turn). Without
// a DataEase directory the form gets all nine security levels 1 and fform -1
// (0 returned); a form without description of its own, or neither file
// existing, gives the same and -91 (13205). Too many open files -19 (13203);
// access denied -99 (13204).
std::int32_t QMI_open_system_description() noexcept;

// Closes the current form's definition file unless its data file is open
// (then 0 and the file stays open). Not open: -99 (13211); close failed:
// -99 (13212, fform is 0 anyway).
std::int32_t QMI_close_form_description() noexcept;

// Unscrambles one record of a protected definition file in place: `length`
// bytes at `bytes` (developer_unscramble). A record of length 0 is left
// alone. Returns 0.
std::int32_t QMI_developer_decrypt(std::uint16_t length, std::uint8_t* bytes) noexcept;

// The inverse of QMI_developer_decrypt with the same table: scrambles one
// record so that QMI_developer_decrypt restores it. Returns 0.
std::int32_t QMI_developer_encrypt(std::uint16_t length, std::uint8_t* bytes) noexcept;

// Public: loads the form `name` as a new entry and reads its attributes; 0.
// -18 without an open database (13171); a failure of the load is returned;
// when reading the attributes fails the entry is cleared and unloaded again
// and the failure returned.
std::int32_t QM_load_form_attributes(const char* name) noexcept;

// Public: for a loaded form `name` (looked up among the statement's forms;
// its failure returned) whose data file is not open, clears its attributes
// and unloads it; an open form is left as it is. 0; -18 without an open
// database (13181).
std::int32_t QM_clear_form_attributes(const char* name) noexcept;

// ---- Helpers shared with the opening of forms and the metadata -------------

// Reads dictionary record `number` (DB -> rdrr_record_length bytes) of the
// current connection into `record`, retrying a read refused by another
// user's lock once a second, 20 tries. 0 read; -59 past the end of the
// dictionary (not posted); -62 still refused (posted at `location`); -99
// without an open dictionary or for a negative number (posted).
std::int32_t QMI_read_dictionary_record(std::int32_t number, std::uint8_t* record,
                                        std::int16_t location) noexcept;
