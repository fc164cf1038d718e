#include "maintain/index_build.h"

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/open_file.h"
#include "engine/records.h"
#include "index/index_file.h"
#include "index/index_format.h"
#include "index/index_io.h"
#include "index/index_maintenance.h"
#include "maintain/form_alone.h"
#include "maintain/progress.h"
#include "platform/file.h"
#include "write/record_write.h"

std::string QMI_index_file_path(const IndexDescriptor& index) {
  const DB* db = QMI_context().connection;
  char name[32];
  QMI_index_file_name(*db->form, index, name, sizeof name);
  return QMI_database_file_path(name);
}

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
  unsigned mode = 0644;
  if (index.findex > 0)
    mode = platform::file_mode(index.findex).value_or(0644);
  else if (form.fdata > 0)
    mode = platform::file_mode(form.fdata).value_or(0644);
  std::int32_t rc;
  try {
    path_ = QMI_index_file_path(index);
    rc = file_.create(path_, mode, platform::ShareMode::DenyAll, location);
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
  index.private_file = 1;
  QMI_forget_index_tables(index);
  index.max_entries = index_table_capacity(index.key_length);
  index.last_multiple_table = 0;
  index.first_unique_table = -1;
  if (!platform::file_truncate(index.findex, std::int64_t{kIndexBlockSize}).ok()) {
    give_up();
    return QMI_error(kErrorFatalSystem, location);
  }
  if ((rc = QMI_write_index_control_record()) < 0) {
    give_up();
    return rc;
  }
  if (!records) return 0;

  const std::int64_t places =
      form.record_length != 0 ? platform::file_size(form.fdata).value_or(0) / form.record_length : 0;
  ProgressStep step(index.name, places);
  form.current_record = -1;
  for (;;) {
    rc = QMI_read_next_record();
    if (rc == kErrorEndOfFile) break;
    if (rc >= 0) rc = QMI_create_new_index_key(form.record);
    if (rc >= 0) rc = QMI_add_index_entry();
    if (rc < 0) {
      give_up();
      return rc;
    }
    step.advance(form.current_record + 1);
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
  index.private_file = 0;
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
  index.findex = old_handle_;
  index.private_file = 0;
  index.max_entries = old_max_entries_;
  index.last_multiple_table = old_last_multiple_table_;
  index.first_unique_table = old_first_unique_table_;
  QMI_forget_index_tables(index);
  // The replacement's destructor closes and removes the new file.
}
