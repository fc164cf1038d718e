#include "engine/undo_journal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <map>
#include <new>
#include <utility>

#include "engine/context.h"
#include "engine/debug_log.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "engine/open_file.h"
#include "platform/filesystem.h"
#include "platform/process.h"

// What a connection keeps of its journal: the open file, and for the
// statement in progress every file it touched.
struct UndoJournal {
  struct Touched {
    std::int32_t handle = 0;
    std::string path;
    std::int64_t length = 0;                    // the file's length when the statement first touched it
    std::map<std::int64_t, std::int64_t> kept;  // ranges imaged: from -> the farthest to
  };
  std::int32_t handle = 0;
  std::string path;
  int depth = 0;          // statements begun and not ended
  std::int64_t size = 0;  // bytes in the journal file
  bool unsynced = false;  // entries appended since the last sync
  bool stranded = false;  // an undo failed: the entries stay for the next opening
  std::vector<Touched> touched;
  std::vector<std::uint8_t> entry;  // the entry being appended
  std::vector<std::uint8_t> image;  // the bytes being imaged
};

namespace {

constexpr std::uint32_t kEntryMagic = 0x4A554856;
constexpr std::size_t kEntryHead = 22;
constexpr std::size_t kEntryTail = 4;
constexpr unsigned kJournalMode = 0600;

std::uint32_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint32_t h = 2166136261u;
  for (const std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

UndoJournal* journal_of_current() {
  DB* db = QMI_context().connection;
  return db != nullptr ? db->journal : nullptr;
}

std::int16_t current_form_number() {
  const DB* db = QMI_context().connection;
  return db != nullptr && db->form != nullptr ? db->form->dictionary_number : 0;
}

// Appends one entry (not yet synced).
platform::FileError append(UndoJournal& j, std::uint8_t kind, const std::string& path, std::int64_t offset,
                           std::span<const std::uint8_t> image) {
  std::vector<std::uint8_t>& e = j.entry;
  e.assign(kEntryHead + path.size() + image.size() + kEntryTail, 0);
  const std::span<std::uint8_t> b(e);
  put_le32(b, 0, kEntryMagic);
  b[4] = kind;
  put_le16(b, 6, static_cast<std::uint16_t>(current_form_number()));
  put_le16(b, 8, static_cast<std::uint16_t>(path.size()));
  put_le32(b, 10, static_cast<std::uint32_t>(image.size()));
  put_le32(b, 14, static_cast<std::uint32_t>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu));
  put_le32(b, 18, static_cast<std::uint32_t>(static_cast<std::uint64_t>(offset) >> 32));
  std::copy(path.begin(), path.end(), e.begin() + kEntryHead);
  std::copy(image.begin(), image.end(), e.begin() + static_cast<std::ptrdiff_t>(kEntryHead + path.size()));
  const std::size_t body = e.size() - kEntryTail;
  put_le32(b, body, fnv1a(b.first(body)));
  const platform::FileResult<std::int64_t> put = platform::file_write(j.handle, j.size, b);
  if (!put.ok()) return put.error;
  j.size += static_cast<std::int64_t>(e.size());
  j.unsynced = true;
  return platform::FileError::None;
}

// Removes the journal file and forgets it: the database closes, or the
// journal could not be emptied. The name goes before the handle, so that
// nobody finds the file ownerless in between.
void remove_file(UndoJournal& j, bool synced) {
  if (j.handle <= 0) return;
  if (synced)
    platform::file_remove_synced(j.path);
  else
    platform::file_remove(j.path);
  platform::file_close(j.handle);
  j.handle = 0;
  j.size = 0;
}

// Empties the journal (a statement ended, or was given back) and forgets
// the statement's files. The file stays, held, for the connection's next
// statement: no creation, rename or removal per statement.
void drop(UndoJournal& j) {
  j.touched.clear();
  j.unsynced = false;
  if (j.handle <= 0 || j.size == 0) return;
  // With "Flush Writes" the statement's writes reached the disk: so must
  // the journal's emptying, or a loss of power would bring its entries back
  // to undo them. Without, the bytes cut away are gone from the page cache
  // at once: a killed process leaves nothing of them to find.
  const QM* env = QMI_context().env;
  const bool flush = env != nullptr && env->flush_writes != 0;
  if (platform::file_truncate(j.handle, 0).ok() && (!flush || platform::file_sync(j.handle).ok())) {
    j.size = 0;
    return;
  }
  // A journal that cannot be emptied is removed instead; the next statement
  // makes a new one.
  QMI_debug("QMI_journal_end (%s): not emptied, removed\n", j.path.c_str());
  remove_file(j, flush);
}

// Creates the journal file of the current connection. It is made under a
// name no opening looks for, held deny-all, and only then given its name:
// a journal is never to be found ownerless while its owner lives.
platform::FileError create(UndoJournal& j) {
  const DB* db = QMI_context().connection;
  if (db == nullptr) return platform::FileError::InvalidArgument;
  static std::atomic<unsigned> sequence{0};
  const std::string directory = db->database_directory != nullptr ? db->database_directory : ".";
  const unsigned process = platform::process_id();
  platform::FileError error = platform::FileError::Other;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "VHJ%c%08X%02X.UND", db->letter, process, sequence++ & 0xFFu);
    std::string path = directory + "/" + name;
    // A journal of that name is someone's (a process of the same number
    // that died): it is never replaced.
    if (platform::file_access(path).exists) continue;
    const std::string making = path.substr(0, path.size() - 1) + "$";
    const platform::FileResult<int> made =
        platform::file_create_new(making, platform::ShareMode::DenyAll, kJournalMode);
    if (!made.ok()) {
      error = made.error;
      QMI_debug("QMI_journal_cover (%s): %s\n", making.c_str(), platform::file_error_name(error));
      if (error == platform::FileError::SharingViolation) continue;
      return error;
    }
    const platform::FileResult<int> named = platform::file_replace(making, path);
    if (!named.ok()) {
      error = named.error;
      platform::file_remove(making);
      platform::file_close(made.value);
      if (error == platform::FileError::NotFound) continue;  // taken away in the moment unheld
      return error;
    }
    j.handle = made.value;
    j.path = std::move(path);
    j.size = 0;
    QMI_debug("QMI_journal_cover: %s\n", j.path.c_str());
    return platform::FileError::None;
  }
  return error;
}

}  // namespace

std::string QMI_journal_pattern(char letter) {
  return std::string("VHJ") + letter + std::string(10, '?') + ".UND";
}

std::int32_t QMI_journal_begin() noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->frdrr <= 0) return 0;  // nothing of a database to cover
  try {
    if (db->journal == nullptr) db->journal = new UndoJournal;
    UndoJournal& j = *db->journal;
    if (j.stranded) return QMI_error(kErrorFatalSystem, 23253);
    ++j.depth;
    return 0;
  } catch (...) {
    return QMI_error(kErrorMemoryAllocation, 23252);
  }
}

bool QMI_journal_pending() noexcept {
  const UndoJournal* j = journal_of_current();
  return j != nullptr && j->handle > 0 && j->size > 0;
}

bool QMI_journal_active() noexcept {
  const UndoJournal* j = journal_of_current();
  return j != nullptr && j->depth > 0;
}

namespace {

platform::FileError keep_range(std::int32_t handle, std::int64_t offset, std::int64_t length, bool sync) {
  UndoJournal* jp = journal_of_current();
  if (jp == nullptr || jp->depth == 0 || jp->stranded || handle <= 0 || length < 0)
    return platform::FileError::None;
  UndoJournal& j = *jp;
  try {
    if (j.handle <= 0) {
      if (platform::FileError e = create(j); e != platform::FileError::None) return e;
    }
    auto it = std::find_if(j.touched.begin(), j.touched.end(),
                           [&](const UndoJournal::Touched& t) { return t.handle == handle; });
    if (it == j.touched.end()) {
      platform::FileResult<std::string> path = platform::file_path_of(handle);
      if (!path.ok()) return path.error;
      const platform::FileResult<std::int64_t> size = platform::file_size(handle);
      if (!size.ok()) return size.error;
      UndoJournal::Touched t;
      t.handle = handle;
      t.path = std::move(path.value);
      t.length = size.value;
      if (platform::FileError e = append(j, kJournalLength, t.path, t.length, {});
          e != platform::FileError::None)
        return e;
      j.touched.push_back(std::move(t));
      it = j.touched.end() - 1;
    }
    UndoJournal::Touched& t = *it;
    const std::int64_t from = offset;
    const std::int64_t to = std::min(offset + length, t.length);
    // A statement rewrites the same blocks and records again and again (the
    // control records, the dictionary record): those are imaged once.
    const auto at = t.kept.upper_bound(from);
    const bool kept = at != t.kept.begin() && std::prev(at)->second >= to;
    if (from < to && !kept) {
      j.image.resize(static_cast<std::size_t>(to - from));
      const platform::FileResult<std::int64_t> got = platform::file_read(handle, from, j.image);
      if (!got.ok()) return got.error;
      // What the file lacks of the range (it was cut shorter within the
      // statement) is not there to give back; its length entry restores it.
      j.image.resize(static_cast<std::size_t>(std::max<std::int64_t>(got.value, 0)));
      if (platform::FileError e = append(j, kJournalImage, t.path, from, j.image);
          e != platform::FileError::None)
        return e;
      std::int64_t& end = t.kept[from];
      end = std::max(end, to);
    }
    if (sync && j.unsynced) {
      const platform::FileResult<int> synced = platform::file_sync(j.handle);
      if (!synced.ok()) return synced.error;
      j.unsynced = false;
    }
    return platform::FileError::None;
  } catch (const std::bad_alloc&) {
    return platform::FileError::NoMemory;
  } catch (...) {
    return platform::FileError::Other;
  }
}

}  // namespace

platform::FileError QMI_journal_cover(std::int32_t handle, std::int64_t offset,
                                      std::int64_t length) noexcept {
  return keep_range(handle, offset, length, true);
}

platform::FileError QMI_journal_keep(std::int32_t handle, std::int64_t offset, std::int64_t length) noexcept {
  return keep_range(handle, offset, length, false);
}

std::int32_t QMI_journal_end(bool undo) noexcept {
  UndoJournal* jp = journal_of_current();
  if (jp == nullptr || jp->depth == 0) return 0;
  UndoJournal& j = *jp;
  --j.depth;
  if (!undo || j.size == 0) {
    if (j.depth == 0 && !j.stranded) drop(j);
    return 0;
  }
  try {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(j.size));
    const platform::FileResult<std::int64_t> got = platform::file_read(j.handle, 0, bytes);
    if (!got.ok() || got.value != j.size) {
      j.stranded = true;
      return QMI_error(kErrorFatalSystem, 23253);
    }
    const std::vector<JournalEntry> entries = QMI_parse_journal(bytes);
    QMI_debug("QMI_journal_end: undoing %d entries\n", static_cast<int>(entries.size()));
    std::vector<int> used;
    const platform::FileError failed = QMI_apply_journal(
        entries,
        [&](const std::string& path) {
          for (const UndoJournal::Touched& t : j.touched)
            if (t.path == path) return t.handle;
          return 0;
        },
        used);
    std::int32_t rc = 0;
    for (const int handle : used)
      if (std::int32_t c = QMI_commit_file(handle); c < 0 && rc == 0) rc = c;
    if (failed != platform::FileError::None) {
      QMI_debug("QMI_journal_end: %s\n", platform::file_error_name(failed));
      j.touched.clear();
      j.stranded = true;
      return QMI_error(kErrorFatalSystem, 23254);
    }
    drop(j);
    return rc;
  } catch (...) {
    return QMI_error(kErrorMemoryAllocation, 23256);
  }
}

void QMI_journal_close(DB& db) noexcept {
  UndoJournal* j = db.journal;
  if (j == nullptr) return;
  db.journal = nullptr;
  if (j->handle > 0) {
    // A journal still holding entries (an undo that failed) stays for the
    // next opening; an empty one goes.
    if (j->size == 0) {
      remove_file(*j, false);
    } else {
      platform::file_close(j->handle);
    }
  }
  delete j;
}

std::vector<JournalEntry> QMI_parse_journal(std::span<const std::uint8_t> bytes) {
  std::vector<JournalEntry> entries;
  std::size_t at = 0;
  while (at + kEntryHead + kEntryTail <= bytes.size()) {
    const std::span<const std::uint8_t> rest = bytes.subspan(at);
    if (le32(rest, 0) != kEntryMagic) break;
    const std::size_t path_length = le16(rest, 8);
    const std::size_t image_length = le32(rest, 10);
    const std::size_t body = kEntryHead + path_length + image_length;
    if (image_length > rest.size() || body + kEntryTail > rest.size()) break;
    if (le32(rest, body) != fnv1a(rest.first(body))) break;
    JournalEntry e;
    e.kind = rest[4];
    e.form = static_cast<std::int16_t>(le16(rest, 6));
    e.path.assign(reinterpret_cast<const char*>(rest.data() + kEntryHead), path_length);
    e.offset =
        static_cast<std::int64_t>(std::uint64_t{le32(rest, 14)} | (std::uint64_t{le32(rest, 18)} << 32));
    e.image.assign(rest.begin() + static_cast<std::ptrdiff_t>(kEntryHead + path_length),
                   rest.begin() + static_cast<std::ptrdiff_t>(body));
    if ((e.kind != kJournalImage && e.kind != kJournalLength) || e.offset < 0) break;
    entries.push_back(std::move(e));
    at += body + kEntryTail;
  }
  return entries;
}

platform::FileError QMI_apply_journal(const std::vector<JournalEntry>& entries,
                                      const std::function<int(const std::string&)>& handle_of,
                                      std::vector<int>& used) {
  platform::FileError first = platform::FileError::None;
  auto note = [&](platform::FileError e) {
    if (first == platform::FileError::None) first = e;
  };
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    const int handle = handle_of(e->path);
    if (handle <= 0) {
      note(platform::FileError::NotFound);
      continue;
    }
    if (std::find(used.begin(), used.end(), handle) == used.end()) used.push_back(handle);
    if (e->kind == kJournalImage) {
      if (e->image.empty()) continue;
      const platform::FileResult<std::int64_t> put = platform::file_write(handle, e->offset, e->image);
      if (!put.ok()) note(put.error);
    } else {
      const platform::FileResult<std::int64_t> size = platform::file_size(handle);
      if (!size.ok()) {
        note(size.error);
      } else if (size.value > e->offset) {
        const platform::FileResult<int> cut = platform::file_truncate(handle, e->offset);
        if (!cut.ok()) note(cut.error);
      }
    }
  }
  return first;
}
