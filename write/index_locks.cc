/*
 * Raises the open indexes of the current form to level 2 and later returns them to their earlier
 * levels. The two functions share remembered_lock_level, so QMI_unlock_all_indices must follow a
 * QMI_lock_all_indices on the same form. QMI_lock_index works on the current index, which each
 * loop therefore moves and a guard object restores.
 */
#include "write/index_locks.h"

#include "engine/context.h"
#include "engine/engine.h"
#include "engine/form.h"
#include "engine/locks.h"

namespace {

// Puts DB -> index and the statement's index number back on every way out.
class KeepCurrentIndex {
 public:
  KeepCurrentIndex() : db_(QMI_context().connection), ds_(QMI_context().statement) {
    if (db_ != nullptr) index_ = db_->index;
    if (ds_ != nullptr) number_ = ds_->index_number;
  }
  ~KeepCurrentIndex() {
    if (db_ != nullptr) db_->index = index_;
    if (ds_ != nullptr) ds_->index_number = number_;
  }
  // A copy would put the saved values back a second time, at the end of its own life.
  KeepCurrentIndex(const KeepCurrentIndex&) = delete;
  KeepCurrentIndex& operator=(const KeepCurrentIndex&) = delete;

 private:
  DB* db_;
  DS* ds_;
  IndexDescriptor* index_ = nullptr;
  std::int16_t number_ = 0;
};

int index_count(const Form& form) {
  // A form without descriptors counts 0, so the loops never touch the null array.
  return form.indexes != nullptr ? form.field_indexes + form.compound_indexes : 0;
}

void make_current(DB& db, int i) {
  db.index = &db.form->indexes[i];
  DS* ds = QMI_context().statement;
  if (ds != nullptr) ds->index_number = static_cast<std::int16_t>(i);
}

}  // namespace

std::int32_t QMI_lock_all_indices() noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->form == nullptr) return 0;
  KeepCurrentIndex keep;
  Form& form = *db->form;
  for (int i = 0; i < index_count(form); ++i)
    form.indexes[i].remembered_lock_level = form.indexes[i].lock_level;
  for (int i = 0; i < index_count(form); ++i) {
    if (form.indexes[i].findex <= 0) continue;
    make_current(*db, i);
    // Locks already taken stay in place on failure; the caller gives them back with
    // QMI_unlock_all_indices.
    if (std::int32_t rc = QMI_lock_index(2); rc < 0) return rc;
  }
  return 0;
}

std::int32_t QMI_unlock_all_indices() noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->form == nullptr) return 0;
  KeepCurrentIndex keep;
  Form& form = *db->form;
  std::int32_t first = 0;
  // Given back in the reverse order of taking.
  for (int i = index_count(form) - 1; i >= 0; --i) {
    IndexDescriptor& index = form.indexes[i];
    // An index already at level 2 before the locking stays there, and one the locking never
    // reached needs no call.
    if (index.findex <= 0 || index.lock_level == index.remembered_lock_level) continue;
    make_current(*db, i);
    std::int32_t rc = QMI_lock_index(index.remembered_lock_level);
    if (rc < 0 && first == 0) first = rc;
  }
  return first;
}
