/*
 * Builds the descriptors of a form's field indexes, names, opens and closes their files, and loads
 * a file's control record into its descriptor. The work goes through the current connection: DB ->
 * index must point at a descriptor before it is opened, read or closed. The descriptor's findex
 * holds its state: 0 closed, above 0 an open file, -1 a missing file that the form tolerates.
 * Opening reads the control record before it makes the root cursor, because the cursor takes its
 * block number from that record. Closing releases what the descriptor owns, and closing all
 * indexes repeats that for each descriptor before the table itself is freed.
 */
#include "index/index_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/locks.h"
#include "engine/open_file.h"
#include "index/index_format.h"
#include "platform/file.h"
#include "platform/heap.h"

namespace {

// Field indexes are kept for keys of at most this many bytes.
constexpr std::uint16_t kMaxFieldKeySize = 117;

// Opening and closing return this number on success. Without a current statement it is 0, so a 0
// from them is no sign of failure.
std::int16_t current_index_number() {
  const DS* ds = QMI_context().statement;
  return ds != nullptr ? ds->index_number : 0;
}

// Frees the chain from the root downwards. current_table is cleared together with the chain so
// that it cannot go on pointing at a freed cursor.
void free_cursors(IndexDescriptor& index) noexcept {
  for (TableCursor* cursor = index.search_chain; cursor != nullptr;) {
    // The link has to be read before the cursor holding it is freed.
    TableCursor* child = cursor->child;
    platform::heap_free(cursor->buffer);
    platform::heap_free(cursor);
    cursor = child;
  }
  index.search_chain = nullptr;
  index.current_table = nullptr;
}

// A name may fill all 21 bytes without a terminator. The output has one byte more, so the
// terminator fits even then.
void copy_name(char (&out)[22], const char (&name)[21]) {
  std::size_t length = strnlen(name, sizeof name);
  std::memcpy(out, name, length);
  out[length] = '\0';
}

}  // namespace

// The result is the length really stored, not the length the full name would need. With a size of
// 8, "CUST.I01" is stored as "CUST.I0" and 7 is returned.
std::size_t QMI_index_file_name(const Form& form, const IndexDescriptor& index, char* out,
                                std::size_t size) noexcept {
  if (out == nullptr || size == 0) return 0;
  char base[sizeof form.data_file + 1];
  QMI_data_file_base_name(form, base, sizeof base);
  // Two hex digits are a minimum width, not a limit: number 10 gives "0A", but number 256 gives
  // "100" and a name one character longer.
  int n = std::snprintf(out, size, "%s.%c%02X", base, index.letter, static_cast<unsigned>(index.number));
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

std::int32_t QMI_reset_form_indices() noexcept {
  QMI_debug("QMI_reset_form_indices ()\n");
  DB* db = QMI_context().connection;
  Form* form = db != nullptr ? db->form : nullptr;
  if (form == nullptr) return QMI_error(kErrorFormNotOpen, 16134);
  // A form without field indexes returns before its table is touched, so one that has only
  // compound indexes keeps them.
  if (form->field_indexes <= 0) return 0;
  if (form->indexes != nullptr) {
    std::int32_t rc = QMI_close_indices();
    if (rc < 0) return rc;
  }
  const auto count = static_cast<std::size_t>(form->field_indexes);
  if (count * sizeof(IndexDescriptor) > platform::kMaxHeapBlock)
    return QMI_error(kErrorMemoryAllocation, 16131);
  auto* table =
      static_cast<IndexDescriptor*>(platform::heap_alloc(count * sizeof(IndexDescriptor), "indexes"));
  if (table == nullptr) return QMI_error(kErrorMemoryAllocation, 16131);
  // The table is attached to the form before it is filled. If a key buffer cannot be allocated
  // further down, the descriptors built so far stay reachable through the form and can still be
  // closed.
  form->indexes = table;
  form->compound_indexes = 0;
  db->index = nullptr;

  for (int i = 0; form->fields != nullptr && i < form->field_count; ++i) {
    const Field& field = form->fields[i];
    if (!(field.attributes & kFieldIndexed) || (field.attributes & kFieldVirtual)) continue;
    // The limit applies to the field's own key size even for fast text, whose index key is only 4
    // bytes. At 117 an entry takes 126 bytes, and an index table holds exactly 504 / 126 = 4 of
    // them.
    if (field.key_size > kMaxFieldKeySize) continue;
    // Only the slot the loading gave the field, and only once.
    if (field.index_slot == kNoIndexSlot || field.index_slot >= count) continue;
    IndexDescriptor& index = table[field.index_slot];
    // A letter other than 0 marks a slot as taken, so the first field that claims a slot keeps it.
    // This depends on the table starting out zeroed.
    if (index.letter != 0) continue;
    std::memcpy(index.name, field.name, 20);
    index.name[20] = '\0';
    // The file number counts from 1, while field_numbers and lock_number keep the field's index
    // from 0. Field 9 gets number 10, and so a file ending in I0A, but lock number 9.
    index.number = static_cast<std::uint16_t>(i + 1);
    index.unique = 0;
    index.fast_text = (field.index_type & 0x10) ? 1 : 0;
    index.field_count = 1;
    index.field_numbers[0] = static_cast<std::uint16_t>(i);
    std::memset(index.field_order, ' ', sizeof index.field_order);
    index.letter = 'I';
    index.findex = 0;
    // A fast-text index stores a 32-bit hash in place of the text, hence 4 bytes whatever the
    // field's key size.
    index.key_length = index.fast_text ? 4 : field.key_size;
    index.first_unique_table = -1;
    index.current_index_record = -1;
    index.lock_level = 0;
    index.lock_number = static_cast<std::uint16_t>(i);
    // Both key buffers belong to the descriptor and are freed by QMI_close_index.
    index.old_key = static_cast<std::uint8_t*>(platform::heap_alloc(index.key_length, "old key"));
    if (index.old_key == nullptr) return QMI_error(kErrorMemoryAllocation, 16132);
    index.new_key = static_cast<std::uint8_t*>(platform::heap_alloc(index.key_length, "new key"));
    if (index.new_key == nullptr) return QMI_error(kErrorMemoryAllocation, 16133);
  }
  return 0;
}

std::string QMI_index_file_path(const DB& db, const Form& form, const IndexDescriptor& index) {
  char name[64];
  QMI_index_file_name(form, index, name, sizeof name);
  std::string path = db.database_directory != nullptr ? db.database_directory : "";
  // The separator is added only where the directory lacks one. An empty directory leaves the bare
  // file name, which is relative to the working directory.
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::int32_t QMI_open_index() noexcept {
  QMI_debug("QMI_open_index ()\n");
  // The path is a std::string, whose allocation can throw, and this function is noexcept. The body
  // therefore runs under the guard, with location 13222.
  return QMI_guarded(13222, [&]() -> std::int32_t {
    DB* db = QMI_context().connection;
    Form* form = db != nullptr ? db->form : nullptr;
    IndexDescriptor* index = db != nullptr ? db->index : nullptr;
    if (form == nullptr || index == nullptr) return QMI_error(kErrorFatalSystem, 13228);
    if (index->findex > 0) {
      // Every read starts at an explicit block; the handle must still work.
      if (platform::file_size(index->findex) < 0) return QMI_error(kErrorFatalSystem, 13221);
      return current_index_number();
    }

    char name[64];
    QMI_index_file_name(*form, *index, name, sizeof name);
    const std::string path = QMI_index_file_path(*db, *form, *index);
    const platform::FileResult<std::int32_t> opened = QMI_open_database_file(path.c_str(), 'N', 'W');
    const platform::FileError error = opened.error;
    QMI_debug("Database Directory: %s\n", db->database_directory != nullptr ? db->database_directory : "");
    QMI_debug("Disk File Name: %s\n", name);
    QMI_debug("DB -> index -> findex: %d; error: %s\n", opened.value, platform::file_error_name(error));
    if (!opened.ok()) {
      // Failures that say the file exists but cannot be had now, or that handles ran out, are
      // sorted out before the optional-index test. Otherwise a locked index could pass for a
      // missing one and the form would go on without it.
      if (error == platform::FileError::TooManyOpenFiles) return QMI_error(kErrorTooManyOpenFiles, 13223);
      if (error == platform::FileError::SharingViolation || error == platform::FileError::LockConflict) {
        char index_name[22];
        copy_name(index_name, index->name);
        return QMI_system_error(index_name, "Form Index is Locked", 13224);
      }
      // Its permissions refuse even reading: a permission problem, not a
      // lock and not a missing index.
      if (platform::file_refused(error)) return QMI_error(kErrorSecurityAccessDenied, 13224);
      QMI_debug("DB -> form -> type: %X\n", form->type);
      // Both bits must be set: a type of 0x31 passes, 0x20 alone does not.
      if ((form->type & kFormTypeIndexesOptional) == kFormTypeIndexesOptional) {
        // Unlike a positive value, -1 does not take the already-open path above, so the next call
        // tries the file again.
        index->findex = -1;
        return 0;
      }
      return QMI_error(kErrorFieldIndexMissing, 13225);
    }
    index->findex = opened.value;
    // Zero makes the next block check ask for the file's length instead of relying on a count from
    // an earlier opening.
    index->known_blocks = 0;
    // DataEase keeps every lock of an index in the lock file (the index
    // segments of RDRF?AAA.LAN), none in the index file itself.
    platform::file_set_lock_free(index->findex);

    // From here on a failure leaves findex set, so the file stays open until QMI_close_index is
    // called.
    std::int32_t rc = QMI_read_index_control_record();
    if (rc < 0) return rc;
    if (index->search_chain == nullptr) {
      auto* root = static_cast<TableCursor*>(platform::heap_alloc(sizeof(TableCursor), "cursor"));
      if (root == nullptr) return QMI_error(kErrorMemoryAllocation, 13226);
      // Room for a whole block and one further entry. With a key length of 20 that is 542 bytes,
      // for a 512-byte block and a 29-byte entry.
      root->buffer = static_cast<std::uint8_t*>(
          platform::heap_alloc(index->key_length + kCursorBufferExtra, "cursor buffer"));
      if (root->buffer == nullptr) {
        platform::heap_free(root);
        return QMI_error(kErrorMemoryAllocation, 13227);
      }
      // An empty index has -1 here, which becomes 0xFFFFFFFF in the cursor's unsigned field.
      root->unique_table = static_cast<std::uint32_t>(index->first_unique_table);
      index->search_chain = root;
    }
    index->current_index_record = -1;
    index->multiple_table_record = 0;
    return current_index_number();
  });
}

// Cleanup runs to its end whatever fails on the way. A failed file close is reported ahead of a
// failed unlock.
std::int32_t QMI_close_index() noexcept {
  QMI_debug("QMI_close_index ()\n");
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  if (index == nullptr) return QMI_error(kErrorFatalSystem, 13242);
  // Given back before the file goes; a refusal is reported after closing.
  const std::int32_t unlocked = index->lock_level != 0 ? QMI_lock_index(0) : 0;
  // These buffers come from building the descriptor, not from opening the file, so QMI_open_index
  // does not bring them back.
  platform::heap_free(index->old_key);
  platform::heap_free(index->new_key);
  index->old_key = index->new_key = nullptr;
  int rc = 0;
  // Both 0 and -1 mean that there is no handle to close.
  if (index->findex > 0) rc = platform::file_close(index->findex);
  index->findex = 0;
  free_cursors(*index);
  platform::heap_free(index->multiple_buffer);
  index->multiple_buffer = nullptr;
  index->multiple_table_record = 0;
  if (rc != 0) return QMI_error(kErrorFatalSystem, 13241);
  if (unlocked < 0) return unlocked;
  return current_index_number();
}

std::int32_t QMI_close_indices() noexcept {
  QMI_debug("QMI_close_indices ()\n");
  DB* db = QMI_context().connection;
  Form* form = db != nullptr ? db->form : nullptr;
  if (form == nullptr) return QMI_error(kErrorFormNotOpen, 13243);
  std::int32_t first = 0;
  const int count = form->field_indexes + form->compound_indexes;
  for (int i = 0; form->indexes != nullptr && i < count; ++i) {
    // QMI_close_index takes its descriptor from DB -> index, so each one is made current in turn.
    db->index = &form->indexes[i];
    std::int32_t rc = QMI_close_index();
    // Every file is closed even after a failure; the first one is reported.
    if (rc < 0 && first == 0) first = rc;
  }
  platform::heap_free(form->indexes);
  form->indexes = nullptr;
  form->field_indexes = 0;
  form->compound_indexes = 0;
  db->index = nullptr;
  return first;
}

std::int32_t QMI_read_index_control_record() noexcept {
  QMI_debug("QMI_read_index_control_record ()\n");
  DB* db = QMI_context().connection;
  IndexDescriptor* index = db != nullptr ? db->index : nullptr;
  // This also turns away the -1 of a tolerated missing file.
  if (index == nullptr || index->findex <= 0) return QMI_error(kErrorFatalSystem, 18181);
  // A private build's control record is the descriptor's, not yet written.
  if (index->private_blocks != nullptr) return 0;
  std::uint8_t bytes[kControlHeadLength];
  const platform::FileResult<std::int64_t> got = platform::file_read(index->findex, 0, bytes);
  if (!got.ok() || got.value != static_cast<std::int64_t>(sizeof bytes))
    return QMI_error(kErrorFatalSystem, 18182);
  const IndexControlHead head = decode_index_control_head(bytes);
  // More entries than a block holds would walk the searches off their
  // table buffers.
  if (head.max_entries > index_table_capacity(index->key_length)) return QMI_error(kErrorFatalSystem, 18183);
  // The descriptor is changed only after the whole record has been accepted, so a refused record
  // leaves its earlier values in place.
  index->descriptor_flags = head.descriptor_flags;
  index->max_entries = head.max_entries;
  index->last_multiple_table = head.last_multiple_table;
  index->first_unique_table = head.first_unique_table;
  QMI_debug("descriptor_flags = %X\n", index->descriptor_flags);
  QMI_debug("max_entries = %d\n", index->max_entries);
  QMI_debug("last_multiple_table = %ld\n", static_cast<long>(index->last_multiple_table));
  QMI_debug("first_unique_table = %ld\n", static_cast<long>(index->first_unique_table));
  return 0;
}
