#include <memory>
#include <vector>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/locks.h"
#include "engine/lookup.h"
#include "engine/records.h"
#include "index/index_file.h"
#include "maintain/data_chunks.h"
#include "maintain/dictionary_counts.h"
#include "maintain/form_alone.h"
#include "maintain/index_build.h"
#include "maintain/index_locks_held.h"
#include "maintain/progress.h"
#include "maintain/reorganize.h"
#include "maintain/replacement.h"
#include "platform/file.h"

namespace {

// Copies every record of the form's data file that is not deleted, byte for
// byte and in order, into `into`; `kept` counts them. A failed read aborts
// with -99 (25132) and nothing is written in place; a partial record at the
// end is left out.
std::int32_t compact(Form& form, Replacement& into, std::uint32_t& kept) {
  const std::size_t length = form.record_length;
  std::vector<std::uint8_t> out;
  out.reserve(kDataChunkBytes + length);
  std::int64_t written_at = 0;
  kept = 0;
  return QMI_for_each_data_chunk(
      form, "compacting", 25132, [&](std::span<const std::uint8_t> chunk, std::int64_t) -> std::int32_t {
        out.clear();
        for (std::size_t at = 0; at < chunk.size(); at += length) {
          if ((chunk[at] & kRecordDeleted) != 0) continue;
          out.insert(out.end(), chunk.begin() + static_cast<std::ptrdiff_t>(at),
                     chunk.begin() + static_cast<std::ptrdiff_t>(at + length));
          ++kept;
        }
        if (out.empty()) return 0;
        const platform::FileResult<std::int64_t> put = platform::file_write(into.handle(), written_at, out);
        if (!put.ok() || put.value != static_cast<std::int64_t>(out.size()))
          return QMI_error(kErrorFatalSystem, 25134);
        written_at += static_cast<std::int64_t>(out.size());
        return 0;
      });
}

// Whether index n of the form is passed over: its file was missing when the
// form was opened, which a form of type bits 0x01 and 0x20 tolerates.
bool passed_over(const Form& form, const IndexDescriptor& index) {
  return (form.type & kFormTypeIndexesOptional) == kFormTypeIndexesOptional && index.findex < 0;
}

}  // namespace

std::int32_t QM_reorganize_form(const char* form_name) noexcept {
  QMI_debug("QM_reorganize_form (%s)\n", form_name != nullptr ? form_name : "");
  QMI_set_operation("QM_reorganize_form");
  return QMI_guarded(25123, [&]() -> std::int32_t {
    std::int32_t rc = QMI_get_form_number(form_name != nullptr ? form_name : "");
    if (rc < 0) return QMI_error(static_cast<std::int16_t>(rc), 25123);
    DB* db = QMI_context().connection;
    if (db->security_level != 1) return QMI_error(kErrorSecurityAccessDenied, 25124);
    Form& form = *db->form;
    const auto remembered = static_cast<std::int16_t>(form.reorg_locks);
    if ((rc = QMI_lock_form_reorganisation(2)) < 0) return rc;
    rc = QMI_reorganize_form();
    db->form = &form;
    QMI_lock_form_reorganisation(remembered);
    return rc;
  });
}

std::int32_t QMI_reorganize_form() noexcept {
  QMI_debug("QMI_reorganize_form ()\n");
  return QMI_guarded(25131, [&]() -> std::int32_t {
    const EngineContext& context = QMI_context();
    DB* db = context.connection;
    DS* ds = context.statement;
    if (db == nullptr || ds == nullptr || db->form == nullptr || db->form->fdata <= 0)
      return QMI_error(kErrorFatalSystem, 25132);
    Form& form = *db->form;
    FormAlone alone;
    std::int32_t rc = alone.take(25131);
    if (rc < 0) return rc;

    Replacement data;
    if ((rc = data.create(alone.data_path(), form.fdata, platform::ShareMode::DenyAll, 25133)) < 0) return rc;
    std::uint32_t kept = 0;
    if ((rc = compact(form, data, kept)) < 0) return rc;

    // The indexes are built from the compacted file, under the new record
    // numbers, before anything is renamed.
    const std::int32_t old_data = form.fdata;
    form.fdata = form.hdata = data.handle();
    QMI_forget_read_chunk(form);
    const int count = form.indexes != nullptr ? form.field_indexes + form.compound_indexes : 0;
    IndexLocksHeld locks;
    std::vector<std::unique_ptr<IndexBuild>> builds(static_cast<std::size_t>(count));
    QMI_debug("DB -> form -> type: %X\n", form.type);
    for (int n = 0; n < count && rc >= 0; ++n) {
      db->index = &form.indexes[n];
      ds->index_number = static_cast<std::int16_t>(n);
      if (passed_over(form, *db->index)) continue;
      if ((rc = locks.take(*db->index)) < 0) break;
      builds[static_cast<std::size_t>(n)] = std::make_unique<IndexBuild>();
      rc = builds[static_cast<std::size_t>(n)]->build(true, 25161);
    }
    // Everything new reaches the disk, then the note of the renames to come.
    RebuildJournal journal;
    if (rc >= 0) rc = data.sync(25135);
    journal.renames.push_back(data.name());
    for (int n = 0; n < count && rc >= 0; ++n) {
      IndexBuild* build = builds[static_cast<std::size_t>(n)].get();
      if (build == nullptr) continue;
      rc = build->sync(25139);
      journal.renames.push_back(build->name());
    }
    journal.records = kept;
    if (rc >= 0) rc = QMI_write_rebuild_journal(alone.data_path(), old_data, journal);
    if (rc >= 0 && (rc = data.commit(25135)) < 0) {
      // Nothing was renamed. Without the note the new files go; with it
      // they must stay, for the note lists them.
      if (QMI_remove_rebuild_journal(alone.data_path()) < 0) {
        data.keep();
        for (auto& build : builds)
          if (build != nullptr) build->keep();
      }
    }
    if (rc < 0) {
      // Nothing was renamed: the form goes back to its old data file.
      builds.clear();
      form.fdata = form.hdata = old_data;
      QMI_forget_read_chunk(form);
      return rc;
    }
    form.fdata = form.hdata = old_data;
    alone.adopt(data.take_handle());
    // From here on the data file is the compacted one; what fails now leaves
    // the note and the new files that are not renamed yet, and the next
    // opening of the form finishes the renames.
    auto keep_the_rest = [&builds] {
      for (auto& build : builds)
        if (build != nullptr) build->keep();
    };
    if ((rc = QMI_set_dictionary_counts(kept, 0, 25135)) < 0) {
      keep_the_rest();
      return rc;
    }
    for (int n = 0; n < count; ++n) {
      if (builds[static_cast<std::size_t>(n)] == nullptr) continue;
      if ((rc = builds[static_cast<std::size_t>(n)]->commit(25139)) < 0) {
        keep_the_rest();
        return rc;
      }
      builds[static_cast<std::size_t>(n)].reset();
    }
    if ((rc = QMI_remove_rebuild_journal(alone.data_path())) < 0) return rc;
    return alone.release(25131);
  });
}
