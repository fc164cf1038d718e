// Reading records in index order through DB -> index of DB -> form: by key,
// first, next, last, and the key of the current index position. Each search
// (by key, first, last) re-reads the control record first (another user may
// have changed the index); next re-reads it only when the index was written
// through this descriptor since (IndexDescriptor::control_fresh). Each reads
// the data record the index names and, for a fast-text index, verifies its
// hashes (a mismatch is logged and reported, the read goes on).
//
// On success the form's current_record, the descriptor's
// current_index_record and DB -> search_record_number hold the record
// number, which is returned. A record marked deleted is passed over (another
// user deleting it has marked the data record and not yet removed its
// index entries); a record beyond the data file is -99; other data read
// failures are returned. A failed read
// leaves the record buffer and current_record as they were, apart from what
// a failed data read left in the buffer.
//
// The lock mode of the reads is the database's multi-user lock mode; the
// data record read of this engine takes none, so it is only passed along.
//
// Location numbers:
//   14121-14122 QMI_read_indexed_record   14141-14142 QMI_read_first_indexed_record
//   14161-14162 QMI_read_next_indexed_record
//   14181-14185 QMI_read_last_indexed_record
#pragma once

#include <cstdint>

// The first record whose key equals `key` (key_length bytes): its number;
// -43 when no entry has the key (search_record_number and the index position
// then stand on the next greater entry), -59 when none is at or above it.
std::int32_t QMI_read_indexed_record(const std::uint8_t* key, char lock_mode) noexcept;

// The record with the lowest key; -59 for an empty index.
std::int32_t QMI_read_first_indexed_record(char lock_mode) noexcept;

// The record after the form's current_record in key order, resuming from
// the positions the last read left; -59 at the end of the index.
std::int32_t QMI_read_next_indexed_record(char lock_mode) noexcept;

// The record with the highest key: the last live record of the last key
// that has one — vacant entries and removed duplicates are stepped over.
// -59 for an empty index or one without a live entry; -99 (14185) when the
// walk reads more tables than the file has blocks (cross-linked tables).
std::int32_t QMI_read_last_indexed_record(char lock_mode) noexcept;

// Copies key_length bytes of the current entry of current_table into
// `buffer`: 0; -44 when no search has run on the index.
std::int32_t QMI_get_current_key(std::uint8_t* buffer) noexcept;
