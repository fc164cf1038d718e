#include "index/key_search.h"

#include "engine/compare.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "index/index_format.h"
#include "index/index_io.h"
#include "index/index_table_format.h"
#include "platform/heap.h"

namespace {

IndexTable table_of(const IndexDescriptor& index, const TableCursor* cursor) {
  return IndexTable{cursor->buffer, index.key_length + kIndexEntryOverhead};
}

bool scheme_one(const IndexDescriptor& index) { return (index.descriptor_flags & kIndexSchemeBit) != 0; }

// A cursor whose table, and the right subtree below its last entry, were
// walked to the end by an earlier step: nothing below it is left to return,
// so a resumed search must not step into it again (doing so would clear the
// record it resumes after and return the entry above it a second time).
bool exhausted(const IndexDescriptor& index, const TableCursor* cursor) {
  for (int depth = 0; cursor != nullptr && depth <= kMaxIndexDepth; ++depth) {
    if (cursor->table_record == 0) return false;
    const IndexTable t = table_of(index, cursor);
    if (cursor->entry < t.count()) return false;
    if (t.right() == 0) return true;
    cursor = cursor->child;
    if (cursor == nullptr || cursor->table_record != t.right()) return false;
  }
  return false;
}

// The table reads of the search or read in progress on this thread, and the
// index file's block count as last taken (taken again when the count passes
// it, so that a file grown by another user is not mistaken for damage).
struct WalkBound {
  std::int64_t reads = 0;
  std::int64_t blocks = -1;
};
thread_local WalkBound t_walk;

void clear_multiple(IndexDescriptor& index) {
  index.multiple_table_record = 0;
  index.multiple_table_offset = 0;
  index.multiple_table_index = 0;
}

// Loads the block a cursor was told to read, refusing a block that already
// lies on the path above it (a cyclic index) or a path deeper than any tree.
std::int32_t load_pending(TableCursor* cursor) {
  const std::uint32_t block = cursor->unique_table;
  QMI_debug("this -> unique_table: %X\n", static_cast<unsigned>(block));
  int depth = 0;
  for (const TableCursor* up = cursor->parent; up != nullptr; up = up->parent) {
    if (up->table_record == block || ++depth >= kMaxIndexDepth) return QMI_error(kErrorFatalSystem, 15112);
  }
  if (!QMI_count_table_read()) return QMI_error(kErrorFatalSystem, 15113);
  cursor->unique_table = 0;
  std::int32_t rc = QMI_read_index_record(cursor, block);
  if (rc < 0) return rc;
  cursor->entry = 0;
  return 0;
}

// Runs the step on the child and tells whether the caller must return.
bool child_decides(std::int32_t rc, const DB& db) { return rc < 0 || db.search_record_number != -1; }

}  // namespace

// The bound starts at the blocks the index is known to hold (an index file
// only grows while it is open; a cut back forgets what was known), so that
// a walk within them asks the file system nothing.
void QMI_begin_index_walk() noexcept {
  t_walk = WalkBound{};
  const DB* db = QMI_context().connection;
  if (db != nullptr && db->index != nullptr && db->index->private_blocks == nullptr &&
      db->index->known_blocks > 0)
    t_walk.blocks = db->index->known_blocks;
}

bool QMI_count_table_read() noexcept {
  if (++t_walk.reads <= t_walk.blocks) return true;
  t_walk.blocks = QMI_index_block_count();
  DB* db = QMI_context().connection;
  if (db != nullptr && db->index != nullptr && db->index->private_blocks == nullptr && t_walk.blocks > 0 &&
      t_walk.blocks <= 0xFFFFFFFF)
    db->index->known_blocks = static_cast<std::uint32_t>(t_walk.blocks);
  return t_walk.reads <= t_walk.blocks;
}

std::int32_t QMI_make_child_cursor(TableCursor* cursor, std::int16_t location) noexcept {
  if (cursor->child != nullptr) return 0;
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr) return QMI_error(kErrorFatalSystem, location);
  auto* child = static_cast<TableCursor*>(platform::heap_alloc(sizeof(TableCursor), "cursor"));
  if (child == nullptr) return QMI_error(kErrorMemoryAllocation, location);
  child->buffer = static_cast<std::uint8_t*>(
      platform::heap_alloc(index->key_length + kCursorBufferExtra, "cursor buffer"));
  if (child->buffer == nullptr) {
    platform::heap_free(child);
    return QMI_error(kErrorMemoryAllocation, location);
  }
  child->parent = cursor;
  cursor->child = child;
  return 0;
}

TableCursor* QMI_stopped_table() noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr || index->search_chain == nullptr || index->search_chain->table_record == 0)
    return nullptr;
  TableCursor* table = index->search_chain;
  while (table->child != nullptr && table->child->table_record != 0) table = table->child;
  return table;
}

std::int32_t QMI_position_index(const std::uint8_t* key, std::int32_t record, char op) noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr || index->search_chain == nullptr) return QMI_error(kErrorFatalSystem, 15112);
  QMI_begin_index_walk();
  TableCursor* root = index->search_chain;
  root->entry = 0;
  root->unique_table = static_cast<std::uint32_t>(index->first_unique_table);
  for (TableCursor* c = root->child; c != nullptr; c = c->child) {
    c->table_record = 0;
    c->entry = 0;
    c->unique_table = 0;
  }
  db->search_record_number = -1;
  clear_multiple(*index);
  if (index->first_unique_table == -1) return kErrorEndOfFile;
  std::int32_t rc = QMI_find_index_keys(root, key, record, op);
  return rc < 0 ? rc : db->search_record_number;
}

std::int32_t QMI_find_index_keys(TableCursor* t, const std::uint8_t* key, std::int32_t record,
                                 char op) noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr || t == nullptr || t->buffer == nullptr) return QMI_error(kErrorFatalSystem, 15112);
  const bool is_root = t->parent == nullptr;
  if (t->unique_table != 0) {
    std::int32_t rc = load_pending(t);
    if (rc < 0) return rc;
  }
  if (t->table_record == 0) return is_root ? kErrorEndOfFile : 0;
  if (std::int32_t rc = QMI_make_child_cursor(t, 15111); rc < 0) return rc;
  TableCursor* c = t->child;
  const IndexTable table = table_of(*index, t);
  const int count = table.count();
  int i = t->entry;

  // A previous search left off below this table.
  if (c->table_record != 0 && !exhausted(*index, c)) {
    std::int32_t rc = QMI_find_index_keys(c, key, record, op);
    if (child_decides(rc, *db)) return rc;
  }
  index->current_table = t;

  // Resuming inside a duplicates chain. Only a resume after a record that
  // was returned moves on; after a read that returned none (a missed read by
  // key) the chain's current record is the next one.
  if (index->multiple_table_record != 0) {
    const MultipleTable m{index->multiple_buffer};
    const int slot = index->multiple_table_offset;
    if (slot < 1 || slot > kHighestSlot || index->multiple_buffer == nullptr) {
      clear_multiple(*index);
      return QMI_error(kErrorFatalSystem, 15112);
    }
    if (db->search_record_number != -1) {
      const std::uint8_t n = m.count(slot);
      if (n != kSlotFree && n > index->multiple_table_index + 1) {
        ++index->multiple_table_index;
      } else if (const std::uint8_t next = m.next_slot(slot); next != 0) {
        const std::uint32_t block = m.next_block(slot);
        if (next > kHighestSlot || block < index->multiple_table_record ||
            (block == index->multiple_table_record && next <= slot)) {
          clear_multiple(*index);
          return QMI_error(kErrorFatalSystem, 15112);
        }
        std::int32_t rc = QMI_read_multiple_record(block);
        if (rc < 0) return rc;
        index->multiple_table_offset = next;
        index->multiple_table_index = 0;
      } else {
        index->multiple_table_offset = 0;
      }
    }
    if (index->multiple_table_offset != 0) {
      std::int32_t rc = QMI_find_next_multiple(record);
      if (rc >= 0) return rc;
      if (rc != kErrorEndOfFile) return rc;
    }
    clear_multiple(*index);
  }

  if (db->search_record_number != -1 && i < count) ++i;
  db->search_record_number = -1;

  for (int e = i < 0 ? 0 : i; e < count; ++e) {
    const std::int32_t cmp = QMI_compare_index_keys(table.key(e), key);
    if (cmp < 0) continue;
    t->entry = static_cast<std::int16_t>(e);
    const std::uint8_t kind = table.kind(e);
    const auto rec = static_cast<std::int32_t>(table.record(e));
    if (cmp == 0 && record >= 0 && (kind == kEntrySingle || kind == kEntryVacant)) {
      if (rec < record) continue;
      if (rec == record) {
        db->search_record_number = record;
        return 0;
      }
    }
    if (table.left(e) == c->table_record) {
      c->table_record = 0;
      c->unique_table = 0;
    } else {
      c->unique_table = table.left(e);
    }
    if (c->unique_table != 0 && (cmp > 0 || scheme_one(*index))) {
      c->entry = 0;
      std::int32_t rc = QMI_find_index_keys(c, key, record, op);
      if (child_decides(rc, *db)) return rc;
    }
    // The subtree below (searched for an equal key in scheme 1) held none:
    // the search stands on this table's entry again, which is the one whose
    // key a caller reads next.
    index->current_table = t;
    if (kind == kEntryVacant && op == '>') continue;
    if (is_duplicates_head(kind)) {
      index->multiple_table_offset = kind;
      index->multiple_table_index = 0;
      std::int32_t rc = QMI_read_multiple_record(static_cast<std::uint32_t>(rec));
      if (rc < 0) return rc;
      rc = QMI_find_next_multiple(record);
      if (rc == kErrorEndOfFile) {
        // Maintenance stops at the head even when its chain holds no live
        // record: the key belongs here, and going on would place it after a
        // greater key.
        if (op == '=') return kErrorMatchingKeyNotFound;
        continue;
      }
      if (rc < 0) return rc;
      // A record of this very key: what lies below it is done (and
      // maintenance acts on this head, not on the subtree).
      if (cmp == 0) {
        c->table_record = 0;
        c->unique_table = 0;
      }
      return cmp > 0 ? kErrorMatchingKeyNotFound : 0;
    }
    db->search_record_number = rec;
    // Maintenance in scheme 1 keeps the subtree it just searched: the new
    // entry goes at its end, never into this table with a left pointer 0.
    if (cmp == 0 && !(op == '=' && scheme_one(*index))) {
      c->table_record = 0;
      c->unique_table = 0;
    }
    if (cmp > 0 || (cmp == 0 && record >= 0 && rec != record)) return kErrorMatchingKeyNotFound;
    return 0;
  }

  t->entry = static_cast<std::int16_t>(count);
  if (table.right() != 0 && table.right() != c->table_record) {
    c->unique_table = table.right();
    std::int32_t rc = QMI_find_index_keys(c, key, record, op);
    if (child_decides(rc, *db)) return rc;
  }
  return is_root ? kErrorEndOfFile : 0;
}

std::int32_t QMI_find_next_multiple(std::int32_t record) noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr || index->multiple_buffer == nullptr) return QMI_error(kErrorFatalSystem, 15112);
  QMI_debug("multiple_table_offset: %d\n", index->multiple_table_offset);
  QMI_debug("multiple_table_index: %d\n", index->multiple_table_index);
  const MultipleTable m{index->multiple_buffer};
  for (;;) {
    const int slot = index->multiple_table_offset;
    const std::uint8_t count = slot >= 1 && slot <= kHighestSlot ? m.count(slot) : kSlotFree;
    if (count > kSlotCapacity) {  // not a head or data slot: a damaged chain
      clear_multiple(*index);
      return QMI_error(kErrorFatalSystem, 15112);
    }
    if (count > index->multiple_table_index) {
      const std::uint32_t number = m.number(slot, index->multiple_table_index);
      if (number == kRemovedRecord || (record >= 0 && number != static_cast<std::uint32_t>(record))) {
        ++index->multiple_table_index;
        continue;
      }
      db->search_record_number = static_cast<std::int32_t>(number);
      return 0;
    }
    const std::uint8_t next = m.next_slot(slot);
    if (next == 0) {
      index->multiple_table_record = 0;
      index->multiple_table_offset = 0;
      return kErrorEndOfFile;
    }
    const std::uint32_t block = m.next_block(slot);
    // Slots are taken in ascending order, so a chain that does not ascend
    // is damaged and might never end.
    if (next > kHighestSlot || block < index->multiple_table_record ||
        (block == index->multiple_table_record && next <= slot)) {
      clear_multiple(*index);
      return QMI_error(kErrorFatalSystem, 15112);
    }
    // A later slot of the block in the buffer (a head and its first data
    // slot are taken together) is read from the buffer.
    if (block != index->multiple_table_record) {
      std::int32_t rc = QMI_read_multiple_record(block);
      if (rc < 0) return rc;
    }
    index->multiple_table_offset = next;
    index->multiple_table_index = 0;
  }
}
