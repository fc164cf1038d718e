// The public indexed reads: a form's records in the order of one of its
// indexes, the key of the current index position, and the index schemes.
// The field family names the index by its field, the compound family names
// a compound index. Each read returns the record number now in the form's
// record buffer (also copied into the saved copy) or a negative code; a
// failed read leaves the buffer, the saved copy and current_record as they
// were.
//
// Checks of the reads, in order (compound family: 1, 2, 5, 6): the lookup
// (its code, posted again at the first location), the form open (-23), the
// field indexed (-33), not virtual (-34), its index file open (the system
// error "Index NOT Open"), the form's view level set and at least the user's
// (-39). The scheme operations need a user of level 1 (-39) right after the
// lookup, then the form open, an index (key size at most 117), not virtual
// and open.
//
// Location numbers:
//   14111-14118 QM_read_indexed_record        14131-14138 QM_read_first_indexed_record
//   14151-14158 QM_read_next_indexed_record   14171-14178 QM_read_last_indexed_record
//   14191-14198 QM_get_current_key            14201-14206 QM_read_compound_record
//   14211-14215 QM_read_first_compound_record 14221-14225 QM_read_next_compound_record
//   14231-14235 QM_read_last_compound_record  14241-14246 QM_get_current_compound_key
//   14271-14276 QM_get_index_scheme           14281-14286 QM_set_index_scheme
//   14291-14294 QM_get_compound_index_scheme  14301-14304 QM_set_compound_index_scheme
#pragma once

#include <cstdint>

// `value`: the key fields' values one after another, each the field's size
// long, a long date as 8 characters DDMMYYYY. For a fast-text index the
// record whose fields equal the value is searched among those sharing its
// hash (-59 when none does; -99 at 14118, compound 14206, when the walk
// passes more entries than the data file has records, as cross-linked
// tables make it).
std::int32_t QM_read_indexed_record(const char* form_name, const char* field_name,
                                    const void* value) noexcept;
std::int32_t QM_read_first_indexed_record(const char* form_name, const char* field_name) noexcept;
std::int32_t QM_read_next_indexed_record(const char* form_name, const char* field_name) noexcept;
std::int32_t QM_read_last_indexed_record(const char* form_name, const char* field_name) noexcept;
// Copies key_length bytes of the current index position: 0; -44 before any
// search on the index.
std::int32_t QM_get_current_key(const char* form_name, const char* field_name, void* buffer) noexcept;

std::int32_t QM_read_compound_record(const char* form_name, const char* index_name,
                                     const void* value) noexcept;
std::int32_t QM_read_first_compound_record(const char* form_name, const char* index_name) noexcept;
std::int32_t QM_read_next_compound_record(const char* form_name, const char* index_name) noexcept;
std::int32_t QM_read_last_compound_record(const char* form_name, const char* index_name) noexcept;
std::int32_t QM_get_current_compound_key(const char* form_name, const char* index_name,
                                         void* buffer) noexcept;

// 0 or 1 (bit 3 of the control record's flags, re-read from the file).
std::int32_t QM_get_index_scheme(const char* form_name, const char* field_name) noexcept;
// Stores the scheme's lowest bit and writes the control record: 0 or the
// write's failure. Entries already in the index keep their layout.
std::int32_t QM_set_index_scheme(const char* form_name, const char* field_name, std::int16_t scheme) noexcept;
std::int32_t QM_get_compound_index_scheme(const char* form_name, const char* index_name) noexcept;
std::int32_t QM_set_compound_index_scheme(const char* form_name, const char* index_name,
                                          std::int16_t scheme) noexcept;

// The checks of the field family's reads (lookup, open, indexed, not
// virtual, index open, security), posted at first_location + 0 .. 5; makes
// the field's index current. 0 or the failure.
std::int32_t QMI_check_field_index_read(const char* form_name, const char* field_name,
                                        std::int16_t first_location) noexcept;

// Writes a search value of the current index to the debug log, by each key
// field's key type ("NULL" for a missing value).
void QMI_print_key_value(const void* value) noexcept;
