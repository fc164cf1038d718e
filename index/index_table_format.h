// The blocks of an index file after the control record (index_format.h):
// index tables, the nodes of the tree, and duplicates tables, which hold the
// record numbers of keys that several records share (scheme 0).
//
// Index table (512 bytes):
//
//   offset size  meaning
//   0      2     change count: 0 when created, + 1 for every entry added,
//                re-used, vacated or turned into a duplicates head, and for
//                every separator a split adds
//   2      2     number of entries (signed)
//   4      4     right pointer: table of the keys above the last entry; 0 in
//                a leaf
//   8      n x e entries, e = key length + 9, n at most max_entries
//
// Entry (key length + 9 bytes):
//
//   offset size  meaning
//   0      4     left pointer: table of the keys below this entry; 0 in a leaf
//   4      4     record number; for a duplicates head the block of its
//                duplicates table
//   8      1     kind (signed): 0 one record; 1..23 duplicates head, the
//                number of the head slot; 0xFF vacant (record deleted, the
//                key stays as a separator)
//   9      k     key
//
// Entries ascend under the key comparison (a descending key field inverted);
// in scheme 1 equal keys ascend by record number.
//
// Duplicates table (512 bytes): change count (2 bytes) at 0, then 23 slots
// of 22 bytes, slot m (1..23) at 2 + 22 x (m - 1); bytes 508-511 unused.
//
// Slot (22 bytes):
//
//   offset size  meaning
//   0      4     block of the next slot of the chain
//   4      1     slot number of the next slot; 0 ends the chain
//   5      1     count: 0xFF free; 0 head slot; 1..4 data slot with that many
//                record numbers
//   6      16    data slot: four record numbers, 0x7FFFFFFF for a removed one.
//                Head slot: block of the chain's last data slot (4 bytes at
//                6) and its slot number (1 byte at 10)
//
// A chain: the head slot, then the data slots in the order their records
// were added. Slots are taken in ascending order (upward within a block,
// new blocks appended), so a sound chain ascends in (block, slot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/little_endian.h"
#include "index/index_format.h"

inline constexpr std::size_t kTableChangeCount = 0;
inline constexpr std::size_t kTableEntryCount = 2;
inline constexpr std::size_t kTableRightPointer = 4;

inline constexpr std::size_t kEntryLeftPointer = 0;
inline constexpr std::size_t kEntryRecord = 4;
inline constexpr std::size_t kEntryKind = 8;
inline constexpr std::size_t kEntryKey = 9;

inline constexpr std::uint8_t kEntrySingle = 0;
inline constexpr std::uint8_t kEntryVacant = 0xFF;
inline constexpr std::uint8_t kHighestSlot = 23;

inline constexpr std::size_t kMultipleChangeCount = 0;
inline constexpr std::size_t kSlotsStart = 2;
inline constexpr std::size_t kSlotSize = 22;
inline constexpr std::size_t kSlotNextBlock = 0;
inline constexpr std::size_t kSlotNextSlot = 4;
inline constexpr std::size_t kSlotCount = 5;
inline constexpr std::size_t kSlotRecords = 6;
inline constexpr std::size_t kSlotLastBlock = 6;  // head slot
inline constexpr std::size_t kSlotLastSlot = 10;  // head slot
inline constexpr std::uint8_t kSlotFree = 0xFF;
inline constexpr std::uint8_t kSlotHead = 0;
inline constexpr std::uint8_t kSlotCapacity = 4;
inline constexpr std::uint32_t kRemovedRecord = 0x7FFFFFFF;

// A duplicates block buffer holds one byte more than a block.
inline constexpr std::size_t kMultipleBufferSize = 513;

// Deepest tree a search follows. A table other than the root holds at least
// one entry and two pointers, so 64 levels exceed any file of 2^32 blocks; a
// deeper path is a damaged (cyclic) index.
inline constexpr int kMaxIndexDepth = 64;

// View of an index table in a cursor buffer of key length + 522 bytes, which
// holds max_entries + 1 entries: callers keep positions below that.
struct IndexTable {
  std::uint8_t* bytes;
  std::size_t entry_size;  // key length + 9

  std::span<std::uint8_t> all() const { return {bytes, kIndexBlockSize + entry_size + 1}; }
  std::uint16_t changes() const { return le16(all(), kTableChangeCount); }
  void set_changes(std::uint16_t v) const { put_le16(all(), kTableChangeCount, v); }
  void bump_changes() const { set_changes(static_cast<std::uint16_t>(changes() + 1)); }
  std::int16_t count() const { return static_cast<std::int16_t>(le16(all(), kTableEntryCount)); }
  void set_count(int v) const { put_le16(all(), kTableEntryCount, static_cast<std::uint16_t>(v)); }
  std::uint32_t right() const { return le32(all(), kTableRightPointer); }
  void set_right(std::uint32_t v) const { put_le32(all(), kTableRightPointer, v); }

  std::size_t at(int i) const { return kIndexTableHead + static_cast<std::size_t>(i) * entry_size; }
  std::uint8_t* entry(int i) const { return bytes + at(i); }
  std::uint32_t left(int i) const { return le32(all(), at(i) + kEntryLeftPointer); }
  void set_left(int i, std::uint32_t v) const { put_le32(all(), at(i) + kEntryLeftPointer, v); }
  std::uint32_t record(int i) const { return le32(all(), at(i) + kEntryRecord); }
  void set_record(int i, std::uint32_t v) const { put_le32(all(), at(i) + kEntryRecord, v); }
  std::uint8_t kind(int i) const { return bytes[at(i) + kEntryKind]; }
  void set_kind(int i, std::uint8_t v) const { bytes[at(i) + kEntryKind] = v; }
  std::uint8_t* key(int i) const { return bytes + at(i) + kEntryKey; }
};

inline bool is_duplicates_head(std::uint8_t kind) { return kind >= 1 && kind <= 127; }

// View of a duplicates block in a buffer of kMultipleBufferSize bytes.
// Slot numbers are 1..23; callers check them.
struct MultipleTable {
  std::uint8_t* bytes;

  std::span<std::uint8_t> all() const { return {bytes, kMultipleBufferSize}; }
  void bump_changes() const {
    put_le16(all(), kMultipleChangeCount, static_cast<std::uint16_t>(le16(all(), kMultipleChangeCount) + 1));
  }
  std::size_t slot(int m) const { return kSlotsStart + kSlotSize * static_cast<std::size_t>(m - 1); }
  std::uint32_t next_block(int m) const { return le32(all(), slot(m) + kSlotNextBlock); }
  std::uint8_t next_slot(int m) const { return bytes[slot(m) + kSlotNextSlot]; }
  void set_next(int m, std::uint32_t block, std::uint8_t s) const {
    put_le32(all(), slot(m) + kSlotNextBlock, block);
    bytes[slot(m) + kSlotNextSlot] = s;
  }
  std::uint8_t count(int m) const { return bytes[slot(m) + kSlotCount]; }
  void set_count(int m, std::uint8_t v) const { bytes[slot(m) + kSlotCount] = v; }
  std::uint32_t number(int m, int p) const {
    return le32(all(), slot(m) + kSlotRecords + 4 * static_cast<std::size_t>(p));
  }
  void set_number(int m, int p, std::uint32_t v) const {
    put_le32(all(), slot(m) + kSlotRecords + 4 * static_cast<std::size_t>(p), v);
  }
  std::uint32_t last_block(int m) const { return le32(all(), slot(m) + kSlotLastBlock); }
  std::uint8_t last_slot(int m) const { return bytes[slot(m) + kSlotLastSlot]; }
  void set_last(int m, std::uint32_t block, std::uint8_t s) const {
    put_le32(all(), slot(m) + kSlotLastBlock, block);
    bytes[slot(m) + kSlotLastSlot] = s;
  }
};
