/*
 * Swaps a form's shared data file handle for an exclusive one and back. A set form_ marks the
 * hold: take sets it, adopt changes the handle under it, and release clears it and reopens
 * whatever file then stands under data_path_. fdata and hdata are kept equal, 0 meaning closed.
 */
#include "maintain/form_alone.h"

#include "database/open_form.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/open_file.h"
#include "engine/records.h"
#include "platform/file.h"

std::string QMI_resolved_path(const std::string& path) {
  platform::FileResult<std::string> resolved = platform::resolve_path(path);
  if (!resolved.ok()) return path;
  return std::move(resolved.value);
}

std::int32_t FormAlone::take(std::int16_t location) noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->form == nullptr || db->form->fdata <= 0)
    return QMI_error(kErrorFatalSystem, location);
  Form& form = *db->form;
  try {
    // The path is settled before the handle is closed, so running out of memory here leaves the
    // form open as it was.
    data_path_ = QMI_resolved_path(QMI_data_file_path(*db, form));
  } catch (...) {
    return QMI_error(kErrorMemoryAllocation, location);
  }
  QMI_forget_read_chunk(form);
  platform::file_close(form.fdata);
  form.fdata = form.hdata = 0;
  const platform::FileResult<std::int32_t> alone = QMI_open_database_file(data_path_.c_str(), 'S', 'W');
  // Set even before the result is looked at, because release does nothing without it and the
  // failure path below relies on release to reopen the file shared.
  form_ = &form;
  if (alone.ok()) {
    form.fdata = form.hdata = alone.value;
    return 0;
  }
  release(0);
  using platform::FileError;
  if (alone.error == FileError::SharingViolation || alone.error == FileError::LockConflict)
    return QMI_error(kErrorPossibleDeadlock, location);
  return QMI_error(kErrorFatalSystem, location);
}

void FormAlone::adopt(std::int32_t handle) noexcept {
  if (form_ == nullptr) return;
  QMI_forget_read_chunk(*form_);
  if (form_->fdata > 0 && form_->fdata != handle) platform::file_close(form_->fdata);
  form_->fdata = form_->hdata = handle;
}

std::int32_t FormAlone::release(std::int16_t location) noexcept {
  if (form_ == nullptr) return 0;
  Form& form = *form_;
  // Cleared first, so a later release, such as the destructor's, returns 0 and leaves the reopened
  // handle alone.
  form_ = nullptr;
  QMI_forget_read_chunk(form);
  if (form.fdata > 0) platform::file_close(form.fdata);
  form.fdata = form.hdata = 0;
  const platform::FileResult<std::int32_t> shared = QMI_open_database_file(data_path_.c_str(), 'N', 'W');
  if (!shared.ok()) return location != 0 ? QMI_error(kErrorFatalSystem, location) : kErrorFatalSystem;
  form.fdata = form.hdata = shared.value;
  return 0;
}
