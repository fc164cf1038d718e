#include "write/record_undo.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "database/form_load.h"
#include "database/open_form.h"
#include "engine/compare.h"
#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/dictionary_format.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/locks.h"
#include "engine/record_scramble.h"
#include "engine/records.h"
#include "platform/file.h"
#include "write/form_control_record.h"
#include "write/index_locks.h"
#include "write/record_write.h"
#include "write/record_write_parts.h"

namespace {

// The status a deletion writes (engine/records.h has the deleted bit).
constexpr std::uint8_t kStatusDeletion = 0x09;
constexpr std::size_t kLargestDictionaryRecord = 512;

// One record of the data file the journal names, as its first entry of it
// tells: appended by the journal's owner, or its image before.
struct ChangedRecord {
  std::int32_t number;
  bool appended;
  std::span<const std::uint8_t> before;  // record_length bytes; empty when appended
};

// The records of the data file `path` that `entries` change, each by its
// first entry: a note of an appended record or an image (whole records:
// the data record's write covers its record; an image that is not is used
// only for the records it holds whole). A length entry after the first
// voids the notes at and beyond it: a statement given back alone took
// those records away again, and what is appended there since is someone
// else's.
std::vector<ChangedRecord> changed_records(const std::string& path, std::uint16_t record_length,
                                           const std::vector<JournalEntry>& entries) {
  std::vector<ChangedRecord> out;
  std::map<std::int32_t, std::size_t> seen;  // record -> its place in `out`
  const std::int64_t length = record_length;
  bool first_length = true;
  for (const JournalEntry& e : entries) {
    if (e.path != path) continue;
    if (e.kind == kJournalLength) {
      if (!first_length) {
        for (auto it = seen.lower_bound(static_cast<std::int32_t>((e.offset + length - 1) / length));
             it != seen.end();) {
          if (out[it->second].appended) {
            out[it->second].number = -1;
            it = seen.erase(it);
          } else {
            ++it;
          }
        }
      }
      first_length = false;
      continue;
    }
    if (e.kind != kJournalImage) continue;
    if (e.image.empty()) {
      if (e.offset % length != 0) continue;
      const auto number = static_cast<std::int32_t>(e.offset / length);
      if (seen.emplace(number, out.size()).second) out.push_back({number, true, {}});
      continue;
    }
    const std::int64_t end = e.offset + static_cast<std::int64_t>(e.image.size());
    for (std::int64_t n = (e.offset + length - 1) / length; (n + 1) * length <= end; ++n) {
      const auto number = static_cast<std::int32_t>(n);
      if (!seen.emplace(number, out.size()).second) continue;
      const std::span<const std::uint8_t> image(e.image);
      out.push_back(
          {number, false, image.subspan(static_cast<std::size_t>(n * length - e.offset), record_length)});
    }
  }
  std::erase_if(out, [](const ChangedRecord& c) { return c.number < 0; });
  return out;
}

// The writer locks of a save on DB -> form, each given back to the level it
// had when this ends (a level the caller holds stays).
class WriterLocks {
 public:
  explicit WriterLocks(Form& form) : form_(form) {}
  ~WriterLocks() {
    if (indexes_) QMI_unlock_all_indices();
    if (control_) QMI_lock_form_control_record(control_level_);
    if (added_) QMI_lock_add_record(add_level_);
  }
  WriterLocks(const WriterLocks&) = delete;
  WriterLocks& operator=(const WriterLocks&) = delete;

  std::int32_t take(const DB& db) {
    add_level_ = static_cast<std::int16_t>(form_.add_locks);
    std::int32_t rc = QMI_lock_add_record(2);
    if (rc < 0) return rc;
    added_ = true;
    const DatabaseLockState& state = db.lock_state;
    const bool held = state.control_record_locked == form_.dictionary_number &&
                      (db.network != ' ' || form_.writers_locked != 0);
    control_level_ = held ? state.control_record_lock_level : std::int16_t{0};
    if ((rc = QMI_lock_form_control_record(2)) < 0) return rc;
    control_ = true;
    indexes_ = true;  // a failure part-way still gives back what was taken
    return QMI_lock_all_indices();
  }

 private:
  Form& form_;
  std::int16_t add_level_ = 0;
  std::int16_t control_level_ = 0;
  bool added_ = false;
  bool control_ = false;
  bool indexes_ = false;
};

// Writes `image` (the record's bytes as the file held them) as record
// `number` of the form's data file.
std::int32_t write_image(Form& form, std::int32_t number, std::span<const std::uint8_t> image) {
  const std::int64_t offset = std::int64_t{number} * form.record_length;
  QMI_forget_read_chunk(form);
  platform::FileResult<std::int64_t> written{0, QMI_journal_cover(form.fdata, offset, form.record_length)};
  if (written.ok()) written = platform::file_write(form.fdata, offset, image);
  if (!written.ok()) {
    QMI_debug("errno: %s\n", platform::file_error_name(written.error));
    if (written.error == platform::FileError::LockConflict) return QMI_error(kErrorRecordLocked, 19254);
    if (platform::file_refused(written.error)) return QMI_error(kErrorSecurityAccessDenied, 19256);
    return QMI_error(kErrorFatalSystem, 19255);
  }
  return QMI_commit_file(form.fdata);
}

bool live(const std::uint8_t* record) { return (record[0] & kRecordDeleted) == 0; }

// The state of one record slot: absent (beyond the end of the file), live
// or deleted.
enum class Slot { Absent, Live, Deleted };

// Moves the index entries of record `number` (current_record) from the
// keys of `now` (when live) to those of `before` (when live), in every
// index of the form; an index whose key stays is not touched. The first
// failure; every index is still moved after one failed.
std::int32_t move_entries(DB& db, int count, const std::uint8_t* now, const std::uint8_t* before) {
  std::int32_t first = 0;
  auto note = [&first](std::int32_t rc) {
    if (rc < 0 && first == 0) first = rc;
    return rc >= 0;
  };
  for (int i = 0; i < count; ++i) {
    if (!QMI_make_index_current(db, i)) continue;
    const IndexDescriptor& index = *db.index;
    if (now != nullptr && !note(QMI_create_old_index_key(now))) continue;
    if (before != nullptr && !note(QMI_create_new_index_key(before))) continue;
    if (now != nullptr && before != nullptr && QMI_compare_index_keys(index.old_key, index.new_key) == 0)
      continue;
    if (now != nullptr) note(QMI_remove_record_entry(index));
    if (before != nullptr) note(QMI_add_record_entry(index));
  }
  return first;
}

// Gives record `c` back on DB -> form, under the writer locks; the record
// lock is taken on it at level 2. `deleted` moves by the deletions this
// adds (or, negative, takes away).
std::int32_t give_back(DB& db, Form& form, int count, const ChangedRecord& c, std::int64_t& deleted) {
  QMI_debug("QMI_undo_form_records: record %ld%s\n", static_cast<long>(c.number),
            c.appended ? " (appended)" : "");
  form.current_record = c.number;
  std::int32_t rc = QMI_lock_record(2);
  if (rc < 0) return rc;
  ScratchRecord now(form.record_length);
  ScratchRecord before(form.record_length);
  if (now.get() == nullptr || before.get() == nullptr) return QMI_error(kErrorMemoryAllocation, 19252);
  {
    ExchangedRecord exchange(form, now.get());
    rc = QMI_read_data_record(c.number);
  }
  if (rc < 0 && rc != kErrorEndOfFile) return rc;
  const Slot slot = rc == kErrorEndOfFile ? Slot::Absent : live(now.get()) ? Slot::Live : Slot::Deleted;
  const std::uint8_t* now_keys = slot == Slot::Live ? now.get() : nullptr;

  if (c.appended) {
    if (slot != Slot::Live) return 0;
    now.get()[0] = static_cast<std::uint8_t>(now.get()[0] | kStatusDeletion);
    {
      ExchangedRecord exchange(form, now.get());
      rc = QMI_write_data_record(c.number);
    }
    if (rc < 0) return rc;
    deleted += 1;
    return move_entries(db, count, now_keys, nullptr);
  }

  std::memcpy(before.get(), c.before.data(), form.record_length);
  unscramble_record(std::span<std::uint8_t>(before.get(), form.record_length), form.key, form.type);
  if ((rc = write_image(form, c.number, c.before)) < 0) return rc;
  const bool was_live = live(before.get());
  deleted += (was_live ? 0 : 1) - (slot == Slot::Deleted ? 1 : 0);
  return move_entries(db, count, now_keys, was_live ? before.get() : nullptr);
}

// Every changed record given back on DB -> form (an open entry of the
// form), under the writer locks; the counters written after. The record
// lock and current record end as they were.
std::int32_t undo_on_current(DB& db, const std::vector<JournalEntry>& entries) {
  Form& form = *db.form;
  const std::int32_t count = QMI_kept_index_count(form);
  if (count < 0) return count;
  const platform::FileResult<std::string> path = platform::file_path_of(form.fdata);
  if (!path.ok() || form.record_length == 0) return QMI_error(kErrorFatalSystem, 19253);
  const std::vector<ChangedRecord> changed = changed_records(path.value, form.record_length, entries);
  if (changed.empty()) return 0;

  const std::int32_t kept_current = form.current_record;
  const std::int32_t kept_locked = form.record_locks > 0 ? form.locked_record : -1;
  const auto kept_level = static_cast<std::int16_t>(form.record_locks);
  std::int32_t first = 0;
  {
    WriterLocks locks(form);
    first = locks.take(db);
    if (first >= 0) {
      std::int64_t deleted = 0;
      for (const ChangedRecord& c : changed) {
        const std::int32_t rc = give_back(db, form, count, c, deleted);
        if (rc < 0 && first == 0) first = rc;
      }
      // Form::deleted is added to the stored count modulo 2^32, as the
      // dictionary's 32-bit counter is: a negative move takes away.
      form.deleted += static_cast<std::uint32_t>(deleted);
      const std::int32_t rc = QMI_write_form_control_record();
      if (rc < 0 && first == 0) first = rc;
    }
    // The record lock back where it was, before the form's locks go.
    form.current_record = kept_locked;
    QMI_lock_record(kept_locked >= 0 ? kept_level : std::int16_t{0});
  }
  form.current_record = kept_current;
  return first;
}

// The form's name from its dictionary record, for opening it.
std::int32_t form_name(const DB& db, std::int16_t form, std::string& name) {
  std::uint8_t bytes[kLargestDictionaryRecord];
  if (form <= 0 || db.rdrr_record_length == 0 || db.rdrr_record_length > kLargestDictionaryRecord)
    return QMI_error(kErrorFatalSystem, 19251);
  const std::int32_t rc = QMI_read_dictionary_record(form, bytes, 19251);
  if (rc == kErrorEndOfFile) return QMI_error(kErrorFatalSystem, 19251);
  if (rc < 0) return rc;
  const std::optional<DictionaryRecord> entry = decode_dictionary_record(
      std::span<const std::uint8_t>(bytes, db.rdrr_record_length), db.DataEase_version);
  if (!entry || (entry->status & kDictionaryDeleted) != 0) return QMI_error(kErrorFatalSystem, 19251);
  name.assign(entry->name, strnlen(entry->name, sizeof entry->name));
  return 0;
}

// The journal covers none of the writes while alive: they give back what
// its images would have, and must not become entries of the journal being
// given back.
class SuspendedJournal {
 public:
  SuspendedJournal() { QMI_journal_suspend(true); }
  ~SuspendedJournal() { QMI_journal_suspend(false); }
  SuspendedJournal(const SuspendedJournal&) = delete;
  SuspendedJournal& operator=(const SuspendedJournal&) = delete;
};

// The caller's current statement and objects, put back when this ends.
class KeepCaller {
 public:
  KeepCaller() : db_(*QMI_context().connection), ds_(QMI_context().statement) {
    form_ = db_.form;
    field_ = db_.field;
    index_ = db_.index;
    if (ds_ != nullptr) {
      form_number_ = ds_->form_number;
      field_number_ = ds_->field_number;
      index_number_ = ds_->index_number;
    }
    if (const QM* env = QMI_context().env; env != nullptr) operation_ = env->operation;
  }
  ~KeepCaller() {
    QMI_context().statement = ds_;
    db_.form = form_;
    db_.field = field_;
    db_.index = index_;
    if (ds_ != nullptr) {
      ds_->form_number = form_number_;
      ds_->field_number = field_number_;
      ds_->index_number = index_number_;
    }
    if (QM* env = QMI_context().env; env != nullptr) env->operation = operation_;
  }
  KeepCaller(const KeepCaller&) = delete;
  KeepCaller& operator=(const KeepCaller&) = delete;

 private:
  DB& db_;
  DS* ds_;
  Form* form_;
  Field* field_;
  IndexDescriptor* index_;
  std::int16_t form_number_ = 0;
  std::int16_t field_number_ = -1;
  std::int16_t index_number_ = 0;
  const char* operation_ = nullptr;
};

// Opens form `form` on a statement of its own, gives its records back and
// closes the statement again (which writes what the form has not written
// of its counters yet).
std::int32_t undo_on_own_statement(DB& db, std::int16_t form, const std::vector<JournalEntry>& entries) {
  std::string name;
  std::int32_t rc = form_name(db, form, name);
  if (rc < 0) return rc;
  DS* own = nullptr;
  if ((rc = QM_open_statement(&own)) < 0) return rc;
  rc = QM_open_form(name.c_str(), "");
  if (rc >= 0 && db.form->dictionary_number != form) rc = QMI_error(kErrorFatalSystem, 19257);
  if (rc >= 0) rc = undo_on_current(db, entries);
  const std::int32_t closed = QM_close_statement();
  return rc < 0 ? rc : closed;
}

}  // namespace

std::int32_t QMI_undo_form_records(std::int16_t form, const std::vector<JournalEntry>& entries) noexcept {
  QMI_debug("QMI_undo_form_records (%d)\n", form);
  if (!QMI_database_open()) return QMI_error(kErrorFatalSystem, 19251);
  try {
    DB& db = *QMI_context().connection;
    KeepCaller keep;
    const SuspendedJournal suspended;
    const Form* current = db.form;
    if (QMI_context().statement != nullptr && current != nullptr && current->dictionary_number == form &&
        current->fdata > 0 && current->record != nullptr)
      return undo_on_current(db, entries);
    return undo_on_own_statement(db, form, entries);
  } catch (const std::bad_alloc&) {
    return QMI_error(kErrorMemoryAllocation, 19252);
  } catch (...) {
    return QMI_error(kErrorFatalSystem, 19252);
  }
}
