/*
 * Rebuilds a single index, of a field or compound, or empties one. The two public functions look
 * the names up, work on the DB -> form and DB -> index this leaves current, and check that both
 * are open and the security level is 1. They then run QMI_reorganize_index inside with_form_alone,
 * which holds the form while IndexBuild builds the new index and commits it. QMI_purge_index
 * builds and commits in the same way but takes no locks of its own.
 */
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/locks.h"
#include "engine/lookup.h"
#include "maintain/form_alone.h"
#include "maintain/index_build.h"
#include "maintain/index_locks_held.h"
#include "maintain/reorganize.h"

namespace {

// The reorganisation lock at level 2 and the form's data file held alone
// around `rebuild`, both given back afterwards.
template <class Rebuild>
std::int32_t with_form_alone(std::int16_t location, Rebuild&& rebuild) {
  DB* db = QMI_context().connection;
  Form& form = *db->form;
  // Noted here and set again just before the rebuild, which works on whichever index is current.
  IndexDescriptor* index = db->index;
  const auto remembered = static_cast<std::int16_t>(form.reorg_locks);
  std::int32_t rc = QMI_lock_form_reorganisation(2);
  if (rc < 0) return rc;
  {
    FormAlone alone;
    rc = alone.take(location);
    if (rc >= 0) {
      db->index = index;
      rc = rebuild();
      const std::int32_t released = alone.release(location);
      // A failed rebuild keeps its own code; a failed release is returned only when the rebuild
      // succeeded.
      if (rc >= 0) rc = released;
    }
  }
  // The lock call works on the current form, so this one is made current before its level goes
  // back.
  db->form = &form;
  QMI_lock_form_reorganisation(remembered);
  return rc;
}

}  // namespace

std::int32_t QM_reorganize_index(const char* form_name, const char* field_name) noexcept {
  QMI_debug("QM_reorganize_index (%s, %s)\n", form_name != nullptr ? form_name : "",
            field_name != nullptr ? field_name : "");
  QMI_set_operation("QM_reorganize_index");
  return QMI_guarded(25142, [&]() -> std::int32_t {
    const std::int32_t rc =
        QMI_get_field_number(form_name != nullptr ? form_name : "", field_name != nullptr ? field_name : "");
    if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), 25142);
    DB* db = QMI_context().connection;
    Form& form = *db->form;
    const Field& field = *db->field;
    if (form.fdata <= 0) return QMI_error(kErrorFormNotOpen, 25143);
    if ((field.attributes & kFieldIndexed) == 0) return QMI_error(kErrorFieldNotIndexed, 25144);
    if ((field.attributes & kFieldVirtual) != 0) return QMI_error(kErrorVirtualField, 25145);
    // With 3 field indexes, slots 0 to 2 pass and slot 3 is refused before it can reach the array.
    if (form.indexes == nullptr || field.index_slot == kNoIndexSlot || field.index_slot >= form.field_indexes)
      return QMI_system_error(field.name, "Index is NOT Open", 25146);
    db->index = &form.indexes[field.index_slot];
    QMI_context().statement->index_number = static_cast<std::int16_t>(field.index_slot);
    // A file that was missing when the form was opened (findex -1) is made
    // anew; one that was never opened is refused.
    if (db->index->findex == 0) return QMI_system_error(field.name, "Index is NOT Open", 25146);
    if (db->security_level != 1) return QMI_error(kErrorSecurityAccessDenied, 25147);
    return with_form_alone(25146, [] { return QMI_reorganize_index(); });
  });
}

std::int32_t QM_reorganize_compound_index(const char* form_name, const char* index_name) noexcept {
  QMI_debug("QM_reorganize_compound_index (%s, %s)\n", form_name != nullptr ? form_name : "",
            index_name != nullptr ? index_name : "");
  QMI_set_operation("QM_reorganize_compound_index");
  return QMI_guarded(25151, [&]() -> std::int32_t {
    const std::int32_t rc =
        QMI_get_index_number(form_name != nullptr ? form_name : "", index_name != nullptr ? index_name : "");
    if (rc < 0) return rc;
    DB* db = QMI_context().connection;
    const Form& form = *db->form;
    if (form.fdata <= 0) return QMI_error(kErrorFormNotOpen, 25151);
    // Only 0 is refused: a findex of -1 passes, so a compound index whose file was missing is also
    // built anew.
    if (db->index == nullptr || db->index->findex == 0)
      return QMI_system_error(db->index != nullptr ? db->index->name : "", "Index is NOT Open", 25152);
    if (db->security_level != 1) return QMI_error(kErrorSecurityAccessDenied, 25153);
    return with_form_alone(25152, [] { return QMI_reorganize_index(); });
  });
}

std::int32_t QMI_reorganize_index() noexcept {
  QMI_debug("QMI_reorganize_index ()\n");
  return QMI_guarded(25161, [&]() -> std::int32_t {
    DB* db = QMI_context().connection;
    if (db == nullptr || db->form == nullptr || db->index == nullptr)
      return QMI_error(kErrorFatalSystem, 25161);
    // Declared before the build and so destroyed after it: the index lock drops to its earlier
    // level only once the build is gone.
    IndexLocksHeld locks;
    std::int32_t rc = locks.take(*db->index);
    if (rc < 0) return rc;
    IndexBuild build;
    // A failure here returns before the commit, so the new index does not replace the old one.
    if ((rc = build.build(true, 25162)) < 0) return rc;
    return build.commit(25163);
  });
}

std::int32_t QMI_purge_index() noexcept {
  QMI_debug("QMI_purge_index ()\n");
  return QMI_guarded(25191, [&]() -> std::int32_t {
    DB* db = QMI_context().connection;
    if (db == nullptr || db->form == nullptr || db->index == nullptr)
      return QMI_error(kErrorFatalSystem, 25191);
    IndexBuild build;
    // With false the new index is built without entries, where QMI_reorganize_index passes true to
    // fill it from the data file.
    const std::int32_t rc = build.build(false, 25191);
    if (rc < 0) return rc;
    return build.commit(25192);
  });
}
