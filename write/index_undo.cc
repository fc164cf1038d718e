#include "write/index_undo.h"

#include <algorithm>
#include <span>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/locks.h"
#include "engine/undo_journal.h"
#include "index/index_file.h"
#include "index/index_table_format.h"
#include "index/key_search.h"
#include "platform/file.h"

namespace {

// Keeps block `block` once, with its image as the file holds it now: read
// from the file, or copied from `held`, a table the search just read. 0;
// -99 when the snapshot is full or the read fails.
std::int32_t keep(IndexSnapshot& s, const IndexDescriptor& index, std::uint32_t block,
                  const std::uint8_t* held = nullptr) {
  const std::int64_t at = std::int64_t{block} * static_cast<std::int64_t>(kIndexBlockSize);
  if (at >= s.length) return 0;  // the addition cannot rewrite a block the file lacks
  for (int i = 0; i < s.blocks; ++i)
    if (s.numbers[i] == block) return 0;
  if (s.blocks >= IndexSnapshot::kCapacity) return QMI_error(kErrorFatalSystem, 19242);
  const std::int64_t rest = s.length - at;
  const std::size_t size =
      rest < static_cast<std::int64_t>(kIndexBlockSize) ? static_cast<std::size_t>(rest) : kIndexBlockSize;
  const std::span<std::uint8_t> image(s.images[s.blocks], size);
  if (held != nullptr && size == kIndexBlockSize) {
    std::copy(held, held + kIndexBlockSize, image.begin());
  } else {
    const platform::FileResult<std::int64_t> got = platform::file_read(index.findex, at, image);
    if (!got.ok() || got.value != static_cast<std::int64_t>(size)) return QMI_error(kErrorFatalSystem, 19243);
  }
  // The statement's journal keeps the block ahead, synced with the first
  // write of the addition (a failure here is met again by that write).
  QMI_journal_keep(index.findex, at, static_cast<std::int64_t>(size));
  s.numbers[s.blocks] = block;
  s.sizes[s.blocks] = static_cast<std::uint16_t>(size);
  ++s.blocks;
  return 0;
}

const std::uint8_t* image_of(const IndexSnapshot& s, std::uint32_t block) {
  for (int i = 0; i < s.blocks; ++i)
    if (s.numbers[i] == block && s.sizes[i] == kIndexBlockSize) return s.images[i];
  return nullptr;
}

}  // namespace

std::int32_t QMI_snapshot_index(IndexSnapshot& s) noexcept {
  s.index = nullptr;
  s.blocks = 0;
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr || db->form == nullptr || index->findex <= 0 || index->search_chain == nullptr ||
      index->new_key == nullptr)
    return QMI_error(kErrorFatalSystem, 19243);
  const platform::FileResult<std::int64_t> size = platform::file_size(index->findex);
  if (!size.ok()) return QMI_error(kErrorFatalSystem, 19243);
  s.length = size.value;
  std::int32_t rc = keep(s, *index, 0);
  if (rc < 0) return rc;
  // The addition reads the control record again and searches exactly so.
  if ((rc = QMI_read_index_control_record()) < 0) return rc;
  if (index->first_unique_table != -1) {
    const bool scheme1 = (index->descriptor_flags & kIndexSchemeBit) != 0;
    rc = QMI_position_index(index->new_key, scheme1 ? db->form->current_record : -1, '=');
    if (rc < 0 && rc != kErrorMatchingKeyNotFound && rc != kErrorEndOfFile) return rc;
    // The tables of the search path: the one that takes the entry and every
    // table above it, into which a split moves its median. A search from
    // the root reads every table it holds afresh (the lower cursors are
    // emptied first), so the cursors hold them as the file does.
    int depth = 0;
    for (const TableCursor* c = index->search_chain; c != nullptr; c = c->child) {
      if (++depth > kMaxIndexDepth) return QMI_error(kErrorFatalSystem, 19242);
      if (c->table_record != 0 && (rc = keep(s, *index, c->table_record, c->buffer)) < 0) return rc;
    }
    // The key's duplicates chain: its head slot and its last data slot.
    const TableCursor* stopped = QMI_stopped_table();
    if (stopped != nullptr) {
      const IndexTable t{stopped->buffer, index->key_length + kIndexEntryOverhead};
      const int e = stopped->entry;
      if (e >= 0 && e < t.count() && is_duplicates_head(t.kind(e))) {
        const std::uint32_t head = t.record(e);
        if ((rc = keep(s, *index, head)) < 0) return rc;
        const std::uint8_t* head_image = image_of(s, head);
        if (head_image != nullptr && t.kind(e) <= kHighestSlot) {
          std::uint8_t copy[kMultipleBufferSize] = {};
          std::copy(head_image, head_image + kIndexBlockSize, copy);
          const MultipleTable m{copy};
          if ((rc = keep(s, *index, m.last_block(t.kind(e)))) < 0) return rc;
        }
      }
    }
  }
  // The block new duplicates slots are taken from.
  if (index->last_multiple_table != 0 && (rc = keep(s, *index, index->last_multiple_table)) < 0) return rc;
  s.index = index;
  return 0;
}

std::int32_t QMI_restore_index(const IndexSnapshot& s) noexcept {
  DB* db = QMI_context().connection;
  if (s.index == nullptr || db == nullptr) return 0;
  IndexDescriptor& index = *s.index;
  QMI_debug("QMI_restore_index (%.20s): %d blocks, %ld bytes\n", index.name, s.blocks,
            static_cast<long>(s.length));
  std::int32_t first = 0;
  for (int i = s.blocks - 1; i >= 0; --i) {
    const std::int64_t at = std::int64_t{s.numbers[i]} * static_cast<std::int64_t>(kIndexBlockSize);
    const std::span<const std::uint8_t> image(s.images[i], s.sizes[i]);
    if ((QMI_journal_cover(index.findex, at, static_cast<std::int64_t>(image.size())) !=
             platform::FileError::None ||
         !platform::file_write(index.findex, at, image).ok()) &&
        first == 0)
      first = QMI_error(kErrorFatalSystem, 19244);
  }
  const platform::FileResult<std::int64_t> size = platform::file_size(index.findex);
  index.known_blocks = 0;  // the file is cut back to its earlier length
  if (!size.ok() ||
      (size.value > s.length &&
       (QMI_journal_cover(index.findex, s.length, size.value - s.length) != platform::FileError::None ||
        !platform::file_truncate(index.findex, s.length).ok()))) {
    if (first == 0) first = QMI_error(kErrorFatalSystem, 19244);
  }
  if (std::int32_t rc = QMI_commit_file(index.findex); rc < 0 && first == 0) first = rc;
  // What the descriptor holds of the file is read again; the search
  // positions start afresh.
  IndexDescriptor* current = db->index;
  db->index = &index;
  if (std::int32_t rc = QMI_read_index_control_record(); rc < 0 && first == 0) first = rc;
  db->index = current;
  for (TableCursor* c = index.search_chain; c != nullptr; c = c->child) {
    c->table_record = 0;
    c->entry = 0;
    c->unique_table = 0;
  }
  index.current_table = nullptr;
  index.current_index_record = -1;
  index.multiple_table_record = 0;
  index.multiple_table_offset = 0;
  index.multiple_table_index = 0;
  index.control_fresh = 0;
  return first;
}
