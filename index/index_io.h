// Block I/O of index files (layouts in index_format.h and
// index_table_format.h) and the debug-log dumps of tables and slots. Each
// works on DB -> index of the calling thread's connection.
//
// Location numbers:
//   18192-18195 QMI_read_index_record      18201-18203 QMI_read_multiple_record
//   19183-19187 QMI_write_index_control_record
//   19191-19194 QMI_write_index_record     19201-19204 QMI_write_multiple_record
#pragma once

#include <cstdint>

struct TableCursor;

// Blocks of 512 bytes in the index file now (file length / 512); -99 (not
// posted) when the length cannot be taken.
std::int64_t QMI_index_block_count() noexcept;

// Writes the whole control record from the descriptor and the form
// definition, with the file's present block count; nothing while the file
// is built privately (index/private_blocks.h). 0; -62 when the write is
// refused (access denied), -99 for another failure.
std::int32_t QMI_write_index_control_record() noexcept;

// Reads table `block` into the cursor: table_record = block. -99 without a
// cursor buffer (18192), for a block outside the file or block 0 (18193), a
// failed or short read (18194), or an entry count below 0 or above
// max_entries (18195); the cursor then holds no table (table_record 0).
std::int32_t QMI_read_index_record(TableCursor* cursor, std::uint32_t block) noexcept;

// Writes the cursor's table at table_record x 512 and dumps it. 0; -99
// without a table (19191) or for a failed write (19194); -62 refused (19193).
std::int32_t QMI_write_index_record(TableCursor* cursor) noexcept;

// Reads duplicates block `block` into multiple_buffer (allocated on first
// use, -71 at 18201): multiple_table_record = block. -99 for a block outside
// the file or block 0 (18202) or a failed or short read (18203).
std::int32_t QMI_read_multiple_record(std::uint32_t block) noexcept;

// Writes multiple_buffer at multiple_table_record. 0; -99 without a buffer
// or block (19201) or a failed write (19204); -62 refused (19203).
std::int32_t QMI_write_multiple_record() noexcept;

// Debug-log dumps (nothing when the log is closed): the cursor's table with
// its entries, and slot `slot` of the duplicates block in multiple_buffer.
void QMI_dump_index_table(const TableCursor* cursor) noexcept;
void QMI_dump_multiple_slot(std::uint32_t block, int slot) noexcept;
