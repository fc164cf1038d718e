// The search in an index tree that every indexed read, duplicate check and
// index maintenance uses. Works on DB -> index of DB -> form; keys are
// key_length bytes compared with QMI_compare_index_keys.
//
// A search leaves its state in the cursors (one per level, each with its
// table and current entry), in DB -> search_record_number and in the
// duplicates position of the descriptor; a further step from the root
// resumes after the record last returned, which is how reading onward works.
//
// The operator is '=' (maintenance: vacant entries count) or '>' (reads:
// vacant entries are passed over). A record number of -1 means any record;
// otherwise the search looks for that record's own entry.
//
// Results: 0 an entry with the key (and the record, when given) was found;
// -43 the first greater entry was found and search_record_number holds its
// record (for maintenance also: the key's duplicates head holds no live
// record, and the search stands on it); -59 no entry at or above the key.
//
// A sound tree holds every table once, and one search or read takes each
// table at most once; a walk that reads more tables than the file has blocks
// is following cross-linked tables (which could make it exponential) and
// ends with -99.
//
// Location numbers: 15111-15113 QMI_find_index_keys (15113: the bound of
// table reads).
#pragma once

#include <cstdint>

struct TableCursor;

// Resets the cursor chain and the duplicates position, search_record_number
// -1, and searches from the root: search_record_number (>= -1) or a negative
// code; -59 for an empty index.
std::int32_t QMI_position_index(const std::uint8_t* key, std::int32_t record, char op) noexcept;

// One search step on `cursor` (the recursion of the tree walk). A damaged
// tree — a pointer outside the file, back up the search path or deeper than
// any index can be, or a duplicates chain that does not ascend — ends the
// search with -99.
std::int32_t QMI_find_index_keys(TableCursor* cursor, const std::uint8_t* key, std::int32_t record,
                                 char op) noexcept;

// Walks the duplicates chain from the descriptor's position to the next
// record number that is not removed (and equals `record` when it is not -1):
// search_record_number = it, 0. -59 at the end of the chain (the position is
// then cleared); -99 for a damaged chain; read failures.
std::int32_t QMI_find_next_multiple(std::int32_t record) noexcept;

// Gives `cursor` its child cursor (buffer of key_length + 522 bytes) when it
// has none: 0, -71 when memory ran out (posted at `location`).
std::int32_t QMI_make_child_cursor(TableCursor* cursor, std::int16_t location) noexcept;

// Starts the count of table reads of one search or read of DB -> index.
void QMI_begin_index_walk() noexcept;

// Counts one table read of the operation begun last: true while the count
// is within the file's block count, false (nothing posted) beyond it.
bool QMI_count_table_read() noexcept;

// The cursor the last search stopped in: from the root down, the last
// cursor that holds a table. Null when the root holds none.
TableCursor* QMI_stopped_table() noexcept;
