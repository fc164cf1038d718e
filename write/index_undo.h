// Undoing an index entry addition that failed part-way.
//
// Adding an entry can rewrite several blocks of an index file: the tables
// on the search path (a split moves a median up into each parent in turn),
// the duplicates blocks of the key (its head slot's block and the block of
// its last data slot), the block duplicates slots are taken from, and the
// control record (block 0); every new block is appended. A failure in the
// middle leaves some of them written. Before the addition the snapshot
// keeps the file length and the images of exactly those blocks, as the
// file holds them; giving the snapshot back writes the images again and
// cuts the file to its length, so the index is byte for byte what it was.
//
// The caller holds the index's exclusive lock from the snapshot until the
// snapshot is given back or dropped.
//
// Location numbers: 19242-19244.
#pragma once

#include <cstdint>

#include "index/index_format.h"

struct IndexDescriptor;

struct IndexSnapshot {
  // Deepest path kept, with the duplicates blocks and the control record; a
  // deeper tree cannot be had with 512-byte tables of a valid key length.
  static constexpr int kCapacity = 48;

  IndexDescriptor* index;  // null: nothing kept
  std::int64_t length;     // file length before the addition
  int blocks;
  std::uint32_t numbers[kCapacity];
  std::uint16_t sizes[kCapacity];  // bytes of each image (block 0 of a short file)
  std::uint8_t images[kCapacity][kIndexBlockSize];
};

// Keeps what QMI_add_index_entry on DB -> index, adding new_key for
// DB -> form -> current_record, may rewrite: it searches the index as the
// addition will. 0; -99 a failed length or read (19243) or a path deeper
// than the snapshot holds (19242); the search's failures.
std::int32_t QMI_snapshot_index(IndexSnapshot& snapshot) noexcept;

// Writes every kept image back and cuts the file to its earlier length,
// then reads the control record again and forgets the search positions of
// the index. 0, or the first failure (19244); every image is written even
// after one failed.
std::int32_t QMI_restore_index(const IndexSnapshot& snapshot) noexcept;
