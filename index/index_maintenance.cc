#include "index/index_maintenance.h"

#include <cstring>

#include "engine/compare.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "index/index_file.h"
#include "index/index_format.h"
#include "index/index_io.h"
#include "index/index_table_format.h"
#include "index/key_search.h"
#include "platform/heap.h"

namespace {

// The result is a view, not a copy: setting a value through it changes the cursor's buffer at
// once, and the disk only when the cursor is written.
IndexTable table_of(const IndexDescriptor& index, const TableCursor* cursor) {
  return IndexTable{cursor->buffer, index.key_length + kIndexEntryOverhead};
}

// Scheme 1 keeps a separate entry for each record, even under an equal key; scheme 0 keeps one
// entry per key and chains further records in the duplicates tables.
bool scheme_one(const IndexDescriptor& index) { return (index.descriptor_flags & kIndexSchemeBit) != 0; }

// The block number a block appended now gets; never the control record.
std::int64_t next_block(std::int16_t location) {
  // Blocks count from 0, so a file of 5 blocks (0 to 4) gives 5. The number is not reserved: a
  // second call before the block is written returns the same one. The upper limit keeps it within
  // the signed 32 bits of first_unique_table.
  const std::int64_t blocks = QMI_index_block_count();
  if (blocks < 1 || blocks > 0x7FFFFFFF) return QMI_error(kErrorFatalSystem, location);
  return blocks;
}

// A heap block freed on every way out.
struct HeapBuffer {
  std::uint8_t* bytes;
  explicit HeapBuffer(std::size_t size)
      : bytes(static_cast<std::uint8_t*>(platform::heap_alloc(size, "split"))) {}
  ~HeapBuffer() { platform::heap_free(bytes); }
  // Copying is barred because two owners would free the same block twice.
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
};

// Writes through a temporary cursor, so the cursors of the search path keep their own buffers and
// block numbers.
std::int32_t write_buffer_as(std::uint8_t* buffer, std::uint32_t block, TableCursor* parent) {
  TableCursor work{};
  work.parent = parent;
  work.buffer = buffer;
  work.table_record = block;
  return QMI_write_index_record(&work);
}

}  // namespace

std::int32_t QMI_insert_index_table_entry(TableCursor* cursor, int position,
                                          const std::uint8_t* key) noexcept {
  QMI_debug("QMI_insert_index_table_entry ([%p], %d)\n", static_cast<void*>(cursor), position);
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr || cursor == nullptr || db->form == nullptr)
    return QMI_error(kErrorFatalSystem, 16112);
  const IndexTable t = table_of(*index, cursor);
  const int count = t.count();
  // `position` may equal the count, which appends. A table already above max_entries is refused,
  // since the buffer is used for one entry of overflow at most.
  if (position < 0 || position > count || count > index->max_entries)
    return QMI_error(kErrorFatalSystem, 16112);
  const std::size_t es = t.entry_size;
  std::memmove(t.entry(position + 1), t.entry(position), es * static_cast<std::size_t>(count - position));
  t.set_left(position, 0);
  t.set_record(position, static_cast<std::uint32_t>(db->form->current_record));
  t.set_kind(position, kEntrySingle);
  std::memcpy(t.key(position), key, index->key_length);
  t.set_count(count + 1);
  // With max_entries 10, an insert into a table of 10 leaves 11 in the buffer, and the split
  // brings it back within the limit before it is written.
  if (count + 1 > index->max_entries) return QMI_split_index_table(cursor);
  return 0;
}

std::int32_t QMI_split_index_table(TableCursor* cursor) noexcept {
  QMI_debug("QMI_split_index_table ([%p])\n", static_cast<void*>(cursor));
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr || cursor == nullptr) return QMI_error(kErrorFatalSystem, 16125);
  const int m = index->max_entries;
  const IndexTable t = table_of(*index, cursor);
  const int c = t.count();
  // A table must keep at least one entry on each side of its median.
  if (m < 3 || c != m + 1) return QMI_error(kErrorFatalSystem, 16125);
  const int h = m / 2 - 1;
  const std::size_t es = t.entry_size;
  // The new table is built in a buffer of its own: using the child cursor,
  // as DataEase's description has it, overwrites the table of the level
  // below when a split moves up, and its block is then written with the
  // parent's half in it.
  HeapBuffer work(index->key_length + kCursorBufferExtra);
  if (work.bytes == nullptr) return QMI_error(kErrorMemoryAllocation, 16122);
  const IndexTable w{work.bytes, es};

  std::memmove(w.entry(0), t.entry(h + 1), es * static_cast<std::size_t>(c - h - 1));
  w.set_changes(0);
  w.set_count(c - h - 1);
  w.set_right(t.right());
  const std::int64_t right_block = next_block(16124);
  if (right_block < 0) return static_cast<std::int32_t>(right_block);
  const auto r = static_cast<std::uint32_t>(right_block);
  std::int32_t rc = write_buffer_as(work.bytes, r, cursor);
  if (rc < 0) return rc;

  if (cursor->parent == nullptr) {
    std::memcpy(work.bytes, cursor->buffer, index->key_length + kCursorBufferExtra);
    w.set_changes(0);
    w.set_count(h);
    w.set_right(t.left(h));
    if ((rc = write_buffer_as(work.bytes, r + 1, cursor)) < 0) return rc;
    t.bump_changes();
    t.set_count(1);
    t.set_right(r);
    std::memmove(t.entry(0), t.entry(h), es);
    t.set_left(0, r + 1);
    return QMI_write_index_record(cursor);
  }

  // The left half goes to a new block as well: until the parent is
  // rewritten to point at the two halves, the table stays whole in its old
  // block, so that a writer stopped in between (killed, or failing) leaves
  // the index as it was before this entry. Rewriting the old block in place
  // first would leave the entries of the right half reachable from nowhere.
  // The old block is left unused, as DataEase leaves a table it no longer
  // needs; reorganising the index gives the room back.
  // An index being rebuilt into a file of its own has no reader to protect,
  // and there the lower half keeps its block, so that no block is wasted.
  TableCursor* parent = cursor->parent;
  std::uint8_t median[kIndexBlockSize];
  if (es > sizeof median) return QMI_error(kErrorFatalSystem, 16125);
  std::memcpy(median, t.entry(h), es);
  const std::uint32_t self = cursor->table_record;
  t.set_count(h);
  t.set_right(t.left(h));
  const std::int64_t left_block = index->private_blocks != nullptr ? std::int64_t{self} : next_block(16124);
  if (left_block < 0) return static_cast<std::int32_t>(left_block);
  const auto l = static_cast<std::uint32_t>(left_block);
  cursor->table_record = l;
  if ((rc = QMI_write_index_record(cursor)) < 0) {
    cursor->table_record = self;
    return rc;
  }

  const IndexTable p = table_of(*index, parent);
  const int pc = p.count();
  if (pc < 0 || pc > m) return QMI_error(kErrorFatalSystem, 16125);
  if (p.right() == self) {
    std::memcpy(p.entry(pc), median, es);
    p.set_left(pc, l);
    p.set_right(r);
  } else {
    int j = 0;
    while (j < pc && p.left(j) != self) ++j;
    if (j == pc) return QMI_error(kErrorFatalSystem, 16125);  // the parent does not point here
    std::memmove(p.entry(j + 1), p.entry(j), es * static_cast<std::size_t>(pc - j));
    std::memcpy(p.entry(j), median, es);
    p.set_left(j, l);
    p.set_left(j + 1, r);
  }
  p.bump_changes();
  p.set_count(pc + 1);
  if (pc + 1 > m && (rc = QMI_split_index_table(parent)) < 0) return rc;
  return QMI_write_index_record(parent);
}

// The slot is handed out but not marked as taken. The caller must set its count and write the
// block before calling again, because the next call reads the last block from disk and would find
// the same slot free.
std::int32_t QMI_create_multiple_entry() noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr) return QMI_error(kErrorFatalSystem, 17112);
  QMI_debug("last_multiple_table: %04ld\n", static_cast<long>(index->last_multiple_table));
  std::int32_t rc = 0;
  // Block 0 is the control record: with no duplicates block yet there is
  // nothing to read.
  if (index->last_multiple_table != 0 && (rc = QMI_read_multiple_record(index->last_multiple_table)) < 0)
    return rc;
  if (index->multiple_buffer == nullptr) {
    index->multiple_buffer =
        static_cast<std::uint8_t*>(platform::heap_alloc(kMultipleBufferSize, "duplicates"));
    if (index->multiple_buffer == nullptr) return QMI_error(kErrorMemoryAllocation, 17113);
  }
  const MultipleTable mt{index->multiple_buffer};
  // Slots are handed out in rising order, so a highest slot in use means the block is full.
  if (index->last_multiple_table == 0 || mt.count(kHighestSlot) != kSlotFree) {
    const std::int64_t block = next_block(17111);
    if (block < 0) return static_cast<std::int32_t>(block);
    std::memset(index->multiple_buffer, 0, kMultipleBufferSize);
    // This changes the descriptor in memory; QMI_add_index_entry stores it by rewriting the
    // control record at its end.
    index->last_multiple_table = index->multiple_table_record = static_cast<std::uint32_t>(block);
    // Slot 1 is left out because it is the one handed out now.
    for (int s = kHighestSlot; s >= 2; --s) {
      mt.set_next(s, 0, 0);
      mt.set_count(s, kSlotFree);
    }
    index->multiple_table_offset = 1;
  } else {
    // Searches down for the highest slot in use and takes the one above it: with slots 1 to 3
    // taken, s stops at 3 and the result is 4.
    int s = kHighestSlot;
    while (s >= 1 && mt.count(s) == kSlotFree) --s;
    index->multiple_table_offset = static_cast<std::uint8_t>(s + 1);
  }
  index->multiple_table_index = 0;
  return 0;
}

std::int32_t QMI_add_multiple_entry(TableCursor* cursor) noexcept {
  QMI_debug("QMI_add_multiple_entry ([%p])\n", static_cast<void*>(cursor));
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr || cursor == nullptr || db->form == nullptr)
    return QMI_error(kErrorFatalSystem, 17112);
  const IndexTable t = table_of(*index, cursor);
  const int e = cursor->entry;
  if (e < 0 || e >= t.count()) return QMI_error(kErrorFatalSystem, 17112);
  const auto current = static_cast<std::uint32_t>(db->form->current_record);
  const std::uint8_t kind = t.kind(e);
  std::int32_t rc;
  if (!is_duplicates_head(kind)) {
    if ((rc = QMI_create_multiple_entry()) < 0) return rc;
    const std::uint32_t head_block = index->multiple_table_record;
    const int head = index->multiple_table_offset;
    MultipleTable mt{index->multiple_buffer};
    mt.set_next(head, 0, 0);
    mt.set_count(head, kSlotHead);
    mt.set_last(head, 0, 0);
    if ((rc = QMI_write_multiple_record()) < 0) return rc;
    QMI_dump_multiple_slot(head_block, head);

    if ((rc = QMI_create_multiple_entry()) < 0) return rc;
    const std::uint32_t data_block = index->multiple_table_record;
    const int data = index->multiple_table_offset;
    mt = MultipleTable{index->multiple_buffer};
    mt.set_next(data, data_block, 0);
    mt.set_count(data, 2);
    mt.set_number(data, 0, t.record(e));
    mt.set_number(data, 1, current);
    mt.bump_changes();
    if ((rc = QMI_write_multiple_record()) < 0) return rc;
    QMI_dump_multiple_slot(data_block, data);
    QMI_debug("last_multiple_table: %04ld/%02d\n", static_cast<long>(data_block), data);

    if ((rc = QMI_read_multiple_record(head_block)) < 0) return rc;
    mt = MultipleTable{index->multiple_buffer};
    mt.set_next(head, data_block, static_cast<std::uint8_t>(data));
    mt.set_last(head, data_block, static_cast<std::uint8_t>(data));
    mt.bump_changes();
    if ((rc = QMI_write_multiple_record()) < 0) return rc;
    QMI_dump_multiple_slot(head_block, head);

    t.set_record(e, head_block);
    t.set_kind(e, static_cast<std::uint8_t>(head));
    t.bump_changes();
    return QMI_write_index_record(cursor);
  }

  const std::uint32_t head_block = t.record(e);
  if ((rc = QMI_read_multiple_record(head_block)) < 0) return rc;
  MultipleTable mt{index->multiple_buffer};
  if (mt.count(kind) != kSlotHead) return QMI_error(kErrorFatalSystem, 17112);
  std::uint32_t last_block = mt.last_block(kind);
  int last = mt.last_slot(kind);
  if (last < 1 || last > kHighestSlot) return QMI_error(kErrorFatalSystem, 17112);
  if ((rc = QMI_read_multiple_record(last_block)) < 0) return rc;
  // The head's last pointer is written after the slot it names is linked to
  // a new one: a writer stopped in between leaves it one slot behind the
  // chain's true end. Appending there would link a new slot in place of the
  // one already linked and lose the records behind it, so the chain is
  // followed from the named slot to its end (positions only ascend).
  while (mt.next_slot(last) != 0) {
    const std::uint32_t next_block = mt.next_block(last);
    const int next = mt.next_slot(last);
    if (next > kHighestSlot || next_block < last_block || (next_block == last_block && next <= last))
      return QMI_error(kErrorFatalSystem, 17112);
    if (next_block != last_block && (rc = QMI_read_multiple_record(next_block)) < 0) return rc;
    last_block = next_block;
    last = next;
  }
  const std::uint8_t n = mt.count(last);
  if (n < 1 || n > kSlotCapacity) return QMI_error(kErrorFatalSystem, 17112);
  if (n < kSlotCapacity) {
    mt.set_number(last, n, current);
    mt.set_count(last, static_cast<std::uint8_t>(n + 1));
    mt.bump_changes();
    if ((rc = QMI_write_multiple_record()) < 0) return rc;
    QMI_dump_multiple_slot(last_block, last);
    return 0;
  }
  if ((rc = QMI_create_multiple_entry()) < 0) return rc;
  const std::uint32_t new_block = index->multiple_table_record;
  const int s = index->multiple_table_offset;
  mt = MultipleTable{index->multiple_buffer};
  mt.set_next(s, new_block, 0);
  mt.set_count(s, 1);
  mt.set_number(s, 0, current);
  if (new_block != last_block) {
    mt.bump_changes();
    if ((rc = QMI_write_multiple_record()) < 0) return rc;
    QMI_dump_multiple_slot(new_block, s);
    if ((rc = QMI_read_multiple_record(last_block)) < 0) return rc;
  }
  mt.set_next(last, new_block, static_cast<std::uint8_t>(s));
  mt.bump_changes();
  if ((rc = QMI_write_multiple_record()) < 0) return rc;
  QMI_dump_multiple_slot(last_block, last);
  if ((rc = QMI_read_multiple_record(head_block)) < 0) return rc;
  mt.set_last(kind, new_block, static_cast<std::uint8_t>(s));
  mt.bump_changes();
  if ((rc = QMI_write_multiple_record()) < 0) return rc;
  QMI_dump_multiple_slot(head_block, kind);
  return 0;
}

// Needs new_key built and current_record set beforehand. An empty index gets its root here;
// otherwise the search decides between taking over an entry, extending a duplicates chain and
// inserting in a leaf.
std::int32_t QMI_add_index_entry() noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  Form* form = db != nullptr ? db->form : nullptr;
  if (index == nullptr || form == nullptr || index->search_chain == nullptr || index->new_key == nullptr)
    return QMI_error(kErrorFatalSystem, 16112);
  QMI_debug("QMI_add_index_entry (%d)\n",
            static_cast<int>(form->indexes != nullptr ? index - form->indexes + 1 : 0));
  // The index's exclusive lock is held by the record writing around this.
  std::int32_t rc = QMI_read_index_control_record();
  if (rc < 0) return rc;
  QMI_debug("max_entries: %d\n", index->max_entries);
  const std::int32_t current = form->current_record;

  if (index->first_unique_table == -1) {
    TableCursor* root = index->search_chain;
    const std::int64_t block = next_block(16111);
    if (block < 0) return static_cast<std::int32_t>(block);
    // Zeroing leaves the left and right pointers 0, which marks the table as a leaf.
    std::memset(root->buffer, 0, index->key_length + kCursorBufferExtra);
    const IndexTable t = table_of(*index, root);
    t.set_count(1);
    t.set_record(0, static_cast<std::uint32_t>(current));
    std::memcpy(t.key(0), index->new_key, index->key_length);
    root->table_record = static_cast<std::uint32_t>(block);
    root->entry = 0;
    root->unique_table = 0;
    // The control record is written after the root, so on disk it does not name a block that
    // failed to be written.
    index->first_unique_table = static_cast<std::int32_t>(block);
    if ((rc = QMI_write_index_record(root)) < 0) return rc;
    return QMI_write_index_control_record();
  }

  const bool one = scheme_one(*index);
  // Scheme 1 looks for this record's own entry, scheme 0 for the key under whatever record. Not
  // finding it is normal: the stopped table and its entry then give the place to insert.
  rc = QMI_position_index(index->new_key, one ? current : -1, '=');
  if (rc < 0 && rc != kErrorMatchingKeyNotFound && rc != kErrorEndOfFile) return rc;
  const bool found = rc >= 0;
  TableCursor* table = QMI_stopped_table();
  if (table == nullptr) return QMI_error(kErrorFatalSystem, 16112);
  const IndexTable t = table_of(*index, table);
  const int position = table->entry;
  if (position >= 0 && position < t.count() && QMI_compare_index_keys(t.key(position), index->new_key) == 0) {
    if (!one) {
      // A vacant entry still holds the key in its right place, so the record moves in without an
      // insert or a split.
      if (t.kind(position) == kEntryVacant) {
        t.set_record(position, static_cast<std::uint32_t>(current));
        t.set_kind(position, kEntrySingle);
        t.bump_changes();
        if ((rc = QMI_write_index_record(table)) < 0) return rc;
      } else if ((rc = QMI_add_multiple_entry(table)) < 0) {
        return rc;
      }
      return QMI_write_index_control_record();
    }
    if (found) {
      // Scheme 1 found the record's own entry: a vacant one (the record was
      // removed and comes back) is taken over in place; a live one is there
      // already. Inserting would put a second entry for the record beside it,
      // in an inner table one with left pointer 0.
      if (t.kind(position) == kEntryVacant && static_cast<std::int32_t>(t.record(position)) == current) {
        t.set_kind(position, kEntrySingle);
        t.bump_changes();
        if ((rc = QMI_write_index_record(table)) < 0) return rc;
      }
      return QMI_write_index_control_record();
    }
  }
  // Only a leaf receives new entries.
  if (t.right() != 0 || (position < t.count() && t.left(position) != 0))
    return QMI_error(kErrorFatalSystem, 16112);
  QMI_debug("new_entry = %d\n", position);
  if ((rc = QMI_insert_index_table_entry(table, position, index->new_key)) < 0) return rc;
  // The view still looks at the cursor's buffer, which after a split holds the lower half, or the
  // root's single median. Writing it again under the same block number is therefore consistent.
  t.bump_changes();
  if ((rc = QMI_write_index_record(table)) < 0) return rc;
  return QMI_write_index_control_record();
}

// Relies on the block, slot and index left by the search, with that block still in
// multiple_buffer.
std::int32_t QMI_delete_multiple_entry() noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr || index->multiple_buffer == nullptr || index->multiple_table_record == 0)
    return QMI_error(kErrorFatalSystem, 17112);
  const int slot = index->multiple_table_offset;
  const MultipleTable mt{index->multiple_buffer};
  if (slot < 1 || slot > kHighestSlot || mt.count(slot) > kSlotCapacity ||
      index->multiple_table_index >= mt.count(slot))
    return QMI_error(kErrorFatalSystem, 17112);
  // The number is overwritten and the count kept, so later numbers stay at their index; the place
  // is not used again by additions, which go to the end of the chain.
  mt.set_number(slot, index->multiple_table_index, kRemovedRecord);
  mt.bump_changes();
  std::int32_t rc = QMI_write_multiple_record();
  if (rc < 0) return rc;
  QMI_dump_multiple_slot(index->multiple_table_record, slot);
  return 0;
}

// Needs old_key and current_record to name the entry together, since several records may share the
// key. No table is merged and no entry moved, so the control record needs no rewrite.
std::int32_t QMI_delete_index_entry() noexcept {
  QMI_debug("QMI_delete_index_entry ()\n");
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  Form* form = db != nullptr ? db->form : nullptr;
  if (index == nullptr || form == nullptr || index->search_chain == nullptr || index->old_key == nullptr)
    return QMI_error(kErrorFatalSystem, 16112);
  // The index's exclusive lock is held by the record writing around this.
  std::int32_t rc = QMI_read_index_control_record();
  if (rc < 0) return rc;
  rc = QMI_position_index(index->old_key, form->current_record, '=');
  // No entry at or above the key: success only for an empty index; an index
  // with entries does not hold this one.
  if (rc == kErrorEndOfFile) return index->first_unique_table == -1 ? 0 : kErrorMatchingKeyNotFound;
  if (rc < 0) return rc;
  TableCursor* table = QMI_stopped_table();
  if (table == nullptr) return QMI_error(kErrorFatalSystem, 16112);
  const IndexTable t = table_of(*index, table);
  const int position = table->entry;
  if (position < 0 || position >= t.count()) return QMI_error(kErrorFatalSystem, 16112);
  const std::uint8_t kind = t.kind(position);
  if (kind == kEntrySingle) {
    // Key, record number and left pointer stay. The entry goes on separating its neighbouring
    // subtrees, and a later addition of the same key can revive it.
    t.set_kind(position, kEntryVacant);
    t.bump_changes();
    return QMI_write_index_record(table);
  }
  if (is_duplicates_head(kind)) return QMI_delete_multiple_entry();
  // An entry that is neither single nor a duplicates head is left unchanged and counts as success.
  return 0;
}
