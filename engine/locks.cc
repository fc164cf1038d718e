// The engine's internal lock operations: one lock of the current objects
// changed to a new level, placed as the network mode places it.
#include "engine/locks.h"

#include <cstdint>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/transaction_locks.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace {

// Must equal the segment size used by the share-lock calls: an exclusive lock there covers 128
// bytes, so a smaller step here would make neighbouring items collide. Item 3 starts 384 bytes
// into its region, item 4 at 512.
constexpr std::int64_t kSegmentBytes = 128;
// Each form has 256 index segments of 128 bytes ('S'), or 256 bytes ('N').
constexpr std::int64_t kIndexSegmentsBytes = 256 * kSegmentBytes;
constexpr std::int64_t kNovellIndexBytes = 256;

DB* connection() { return QMI_context().connection; }

// Picks the user's own byte within a segment. Without a statement it is -1, which the segment
// calls refuse at level 1; level 2 takes the whole segment and does not use the number.
std::int16_t statement_instance() {
  const DS* ds = QMI_context().statement;
  return ds != nullptr ? ds->machine : -1;
}

bool valid_level(std::int16_t level) { return level >= 0 && level <= 2; }

// DataEase keeps its offsets as 32-bit unsigned numbers.
std::int64_t offset32(std::int32_t value) { return std::int64_t{static_cast<std::uint32_t>(value)}; }

// Level 1 becomes lock type 3 (shared), level 2 type 1 (exclusive). Level 0 must not get here:
// novell_change unlocks for it instead.
std::uint8_t novell_type(std::int16_t level) { return level == 1 ? 3 : 1; }

struct Range {
  std::int64_t offset;
  std::int64_t length;
  bool operator==(const Range&) const = default;
};

// Posts no error, which leaves the code and the location number of a refusal to the caller.
bool lock_range(std::int32_t file, Range range) {
  return platform::file_lock(file, range.offset, range.length).ok();
}
bool unlock_range(std::int32_t file, Range range) {
  return platform::file_unlock(file, range.offset, range.length).ok();
}

// Moves a NetWare lock from `old` at `held` to `now` at `level`: a lock that
// moves or goes clears the old range first; a failed lock takes the old
// range again. `at`: the refused lock; `at` + 1: a refused clear.
template <class Level>
std::int32_t novell_change(Level& held, std::int16_t level, std::int32_t handle, Range old, Range now,
                           std::int16_t at) {
  const auto old_level = static_cast<std::int16_t>(held);
  bool cleared = false;
  // A new level on the same range skips the clear and asks for the new type over the old lock. A
  // move from record 5 to record 6 gives unequal ranges, so 5 is cleared first.
  if (old_level > 0 && (level == 0 || !(old == now))) {
    if (QMI_novell_unlock(handle, static_cast<std::uint32_t>(old.offset),
                          static_cast<std::uint32_t>(old.length)) < 0)
      return QMI_error(kErrorFatalSystem, static_cast<std::int16_t>(at + 1));
    cleared = true;
  }
  if (level > 0) {
    const std::int32_t result = QMI_novell_lock(handle, static_cast<std::uint32_t>(now.offset),
                                                static_cast<std::uint32_t>(now.length), novell_type(level));
    if (result < 0) {
      // If the old range cannot be had again either, `held` becomes 0, so a later release does not
      // try to clear a range that is no longer locked. Without a clear the old lock was not
      // touched and `held` keeps its level.
      if (cleared && QMI_novell_lock(handle, static_cast<std::uint32_t>(old.offset),
                                     static_cast<std::uint32_t>(old.length), novell_type(old_level)) < 0)
        held = 0;
      // The code of the refused NetWare lock is passed on as it came, not turned into -63 here.
      return QMI_error(static_cast<std::int16_t>(result), at);
    }
  }
  held = static_cast<Level>(level);
  return 0;
}

// Changes a segment lock of 'S' mode (database, definition, reorganisation,
// add record, index) from `held` to `level`, under the gate when `gate`.
// `at`: where the gate failures are posted (at, at + 1).
template <class Level>
std::int32_t segment_change(Level& held, std::int16_t level, std::int32_t file, std::int64_t offset,
                            std::int16_t instance, bool gate, std::int16_t at) {
  const auto old_level = static_cast<std::int16_t>(held);
  // The location before `at` belongs to this check: the database lock passes 23112, so a file that
  // is not open is posted at 23111.
  if (file <= 0) return QMI_error(kErrorFatalSystem, static_cast<std::int16_t>(at - 1));
  // QMI_lock_gate retries until the lock timeout, so this can wait. From here on, the failure exit
  // and the normal one both have to give the gate back.
  if (gate && QMI_lock_gate() < 0) return QMI_error(kErrorPossibleDeadlock, at);
  std::int32_t result = 0;
  // The old level goes before the new one is asked for, because the 128 bytes of level 2 include
  // the user's own level 1 byte. Between the two calls nothing is held; the gate keeps out other
  // users whose changes go through it.
  if (old_level > 0) result = QMI_share_unlock_segment(file, offset, old_level, instance);
  if (result == 0 && level > 0) {
    result = QMI_share_lock_segment(file, offset, level, instance);
    // The earlier level again; should that fail too, nothing is held.
    if (result < 0 && old_level > 0 && QMI_share_lock_segment(file, offset, old_level, instance) < 0)
      held = 0;
  }
  if (result < 0) {
    if (gate) QMI_unlock_gate();
    return result;
  }
  held = static_cast<Level>(level);
  // `held` already has the new level here, so a failure to give the gate back is reported with the
  // new lock on record.
  if (gate && QMI_unlock_gate() < 0) return QMI_error(kErrorFatalSystem, static_cast<std::int16_t>(at + 1));
  return 0;
}

// An item lock of 'S' mode (the form control record, a record): a segment
// per item at `segments` + item x 128 and, at level 2, the item's own bytes,
// taken under the 128-byte guard at `guard` of the same file.
struct ItemLock {
  // Segments, item bytes and guard are all ranges of this one file.
  std::int32_t file;
  std::int64_t segments;
  std::int64_t item_length;
  // In a data file the users' shared form locks lie in this same range (highest_lockable_offset
  // plus instance). A level 2 record lock is therefore refused while another handle has a shared
  // form lock.
  std::int64_t guard;
  std::int16_t instance;
  std::int16_t at;  // at: item bytes, +1 guard, +2 guard back, +3 old item bytes back

  // With items of 200 bytes, item 3 has its segment at `segments` + 384 and its own bytes at 600
  // to 799.
  std::int64_t segment(std::int32_t item) const { return segments + std::int64_t{item} * kSegmentBytes; }
  Range bytes(std::int32_t item) const { return {std::int64_t{item} * item_length, item_length}; }
};

// Moves the item lock from (old_item, old_level) to (item, level); 0 or the
// failure, with (old_item, old_level) still held after a failed change.
std::int32_t item_change(const ItemLock& lock, std::int32_t old_item, std::int16_t old_level,
                         std::int32_t item, std::int16_t level, bool& lost) {
  const Range guard{lock.guard, kSegmentBytes};
  // The item bytes and the guard are taken before anything of the old lock is given up, so a
  // refusal here leaves the old lock as it was.
  if (level == 2) {
    // These bytes are what a new shared form lock runs into: QMI_lock_form first locks the whole
    // records' region for a moment, which fails while another handle has one record exclusively.
    if (!lock_range(lock.file, lock.bytes(item))) return QMI_error(kErrorPossibleDeadlock, lock.at);
    if (!lock_range(lock.file, guard)) {
      unlock_range(lock.file, lock.bytes(item));
      return QMI_error(kErrorPossibleDeadlock, static_cast<std::int16_t>(lock.at + 1));
    }
  }
  // Undoes the two extra ranges in reverse order. Levels 0 and 1 took neither, so there is nothing
  // to undo for them.
  auto give_back = [&]() {
    if (level != 2) return;
    unlock_range(lock.file, guard);
    unlock_range(lock.file, lock.bytes(item));
  };
  std::int32_t result = 0;
  // Old segment first: for a change of level on one item both locks lie in the same 128 bytes.
  if (old_level > 0)
    result = QMI_share_unlock_segment(lock.file, lock.segment(old_item), old_level, lock.instance);
  if (result == 0 && level > 0) {
    result = QMI_share_lock_segment(lock.file, lock.segment(item), level, lock.instance);
    // Neither the new nor the old segment could be had. `lost` tells the caller to clear its
    // record of the lock, since this function does not reach the caller's fields.
    if (result < 0 && old_level > 0 &&
        QMI_share_lock_segment(lock.file, lock.segment(old_item), old_level, lock.instance) < 0)
      lost = true;
  }
  if (result < 0) {
    give_back();
    return result;
  }
  // The guard is needed just while the lock changes hands. Kept longer, it would refuse other
  // users' shared form locks for as long as the record is locked.
  if (level == 2 && !unlock_range(lock.file, guard))
    return QMI_error(kErrorFatalSystem, static_cast<std::int16_t>(lock.at + 2));
  // Callers must return early when item and level are both unchanged. With the same item at level
  // 2 on both sides, this unlock would drop the bytes taken above.
  if (old_level == 2 && !unlock_range(lock.file, lock.bytes(old_item))) {
    if (level == 2) unlock_range(lock.file, lock.bytes(item));
    return QMI_error(kErrorFatalSystem, static_cast<std::int16_t>(lock.at + 3));
  }
  return 0;
}

// The local writers' lock of mode ' ' on the form entry's data file.
std::int32_t local_writers_lock(Form& form, bool take) {
  if (form.fdata <= 0) return 0;  // no data file open: nothing is written through this entry
  const Range byte{kLocalWritersLockOffset, 1};
  if (!take) {
    // A flag, not a count: a second take changes nothing, and one release gives the lock back
    // however often it was taken.
    if (form.writers_locked == 0) return 0;
    if (!unlock_range(form.fdata, byte)) return QMI_error(kErrorFatalSystem, 23125);
    form.writers_locked = 0;
    return 0;
  }
  if (form.writers_locked != 0) return 0;
  // The waiting lock posts nothing itself, so the refusal gets its location here.
  if (QMI_lock_range_waiting(form.fdata, byte.offset, byte.length) < 0) {
    QMI_debug("local writers' lock refused\n");
    return QMI_error(kErrorPossibleDeadlock, 23122);
  }
  form.writers_locked = 1;
  return 0;
}

// The local record lock of mode ' ' on the form entry's data file.
std::int32_t local_record_lock(Form& form, bool take) {
  if (!take) {
    if (form.local_record_lock == 0) return 0;
    // The field holds record + 1, leaving 0 free for "none". Record 4 is stored as 5 and its byte
    // is kLocalWritersLockOffset + 5; the byte at the offset itself is the writers' lock.
    const std::int64_t held = kLocalWritersLockOffset + form.local_record_lock;
    form.local_record_lock = 0;
    if (!unlock_range(form.fdata, Range{held, 1})) return QMI_error(kErrorFatalSystem, 23236);
    return 0;
  }
  const std::int32_t record = form.current_record;
  // Without a data file or a current record there is nothing to lock, and a record the transaction
  // already holds needs no second lock from this entry.
  if (form.fdata <= 0 || record < 0 || QMI_transaction_holds(form, record)) return 0;
  if (form.local_record_lock == record + 1) return 0;
  // The earlier record is released before the wait for the new one, so this entry does not wait
  // for one record while keeping another. The price is that a refusal leaves it with neither.
  if (std::int32_t rc = local_record_lock(form, false); rc < 0) return rc;
  if (QMI_lock_range_waiting(form.fdata, kLocalWritersLockOffset + 1 + record, 1) < 0) {
    QMI_debug("local record lock of record %ld refused\n", static_cast<long>(record));
    return QMI_error(kErrorPossibleDeadlock, 23235);
  }
  form.local_record_lock = record + 1;
  return 0;
}

// The checks every lock of the current form starts with: a connection, a
// mode, a level, a current form with its dictionary number. Null with
// `failure` the code of -99 posted at `at`.
Form* checked_form(DB* db, char mode, std::int16_t level, std::int16_t at, std::int32_t& failure) {
  // The dictionary number is multiplied into file offsets by the callers, so a negative one would
  // point in front of the lock region. The mode is 0 without a connection or with an unknown
  // network setting.
  if (db == nullptr || mode == 0 || !valid_level(level) || db->form == nullptr ||
      db->form->dictionary_number < 0) {
    failure = QMI_error(kErrorFatalSystem, at);
    return nullptr;
  }
  return db->form;
}

// Definition, reorganisation and add-record locks: one segment of the form
// (n x 128 from `segments`), or the byte 3 x n + `novell_byte` in 'N' mode.
std::int32_t form_segment_lock(std::uint16_t& held, std::int16_t level, std::int32_t segments,
                               std::int64_t novell_byte, bool gate, std::int16_t at) {
  DB* db = connection();
  const char mode = QMI_lock_mode();
  std::int32_t failure = 0;
  Form* form = checked_form(db, mode, level, at, failure);
  if (form == nullptr) return failure;
  if (held == static_cast<std::uint16_t>(level)) return 0;
  const std::int64_t n = form->dictionary_number;
  // In mode ' ' the level is only noted; no range is placed for these locks.
  if (mode == ' ') {
    held = static_cast<std::uint16_t>(level);
    return 0;
  }
  if (mode == 'N') {
    // Three neighbouring bytes per form: for dictionary number 4, byte 12 is the definition, 13
    // the reorganisation and 14 the add-record lock. Old and new range are the same, so just the
    // lock type changes.
    const Range byte{3 * n + novell_byte, 1};
    // Locations follow those of the 'S' path: a gated definition lock (23141) uses 23144 and 23145
    // here, an add-record lock (23161) uses 23162 and 23163.
    return novell_change(held, level, db->hrdrf, byte, byte, static_cast<std::int16_t>(at + (gate ? 3 : 1)));
  }
  return segment_change(held, level, db->frdrf, offset32(segments) + n * kSegmentBytes, statement_instance(),
                        gate, static_cast<std::int16_t>(at + 1));
}

}  // namespace

// Keeps one level per connection and returns at once when it is already right. Unlike the form
// locks it goes through the gate for a release too, and takes its byte by the connection's machine
// number, not the statement's.
std::int32_t QMI_lock_database(std::int16_t level) noexcept {
  QMI_debug("QMI_lock_database (%d)\n", level);
  DB* db = connection();
  const char mode = QMI_lock_mode();
  if (db == nullptr || mode == 0 || !valid_level(level)) return QMI_error(kErrorFatalSystem, 23111);
  std::int16_t& held = db->lock_state.database_lock_level;
  if (held == level) return 0;
  if (mode == ' ') {
    held = level;
    return 0;
  }
  // Byte 0 here, and the first definition segment in 'S' mode, are the places a definition lock of
  // dictionary number 0 would use.
  if (mode == 'N') return novell_change(held, level, db->hrdrf, Range{0, 1}, Range{0, 1}, 23114);
  return segment_change(held, level, db->frdrf, offset32(db->definition_lock_segment), db->machine, true,
                        23112);
}

// Passes the gate for levels 1 and 2; a release has no second lock to place and goes without it.
std::int32_t QMI_lock_form_definition(std::int16_t level) noexcept {
  QMI_debug("QMI_lock_form_definition (%d)\n", level);
  DB* db = connection();
  if (db == nullptr || db->form == nullptr) return QMI_error(kErrorFatalSystem, 23141);
  return form_segment_lock(db->form->definition_locks, level, db->definition_lock_segment, 0, level != 0,
                           23141);
}

// Works as the definition lock does, gate included, but in its own segment region and on the
// second of the form's three NetWare bytes.
std::int32_t QMI_lock_form_reorganisation(std::int16_t level) noexcept {
  QMI_debug("QMI_lock_form_reorganisation (%d)\n", level);
  DB* db = connection();
  if (db == nullptr || db->form == nullptr) return QMI_error(kErrorFatalSystem, 23151);
  return form_segment_lock(db->form->reorg_locks, level, db->reorg_lock_segment, 1, level != 0, 23151);
}

// Does not use the gate at any level, so a change from one level to another has a moment in which
// other users can get in.
std::int32_t QMI_lock_add_record(std::int16_t level) noexcept {
  QMI_debug("QMI_lock_add_record (%d)\n", level);
  DB* db = connection();
  if (db == nullptr || db->form == nullptr) return QMI_error(kErrorFatalSystem, 23161);
  return form_segment_lock(db->form->add_locks, level, db->add_lock_segment, 2, false, 23161);
}

// The level is kept in the current index's descriptor, so the caller must have made the right form
// and index current first.
std::int32_t QMI_lock_index(std::int16_t level) noexcept {
  QMI_debug("QMI_lock_index (%d)\n", level);
  DB* db = connection();
  const char mode = QMI_lock_mode();
  std::int32_t failure = 0;
  Form* form = checked_form(db, mode, level, 23171, failure);
  if (form == nullptr) return failure;
  IndexDescriptor* index = db->index;
  if (index == nullptr) return QMI_error(kErrorFatalSystem, 23171);
  std::int16_t& held = index->lock_level;
  if (held == level) return 0;
  const std::int64_t n = form->dictionary_number;
  if (mode == ' ') {
    held = level;
    return 0;
  }
  if (mode == 'N') {
    // For dictionary number 2 and lock number 5 this is byte 517 of the index region; NetWare's
    // lock type tells shared from exclusive, so one byte per index is enough.
    const Range byte{offset32(db->index_lock_segment) + n * kNovellIndexBytes + index->lock_number, 1};
    return novell_change(held, level, db->hrdrf, byte, byte, 23172);
  }
  // The same index in 'S' mode: 2 x 32768 + 5 x 128 = 66176 bytes into the region.
  const std::int64_t segment = offset32(db->index_lock_segment) + n * kIndexSegmentsBytes +
                               std::int64_t{index->lock_number} * kSegmentBytes;
  return segment_change(held, level, db->frdrf, segment, statement_instance(), false, 23172);
}

// Takes or releases the writers' lock without touching the control record's level, and without
// asking for the mode.
std::int32_t QMI_lock_local_writers(bool take) noexcept {
  QMI_debug("QMI_lock_local_writers (%d)\n", take ? 1 : 0);
  DB* db = connection();
  if (db == nullptr || db->form == nullptr) return QMI_error(kErrorFatalSystem, 23121);
  return local_writers_lock(*db->form, take);
}

// In modes 'S' and 'N' this answers 0 and does nothing; there QMI_lock_record places the record
// locks.
std::int32_t QMI_lock_local_record(bool take) noexcept {
  DB* db = connection();
  if (db == nullptr || db->form == nullptr) return QMI_error(kErrorFatalSystem, 23231);
  if (QMI_lock_mode() != ' ') return 0;
  QMI_debug("QMI_lock_local_record (%d)\n", take ? 1 : 0);
  return local_record_lock(*db->form, take);
}

// Tries at least once, even with a timeout of 0 or no environment. It returns -63 without posting
// it, so the caller has to.
std::int32_t QMI_lock_range_waiting(std::int32_t file, std::int64_t offset, std::int64_t length) noexcept {
  const QM* env = QMI_context().env;
  const std::int64_t timeout_ms = env != nullptr ? std::int64_t{env->lock_timeout} * 1000 : 0;
  const std::uint64_t start = platform::tick_ms();
  int attempts = 0;
  for (;;) {
    ++attempts;
    if (lock_range(file, Range{offset, length})) {
      // A lock had only after waiting says how long it waited.
      if (attempts > 1) QMI_debug("%lXh: %d attempts\n", static_cast<unsigned long>(offset), attempts);
      return 0;
    }
    // Checked after a failed try and before the sleep, so the last try can come up to about one
    // retry interval after the timeout. A lock_timeout of 5 is 5000 ms.
    if (static_cast<std::int64_t>(platform::tick_ms() - start) > timeout_ms) {
      QMI_debug("%lXh: %d attempts\n", static_cast<unsigned long>(offset), attempts);
      return kErrorPossibleDeadlock;
    }
    platform::sleep_ms(kLocalWritersRetryMs);
  }
}

// Locks the current form's record in the form dictionary file, numbered by dictionary number. The
// connection remembers one such lock, so locking another form's record moves it.
std::int32_t QMI_lock_form_control_record(std::int16_t level) noexcept {
  QMI_debug("QMI_lock_form_control_record (%d)\n", level);
  DB* db = connection();
  const char mode = QMI_lock_mode();
  std::int32_t failure = 0;
  Form* form = checked_form(db, mode, level, 23121, failure);
  if (form == nullptr) return failure;
  DatabaseLockState& state = db->lock_state;
  const std::int32_t n = form->dictionary_number;
  // At level 0 the form does not matter, as nothing is held; at levels 1 and 2 the lock must also
  // be on this very form.
  const bool same =
      state.control_record_lock_level == level && (level == 0 || state.control_record_locked == n);
  if (mode == ' ') {
    // The local writers' lock is the form entry's own; the level is the
    // connection's.
    if (same && (form->writers_locked != 0) == (level == 2)) return 0;
    // Level 1 places nothing in mode ' '; it even releases a writers' lock this entry still holds.
    // The flag is compared as well because QMI_lock_local_writers can change it without the level.
    if (std::int32_t result = local_writers_lock(*form, level == 2); result < 0) return result;
  } else if (same) {
    return 0;
  } else if (mode == 'N') {
    const std::int64_t d = db->rdrr_record_length;
    const std::int32_t old = state.control_record_locked;
    const std::int32_t result = novell_change(state.control_record_lock_level, level, db->hrdrf,
                                              Range{std::int64_t{old} * d, d}, Range{n * d, d}, 23126);
    if (result < 0) return result;
  } else {
    const ItemLock lock{db->frdrr,
                        offset32(db->record_lock_segment),
                        db->rdrr_record_length,
                        offset32(db->highest_lockable_offset),
                        statement_instance(),
                        23122};
    // A control_record_locked of -1 means nothing is held, so no old segment is given back for it.
    const std::int16_t old_level = state.control_record_locked >= 0 ? state.control_record_lock_level : 0;
    bool lost = false;
    const std::int32_t result = item_change(lock, state.control_record_locked, old_level, n, level, lost);
    if (lost) {
      state.control_record_lock_level = 0;
      state.control_record_locked = -1;
    }
    if (result < 0) return result;
  }
  // Reached after success in each mode. The form number goes to -1 together with level 0, which
  // the test for an old lock relies on.
  state.control_record_lock_level = level;
  state.control_record_locked = level == 0 ? -1 : n;
  return 0;
}

std::int32_t QMI_lock_form(std::int16_t level) noexcept {
  QMI_debug("QMI_lock_form (%d)\n", level);
  DB* db = connection();
  const char mode = QMI_lock_mode();
  std::int32_t failure = 0;
  Form* form = checked_form(db, mode, level, 23131, failure);
  if (form == nullptr) return failure;
  const auto old = static_cast<std::int16_t>(form->form_locks);
  if (old == level) return 0;
  if (mode == ' ') {
    form->form_locks = static_cast<std::uint16_t>(level);
    return 0;
  }
  if (mode == 'N') {
    // Both levels lock the same range, so a change between 1 and 2 needs no clear.
    const Range all{0, offset32(db->record_lock_segment) - 2};
    return novell_change(form->form_locks, level, form->hdata, all, all, 23136);
  }
  const std::int32_t file = form->fdata;
  const std::int16_t instance = statement_instance();
  const std::int64_t highest = offset32(db->highest_lockable_offset);
  const Range exclusive{0, highest};
  const Range records{0, offset32(db->record_lock_segment)};
  // The user's byte is worked out afresh on each call and not stored, so a release must run with
  // the same statement machine number as the lock did.
  const Range shared{highest + instance, 1};
  if (file <= 0 || (level == 1 && (instance < 0 || instance >= kSegmentBytes)))
    return QMI_error(kErrorFatalSystem, 23131);
  if (level == 2) {
    // The exclusive range ends where the shared bytes begin, so going from 1 to 2 takes the new
    // lock before it gives up the old one. A refusal leaves the shared lock in place.
    if (!lock_range(file, exclusive)) return QMI_error(kErrorPossibleDeadlock, 23132);
    if (old == 1 && !unlock_range(file, shared)) {
      unlock_range(file, exclusive);
      return QMI_error(kErrorFatalSystem, 23135);
    }
  } else if (level == 1) {
    // No exclusive form lock of another user may stand: the records'
    // region is locked for a moment first.
    if (old == 0 && !lock_range(file, records)) return QMI_error(kErrorPossibleDeadlock, 23133);
    // Coming from level 2, the user's own exclusive range already keeps others out, so the
    // records' region is not probed and the shared byte is taken before the exclusive range goes.
    if (!lock_range(file, shared)) {
      if (old == 0) unlock_range(file, records);
      return QMI_error(kErrorPossibleDeadlock, 23134);
    }
    // The probe must go at once: while it stands, other users can lock neither the form nor a
    // record's bytes. If it cannot be released, the shared byte is given back and the level stays
    // 0.
    if (old == 0 && !unlock_range(file, records)) {
      unlock_range(file, shared);
      return QMI_error(kErrorFatalSystem, 23135);
    }
    if (old == 2 && !unlock_range(file, exclusive)) {
      unlock_range(file, shared);
      return QMI_error(kErrorFatalSystem, 23135);
    }
  } else if (!unlock_range(file, old == 2 ? exclusive : shared)) {
    return QMI_error(kErrorFatalSystem, 23135);
  }
  form->form_locks = static_cast<std::uint16_t>(level);
  return 0;
}

std::int32_t QMI_lock_record(std::int16_t level) noexcept {
  QMI_debug("QMI_lock_record (%d)\n", level);
  DB* db = connection();
  const char mode = QMI_lock_mode();
  std::int32_t failure = 0;
  Form* form = checked_form(db, mode, level, 23181, failure);
  if (form == nullptr) return failure;
  // An exclusive form lock already covers the records, so no record lock is placed or released and
  // the noted record state stays as it is.
  if (form->form_locks == 2) return 0;
  if (form->locked_record < 0 && form->current_record < 0) return 0;
  const std::int16_t old_level = form->locked_record >= 0 ? static_cast<std::int16_t>(form->record_locks) : 0;
  const std::int32_t old_record = old_level > 0 ? form->locked_record : -1;
  // A lock follows the current record; without one, it changes the level of the record already
  // locked. Level 0 targets no record.
  const std::int32_t record =
      level == 0 ? -1 : (form->current_record >= 0 ? form->current_record : form->locked_record);
  if (level == old_level && record == old_record) return 0;
  // What the connection's transaction holds is neither placed nor given
  // back through this entry.
  const bool old_carried = old_level > 0 && form->record_lock_carried != 0;
  // A carried lock is noted at its full level but placed at 0. Moving from an own lock on record 5
  // to record 9, which the transaction holds, releases 5 and places nothing for 9.
  const bool carried = level > 0 && QMI_transaction_holds(*form, record);
  const std::int16_t placed_old = old_carried ? 0 : old_level;
  const std::int16_t placed_new = carried ? 0 : level;
  if (placed_old != 0 || placed_new != 0) {
    // An item of -1 always goes with a placed level of 0, so the negative offset it would give is
    // not locked or unlocked.
    const std::int32_t from = placed_old > 0 ? old_record : -1;
    const std::int32_t to = placed_new > 0 ? record : -1;
    if (mode == 'N') {
      const std::int64_t length = form->record_length;
      // A copy, because the form's own field may hold a carried level, which differs from what is
      // really placed here.
      std::uint16_t placed = static_cast<std::uint16_t>(placed_old);
      const std::int32_t result =
          novell_change(placed, placed_new, form->hdata, Range{std::int64_t{from} * length, length},
                        Range{std::int64_t{to} * length, length}, 23186);
      if (result < 0) {
        // Nothing is placed any more, so the form's state is cleared, except when the old lock is
        // the transaction's: that one still stands.
        if (placed == 0 && !old_carried) {
          form->record_locks = 0;
          form->locked_record = -1;
        }
        return result;
      }
    } else if (mode == 'S') {
      if (form->fdata <= 0) return QMI_error(kErrorFatalSystem, 23181);
      const ItemLock lock{form->fdata,          offset32(db->record_lock_segment),
                          form->record_length,  offset32(db->highest_lockable_offset),
                          statement_instance(), 23182};
      bool lost = false;
      const std::int32_t result = item_change(lock, from, placed_old, to, placed_new, lost);
      if (lost) {
        form->record_locks = 0;
        form->locked_record = -1;
        form->record_lock_carried = 0;
      }
      if (result < 0) return result;
    }
  }
  // In mode ' ' the function comes straight here and just notes the state; QMI_lock_local_record
  // does the locking on the file.
  form->record_locks = static_cast<std::uint16_t>(level);
  form->locked_record = record;
  form->record_lock_carried = carried ? 1 : 0;
  return 0;
}
