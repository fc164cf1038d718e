// An index file being built anew, held in memory: a rebuild adds one entry
// per record through the ordinary addition, which reads and writes a few
// blocks each time; nobody else reads the new file until it is complete, so
// its blocks are kept here and the file is written once, whole, when the
// build ends. Block 0 is the control record, whose values live in the
// descriptor meanwhile.
//
// While IndexDescriptor::private_blocks is set, the block I/O of
// index/index_io.h works on these blocks, the control record is neither
// read nor written, and a table that splits keeps its lower half in place
// (there is no reader to protect, and no block is left unused).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct IndexDescriptor;

struct PrivateIndexBlocks {
  std::vector<std::uint8_t> bytes;  // whole 512-byte blocks, from block 0
};

// Starts building DB -> index privately: its blocks are block 0 alone. 0;
// -71 when memory ran out.
std::int32_t QMI_begin_private_index() noexcept;

// Writes the blocks to DB -> index's file (findex), which is cut to them,
// ends the private state and writes the control record. 0, -99 when a write
// fails; the private state is over either way.
std::int32_t QMI_finish_private_index() noexcept;

// Gives the blocks up without writing them.
void QMI_drop_private_index(IndexDescriptor& index) noexcept;

// For index_io: the blocks held, a block read into `out`, a block written.
std::int64_t QMI_private_block_count(const PrivateIndexBlocks& blocks) noexcept;
bool QMI_private_block_read(const PrivateIndexBlocks& blocks, std::uint32_t block,
                            std::span<std::uint8_t> out) noexcept;
bool QMI_private_block_write(PrivateIndexBlocks& blocks, std::uint32_t block,
                             std::span<const std::uint8_t> in) noexcept;
