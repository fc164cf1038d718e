#include "maintain/index_build.h"

#include <algorithm>
#include <vector>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/open_file.h"
#include "engine/record_scramble.h"
#include "engine/records.h"
#include "index/index_file.h"
#include "index/index_format.h"
#include "index/index_io.h"
#include "index/index_maintenance.h"
#include "index/private_blocks.h"
#include "maintain/data_chunks.h"
#include "maintain/form_alone.h"
#include "maintain/progress.h"
#include "platform/file.h"
#include "write/record_write.h"

namespace {

// Adds an entry for every record of the form's data file that is not
// deleted, in record order; a failed read is -99 at `location`
// (maintain/data_chunks.h).
std::int32_t add_every_record(Form& form, std::int16_t location) {
  const std::size_t length = form.record_length;
  if (form.record == nullptr) return QMI_error(kErrorFatalSystem, location);
  QMI_forget_read_chunk(form);
  return QMI_for_each_data_chunk(
      form, QMI_context().connection->index->name, location,
      [&](std::span<const std::uint8_t> chunk, std::int64_t first) -> std::int32_t {
        for (std::size_t at = 0; at < chunk.size(); at += length) {
          if ((chunk[at] & kRecordDeleted) != 0) continue;
          std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(at), length, form.record);
          QMI_decrypt_record();
          form.current_record = static_cast<std::int32_t>(first + static_cast<std::int64_t>(at / length));
          std::int32_t rc = QMI_create_new_index_key(form.record);
          if (rc >= 0) rc = QMI_add_index_entry();
          if (rc < 0) return rc;
        }
        return 0;
      });
}

}  // namespace

void QMI_forget_index_tables(IndexDescriptor& index) noexcept {
  for (TableCursor* cursor = index.search_chain; cursor != nullptr; cursor = cursor->child) {
    cursor->table_record = 0;
    cursor->entry = 0;
  }
  index.current_table = nullptr;
  index.multiple_table_record = 0;
  index.multiple_table_offset = 0;
  index.multiple_table_index = 0;
  index.known_blocks = 0;
  index.control_fresh = 0;
}

std::int32_t IndexBuild::build(bool records, std::int16_t location) noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->form == nullptr || db->index == nullptr)
    return QMI_error(kErrorFatalSystem, location);
  Form& form = *db->form;
  IndexDescriptor& index = *db->index;
  QMI_debug("DB -> index -> findex: %d\n", index.findex);
  // An index whose file was missing has no control record to take the flags
  // from: it is created with those it was given when the form was opened.
  if (index.findex > 0) {
    std::int32_t rc = QMI_read_index_control_record();
    if (rc < 0) return rc;
  }
  // The new index is shared as the one it replaces, or as the data file.
  const std::int32_t model = index.findex > 0 ? index.findex : form.fdata;
  std::int32_t rc;
  try {
    path_ = QMI_resolved_path(QMI_index_file_path(*db, form, index));
    rc = file_.create(path_, model, platform::ShareMode::DenyAll, location);
  } catch (...) {
    return QMI_error(kErrorMemoryAllocation, location);
  }
  if (rc < 0) return rc;

  index_ = &index;
  old_handle_ = index.findex;
  old_max_entries_ = index.max_entries;
  old_last_multiple_table_ = index.last_multiple_table;
  old_first_unique_table_ = index.first_unique_table;
  index.findex = file_.handle();
  QMI_forget_index_tables(index);
  index.max_entries = index_table_capacity(index.key_length);
  index.last_multiple_table = 0;
  index.first_unique_table = -1;
  if ((rc = QMI_begin_private_index()) < 0) {
    give_up();
    return rc;
  }
  if (records && (rc = add_every_record(form, location)) < 0) {
    give_up();
    return rc;
  }
  if ((rc = QMI_finish_private_index()) < 0) {
    give_up();
    return rc;
  }
  return 0;
}

std::int32_t IndexBuild::commit(std::int16_t location) noexcept {
  if (index_ == nullptr) return QMI_error(kErrorFatalSystem, location);
  const std::int32_t rc = file_.commit(location);
  if (rc < 0) return rc;
  // The new file was held deny-all while nobody could know it; the form
  // keeps it as every opening keeps an index file, shared.
  platform::file_close(file_.take_handle());
  if (old_handle_ > 0) platform::file_close(old_handle_);
  IndexDescriptor& index = *index_;
  index_ = nullptr;
  QMI_forget_index_tables(index);
  const platform::FileResult<std::int32_t> shared = QMI_open_database_file(path_.c_str(), 'N', 'W');
  index.findex = shared.ok() ? shared.value : 0;
  if (!shared.ok()) return QMI_error(kErrorFatalSystem, location);
  return 0;
}

void IndexBuild::give_up() noexcept {
  if (index_ == nullptr) return;
  IndexDescriptor& index = *index_;
  index_ = nullptr;
  QMI_drop_private_index(index);
  index.findex = old_handle_;
  index.max_entries = old_max_entries_;
  index.last_multiple_table = old_last_multiple_table_;
  index.first_unique_table = old_first_unique_table_;
  QMI_forget_index_tables(index);
  // The replacement's destructor closes and removes the new file.
}
