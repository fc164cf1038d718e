#include <memory>
#include <vector>

#include "database/open_form.h"
#include "database/rebuild_journal.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/locks.h"
#include "maintain/dictionary_counts.h"
#include "maintain/form_alone.h"
#include "maintain/index_build.h"
#include "maintain/index_locks_held.h"
#include "maintain/reorganize.h"
#include "platform/file.h"

std::int32_t QM_purge_form(const char* form_name) noexcept {
  QMI_debug("QM_purge_form (%s)\n", form_name != nullptr ? form_name : "");
  QMI_set_operation("QM_purge_form");
  return QMI_guarded(25171, [&]() -> std::int32_t {
    const char* name = form_name != nullptr ? form_name : "";
    const EngineContext& context = QMI_context();
    if (context.connection != nullptr && context.connection->security_level != 1)
      return QMI_error(kErrorSecurityAccessDenied, 25171);
    std::int32_t rc = QM_open_form(name, "");
    if (rc < 0) return rc;
    DB* db = QMI_context().connection;
    Form& form = *db->form;
    // Position 0 of the statement's form table is an ordinary form (the
    // first one a statement opens), so it is purged like any other.
    const auto remembered = static_cast<std::int16_t>(form.reorg_locks);
    rc = QMI_lock_form_reorganisation(2);
    if (rc >= 0) {
      rc = QMI_purge_form();
      db->form = &form;
      QMI_lock_form_reorganisation(remembered);
    }
    // The form is closed on every path, as a successful purge closes it.
    db->form = &form;
    const std::int32_t closed = QM_close_form(name);
    return rc < 0 ? rc : closed;
  });
}

std::int32_t QMI_purge_form() noexcept {
  QMI_debug("QMI_purge_form ()\n");
  return QMI_guarded(25181, [&]() -> std::int32_t {
    const EngineContext& context = QMI_context();
    DB* db = context.connection;
    DS* ds = context.statement;
    if (db == nullptr || ds == nullptr || db->form == nullptr || db->form->fdata <= 0)
      return QMI_error(kErrorFatalSystem, 25181);
    Form& form = *db->form;
    FormAlone alone;
    std::int32_t rc = alone.take(25181);
    if (rc < 0) return rc;
    // The indexes are emptied before the data file: an interruption then
    // leaves records that the indexes do not list, never index entries for
    // records gone, and the note of the purge, with which the next opening
    // of the form finishes it.
    const int count = form.indexes != nullptr ? form.field_indexes + form.compound_indexes : 0;
    IndexLocksHeld locks;
    std::vector<std::unique_ptr<IndexBuild>> builds(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
      db->index = &form.indexes[n];
      ds->index_number = static_cast<std::int16_t>(n);
      // An index file that was missing when the form was opened stays
      // missing: an empty form needs none to be read.
      if (db->index->findex < 0) continue;
      if ((rc = locks.take(*db->index)) < 0) return rc;
      builds[static_cast<std::size_t>(n)] = std::make_unique<IndexBuild>();
      if ((rc = builds[static_cast<std::size_t>(n)]->build(false, 25191)) < 0) return rc;
    }
    // The empty indexes reach the disk, then the note of what is to come:
    // the renames, the data file emptied, the counts.
    RebuildJournal journal;
    for (int n = 0; n < count; ++n) {
      IndexBuild* build = builds[static_cast<std::size_t>(n)].get();
      if (build == nullptr) continue;
      if ((rc = build->sync(25192)) < 0) return rc;
      journal.renames.push_back(build->name());
    }
    const std::size_t slash = alone.data_path().rfind('/');
    journal.emptied = slash == std::string::npos ? alone.data_path() : alone.data_path().substr(slash + 1);
    if ((rc = QMI_write_rebuild_journal(alone.data_path(), form.fdata, journal)) < 0) return rc;
    bool renamed = false;
    for (int n = 0; n < count; ++n) {
      if (builds[static_cast<std::size_t>(n)] == nullptr) continue;
      if ((rc = builds[static_cast<std::size_t>(n)]->commit(25192)) < 0) {
        // Nothing renamed and the note gone: the new files go. Otherwise
        // they stay for the opening that finishes the purge.
        if (renamed || QMI_remove_rebuild_journal(alone.data_path()) < 0) {
          for (auto& build : builds)
            if (build != nullptr) build->keep();
        }
        return rc;
      }
      builds[static_cast<std::size_t>(n)].reset();
      renamed = true;
    }
    if (!platform::file_truncate(form.fdata, 0).ok() || !platform::file_sync(form.fdata).ok())
      return QMI_error(kErrorFatalSystem, 25181);
    if ((rc = QMI_set_dictionary_counts(0, 0, 25182)) < 0) return rc;
    if ((rc = QMI_remove_rebuild_journal(alone.data_path())) < 0) return rc;
    form.current_record = -1;
    return alone.release(25181);
  });
}
