// Adding and removing the entries of records in DB -> index: where a new
// entry goes, how a full table splits (the median moves up, the halves are
// appended), how a key shared by several records moves into the duplicates
// tables (scheme 0), and how entries are removed (vacated in place; removed
// record numbers stay in their slots). The file only grows.
//
// The caller holds the index's exclusive lock for the whole operation (the
// record writing takes it); the control record is re-read at the start for
// that reason and rewritten after every addition. A failure in the middle
// of a split or a duplicates change is returned at once; blocks written
// before it stay written.
//
// Location numbers:
//   16111-16112 QMI_add_index_entry   16122-16125 QMI_split_index_table
//   17111-17113 QMI_create_multiple_entry / QMI_add_multiple_entry
#pragma once

#include <cstdint>

struct TableCursor;

// Adds (new_key, DB -> form -> current_record). 0 or a negative code.
std::int32_t QMI_add_index_entry() noexcept;

// Removes (old_key, current_record): 0; -43 when that entry is not in the
// index (0 for an empty index).
std::int32_t QMI_delete_index_entry() noexcept;

// Inserts an entry for current_record with `key` at `position` of the
// cursor's table (left pointer 0, kind 0), splitting the table when it
// overflows. The table itself is not written unless it split.
std::int32_t QMI_insert_index_table_entry(TableCursor* cursor, int position,
                                          const std::uint8_t* key) noexcept;

// Splits the cursor's overflowing table (max_entries + 1 entries): both
// halves are appended as new tables and the median moves up into the
// parent (which may split in turn), whose one rewrite in place switches the
// index over to the halves; the old block is no longer used and the cursor
// then holds the lower half's block. A root keeps its block and its single
// median, both halves being appended. Works in a buffer of its own, so no
// cursor of the search path is overwritten.
std::int32_t QMI_split_index_table(TableCursor* cursor) noexcept;

// Adds current_record to the key at the cursor's current entry through the
// duplicates tables: turns a single entry into a duplicates head, or
// appends to the chain's last data slot (opening a new one when it is full).
std::int32_t QMI_add_multiple_entry(TableCursor* cursor) noexcept;

// Takes a free duplicates slot: multiple_buffer holds its block,
// multiple_table_record and multiple_table_offset name it. A new block is
// started at the end of the file when there is none or the last one is full
// (the caller writes it). 0 or a negative code.
std::int32_t QMI_create_multiple_entry() noexcept;

// Marks the record at the duplicates position the last search left as
// removed (0x7FFFFFFF) and writes the block.
std::int32_t QMI_delete_multiple_entry() noexcept;
