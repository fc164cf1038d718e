// The record locks of a connection's transaction, on data file handles of
// the connection's own (see engine/transaction_locks.h).
#include "engine/transaction_locks.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/locks.h"
#include "platform/file.h"

// One form's share of the transaction: the connection's handle on its data
// file and the records held on it, in ascending order. Once the form lock
// is taken (escalated) the records' locks are part of it and the list is
// empty.
struct HeldForm {
  std::int16_t dictionary_number = -1;
  std::int32_t file = 0;
  char mode = ' ';
  bool escalated = false;
  std::int64_t record_length = 0;
  std::size_t escalate_at = 0;  // records held at which the form lock is tried next
  std::vector<std::int32_t> records;
};

struct TransactionLocks {
  std::vector<HeldForm> forms;
};

namespace {

constexpr std::int64_t kSegmentBytes = 128;
// Mode ' ': the record bytes of this driver's own scheme, one per record
// number a data file can have.
constexpr std::int64_t kLocalRecordBytes = std::int64_t{1} << 31;

struct Range {
  std::int64_t offset;
  std::int64_t length;
};

DB* connection() { return QMI_context().connection; }

std::int64_t offset32(std::int32_t value) { return std::int64_t{static_cast<std::uint32_t>(value)}; }

Range record_range(const DB& db, const HeldForm& held, std::int32_t record) {
  switch (held.mode) {
    case 'S':
      return {offset32(db.record_lock_segment) + std::int64_t{record} * kSegmentBytes, kSegmentBytes};
    case 'N':
      return {std::int64_t{record} * held.record_length, held.record_length};
    default:
      return {kLocalWritersLockOffset + 1 + record, 1};
  }
}

// The form lock the transaction takes instead of its record locks; an empty
// range where the configuration leaves no room for one.
Range form_range(const DB& db, const HeldForm& held) {
  const std::int64_t segments = offset32(db.record_lock_segment);
  switch (held.mode) {
    case 'S': {
      const std::int64_t highest = offset32(db.highest_lockable_offset);
      return {segments, highest > segments ? highest - segments : 0};
    }
    case 'N':
      return {0, segments > 2 ? segments - 2 : 0};
    default:
      return {kLocalWritersLockOffset + 1, kLocalRecordBytes};
  }
}

std::uint32_t record_lock_limit(const DB& db) {
  return db.transaction_record_locks != 0 ? db.transaction_record_locks : kDefaultTransactionRecordLocks;
}

bool lock(std::int32_t file, Range range) {
  return platform::file_lock(file, range.offset, range.length).ok();
}
void unlock(std::int32_t file, Range range) { platform::file_unlock(file, range.offset, range.length); }

// Places the record's lock on the connection's handle: 0, or -63 (not
// posted) when another handle still holds it after the lock timeout. A
// record another user has locked for a moment (DataEase's own record lock
// while it saves or changes it) is waited for rather than failing the
// transaction's statement at once: modes 'S' and ' ' retry as the local
// writers' lock does, NetWare waits in the lock call itself.
std::int32_t place(const DB& db, const HeldForm& held, std::int32_t record) {
  const Range range = record_range(db, held, record);
  if (held.mode == 'N')
    return QMI_novell_lock(held.file, static_cast<std::uint32_t>(range.offset),
                           static_cast<std::uint32_t>(range.length), 1) < 0
               ? kErrorPossibleDeadlock
               : 0;
  return QMI_lock_range_waiting(held.file, range.offset, range.length);
}

void give_back(const DB& db, const HeldForm& held, std::int32_t record) {
  const Range range = record_range(db, held, record);
  if (held.mode == 'N') {
    QMI_novell_unlock(held.file, static_cast<std::uint32_t>(range.offset),
                      static_cast<std::uint32_t>(range.length));
    return;
  }
  unlock(held.file, range);
}

// The form lock around the records held ('S', ' '): the stretches between
// them are locked on the same handle, so that the records' own locks and
// the stretches cover the whole range and nothing is let go meanwhile.
bool cover_around(const DB& db, HeldForm& held, Range whole) {
  std::vector<Range> taken;
  taken.reserve(held.records.size() + 1);
  std::int64_t at = whole.offset;
  const std::int64_t end = whole.offset + whole.length;
  auto take = [&](std::int64_t until) {
    until = std::min(until, end);
    if (until <= at) return true;
    const Range gap{at, until - at};
    if (!lock(held.file, gap)) return false;
    taken.push_back(gap);
    return true;
  };
  auto fail = [&]() {
    for (const Range& gap : taken) unlock(held.file, gap);
    return false;
  };
  for (const std::int32_t record : held.records) {
    const Range range = record_range(db, held, record);
    if (!take(range.offset)) return fail();
    at = std::max(at, range.offset + range.length);
  }
  return take(end) || fail();
}

// Tries the form lock instead of the record locks; false (nothing changed)
// when it cannot be had.
bool escalate(const DB& db, HeldForm& held) {
  const Range whole = form_range(db, held);
  if (whole.length <= 0) return false;
  if (held.mode == 'N') {
    if (QMI_novell_lock(held.file, static_cast<std::uint32_t>(whole.offset),
                        static_cast<std::uint32_t>(whole.length), 1) < 0)
      return false;
    for (const std::int32_t record : held.records) give_back(db, held, record);
  } else if (!cover_around(db, held, whole)) {
    return false;
  }
  QMI_debug("transaction: form %d locked in place of %ld record locks\n", held.dictionary_number,
            static_cast<long>(held.records.size()));
  held.escalated = true;
  held.records.clear();
  held.records.shrink_to_fit();
  return true;
}

HeldForm* find(TransactionLocks* locks, std::int16_t dictionary_number) {
  if (locks == nullptr) return nullptr;
  for (HeldForm& held : locks->forms)
    if (held.dictionary_number == dictionary_number) return &held;
  return nullptr;
}

// The connection's share of `form`, its handle opened at the first record.
std::int32_t held_form(DB& db, const Form& form, char mode, HeldForm*& out) {
  if (db.transaction_locks == nullptr) db.transaction_locks = new TransactionLocks;
  out = find(db.transaction_locks, form.dictionary_number);
  if (out != nullptr) return 0;
  const std::string path = QMI_data_file_path(db, form);
  platform::FileResult<int> opened =
      platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadWrite);
  // A file this user may only read: its locks still keep others' writes and
  // locks off, and the statement meets the refusal of its own write.
  if (!opened.ok() && platform::file_refused(opened.error))
    opened = platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadOnly);
  if (!opened.ok()) {
    QMI_debug("transaction: %s not opened (%s)\n", path.c_str(), platform::file_error_name(opened.error));
    return QMI_error(kErrorFatalSystem, 23233);
  }
  HeldForm held;
  held.dictionary_number = form.dictionary_number;
  held.file = opened.value;
  held.mode = mode;
  held.record_length = form.record_length;
  held.escalate_at = record_lock_limit(db) + std::size_t{1};
  try {
    db.transaction_locks->forms.push_back(std::move(held));
  } catch (...) {
    platform::file_close(opened.value);
    throw;
  }
  out = &db.transaction_locks->forms.back();
  return 0;
}

std::int32_t hold(DB& db, const Form& form, std::int32_t record, char mode) {
  HeldForm* held = nullptr;
  if (std::int32_t rc = held_form(db, form, mode, held); rc < 0) return rc;
  if (held->records.size() + 1 >= held->escalate_at) {
    if (escalate(db, *held)) return 1;
    // Refused: tried again once twice as many are held.
    held->escalate_at = 2 * (held->records.size() + 1);
  }
  const auto position =
      std::lower_bound(held->records.begin(), held->records.end(), record) - held->records.begin();
  if (place(db, *held, record) < 0) {
    QMI_debug("transaction: record %ld of form %d held by another user\n", static_cast<long>(record),
              form.dictionary_number);
    return QMI_error(kErrorPossibleDeadlock, 23232);
  }
  try {
    held->records.insert(held->records.begin() + position, record);
  } catch (...) {
    give_back(db, *held, record);
    throw;
  }
  return 1;
}

}  // namespace

bool QMI_transaction_holds(const Form& form, std::int32_t record) noexcept {
  const DB* db = connection();
  if (db == nullptr || db->transaction_locks == nullptr) return false;
  const HeldForm* held = find(db->transaction_locks, form.dictionary_number);
  if (held == nullptr) return false;
  return held->escalated || std::binary_search(held->records.begin(), held->records.end(), record);
}

std::int32_t QMI_hold_current_record() noexcept {
  DB* db = connection();
  if (db == nullptr || db->manual_commit == 0) return 0;
  QMI_debug("QMI_hold_current_record ()\n");
  Form* form = db->form;
  const char mode = QMI_lock_mode();
  if (form == nullptr || form->dictionary_number < 0 || mode == 0) return QMI_error(kErrorFatalSystem, 23231);
  const std::int32_t record = form->current_record;
  // An exclusive form lock of the statement keeps everybody off already.
  if (record < 0 || form->form_locks == 2 || QMI_transaction_holds(*form, record)) return 0;
  // The entry's own lock of the record would meet the connection's.
  const bool own = form->locked_record == record && form->record_locks > 0 && form->record_lock_carried == 0;
  const auto own_level = static_cast<std::int16_t>(own ? form->record_locks : 0);
  if (own) {
    if (std::int32_t rc = QMI_lock_record(0); rc < 0) return rc;
  }
  std::int32_t rc = 0;
  try {
    rc = hold(*db, *form, record, mode);
  } catch (...) {
    rc = QMI_error(kErrorMemoryAllocation, 23234);
  }
  // Taken again: carried by the transaction's lock now, or, when that
  // failed, placed as before.
  if (own) QMI_lock_record(own_level);
  return rc;
}

void QMI_let_go_current_record() noexcept {
  DB* db = connection();
  if (db == nullptr || db->form == nullptr) return;
  HeldForm* held = find(db->transaction_locks, db->form->dictionary_number);
  if (held == nullptr || held->escalated) return;
  const std::int32_t record = db->form->current_record;
  const auto at = std::lower_bound(held->records.begin(), held->records.end(), record);
  if (at == held->records.end() || *at != record) return;
  held->records.erase(at);
  give_back(*db, *held, record);
}

void QMI_release_transaction_locks() noexcept {
  DB* db = connection();
  if (db == nullptr || db->transaction_locks == nullptr) return;
  QMI_debug("QMI_release_transaction_locks ()\n");
  TransactionLocks* locks = db->transaction_locks;
  db->transaction_locks = nullptr;
  for (HeldForm& held : locks->forms) {
    // NetWare locks are the client's; the byte-range locks go with the
    // handle.
    if (held.mode == 'N') {
      for (const std::int32_t record : held.records) give_back(*db, held, record);
      if (held.escalated) {
        const Range whole = form_range(*db, held);
        QMI_novell_unlock(held.file, static_cast<std::uint32_t>(whole.offset),
                          static_cast<std::uint32_t>(whole.length));
      }
    }
    if (held.file > 0) platform::file_close(held.file);
  }
  delete locks;
  // What the statements' entries carried on those locks is gone with them.
  for (DS* ds = db->DSs; ds != nullptr; ds = ds->next) {
    for (int i = 0; ds->forms != nullptr && i < ds->form_count; ++i) {
      Form& form = ds->forms[i];
      if (form.record_lock_carried == 0) continue;
      form.record_lock_carried = 0;
      form.record_locks = 0;
      form.locked_record = -1;
    }
  }
}

std::int32_t QM_set_transaction_record_locks(std::uint32_t count) noexcept {
  QMI_set_operation("QM_set_transaction_record_locks");
  QMI_debug("QM_set_transaction_record_locks (%lu)\n", static_cast<unsigned long>(count));
  DB* db = connection();
  if (db == nullptr) return QMI_error(kErrorFatalSystem, 23231);
  db->transaction_record_locks = count;
  return 0;
}
