// Sorting the temporary files of a SELECT: ORDER BY, DISTINCT and the
// record numbers of an index union.
//
// ORDER BY sorts the sort file of (result record number, keys) where it
// lies when it is in memory; DISTINCT marks each duplicate in the results
// file with status 255, finding them by a hash of the rows while the
// distinct rows fit a quarter of the budget, else by sorting copies of the
// result records; an index union sorts the subset file of record numbers.
// Files bigger than the memory they may have are sorted by an external
// merge sort (exec/sort_merge.h); equal keys keep the order the rows were
// selected in. Only an ORDER BY over a results file that has spilled moves
// result records: both files are replaced by their sorted copies (sort
// record n then names result record n), so that fetching in sorted order
// reads both front to back rather than seeking to every record.
//
// Each function answers 0, or -1 after posting to the statement's error
// slot (S1001 when memory failed, else S1000 with the file's error number
// as native error). After a failure the statement has no usable result;
// its files stay until the tree is freed, and nothing the sort made for
// itself is left behind.
#pragma once

#include <cstdint>

#include "sql/sql.h"

// Compares two sort records by the ORDER BY list, each item's key at its
// key_offset, key_length bytes, by its sql_type:
//   CHAR      unsigned bytes, stopping at a NUL: a text field's key holds
//             its text mapped through the database's collating table
//             (exec/result_record.h), so it orders as WHERE and the indexes
//             order it; a choice field by its stored choice-number bytes
//   TINYINT   signed byte            BIT      unsigned byte
//   SMALLINT  signed 16-bit; a one-byte key (a byte field with TinyInt off)
//             by its byte, signed for 'S', unsigned for 'U'
//   INTEGER   signed 32-bit
//   REAL      equal when they differ by less than 1e-7, else by sign
//   DOUBLE    equal when they differ by less than 1e-15, else by sign;
//             for both, a blank (last byte 0x80) before every value, as
//             blank integers come first
//   DATE      the 8 characters YYYYMMDD      TIME the 6 characters HHMMSS
//   other     equal
// The first item that differs decides, reversed for direction 'D'.
// Negative, 0 or positive.
int ODBC_SQL_compare_sort_keys(const ORDITEM* order_by, const std::uint8_t* a,
                               const std::uint8_t* b) noexcept;

// Sorts the sort file by the ORDER BY keys and leaves it rewound (with a
// spilled results file, the results file too is in sorted order after).
int ODBC_SQL_sort_tag_file(STMT* stmt);
// Marks every result record equal to a record before it in sorted order
// (status 255, row_count one less); of each group of equal rows the first
// selected survives. Records compare past their 5-byte header: the slots
// of text fields through the database's collating table, as WHERE compares
// them ('Smith' and 'SMITH' are one value), all other bytes as they are.
// Leaves the results file rewound.
int ODBC_SQL_sort_distinct_file(STMT* stmt);
// Sorts the subset file's record numbers (signed 32-bit) and leaves it
// rewound. Repeated numbers stay; the executor skips them.
int ODBC_SQL_sort_subset(STMT* stmt);
