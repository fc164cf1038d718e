// The engine's in-memory description of a form (a DataEase table) as one
// statement uses it: the form record, its field entries and its index
// descriptors.
//
// A statement's form table (DS -> forms) is one heap block of form_count
// Form records, grown by one entry each time a form is loaded; DB -> form,
// DB -> field and DB -> index point into the current statement's table, so
// they are only valid until that table is grown, shrunk or freed.
//
// Every pointer member owns a heap block of its own unless noted otherwise;
// QMI_free_form gives them back. The text fields are NUL-padded arrays, but a
// name that fills its array has no terminator: copy or compare them bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct DB;
struct TableCursor;

// One index of an open form: a single-field index (letter 'I') or a compound
// index ('M'). A form's index table holds field_indexes field-index
// descriptors, in the order of the fields' index slots, followed by
// compound_indexes compound-index descriptors.
struct PrivateIndexBlocks;

struct IndexDescriptor {
  char name[21];                        // field name (first 20 characters) or compound index name
  std::uint16_t number;                 // index file number: the two hex digits of the extension
  std::uint16_t unique;                 // compound index: the definition's unique flag
  std::uint16_t fast_text;              // non-zero: every key field is kept as a 4-byte hash
  std::uint16_t field_count;            // key fields: 1 for a field index, up to 10
  std::uint16_t field_numbers[10];      // 0-based field numbers of the key fields, in key order
  char field_order[10];                 // per key field: ' ' ascending, 'D' descending
  std::uint16_t compound_unknown;       // further definition word, kept uninterpreted
  std::int32_t findex;                  // index file handle; 0 closed, -1 after a tolerated failed open
  char letter;                          // 'I' field index, 'M' compound index
  std::uint16_t key_length;             // bytes of one key
  std::uint8_t* old_key;                // key_length bytes: the key of the record as read
  std::uint8_t* new_key;                // key_length bytes: the key as it is now; lookup search key
  std::uint8_t descriptor_flags;        // control record flags; 0x08 is the index scheme
  std::uint16_t max_entries;            // entries per index table
  std::uint32_t last_multiple_table;    // block duplicates slots are taken from; 0 none yet
  std::int32_t first_unique_table;      // root table block; -1 for an empty index
  TableCursor* search_chain;            // root cursor, owning the chain of lower cursors
  TableCursor* current_table;           // cursor the last search stopped on (not owned)
  std::int32_t current_index_record;    // record last read through this index; -1 after open
  std::int16_t lock_level;              // index lock level; 0 not locked
  std::int16_t remembered_lock_level;   // lock_level before QMI_lock_all_indices took every index
  std::uint16_t lock_number;            // place of the index within the form's lock range
  std::uint8_t* multiple_buffer;        // 513 bytes: duplicates block last read; taken on first use
  std::uint32_t multiple_table_record;  // block held in multiple_buffer; 0 none
  std::uint8_t multiple_table_offset;   // slot (1-23) being walked; 0 none
  std::uint8_t multiple_table_index;    // position (0-3) within that slot
  std::uint32_t known_blocks;           // blocks the index file held when last measured; 0 unknown
  std::uint8_t control_fresh;           // 1: the control record values above were read by the
                                        // search in progress and nothing was written since
  std::uint8_t range_hold;              // 1 while a range read keeps the form's writers off
                                        // (index/index_range.h)
  std::uint8_t range_writers;           // mode ' ': that hold took the local writers' lock
  std::int16_t range_level;             // lock_level before that hold
  PrivateIndexBlocks* private_blocks;   // non-null while the index is built anew into a file that
                                        // nobody else reads yet: its blocks are kept here and
                                        // written out when the build ends (index/private_blocks.h)
};

// One level of a search in an index tree. Cursors are chained downward from
// IndexDescriptor::search_chain through `child`; each owns its buffer.
struct TableCursor {
  TableCursor* parent;         // cursor one level up; null for the root
  std::uint8_t* buffer;        // key_length + 522 bytes: the table block plus one overflow entry
  std::uint32_t table_record;  // block held in buffer; 0 none
  std::int16_t entry;          // position of the current entry
  std::uint32_t unique_table;  // block to read into this cursor when a search next reaches it
  TableCursor* child;          // cursor one level down; created on demand
};

// Field attribute bits.
inline constexpr std::uint8_t kFieldIndexed = 0x02;
inline constexpr std::uint8_t kFieldRange = 0x10;    // limits in its range/derivation entry
inline constexpr std::uint8_t kFieldDerived = 0x20;  // formula in its range/derivation entry
inline constexpr std::uint8_t kFieldNotStored = 0x40;
inline constexpr std::uint8_t kFieldVirtual = 0x80;

// One field of a form, in field order.
struct Field {
  char name[21];                    // field name, at most 20 characters
  std::uint16_t name_offset;        // position of the name in the field names record
  std::uint8_t type;                // DataEase field type
  std::uint8_t display_size;        // display width
  std::uint8_t numeric_type;        // subtype of numbers and dates
  std::uint8_t significant_digits;  // digits after the decimal point
  std::uint8_t format;              // display format; for a choice field the number of its
                                    // entry in the choices record (entry n at byte 6 x n)
  std::uint16_t mask_offset;        // custom mask position in the form's strings (format 127)
  char data_type;                   // storage class of the value
  std::uint8_t data_length;         // bytes of the value in the record
  std::uint8_t attributes;          // kField... bits
  std::uint8_t index_type;          // index kind bits
  std::uint16_t position;           // offset of the value in the data record
  std::uint8_t derivation;          // derivation and range bits
  std::uint8_t view_security;       // field view security (default 7)
  std::uint8_t write_security;      // field write security (default 4)
  std::uint8_t colour;              // colour code
  std::uint16_t help;               // field help: offset of its text in the form's strings; 0 none
  const char* mask;                 // display mask: a constant text or a text inside the
                                    // form's strings; never a block of its own
  char key_type;                    // comparison class of the value
  std::uint16_t key_size;           // bytes of the value in an index key
  std::uint16_t index_slot;         // number of the field's index among the field indexes;
                                    // kNoIndexSlot for a field without one
};

// Field::index_slot of a field that has no field index.
inline constexpr std::uint16_t kNoIndexSlot = 0xFFFF;

// One form of one statement (an entry of DS -> forms), or the dictionary's
// own description (DB -> RDRR_form). A form with view_security 0 has no
// attributes loaded.
struct Form {
  std::uint16_t tagged;            // 1: the definition file begins with "DET"
  std::uint16_t protected_;        // 1: the definition file's records are scrambled
  std::uint8_t status;             // status byte of the dictionary record
  std::int32_t fform;              // definition file handle; 0 closed, -1 none available
  std::int32_t fdata;              // data file handle; 0 closed
  std::int32_t hdata;              // operating-system handle of the data file (NetWare locks)
  std::int16_t dictionary_number;  // record number in the dictionary; 0 for the dictionary
  char name[21];                   // name field of the dictionary record
  char* alias;                     // table name the form was opened under; null none
  std::uint8_t key[8];             // record key: 4 bytes of the form, 4 of DB -> record_key
  std::uint16_t record_length;     // bytes of one data record
  std::uint8_t header[23];         // header record of the definition file
  std::uint8_t* record;            // record buffer of record_length bytes
  std::uint8_t* original;          // the record as last read
  std::uint8_t* defaults;          // default record; null when the form has none. The block
                                   // holds at least record_length bytes (zero-filled beyond
                                   // what the file gave), so a whole record image can be copied
  std::uint16_t defaults_length;   // bytes the definition file gave for it
  std::uint32_t count_field;       // count field of the dictionary record
  std::uint32_t saved;             // records saved since the form was opened
  std::uint32_t deleted;           // records deleted since the form was opened
  std::int32_t current_record;     // current record number; -1 none
  std::int32_t locked_record;      // record held by the record lock; -1 none
  std::uint16_t definition_locks;  // lock levels (0 none, 1 shared, 2 exclusive)
  std::uint16_t reorg_locks;
  std::uint16_t form_locks;
  std::uint16_t add_locks;
  std::uint16_t modify_locks;  // record lock level remembered while a record is written
  std::uint16_t record_locks;
  std::uint8_t writers_locked;  // mode ' ': 1 while this entry holds the local writers' lock on its
                                // data file (engine/locks.h)
  char data_file[16];           // data file name from the dictionary record
  char second_name[14];         // second name field of the dictionary record
  std::uint16_t type;           // form type flags
  std::uint8_t view_security;   // form security levels (1 = highest)
  std::uint8_t modify_security;
  std::uint8_t enter_security;
  std::uint8_t delete_security;
  std::uint8_t other_security[5];  // further levels from the properties record
  std::int16_t help;               // form help: offset of its text in strings (as 16 bits); 0 none
  Field* fields;                   // field_count entries
  std::uint8_t* choices;           // choices record of the definition file, as read
  std::uint16_t choices_length;    // bytes of the choices record
  char* strings;                   // choice names record: NUL-terminated texts at 16-bit offsets;
                                   // the block always ends with a NUL, so every text in it ends
  std::uint16_t strings_length;    // bytes of the record (the block may hold one more, the NUL)
  std::int16_t first_stored;       // first field that is not virtual; -1 none
  std::int16_t last_stored;        // last field that is not virtual; -1 none
  std::uint8_t field_count;        // entries in fields
  std::int16_t field_indexes;      // single-field index descriptors in indexes
  std::int16_t compound_indexes;   // compound index descriptors following them
  IndexDescriptor* indexes;        // field_indexes + compound_indexes descriptors
  std::uint16_t attribute_loads;   // how often the attributes were loaded into this entry
                                   // (shown in the form-table dump of the debug log)
  // Read-ahead of record-order reads (records.h). An ordinary allocation,
  // not a private-heap block (it is larger than one may be), taken at the
  // first read in order and given back by QMI_free_form and when the form
  // is closed.
  std::uint8_t* read_chunk;          // raw bytes of read_chunk_records records; null none yet
  std::int32_t read_chunk_first;     // number of the first record held
  std::int32_t read_chunk_records;   // whole records held; 0 when nothing is valid
  std::int32_t read_chunk_fallback;  // records below this one (from read_chunk_first) are read
                                     // one by one: their chunk met another user's lock
  // Record locks of the connection's transaction (engine/transaction_locks.h)
  // and of mode ' ' (engine/locks.h):
  std::uint8_t record_lock_carried;  // 1: the record lock's level is carried by the transaction, which
                                     // holds the record; nothing of it was placed through this entry
  std::int32_t local_record_lock;    // mode ' ': 1 + the record whose byte this entry holds while it
                                     // modifies or deletes it; 0 none
};

// Gives back every heap block the form owns (alias, record buffers, default
// record, field table, choices, strings, and each index descriptor's key
// buffers, duplicates buffer and cursor chain, then the index table) and
// clears the pointers and counts. Closes no file: the form's files must be
// closed before. The Form record itself stays where it is.
void QMI_free_form(Form& form) noexcept;

// Writes the base name of `form`'s data file (its dictionary name without
// directory and extension: C:\DATA\CUST.DAT gives "CUST") into `out` of
// `size` bytes, cut to size - 1 characters; returns the length written.
std::size_t QMI_data_file_base_name(const Form& form, char* out, std::size_t size) noexcept;

// The path of `form`'s data file in `db`'s database directory: the
// dictionary's data file name with its directory and extension replaced by
// ".DBM" (resolved to the directory's spelling when it is opened).
std::string QMI_data_file_path(const DB& db, const Form& form);
