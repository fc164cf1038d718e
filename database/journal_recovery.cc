#include "database/journal_recovery.h"

#include <algorithm>
#include <set>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/locks.h"
#include "engine/undo_journal.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace {

constexpr unsigned kRetryMs = 100;
constexpr std::int64_t kSegment = 128;
constexpr std::int64_t kIndexSegments = 32768;  // every index segment of one form

// Locks one range, retrying up to the lock timeout.
bool lock_waiting(int handle, std::int64_t offset, std::int64_t length) {
  const QM* env = QMI_context().env;
  const std::int64_t timeout_ms = env != nullptr ? std::int64_t{env->lock_timeout} * 1000 : 0;
  const std::uint64_t start = platform::tick_ms();
  for (;;) {
    if (platform::file_lock(handle, offset, length).ok()) return true;
    if (static_cast<std::int64_t>(platform::tick_ms() - start) > timeout_ms) return false;
    platform::sleep_ms(kRetryMs);
  }
}

// The files a journal names, open for giving back, and the locks taken.
struct Recovery {
  struct Opened {
    std::string path;
    int handle;
  };
  std::vector<Opened> files;
  std::vector<std::pair<int, std::pair<std::int64_t, std::int64_t>>> locks;
  ~Recovery() {
    for (auto it = locks.rbegin(); it != locks.rend(); ++it)
      platform::file_unlock(it->first, it->second.first, it->second.second);
    for (const Opened& f : files) platform::file_close(f.handle);
  }
  int handle_of(const std::string& path) const {
    for (const Opened& f : files)
      if (f.path == path) return f.handle;
    return 0;
  }
  bool lock(int handle, std::int64_t offset, std::int64_t length) {
    if (!lock_waiting(handle, offset, length)) return false;
    locks.push_back({handle, {offset, length}});
    return true;
  }
};

// The writers' locks of every form the journal names.
std::int32_t take_locks(const DB& db, const std::vector<JournalEntry>& entries, Recovery& r) {
  if (db.network == ' ') {
    for (const Recovery::Opened& f : r.files)
      if (!r.lock(f.handle, kLocalWritersLockOffset, 1)) return QMI_error(kErrorPossibleDeadlock, 13421);
    return 0;
  }
  std::set<std::int16_t> forms;
  for (const JournalEntry& e : entries) forms.insert(e.form);
  for (const std::int16_t n : forms) {
    if (n <= 0 || db.frdrf <= 0) continue;
    const std::int64_t at = std::int64_t{n} * kSegment;
    if (!r.lock(db.frdrf, db.add_lock_segment + at, kSegment) ||
        !r.lock(db.frdrr, db.record_lock_segment + at, kSegment) ||
        !r.lock(db.frdrf, db.index_lock_segment + std::int64_t{n} * kIndexSegments, kIndexSegments))
      return QMI_error(kErrorPossibleDeadlock, 13421);
  }
  return 0;
}

// Opens every file `entries` name. 0; 1 when this user may not write one
// (a journal then waits for a user who may); -99 (13423).
std::int32_t open_files(const std::vector<JournalEntry>& entries, Recovery& r) {
  for (const JournalEntry& e : entries) {
    if (r.handle_of(e.path) > 0) continue;
    const platform::FileResult<int> opened =
        platform::file_open(e.path, platform::ShareMode::DenyNone, platform::AccessMode::ReadWrite);
    if (!opened.ok()) {
      QMI_debug("%s: %s\n", e.path.c_str(), platform::file_error_name(opened.error));
      if (platform::file_refused(opened.error)) return 1;
      return QMI_error(kErrorFatalSystem, 13423);
    }
    r.files.push_back({e.path, opened.value});
  }
  return 0;
}

std::int32_t recover_one(const DB& db, const std::string& path, int journal) {
  const platform::FileResult<std::int64_t> size = platform::file_size(journal);
  if (!size.ok()) return QMI_error(kErrorFatalSystem, 13422);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.value));
  const platform::FileResult<std::int64_t> got = platform::file_read(journal, 0, bytes);
  if (!got.ok() || got.value != size.value) return QMI_error(kErrorFatalSystem, 13422);
  const std::vector<JournalEntry> entries = QMI_parse_journal(bytes);
  QMI_debug("QMI_recover_journals (%s): %d entries\n", path.c_str(), static_cast<int>(entries.size()));
  // A connection's journal stays between its statements, emptied; its
  // owner gone, it (or one whose first entry was never completed, whose
  // write never came) holds nothing to give back and only goes.
  if (entries.empty()) {
    platform::file_remove(path);
    return 2;
  }
  {
    Recovery r;
    if (std::int32_t rc = open_files(entries, r); rc != 0) return rc;
    if (std::int32_t rc = take_locks(db, entries, r); rc < 0) return rc;
    std::vector<int> used;
    const platform::FileError failed = QMI_apply_journal(
        entries, [&](const std::string& p) { return r.handle_of(p); }, used);
    if (failed != platform::FileError::None) return QMI_error(kErrorFatalSystem, 13423);
    for (const int handle : used)
      if (!platform::file_sync(handle).ok()) return QMI_error(kErrorFatalSystem, 13423);
  }
  if (!platform::file_remove_synced(path).ok()) return QMI_error(kErrorFatalSystem, 13424);
  return 0;
}

}  // namespace

std::int32_t QMI_recover_journals() noexcept {
  const DB* db = QMI_context().connection;
  if (db == nullptr || db->database_directory == nullptr) return 0;
  try {
    const std::string directory = db->database_directory;
    std::int32_t given_back = 0;
    const platform::FileResult<std::vector<std::string>> names =
        platform::list_matching_files(directory, QMI_journal_pattern(db->letter));
    if (!names.ok()) return 0;  // a directory that cannot be listed holds none that could be given back
    const std::string own = QMI_journal_path();
    for (const std::string& name : names.value) {
      const std::string path = directory + "/" + name;
      if (path == own) continue;  // the connection's own, alive
      const platform::FileResult<int> opened =
          platform::file_open(path, platform::ShareMode::DenyAll, platform::AccessMode::ReadWrite);
      if (!opened.ok()) continue;  // its owner lives (or this user may not write it)
      const platform::ScopedFile journal(opened.value);
      // Its owner may have ended its statement, removing the journal and
      // giving up its hold, between this open and its lock: the file held
      // then is a finished statement's, never to be given back.
      if (!platform::file_still_named(journal.get(), path)) continue;
      const std::int32_t rc = recover_one(*db, path, journal.get());
      if (rc < 0) return rc;
      if (rc == 0) ++given_back;  // (1: left for a user who may write the files; 2: empty)
    }
    // A journal being made that its maker never named holds nothing.
    std::string making = QMI_journal_pattern(db->letter);
    making.back() = '$';
    const platform::FileResult<std::vector<std::string>> unnamed =
        platform::list_matching_files(directory, making);
    for (const std::string& name : unnamed.ok() ? unnamed.value : std::vector<std::string>{}) {
      const std::string path = directory + "/" + name;
      const platform::FileResult<int> opened =
          platform::file_open(path, platform::ShareMode::DenyAll, platform::AccessMode::ReadOnly);
      if (!opened.ok()) continue;
      platform::file_remove(path);
      platform::file_close(opened.value);
    }
    return given_back;
  } catch (...) {
    return QMI_error(kErrorMemoryAllocation, 13422);
  }
}

std::int32_t QMI_roll_back_transaction(JournalHandOver& logical) noexcept {
  logical = JournalHandOver{};
  const DB* db = QMI_context().connection;
  if (db == nullptr) return 0;
  try {
    std::vector<JournalEntry> entries;
    std::vector<std::int16_t> disturbed;
    std::int32_t rc = QMI_journal_transaction(
        entries, [](const std::string&) { return 0; }, disturbed);
    if (rc < 0 || entries.empty()) return rc;
    Recovery r;
    if ((rc = open_files(entries, r)) != 0) return rc > 0 ? QMI_error(kErrorSecurityAccessDenied, 13425) : rc;
    if ((rc = take_locks(*db, entries, r)) < 0) return rc;
    // Compared under the writers' locks: nobody writes between the
    // comparison and the images going back.
    rc = QMI_journal_transaction(
        entries, [&](const std::string& p) { return r.handle_of(p); }, disturbed);
    if (rc < 0) return rc;
    std::vector<JournalEntry> images;
    for (JournalEntry& e : entries) {
      if (std::find(disturbed.begin(), disturbed.end(), e.form) != disturbed.end())
        logical.entries.push_back(std::move(e));
      else
        images.push_back(std::move(e));
    }
    logical.forms = disturbed;
    QMI_debug("QMI_roll_back_transaction: %d entries, %d forms changed by others since\n",
              static_cast<int>(images.size()), static_cast<int>(disturbed.size()));
    std::vector<int> used;
    const platform::FileError failed = QMI_apply_journal(
        images, [&](const std::string& p) { return r.handle_of(p); }, used);
    if (failed != platform::FileError::None) return QMI_error(kErrorFatalSystem, 13423);
    const QM* env = QMI_context().env;
    if (env != nullptr && env->flush_writes != 0)
      for (const int handle : used)
        if (!platform::file_sync(handle).ok()) return QMI_error(kErrorFatalSystem, 13423);
    return 0;
  } catch (...) {
    return QMI_error(kErrorMemoryAllocation, 13422);
  }
}

std::vector<std::string> QMI_waiting_journals(const std::string& directory, char letter) {
  std::vector<std::string> waiting;
  const platform::FileResult<std::vector<std::string>> names =
      platform::list_matching_files(directory, QMI_journal_pattern(letter));
  if (!names.ok()) return waiting;
  for (const std::string& name : names.value) {
    const std::string path = directory + "/" + name;
    // Reading is enough: a live owner holds it deny-all, which refuses
    // this opening as well.
    const platform::FileResult<int> opened =
        platform::file_open(path, platform::ShareMode::DenyNone, platform::AccessMode::ReadOnly);
    if (!opened.ok()) continue;
    const platform::ScopedFile journal(opened.value);
    if (!platform::file_still_named(journal.get(), path)) continue;  // its statement ended meanwhile
    const platform::FileResult<std::int64_t> size = platform::file_size(journal.get());
    if (size.ok() && size.value > 0) waiting.push_back(name);
  }
  return waiting;
}
