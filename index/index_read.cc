#include "index/index_read.h"

#include <cstring>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/records.h"
#include "index/index_file.h"
#include "index/index_format.h"
#include "index/index_io.h"
#include "index/index_keys.h"
#include "index/index_table_format.h"
#include "index/key_search.h"

namespace {

// Reads record `number` as the index names it and makes it current. A
// record marked deleted is what another user's deletion leaves between
// marking the data record and removing its index entries (or what a walk
// whose tables were read before the removal still names): -51, not posted,
// with the position on it, so that the read goes on past it. A record
// beyond the data file is damage: -99 at `beyond`.
std::int32_t read_and_check(std::int32_t number, std::int16_t beyond) {
  DB* db = QMI_context().connection;
  Form* form = db->form;
  IndexDescriptor* index = db->index;
  std::int32_t rc = QMI_read_data_record(number);
  if (rc == kErrorEndOfFile) return QMI_error(kErrorFatalSystem, beyond);
  if (rc < 0) return rc;
  form->current_record = number;
  index->current_index_record = number;
  if (form->record[0] & kRecordDeleted) {
    QMI_debug("Record %ld deleted: passed over\n", static_cast<long>(number));
    return kErrorRecordDeleted;
  }
  if (index->fast_text) QMI_check_fast_text_key();
  return number;
}

std::int32_t read_next(char lock_mode);

// A new search (by key, first, last) reads the control record again, since
// another user may have changed the index since the last one; reading on
// (next) keeps what the search read as long as nothing was written to the
// index through this descriptor. A change by another user in the middle of
// a walk is not seen by re-reading the control record either: the walk's
// cursors hold the tables as they were read.
std::int32_t read_control_for_search() {
  if (std::int32_t rc = QMI_read_index_control_record(); rc < 0) return rc;
  QMI_context().connection->index->control_fresh = 1;
  return 0;
}

std::int32_t read_control_to_go_on() {
  if (QMI_context().connection->index->control_fresh != 0) return 0;
  return read_control_for_search();
}

std::int32_t context_check(std::int16_t location) {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->form == nullptr || db->index == nullptr || db->index->search_chain == nullptr ||
      db->form->record == nullptr)
    return QMI_error(kErrorFatalSystem, location);
  return 0;
}

// The last live record in key order of the subtree of `block`, walked from
// its end: the cursor at `depth` gets the table, its entry the position
// taken. 1 found (search_record_number set), 0 none, negative on failure.
std::int32_t last_live(TableCursor* cursor, std::uint32_t block, int depth) {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db->index;
  if (depth >= kMaxIndexDepth) return QMI_error(kErrorFatalSystem, 14184);
  for (const TableCursor* up = cursor->parent; up != nullptr; up = up->parent)
    if (up->table_record == block) return QMI_error(kErrorFatalSystem, 14184);
  if (!QMI_count_table_read()) return QMI_error(kErrorFatalSystem, 14185);
  std::int32_t rc = QMI_read_index_record(cursor, block);
  if (rc < 0) return rc;
  if ((rc = QMI_make_child_cursor(cursor, 14183)) < 0) return rc;
  const IndexTable t{cursor->buffer, index->key_length + kIndexEntryOverhead};
  const int count = t.count();
  index->current_table = cursor;
  if (t.right() != 0) {
    cursor->entry = static_cast<std::int16_t>(count);
    rc = last_live(cursor->child, t.right(), depth + 1);
    if (rc != 0) return rc;
    // The walk below may have re-read this cursor's own block elsewhere; it
    // is still held here.
  }
  for (int e = count - 1; e >= 0; --e) {
    cursor->entry = static_cast<std::int16_t>(e);
    cursor->child->table_record = 0;
    index->current_table = cursor;
    const std::uint8_t kind = t.kind(e);
    if (kind == kEntrySingle) {
      db->search_record_number = static_cast<std::int32_t>(t.record(e));
      return 1;
    }
    if (is_duplicates_head(kind)) {
      // The last number of the chain that is not removed.
      index->multiple_table_offset = kind;
      index->multiple_table_index = 0;
      if ((rc = QMI_read_multiple_record(t.record(e))) < 0) return rc;
      std::int32_t last = -1;
      while ((rc = QMI_find_next_multiple(-1)) == 0) {
        last = db->search_record_number;
        ++index->multiple_table_index;
      }
      if (rc != kErrorEndOfFile) return rc;
      index->multiple_table_record = 0;
      index->multiple_table_offset = 0;
      index->multiple_table_index = 0;
      if (last >= 0) {
        db->search_record_number = last;
        return 1;
      }
    }
    if (t.left(e) != 0) {
      rc = last_live(cursor->child, t.left(e), depth + 1);
      if (rc != 0) return rc;
      cursor->child->table_record = 0;
    }
  }
  index->current_table = cursor;
  return 0;
}

}  // namespace

std::int32_t QMI_read_indexed_record(const std::uint8_t* key, char lock_mode) noexcept {
  QMI_debug("QMI_read_indexed_record ()\n");
  if (std::int32_t rc = context_check(14121); rc < 0) return rc;
  if (std::int32_t rc = read_control_for_search(); rc < 0) return rc;
  std::int32_t rc = QMI_position_index(key, -1, '>');
  if (rc < 0) return rc;
  rc = read_and_check(QMI_context().connection->search_record_number, 14122);
  if (rc != kErrorRecordDeleted) return rc;
  // Past the deleted record: the next live one, which still has the key
  // or stands as the next greater entry.
  rc = QMI_read_next_indexed_record(lock_mode);
  if (rc < 0) return rc;
  IndexDescriptor* index = QMI_context().connection->index;
  std::uint8_t current[4096];  // ten key fields of at most 255 bytes
  if (index->key_length > sizeof current || QMI_get_current_key(current) < 0) return rc;
  return std::memcmp(current, key, index->key_length) == 0 ? rc : std::int32_t{kErrorMatchingKeyNotFound};
}

std::int32_t QMI_read_first_indexed_record(char lock_mode) noexcept {
  QMI_debug("QMI_read_first_indexed_record ()\n");
  if (std::int32_t rc = context_check(14141); rc < 0) return rc;
  if (std::int32_t rc = read_control_for_search(); rc < 0) return rc;
  DB* db = QMI_context().connection;
  QMI_low_values(db->index->new_key);
  std::int32_t rc = QMI_position_index(db->index->new_key, -1, '>');
  QMI_debug("QMI_position_index (): %ld [%ld]\n", static_cast<long>(rc),
            static_cast<long>(db->search_record_number));
  if (db->search_record_number == -1) return rc;
  rc = read_and_check(db->search_record_number, 14142);
  return rc == kErrorRecordDeleted ? QMI_read_next_indexed_record(lock_mode) : rc;
}

std::int32_t QMI_read_next_indexed_record(char lock_mode) noexcept {
  QMI_debug("QMI_read_next_indexed_record ()\n");
  if (std::int32_t rc = context_check(14161); rc < 0) return rc;
  std::int32_t rc;
  while ((rc = read_next(lock_mode)) == kErrorRecordDeleted) {
  }
  return rc;
}

namespace {

// One step of the next read: the record after current_record, deleted or
// not.
std::int32_t read_next(char /*lock_mode*/) {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db->index;
  db->search_record_number = db->form->current_record;
  QMI_debug("search_record_number: %ld\n", static_cast<long>(db->search_record_number));
  QMI_debug("multiple_table_record: %ld\n", static_cast<long>(index->multiple_table_record));
  QMI_debug("multiple_table_offset: %d\n", index->multiple_table_offset);
  QMI_debug("multiple_table_index: %d\n", index->multiple_table_index);
  if (std::int32_t rc = read_control_to_go_on(); rc < 0) return rc;
  if (index->first_unique_table == -1) return kErrorEndOfFile;
  QMI_low_values(index->new_key);
  QMI_begin_index_walk();
  std::int32_t rc = QMI_find_index_keys(index->search_chain, index->new_key, -1, '>');
  if (db->search_record_number == -1) return rc < 0 ? rc : kErrorEndOfFile;
  if (rc < 0 && rc != kErrorMatchingKeyNotFound) return rc;
  return read_and_check(db->search_record_number, 14162);
}

}  // namespace

std::int32_t QMI_read_last_indexed_record(char /*lock_mode*/) noexcept {
  QMI_debug("QMI_read_last_indexed_record ()\n");
  if (std::int32_t rc = context_check(14181); rc < 0) return rc;
  if (std::int32_t rc = read_control_for_search(); rc < 0) return rc;
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db->index;
  if (index->first_unique_table == -1) return kErrorEndOfFile;
  for (TableCursor* c = index->search_chain; c != nullptr; c = c->child) {
    c->table_record = 0;
    c->entry = 0;
    c->unique_table = 0;
  }
  db->search_record_number = -1;
  index->multiple_table_record = 0;
  index->multiple_table_offset = 0;
  index->multiple_table_index = 0;
  QMI_begin_index_walk();
  std::int32_t rc = last_live(index->search_chain, static_cast<std::uint32_t>(index->first_unique_table), 0);
  if (rc < 0) return rc;
  if (rc == 0) {
    db->search_record_number = -1;
    return kErrorEndOfFile;
  }
  return read_and_check(db->search_record_number, 14182);
}

std::int32_t QMI_get_current_key(std::uint8_t* buffer) noexcept {
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr || index->current_table == nullptr || index->current_table->table_record == 0)
    return kErrorNoCurrentRecord;
  const TableCursor* t = index->current_table;
  const IndexTable table{t->buffer, index->key_length + kIndexEntryOverhead};
  int entry = t->entry;
  if (entry < 0) entry = 0;
  if (entry > index->max_entries) entry = index->max_entries;
  QMI_debug("Current Entry: %d\n", entry);
  std::memcpy(buffer, table.key(entry), index->key_length);
  QMI_debug("Current Index Key:\n");
  return 0;
}
