// Index files "<data file base name>.Ihh" (field indexes) and ".Mhh"
// (compound indexes), hh the index number in two upper-case hex digits.
//
// A sequence of 512-byte blocks; block n starts at byte n x 512. Block 0 is
// the control record, every other block an index table or a duplicates
// table. New blocks are appended; none is ever freed. Integers are
// little-endian.
//
// Control record (block 0):
//
//   offset size  meaning
//   0      2     0
//   2      4     blocks in the file when the record was written
//                (file length / 512, rounded down)
//   6      1     0
//   7      1     descriptor flags; bit 3 (0x08) is the index scheme
//   8      2     key length
//   10     2     entries per index table: 504 / (key length + 9)
//   12     2     12
//   14     4     last duplicates table: block duplicates slots are taken
//                from; 0 none yet
//   18     4     first unique table: block of the root table; -1 empty index
//   22     2     key field count
//   24     2     record offset of the first key field
//   26     2     key size of the first key field
//   28     1     field type of the first key field
//   29     1     number type of the first key field
//   30     2     0
//   DataEase 5 only:
//   32     2     field index: key size of the field
//   48+10k 10    compound index, key field k: record offset (2), key size
//                (2), field size (2), field type (2), field number + 1 (2)
//   148    20    compound index: first 20 characters of its name
//   All other bytes are 0.
//
// Reading takes only the first 22 bytes: flags, entries per table, last
// duplicates table and root table come from the file, the rest from the
// form definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/little_endian.h"

inline constexpr std::size_t kIndexBlockSize = 512;

inline constexpr std::size_t kControlBlockCount = 2;
inline constexpr std::size_t kControlFlags = 7;
inline constexpr std::size_t kControlKeyLength = 8;
inline constexpr std::size_t kControlMaxEntries = 10;
inline constexpr std::size_t kControlTwelve = 12;
inline constexpr std::size_t kControlLastMultipleTable = 14;
inline constexpr std::size_t kControlFirstUniqueTable = 18;
inline constexpr std::size_t kControlHeadLength = 22;  // the part a read takes
inline constexpr std::size_t kControlFieldCount = 22;
inline constexpr std::size_t kControlFirstFieldOffset = 24;
inline constexpr std::size_t kControlFirstFieldKeySize = 26;
inline constexpr std::size_t kControlFirstFieldType = 28;
inline constexpr std::size_t kControlFirstFieldNumberType = 29;
inline constexpr std::size_t kControlFieldKeySize = 32;    // DataEase 5 field index
inline constexpr std::size_t kControlCompoundFields = 48;  // DataEase 5 compound index
inline constexpr std::size_t kControlCompoundFieldSize = 10;
inline constexpr std::size_t kControlCompoundName = 148;

// Bit 3 of the descriptor flags: equal keys are kept as several entries in
// record-number order (scheme 1) instead of one entry heading a chain of
// duplicates tables (scheme 0).
inline constexpr std::uint8_t kIndexSchemeBit = 0x08;

// An index table: an 8-byte head, then entries of key length + 9 bytes.
inline constexpr std::size_t kIndexTableHead = 8;
inline constexpr std::size_t kIndexEntryOverhead = 9;
// A table cursor's buffer holds the block and one entry beyond a full table.
inline constexpr std::size_t kCursorBufferExtra = 522;

// Entries of `key_length` bytes that fit one index table.
inline constexpr std::uint16_t index_table_capacity(std::uint16_t key_length) {
  return static_cast<std::uint16_t>((kIndexBlockSize - kIndexTableHead) / (key_length + kIndexEntryOverhead));
}

// The four fields a read takes from the control record.
struct IndexControlHead {
  std::uint8_t descriptor_flags = 0;
  std::uint16_t max_entries = 0;
  std::uint32_t last_multiple_table = 0;
  std::int32_t first_unique_table = -1;
};

// Decodes the first 22 bytes of a control record (`bytes` holds at least
// kControlHeadLength bytes).
inline IndexControlHead decode_index_control_head(std::span<const std::uint8_t> bytes) {
  IndexControlHead head;
  head.descriptor_flags = bytes[kControlFlags];
  head.max_entries = le16(bytes, kControlMaxEntries);
  head.last_multiple_table = le32(bytes, kControlLastMultipleTable);
  head.first_unique_table = static_cast<std::int32_t>(le32(bytes, kControlFirstUniqueTable));
  return head;
}
