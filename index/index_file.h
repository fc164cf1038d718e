// Index files of a form: the descriptors of a form's field indexes, the index
// file names, opening and closing index files, and reading the control
// record (layout in index/index_format.h). Searching the index tree is
// elsewhere.
//
// An index file lies beside the form's data file in the database directory:
// the data file's base name, ".", the descriptor's letter ('I' field index,
// 'M' compound index) and its number in two upper-case hex digits
// (CUST.I01 for field 0, CUST.I0A for field 9, CUST.M03 for compound
// index 3).
//
// Every operation works on the calling thread's current connection and on
// DB -> form and DB -> index.
//
// Location numbers:
//   13221-13228 QMI_open_index        13241-13242 QMI_close_index
//   13243       QMI_close_indices     16131-16134 QMI_reset_form_indices
//   18181-18183 QMI_read_index_control_record
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Both bits set in a form's type word: a missing index file is no error.
inline constexpr std::uint16_t kFormTypeIndexesOptional = 0x0021;

struct DB;
struct Form;
struct IndexDescriptor;

// Builds the field index descriptors of DB -> form: an index table of
// field_indexes descriptors, each filled from the field that holds its slot
// (Field::index_slot) when the field is indexed, not virtual and its key
// size is at most 117: name (20 characters), number = field number + 1,
// letter 'I', key length 4 for a fast-text field (index_type bit 0x10) else
// its key size, lock number = field number, both key buffers allocated; the
// file closed. Nothing is done when the form has no field indexes. An
// existing index table is closed and freed first. 0; -71 when memory ran out
// (the table then holds what was built); -23 without a current form.
std::int32_t QMI_reset_form_indices() noexcept;

// Writes the index file name of `index` of `form` (no directory) into `out`
// of `size` bytes, cut to size - 1 characters; returns the length written.
std::size_t QMI_index_file_name(const Form& form, const IndexDescriptor& index, char* out,
                                std::size_t size) noexcept;

// The path of that file in `db`'s database directory (resolved to the
// directory's spelling when it is opened).
std::string QMI_index_file_path(const DB& db, const Form& form, const IndexDescriptor& index);

// Opens the file of DB -> index shared, read-write, through the shared open
// with retry, reads its control record and creates the root cursor (when it
// has none). Returns the statement's current index number; an index already
// open is only checked. A missing file (any failure other than too many open
// files or access denied) is tolerated when DB -> form's type word has both
// bits 0x01 and 0x20: findex becomes -1 and the result is 0. Otherwise -19
// too many open files (13223); the "Form Index is Locked" system error for
// access denied (13224); -94 "Field Index File is Missing" (13225); -71 no
// memory (13222, 13226, 13227); -99 without a current form or index (13228);
// failures of the control record read (the file stays open; closing the
// index closes it).
std::int32_t QMI_open_index() noexcept;

// Releases DB -> index: frees its key buffers; closes its file when open
// (findex > 0), frees the cursor chain and the duplicates buffer; findex
// becomes 0. Returns the statement's current index number; -99 when the
// close failed (13241) or there is no current index (13242). An index lock
// the descriptor holds (lock_level) is not given back here.
std::int32_t QMI_close_index() noexcept;

// Closes every index of DB -> form in table order, then frees the index
// table, clears both counts and DB -> index. All files are closed even when
// one close fails; the first failure is returned, else 0. -23 without a
// current form.
std::int32_t QMI_close_indices() noexcept;

// Reads the first 22 bytes of DB -> index's control record into the
// descriptor (flags, entries per table, last duplicates table, root table)
// and logs the four values. 0; -99 when the index is not open (18181), the
// read fails or is short (18182), or the record claims more entries per
// table than a block of the index's key length holds (18183).
std::int32_t QMI_read_index_control_record() noexcept;
