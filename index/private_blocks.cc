/*
 * Collects the blocks of a new index in one growing byte vector that the descriptor owns, then
 * writes them to the index file in a single call. Begin attaches the vector to DB -> index, block
 * reads and writes find their place in it by block number times block size, and finish or drop
 * frees it. Finish posts -99 unless a build was begun and findex is open.
 */
#include "index/private_blocks.h"

#include <algorithm>
#include <new>

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "index/index_format.h"
#include "index/index_io.h"
#include "platform/file.h"

std::int32_t QMI_begin_private_index() noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr) return QMI_error(kErrorFatalSystem, 19211);
  // Blocks left attached by an earlier build are freed here, so the pointer set below never leaks
  // them.
  QMI_drop_private_index(*index);
  auto* blocks = new (std::nothrow) PrivateIndexBlocks;
  if (blocks == nullptr) return QMI_error(kErrorMemoryAllocation, 19211);
  try {
    blocks->bytes.assign(kIndexBlockSize, 0);
  } catch (...) {
    delete blocks;
    return QMI_error(kErrorMemoryAllocation, 19211);
  }
  index->private_blocks = blocks;
  return 0;
}

std::int32_t QMI_finish_private_index() noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr || index->private_blocks == nullptr || index->findex <= 0)
    return QMI_error(kErrorFatalSystem, 19212);
  const std::vector<std::uint8_t>& bytes = index->private_blocks->bytes;
  const platform::FileResult<int> cut = platform::file_truncate(index->findex, 0);
  const platform::FileResult<std::int64_t> written = cut.ok()
                                                         ? platform::file_write(index->findex, 0, bytes)
                                                         : platform::FileResult<std::int64_t>{-1, cut.error};
  const bool ok = written.ok() && written.value == static_cast<std::int64_t>(bytes.size());
  // The blocks must go before the control record is written, because that write does nothing while
  // private_blocks is set. The result is computed above since bytes refers into what is freed
  // here.
  QMI_drop_private_index(*index);
  if (!ok) return QMI_error(kErrorFatalSystem, 19212);
  return QMI_write_index_control_record();
}

void QMI_drop_private_index(IndexDescriptor& index) noexcept {
  delete index.private_blocks;
  index.private_blocks = nullptr;
}

std::int64_t QMI_private_block_count(const PrivateIndexBlocks& blocks) noexcept {
  return static_cast<std::int64_t>(blocks.bytes.size() / kIndexBlockSize);
}

bool QMI_private_block_read(const PrivateIndexBlocks& blocks, std::uint32_t block,
                            std::span<std::uint8_t> out) noexcept {
  const std::size_t at = std::size_t{block} * kIndexBlockSize;
  // With three 512-byte blocks held, block 2 ends at 1536 and is read; block 3 would start there
  // and is refused.
  if (at + out.size() > blocks.bytes.size()) return false;
  std::copy_n(blocks.bytes.begin() + static_cast<std::ptrdiff_t>(at), out.size(), out.begin());
  return true;
}

bool QMI_private_block_write(PrivateIndexBlocks& blocks, std::uint32_t block,
                             std::span<const std::uint8_t> in) noexcept {
  const std::size_t at = std::size_t{block} * kIndexBlockSize;
  // Writing block 5 with three held grows the vector to 3072 bytes, blocks 3 and 4 zeroed; a
  // failed growth leaves it unchanged.
  try {
    // A block appended at the end of the file; whole blocks, always.
    if (at + kIndexBlockSize > blocks.bytes.size()) blocks.bytes.resize(at + kIndexBlockSize, 0);
  } catch (...) {
    return false;
  }
  std::copy(in.begin(), in.end(), blocks.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}
