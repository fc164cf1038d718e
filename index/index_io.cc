/*
 * Moves whole 512-byte blocks between an index and its memory buffers, writes the control record,
 * and dumps tables to the debug log. Index tables pass through the buffer of a TableCursor,
 * duplicates tables through the descriptor's single multiple_buffer, and each buffer has a record
 * number beside it that says which block a write goes to. While the descriptor has private_blocks,
 * table reads and writes go to that store instead of the file, and the control record is not
 * written. Writes to the file are first covered by the undo journal. Every call works on DB ->
 * index of the current connection, which must be open before anything is written.
 */
#include "index/index_io.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/field_types.h"
#include "engine/form.h"
#include "engine/undo_journal.h"
#include "index/index_format.h"
#include "index/index_table_format.h"
#include "index/private_blocks.h"
#include "platform/file.h"
#include "platform/heap.h"

namespace {

IndexDescriptor* current_index() {
  DB* db = QMI_context().connection;
  return db != nullptr ? db->index : nullptr;
}

// An index file only grows while it is open (a failed addition that cuts
// it back forgets what was known, write/index_undo), so a block below the
// count seen last is in the file without asking the file system again.
bool block_in_file(std::uint32_t block) {
  // Block 0 is the control record and never a table, so a link of 0 is refused here.
  if (block == 0) return false;
  IndexDescriptor* index = current_index();
  // With known_blocks at 10, block 9 is accepted at once, while block 10 makes the code ask for
  // the length again, since the file may have grown.
  if (index != nullptr && block < index->known_blocks) return true;
  const std::int64_t blocks = QMI_index_block_count();
  // A failed count is negative and is not remembered. It also makes the last test false, so the
  // block counts as absent.
  if (index != nullptr && blocks > 0 && blocks <= 0xFFFFFFFF)
    index->known_blocks = static_cast<std::uint32_t>(blocks);
  return blocks >= 0 && static_cast<std::int64_t>(block) < blocks;
}

// A write of a range that another user holds locked is -62; one that the
// file refuses (an index opened read-only) is a permission problem.
std::int32_t write_failure(platform::FileError error, std::int16_t refused, std::int16_t other) {
  QMI_debug("write: %s\n", platform::file_error_name(error));
  // One location number serves both the locked and the refused case, and the error code tells them
  // apart.
  if (error == platform::FileError::LockConflict) return QMI_error(kErrorRecordLocked, refused);
  if (platform::file_refused(error)) return QMI_error(kErrorSecurityAccessDenied, refused);
  return QMI_error(kErrorFatalSystem, other);
}

// The whole of block `block` of the index was read into `bytes`.
bool read_block(const IndexDescriptor& index, std::uint32_t block, std::span<std::uint8_t> bytes) {
  // A private build's blocks are looked up in its own store, so the file is not consulted for
  // them.
  if (index.private_blocks != nullptr) return QMI_private_block_read(*index.private_blocks, block, bytes);
  const platform::FileResult<std::int64_t> got = platform::file_read(
      index.findex, std::int64_t{block} * static_cast<std::int64_t>(kIndexBlockSize), bytes);
  // A short read counts as a failure, because the rest of the buffer would still hold bytes of an
  // earlier block.
  return got.ok() && got.value == static_cast<std::int64_t>(bytes.size());
}

// Writes block `block` of the index from `bytes`.
platform::FileResult<std::int64_t> write_block(IndexDescriptor& index, std::uint32_t block,
                                               std::span<const std::uint8_t> bytes) {
  if (index.private_blocks != nullptr) {
    // A failure of the private store is handed on as a file error, so callers check a single kind
    // of result for both paths.
    if (!QMI_private_block_write(*index.private_blocks, block, bytes))
      return platform::file_failure<std::int64_t>(platform::FileError::NoMemory);
    return platform::FileResult<std::int64_t>{static_cast<std::int64_t>(bytes.size()),
                                              platform::FileError::None};
  }
  const std::int64_t at = std::int64_t{block} * static_cast<std::int64_t>(kIndexBlockSize);
  // The range must be covered by the journal before the file changes. If that fails nothing is
  // written, so no block is overwritten without cover. Private blocks do not pass through the
  // journal.
  const platform::FileError covered =
      QMI_journal_cover(index.findex, at, static_cast<std::int64_t>(bytes.size()));
  if (covered != platform::FileError::None) return platform::file_failure<std::int64_t>(covered);
  return platform::file_write(index.findex, at, bytes);
}

// One key part in the table dump, by the key field's type.
void dump_key_part(const Field& field, bool fast_text, const std::uint8_t* part, char* out,
                   std::size_t size) {
  // A fast-text part is the 4-byte hash whatever the field type, so it is printed as a number
  // before the key type is looked at.
  const std::span<const std::uint8_t> p(part, fast_text ? 4 : field.key_size);
  const int w = field.display_size;
  if (fast_text) {
    std::snprintf(out, size, " %11ld", static_cast<long>(static_cast<std::int32_t>(le32(p, 0))));
    return;
  }
  const char* c = reinterpret_cast<const char*>(part);
  switch (field.key_type) {
    case 'C':
      // Date and time need six characters to be split into pairs; a shorter key is printed as
      // plain text. Plain text is cut at the key size, as a key has no terminator, and padded to
      // the field's length: a key size of 8 in a field of 12 prints at most 8 characters in 12
      // columns.
      if (field.type == kFieldDate && p.size() >= 6)
        std::snprintf(out, size, " %2.2s/%2.2s/%2.2s", c, c + 2, c + 4);
      else if (field.type == kFieldTime && p.size() >= 6)
        std::snprintf(out, size, " %2.2s:%2.2s:%2.2s", c, c + 2, c + 4);
      else
        std::snprintf(out, size, " %-*.*s", field.data_length, static_cast<int>(p.size()), c);
      break;
    case 'I':
      std::snprintf(out, size, " %5d", static_cast<std::int16_t>(le16(p, 0)));
      break;
    case 'L':
      std::snprintf(out, size, " %9ld", static_cast<long>(static_cast<std::int32_t>(le32(p, 0))));
      break;
    case 'S':
      std::snprintf(out, size, " %3d", static_cast<std::int8_t>(part[0]));
      break;
    case 'U':
      std::snprintf(out, size, " %3u", part[0]);
      break;
    case 'F': {
      // The four bytes are assembled in little-endian order and then copied into the float, which
      // avoids both an unaligned read and an aliasing cast.
      std::uint32_t bits = le32(p, 0);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      // Here s counts the places before the decimal point, and one column goes to the point
      // itself: width 10 with s = 6 leaves 10 - 1 - 6 = 3 decimals. When s equals the width there
      // are no decimals, and with s = 0 printf's default of six applies.
      const int s = field.significant_digits;
      if (s == w)
        std::snprintf(out, size, " %*.0f", w, f);
      else if (s != 0)
        std::snprintf(out, size, " %*.*f", w, w - 1 - s, f);
      else
        std::snprintf(out, size, " %*f", w, f);
      break;
    }
    case 'D': {
      // The low half comes first in the key, so the second four bytes are shifted up by 32 bits.
      std::uint64_t bits = le32(p, 0) | (std::uint64_t{le32(p, 4)} << 32);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      const int s = field.significant_digits;
      if (s == w)
        std::snprintf(out, size, " %*.0lf", w, d);
      else if (s != 0)
        std::snprintf(out, size, " %*.*lf", w, w - 1 - s, d);
      else
        std::snprintf(out, size, " %*lf", w, d);
      break;
    }
    // An unknown key type yields an empty string. The caller measures what was added to its line,
    // so it needs the terminator.
    default:
      out[0] = '\0';
  }
}

}  // namespace

// Failure is a negative value returned without a call to QMI_error, which leaves the report to the
// caller.
std::int64_t QMI_index_block_count() noexcept {
  IndexDescriptor* index = current_index();
  if (index == nullptr || index->findex <= 0) return kErrorFatalSystem;
  if (index->private_blocks != nullptr) return QMI_private_block_count(*index->private_blocks);
  const platform::FileResult<std::int64_t> length = platform::file_size(index->findex);
  if (!length.ok()) return kErrorFatalSystem;
  // An incomplete block at the end is not counted: 1300 bytes are 2 blocks.
  return length.value / static_cast<std::int64_t>(kIndexBlockSize);
}

// Builds the whole block from the descriptor and the form definition, not from what the file held
// before. The descriptor's max_entries and table numbers must therefore be current when this is
// called.
std::int32_t QMI_write_index_control_record() noexcept {
  QMI_debug("QMI_write_index_control_record ()\n");
  DB* db = QMI_context().connection;
  IndexDescriptor* index = current_index();
  // Written when a private build ends (index/private_blocks.h).
  if (index != nullptr && index->private_blocks != nullptr) return 0;
  Form* form = db != nullptr ? db->form : nullptr;
  if (index == nullptr || form == nullptr || index->findex <= 0) return QMI_error(kErrorFatalSystem, 19183);
  const platform::FileResult<std::int64_t> size = platform::file_size(index->findex);
  const std::int64_t length = size.value;
  QMI_debug("EOF: %ld\n", static_cast<long>(length));
  if (!size.ok()) return QMI_error(kErrorFatalSystem, 19184);
  // Starting from zeros gives every byte that is not set below its required value of 0.
  std::uint8_t block[kIndexBlockSize] = {};
  const std::span<std::uint8_t> b(block);
  // The count is taken from the file's length at this moment, so blocks appended later are not in
  // it: a file of 5120 bytes records 10.
  put_le32(b, kControlBlockCount,
           static_cast<std::uint32_t>(length / static_cast<std::int64_t>(kIndexBlockSize)));
  b[kControlFlags] = index->descriptor_flags;
  put_le16(b, kControlKeyLength, index->key_length);
  put_le16(b, kControlMaxEntries, index->max_entries);
  put_le16(b, kControlTwelve, 12);
  put_le32(b, kControlLastMultipleTable, index->last_multiple_table);
  put_le32(b, kControlFirstUniqueTable, static_cast<std::uint32_t>(index->first_unique_table));
  put_le16(b, kControlFieldCount, index->field_count);
  // Gives null for a field number outside the form. The parts of the record that describe that
  // field then stay zero.
  const auto field_at = [&](int k) -> const Field* {
    const std::uint16_t n = index->field_numbers[k];
    return form->fields != nullptr && n < form->field_count ? &form->fields[n] : nullptr;
  };
  if (const Field* first = index->field_count > 0 ? field_at(0) : nullptr) {
    put_le16(b, kControlFirstFieldOffset, first->position);
    put_le16(b, kControlFirstFieldKeySize, first->key_size);
    b[kControlFirstFieldType] = first->type;
    b[kControlFirstFieldNumberType] = first->numeric_type;
    if (db->DataEase_version == 5) {
      if (index->letter == 'I') {
        put_le16(b, kControlFieldKeySize, first->key_size);
      } else {
        // Ten descriptions of 10 bytes starting at offset 48 end at 148, exactly where the name
        // begins; an eleventh would run into it.
        const int fields = index->field_count < 10 ? index->field_count : 10;
        for (int k = 0; k < fields; ++k) {
          const Field* f = field_at(k);
          // A field that cannot be found leaves its ten bytes zero, and the fields after it keep
          // their own positions.
          if (f == nullptr) continue;
          const std::size_t at =
              kControlCompoundFields + kControlCompoundFieldSize * static_cast<std::size_t>(k);
          put_le16(b, at, f->position);
          put_le16(b, at + 2, f->key_size);
          put_le16(b, at + 4, f->data_length);
          put_le16(b, at + 6, f->type);
          // Stored counting from 1, so a real field never looks like an unused zero entry.
          put_le16(b, at + 8, static_cast<std::uint16_t>(index->field_numbers[k] + 1));
        }
        // A name of 20 characters fills its place without a terminator; a shorter one is followed
        // by the block's zeros.
        std::memcpy(block + kControlCompoundName, index->name, strnlen(index->name, 20));
      }
    }
  }
  // Cleared before the write is tried, so it stays cleared when the write fails.
  index->control_fresh = 0;
  // The journal's answer serves as the first result, so the file is written only when the cover
  // succeeded, and one test below handles both failures.
  platform::FileResult<std::int64_t> written{
      0, QMI_journal_cover(index->findex, 0, static_cast<std::int64_t>(b.size()))};
  if (written.ok()) written = platform::file_write(index->findex, 0, b);
  if (!written.ok()) return write_failure(written.error, 19186, 19187);
  return 0;
}

// Loads a block into the cursor's buffer and accepts it only when its entry count is plausible,
// because searches step through the buffer by that count.
std::int32_t QMI_read_index_record(TableCursor* cursor, std::uint32_t block) noexcept {
  IndexDescriptor* index = current_index();
  if (index == nullptr || cursor == nullptr || cursor->buffer == nullptr)
    return QMI_error(kErrorFatalSystem, 18192);
  // The cursor names no block until the read has passed every check. After a failure it stays 0,
  // and QMI_write_index_record refuses such a cursor, so a half-read buffer cannot be written
  // back.
  cursor->table_record = 0;
  if (!block_in_file(block)) return QMI_error(kErrorFatalSystem, 18193);
  const std::span<std::uint8_t> b(cursor->buffer, kIndexBlockSize);
  if (!read_block(*index, block, b)) return QMI_error(kErrorFatalSystem, 18194);
  const IndexTable table{cursor->buffer, index->key_length + kIndexEntryOverhead};
  // max_entries was itself checked against the block size when the control record was read. With a
  // key length of 20, at most 504 / 29 = 17 entries are possible.
  if (table.count() < 0 || table.count() > index->max_entries) return QMI_error(kErrorFatalSystem, 18195);
  cursor->table_record = block;
  return 0;
}

// The block goes back to the number in table_record, which a successful read sets.
std::int32_t QMI_write_index_record(TableCursor* cursor) noexcept {
  IndexDescriptor* index = current_index();
  if (index == nullptr || index->findex <= 0 || cursor == nullptr || cursor->buffer == nullptr ||
      cursor->table_record == 0)
    return QMI_error(kErrorFatalSystem, 19191);
  // Only the first 512 bytes are written. The buffer has room for one entry beyond a full table,
  // and such an entry must be moved elsewhere before this call or it does not reach the file.
  const std::span<const std::uint8_t> b(cursor->buffer, kIndexBlockSize);
  index->control_fresh = 0;
  const platform::FileResult<std::int64_t> written = write_block(*index, cursor->table_record, b);
  if (!written.ok()) return write_failure(written.error, 19193, 19194);
  QMI_dump_index_table(cursor);
  return 0;
}

std::int32_t QMI_read_multiple_record(std::uint32_t block) noexcept {
  IndexDescriptor* index = current_index();
  if (index == nullptr || index->findex <= 0) return QMI_error(kErrorFatalSystem, 18202);
  // The buffer is allocated on first use, so an index without duplicates needs none. It then
  // serves every duplicates table until QMI_close_index frees it, and each read replaces the table
  // held before.
  if (index->multiple_buffer == nullptr) {
    index->multiple_buffer =
        static_cast<std::uint8_t*>(platform::heap_alloc(kMultipleBufferSize, "duplicates"));
    if (index->multiple_buffer == nullptr) return QMI_error(kErrorMemoryAllocation, 18201);
  }
  if (!block_in_file(block)) return QMI_error(kErrorFatalSystem, 18202);
  const std::span<std::uint8_t> b(index->multiple_buffer, kIndexBlockSize);
  if (!read_block(*index, block, b)) return QMI_error(kErrorFatalSystem, 18203);
  index->multiple_table_record = block;
  return 0;
}

// Writes back the one duplicates table in memory. A changed table must be written before another
// is read, since both use the same buffer.
std::int32_t QMI_write_multiple_record() noexcept {
  IndexDescriptor* index = current_index();
  if (index == nullptr || index->findex <= 0 || index->multiple_buffer == nullptr ||
      index->multiple_table_record == 0)
    return QMI_error(kErrorFatalSystem, 19201);
  const std::span<const std::uint8_t> b(index->multiple_buffer, kIndexBlockSize);
  index->control_fresh = 0;
  const platform::FileResult<std::int64_t> written = write_block(*index, index->multiple_table_record, b);
  if (!written.ok()) return write_failure(written.error, 19203, 19204);
  return 0;
}

void QMI_dump_index_table(const TableCursor* cursor) noexcept {
  // Leaves before any formatting when no log is open, as this runs after each successful index
  // table write.
  if (!QMI_debug_is_open() || cursor == nullptr || cursor->buffer == nullptr) return;
  DB* db = QMI_context().connection;
  IndexDescriptor* index = current_index();
  if (db == nullptr || index == nullptr || db->form == nullptr) return;
  const Form& form = *db->form;
  QMI_debug("Form: %.20s; Field: %.20s\n", form.name, db->field != nullptr ? db->field->name : "");
  QMI_debug("Table [%p]: [%p] [%p] %ld %d [%p]\n", static_cast<const void*>(cursor),
            static_cast<const void*>(cursor->parent), static_cast<const void*>(cursor->buffer),
            static_cast<long>(cursor->table_record), cursor->entry, static_cast<const void*>(cursor->child));
  const std::size_t es = index->key_length + kIndexEntryOverhead;
  QMI_debug("Entry Length: %d\n", static_cast<int>(es));
  const IndexTable t{cursor->buffer, es};
  QMI_debug("Index Table [%ld]: %d %d %3ld\n\n", static_cast<long>(cursor->table_record), t.changes(),
            t.count(), static_cast<long>(t.right()));
  // The count comes from the buffer and may be wrong, so it is held to the entries the buffer can
  // contain, including the one beyond a full table. For a key length of 20 and 17 entries, 18
  // lines reach byte 8 + 18 * 29 = 530 of 542.
  const int count =
      t.count() < 0 ? 0 : (t.count() > index->max_entries + 1 ? index->max_entries + 1 : t.count());
  for (int i = 0; i < count; ++i) {
    char line[1024];
    int n = std::snprintf(line, sizeof line, "%02d %04ld %04ld %02d", i, static_cast<long>(t.left(i)),
                          static_cast<long>(t.record(i)), t.kind(i));
    std::size_t at = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::size_t offset = 0;
    for (int k = 0; k < index->field_count && k < 10; ++k) {
      const std::uint16_t number = index->field_numbers[k];
      if (form.fields == nullptr || number >= form.field_count) break;
      const Field& field = form.fields[number];
      const std::size_t size = index->fast_text ? 4 : field.key_size;
      // Stops before a key part that would reach past the key into the entry's other bytes, or
      // when the line is full.
      if (offset + size > index->key_length || at >= sizeof line - 1) break;
      dump_key_part(field, index->fast_text != 0, t.key(i) + offset, line + at, sizeof line - at);
      // The text present is measured because snprintf returns the length it wanted, which after a
      // cut would move the position past the end of the line.
      at += strnlen(line + at, sizeof line - at);
      offset += size;
    }
    QMI_debug("%s\n", line);
  }
}

void QMI_dump_multiple_slot(std::uint32_t block, int slot) noexcept {
  IndexDescriptor* index = current_index();
  // Slots are numbered from 1; slot 0 stands for no slot.
  if (!QMI_debug_is_open() || index == nullptr || index->multiple_buffer == nullptr || slot < 1 ||
      slot > kHighestSlot)
    return;
  const MultipleTable m{index->multiple_buffer};
  char line[256];
  // Without a next slot the block is printed as 0, so a leftover block number does not look like a
  // link.
  int n = std::snprintf(
      line, sizeof line, "Duplicates Table %04ld/%d: %04ld/%02d [%d]:", static_cast<long>(block), slot,
      static_cast<long>(m.next_slot(slot) != 0 ? m.next_block(slot) : 0), m.next_slot(slot), m.count(slot));
  std::size_t at = n > 0 ? static_cast<std::size_t>(n) : 0;
  // A slot heading a chain has kSlotHead in place of a count, and what it holds is the position of
  // the last slot, not record numbers. Any other value above the capacity prints no entries, which
  // keeps the loop inside the slot.
  if (m.count(slot) == kSlotHead) {
    std::snprintf(line + at, sizeof line - at, " %04ld/%02d", static_cast<long>(m.last_block(slot)),
                  m.last_slot(slot));
  } else if (m.count(slot) <= kSlotCapacity) {
    // The position advances by the length snprintf wanted, so it can pass the end of the line. The
    // test then ends the loop before the remaining size would wrap around.
    for (int p = 0; p < m.count(slot) && at < sizeof line; ++p) {
      n = std::snprintf(line + at, sizeof line - at, " %04ld", static_cast<long>(m.number(slot, p)));
      at += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }
  QMI_debug("%s\n", line);
}
