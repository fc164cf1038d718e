#include "engine/undo_journal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <map>
#include <new>
#include <set>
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

// What a connection keeps of its journal. The transaction is the
// outermost statement with autocommit on; with it off, every statement
// until the commit or rollback. For the transaction: every file it touched
// by name, with the file's length when first touched and the ranges whose
// images the journal holds. Each imaged range carries the hash of its bytes
// as the last record operation of the transaction left them, and each file
// its length then: another writer that changed either since (a DataEase
// user or another connection writing other records of the same form
// between two record operations) makes the form "disturbed", and its
// images are not written back over that writer's work.
struct UndoJournal {
  struct Kept {
    std::int64_t to = 0;        // the range is [from, to)
    std::uint64_t hash = 0;     // of its bytes after the last record operation that touched it
    std::uint32_t checked = 0;  // record operation that compared or rehashed it last
    std::int16_t form = 0;
    bool hashed = false;
  };
  struct File {
    std::string path;
    std::int64_t length = 0;         // when the transaction first touched it
    std::int64_t length_after = -1;  // after its last record operation; -1 unknown
    std::int16_t form = 0;
    bool shared = false;  // the dictionary: other forms' writers change it too
    std::map<std::int64_t, Kept> kept;
    std::set<std::int64_t> appended;  // a data file: the records the transaction appended, by offset
  };
  // A handle the current statement writes through, and what the statement
  // itself needs to be given back alone inside a transaction.
  struct Handle {
    std::int32_t handle = 0;
    std::size_t file = 0;                       // index into files
    std::int64_t length = 0;                    // when the statement first touched it
    std::map<std::int64_t, std::int64_t> kept;  // ranges imaged for the statement
    std::uint32_t operation = 0;                // the record operation that first wrote through it
  };
  std::int32_t handle = 0;
  std::string path;
  int depth = 0;                     // statements begun and not ended
  std::int64_t size = 0;             // bytes in the journal file
  bool unsynced = false;             // entries appended since the last sync
  bool stranded = false;             // an undo failed: the entries stay for the next opening
  bool manual = false;               // the outermost statement belongs to a transaction of several
  int suspended = 0;                 // the record-by-record undo of a disturbed form is writing
  std::int64_t statement_start = 0;  // the journal's size when the outermost statement began
  bool given_back = false;           // the outermost statement was given back
  // The statement (in autocommit) makes one record operation and nothing
  // after it can fail: what the operation leaves is never compared.
  bool single_operation = false;
  std::uint32_t operation = 0;  // number of the record operation in progress
  std::vector<File> files;
  std::set<std::int16_t> disturbed;            // since the transaction wrote them
  std::set<std::int16_t> statement_disturbed;  // since the statement in progress wrote them
  std::vector<Handle> handles;
  std::vector<std::pair<std::size_t, std::int64_t>> touched;  // (file, from) of this operation
  std::vector<std::size_t> touched_files;                     // files this operation touched
  // The statement's own images inside a transaction, in order: a range
  // the transaction imaged for the first time in this statement is the
  // journal's entry at `journal_at`; only ranges the transaction imaged in
  // an earlier statement (its hot blocks and records) carry bytes here.
  struct StatementImage {
    std::uint8_t kind = kJournalImage;
    std::int16_t form = 0;
    std::size_t file = 0;
    std::int64_t offset = 0;       // of the image, or the length before
    std::int64_t journal_at = -1;  // the journal entry holding the bytes; -1: `bytes`
    std::vector<std::uint8_t> bytes;
  };
  std::vector<StatementImage> statement;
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

bool is_current_data_file(std::int32_t handle) {
  const DB* db = QMI_context().connection;
  return db != nullptr && db->form != nullptr && db->form->fdata == handle;
}

// Appends one entry (not yet synced), of the current form or of `form`.
platform::FileError append(UndoJournal& j, std::uint8_t kind, const std::string& path, std::int64_t offset,
                           std::span<const std::uint8_t> image, std::int16_t form = -1) {
  std::vector<std::uint8_t>& e = j.entry;
  e.assign(kEntryHead + path.size() + image.size() + kEntryTail, 0);
  const std::span<std::uint8_t> b(e);
  put_le32(b, 0, kEntryMagic);
  b[4] = kind;
  put_le16(b, 6, static_cast<std::uint16_t>(form >= 0 ? form : current_form_number()));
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

// The statement's own part ends: its handles and images are forgotten
// (inside a transaction the transaction's part stays).
void end_statement(UndoJournal& j) {
  j.statement_disturbed.clear();
  j.handles.clear();
  j.statement.clear();
  j.touched.clear();
  j.touched_files.clear();
}

void drop(UndoJournal& j);

// The outermost statement ends. Inside a transaction its part is forgotten
// and the transaction's stays, unless the statement was all the transaction
// had and it was given back: then nothing is left to commit or roll back.
void end_outermost(UndoJournal& j) {
  if (j.manual && !(j.given_back && j.statement_start == 0))
    end_statement(j);
  else
    drop(j);
}

// Empties the journal (a transaction ended, or was given back) and forgets
// its files. The file stays, held, for the connection's next statement: no
// creation, rename or removal per statement.
void drop(UndoJournal& j) {
  end_statement(j);
  j.files.clear();
  j.disturbed.clear();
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

std::int32_t QMI_journal_begin(bool single_operation) noexcept {
  DB* db = QMI_context().connection;
  if (db == nullptr || db->frdrr <= 0) return 0;  // nothing of a database to cover
  try {
    if (db->journal == nullptr) db->journal = new UndoJournal;
    UndoJournal& j = *db->journal;
    if (j.stranded) return QMI_error(kErrorFatalSystem, 23253);
    if (j.depth == 0) {
      end_statement(j);
      j.manual = db->manual_commit != 0;
      j.statement_start = j.size;
      j.given_back = false;
      j.single_operation = single_operation && !j.manual;
    }
    ++j.depth;
    ++j.operation;
    if (j.operation == 0) j.operation = 1;  // 0 marks a range hashed and not looked at since
    return 0;
  } catch (...) {
    return QMI_error(kErrorMemoryAllocation, 23252);
  }
}

bool QMI_journal_pending() noexcept {
  const UndoJournal* j = journal_of_current();
  return j != nullptr && j->handle > 0 && j->size > 0;
}

int QMI_journal_depth() noexcept {
  const UndoJournal* j = journal_of_current();
  return j != nullptr ? j->depth : 0;
}

bool QMI_journal_active() noexcept {
  const UndoJournal* j = journal_of_current();
  return j != nullptr && j->depth > 0;
}

namespace {

std::uint64_t hash64(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 14695981039346656037u;
  for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211u;
  return h ^ bytes.size();
}

// The bytes [from, to) of `handle` into j.image (fewer where the file is
// shorter).
platform::FileError read_range(UndoJournal& j, std::int32_t handle, std::int64_t from, std::int64_t to) {
  j.image.resize(static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0)));
  const platform::FileResult<std::int64_t> got = platform::file_read(handle, from, j.image);
  if (!got.ok()) return got.error;
  j.image.resize(static_cast<std::size_t>(std::max<std::int64_t>(got.value, 0)));
  return platform::FileError::None;
}

bool covered(const std::map<std::int64_t, std::int64_t>& kept, std::int64_t from, std::int64_t to) {
  const auto at = kept.upper_bound(from);
  return at != kept.begin() && std::prev(at)->second >= to;
}

// The statement's entry for `handle`, made at its first write through it:
// the transaction's file of that name (made, with its length entry, at the
// transaction's first write to it).
platform::FileError handle_entry(UndoJournal& j, std::int32_t handle, UndoJournal::Handle*& out) {
  for (UndoJournal::Handle& h : j.handles)
    if (h.handle == handle) {
      out = &h;
      return platform::FileError::None;
    }
  platform::FileResult<std::string> path = platform::file_path_of(handle);
  if (!path.ok()) return path.error;
  const platform::FileResult<std::int64_t> size = platform::file_size(handle);
  if (!size.ok()) return size.error;
  std::size_t file = 0;
  while (file < j.files.size() && j.files[file].path != path.value) ++file;
  if (file == j.files.size()) {
    if (platform::FileError e = append(j, kJournalLength, path.value, size.value, {});
        e != platform::FileError::None)
      return e;
    UndoJournal::File f;
    f.path = path.value;
    f.length = size.value;
    f.form = current_form_number();
    const DB* db = QMI_context().connection;
    f.shared = db != nullptr && handle == db->frdrr;
    j.files.push_back(std::move(f));
  }
  UndoJournal::Handle h;
  h.handle = handle;
  h.file = file;
  h.length = size.value;
  h.operation = j.operation;
  if (j.manual) {
    UndoJournal::StatementImage e;
    e.kind = kJournalLength;
    e.form = current_form_number();
    e.file = file;
    e.offset = size.value;
    j.statement.push_back(std::move(e));
  }
  j.handles.push_back(std::move(h));
  out = &j.handles.back();
  return platform::FileError::None;
}

// Another writer's work found in `form`'s files: for the transaction, and
// with `statement` for the statement in progress too (what it imaged or
// appended itself was changed since).
void mark(UndoJournal& j, std::int16_t form, bool statement) {
  j.disturbed.insert(form);
  if (statement) j.statement_disturbed.insert(form);
}

bool overlaps(const std::map<std::int64_t, std::int64_t>& kept, std::int64_t from, std::int64_t to) {
  auto it = kept.upper_bound(from);
  if (it != kept.begin()) --it;
  for (; it != kept.end() && it->first < to; ++it)
    if (it->second > from) return true;
  return false;
}

// The first time a record operation reaches a file or an imaged range, the
// file's length and the range's bytes are compared with what the last
// record operation left: a difference is another writer's work.
void look_at(UndoJournal& j, const UndoJournal::Handle& h, std::int64_t from, std::int64_t to) {
  UndoJournal::File& f = j.files[h.file];
  if (std::find(j.touched_files.begin(), j.touched_files.end(), h.file) == j.touched_files.end()) {
    j.touched_files.push_back(h.file);
    if (!f.shared && f.length_after >= 0) {
      const platform::FileResult<std::int64_t> size = platform::file_size(h.handle);
      if (!size.ok() || size.value != f.length_after) mark(j, f.form, h.operation != j.operation);
    }
  }
  auto it = f.kept.upper_bound(from);
  if (it != f.kept.begin()) --it;
  for (; it != f.kept.end() && it->first < to; ++it) {
    UndoJournal::Kept& k = it->second;
    if (k.to <= from || k.checked == j.operation) continue;
    k.checked = j.operation;
    if (k.hashed &&
        (read_range(j, h.handle, it->first, k.to) != platform::FileError::None || hash64(j.image) != k.hash))
      mark(j, k.form, overlaps(h.kept, it->first, k.to));
    j.touched.emplace_back(h.file, it->first);
  }
}

// A record operation ended well: what it left of every range and file it
// reached becomes what the next one expects.
void note_after(UndoJournal& j) {
  if (j.single_operation) {
    j.touched.clear();
    j.touched_files.clear();
    return;
  }
  for (const std::pair<std::size_t, std::int64_t>& touched : j.touched) {
    const std::size_t file = touched.first;
    const std::int64_t from = touched.second;
    UndoJournal::File& f = j.files[file];
    const auto it = f.kept.find(from);
    if (it == f.kept.end()) continue;
    const auto h = std::find_if(j.handles.begin(), j.handles.end(),
                                [&](const UndoJournal::Handle& x) { return x.file == file; });
    UndoJournal::Kept& k = it->second;
    k.checked = 0;
    k.hashed = h != j.handles.end() && read_range(j, h->handle, from, k.to) == platform::FileError::None;
    if (k.hashed) k.hash = hash64(j.image);
    if (!k.hashed) mark(j, k.form, true);  // cannot be told: not given back byte for byte
  }
  for (const std::size_t file : j.touched_files) {
    UndoJournal::File& f = j.files[file];
    const auto h = std::find_if(j.handles.begin(), j.handles.end(),
                                [&](const UndoJournal::Handle& x) { return x.file == file; });
    const platform::FileResult<std::int64_t> size =
        h != j.handles.end() ? platform::file_size(h->handle)
                             : platform::FileResult<std::int64_t>{0, platform::FileError::Other};
    f.length_after = size.ok() ? size.value : -1;
    if (!size.ok()) mark(j, f.form, true);
  }
  j.touched.clear();
  j.touched_files.clear();
}

platform::FileError keep_range(std::int32_t handle, std::int64_t offset, std::int64_t length, bool sync) {
  UndoJournal* jp = journal_of_current();
  if (jp == nullptr || jp->depth == 0 || jp->suspended > 0 || jp->stranded || handle <= 0 || length < 0)
    return platform::FileError::None;
  UndoJournal& j = *jp;
  try {
    if (j.handle <= 0) {
      if (platform::FileError e = create(j); e != platform::FileError::None) return e;
    }
    UndoJournal::Handle* hp = nullptr;
    const std::size_t handles_before = j.handles.size();
    if (platform::FileError e = handle_entry(j, handle, hp); e != platform::FileError::None) return e;
    const bool fresh = j.handles.size() > handles_before;  // h.length is the file's length now
    UndoJournal::Handle& h = *hp;
    UndoJournal::File& f = j.files[h.file];
    const std::int64_t from = offset;
    const std::int64_t end = offset + length;
    look_at(j, h, from, end);
    // The transaction's image: the bytes as they were before it. A
    // transaction rewrites the same blocks and records again and again
    // (the control records, the dictionary record): those are imaged once.
    // What the file lacks of a range (cut shorter within the transaction)
    // is not there to give back; its length entry restores it.
    // Beyond that length, in the form's data file: a record another user
    // appended since, which this transaction overwrites, is imaged as
    // well; a record the transaction appends itself is noted (an image of
    // no bytes at its offset, which giving back skips). Giving the records
    // back one by one (write/record_undo.h), when other users wrote the
    // form meanwhile, needs both to tell this connection's records from
    // theirs.
    std::int64_t limit = f.length;
    bool appends = false;
    if (from >= f.length && end > from && is_current_data_file(handle) && f.appended.count(from) == 0) {
      std::int64_t now = h.length;
      if (!fresh) {
        const platform::FileResult<std::int64_t> size = platform::file_size(handle);
        if (!size.ok()) return size.error;
        now = size.value;
      }
      if (from < now)
        limit = now;
      else
        appends = true;
    }
    const std::int64_t to = std::min(end, limit);
    const std::int64_t statement_to = std::min(end, h.length);
    std::int64_t imaged_at = -1;  // journal offset of a new image of [from, to)
    if (from < to) {
      const auto at = f.kept.upper_bound(from);
      const bool kept = at != f.kept.begin() && std::prev(at)->second.to >= to;
      if (!kept) {
        if (platform::FileError e = read_range(j, handle, from, to); e != platform::FileError::None) return e;
        imaged_at = j.size;
        if (platform::FileError e = append(j, kJournalImage, f.path, from, j.image);
            e != platform::FileError::None)
          return e;
        UndoJournal::Kept& k = f.kept[from];
        k.to = std::max(k.to, to);
        k.form = current_form_number();
        k.hashed = false;
        k.checked = j.operation;
        j.touched.emplace_back(h.file, from);
      }
    }
    if (appends) {
      if (platform::FileError e = append(j, kJournalImage, f.path, from, {}); e != platform::FileError::None)
        return e;
      f.appended.insert(from);
      // The statement's own note, for a statement given back alone one
      // record at a time.
      if (j.manual) {
        UndoJournal::StatementImage e;
        e.form = current_form_number();
        e.file = h.file;
        e.offset = from;
        j.statement.push_back(std::move(e));
      }
    }
    // Inside a transaction of several statements, the statement's own
    // image, so that a statement that fails is given back alone; it lives
    // as long as the statement and only in memory (a process that dies
    // gives back the whole transaction), as a reference to the journal's
    // entry where the transaction imaged the same bytes just now.
    if (j.manual && from < statement_to && !covered(h.kept, from, statement_to)) {
      UndoJournal::StatementImage e;
      e.form = current_form_number();
      e.file = h.file;
      e.offset = from;
      if (imaged_at >= 0 && statement_to == to) {
        e.journal_at = imaged_at;
      } else {
        if (platform::FileError r = read_range(j, handle, from, statement_to); r != platform::FileError::None)
          return r;
        e.bytes = j.image;
      }
      j.statement.push_back(std::move(e));
      std::int64_t& kept_to = h.kept[from];
      kept_to = std::max(kept_to, statement_to);
    }
    // A killed process's writes stay in the operating system's cache, in
    // the order they were made: the journal's entries, written before the
    // bytes they cover, are there for the next opening. Only a loss of
    // power can reorder them, and that is what "Flush Writes" guards
    // against; without it the data and index files are not synced either,
    // so a sync of the journal alone would buy nothing.
    const QM* env = QMI_context().env;
    if (sync && j.unsynced && env != nullptr && env->flush_writes != 0) {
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

// Whether another writer changed the files since the last record operation
// (through `handle_of`, each file the journal names): the ranges and files
// no record operation in progress has looked at are compared now.
void look_at_all(UndoJournal& j, const std::function<int(const std::string&)>& handle_of) {
  for (std::size_t file = 0; file < j.files.size(); ++file) {
    UndoJournal::File& f = j.files[file];
    const int handle = handle_of(f.path);
    if (handle <= 0) continue;
    const auto mine = std::find_if(j.handles.begin(), j.handles.end(),
                                   [file](const UndoJournal::Handle& x) { return x.file == file; });
    const bool in_progress =
        std::find(j.touched_files.begin(), j.touched_files.end(), file) != j.touched_files.end();
    if (!in_progress && !f.shared && f.length_after >= 0) {
      const platform::FileResult<std::int64_t> size = platform::file_size(handle);
      if (!size.ok() || size.value != f.length_after) mark(j, f.form, mine != j.handles.end());
    }
    for (auto& [from, k] : f.kept) {
      if (!k.hashed || k.checked != 0) continue;
      if (read_range(j, handle, from, k.to) != platform::FileError::None || hash64(j.image) != k.hash)
        mark(j, k.form, mine != j.handles.end() && overlaps(mine->kept, from, k.to));
    }
  }
}

// Applies `entries` through `handle_of`, except the forms handed over;
// the handles written are committed.
std::int32_t give_back(UndoJournal& j, std::vector<JournalEntry>& entries,
                       const std::function<int(const std::string&)>& handle_of, JournalHandOver* logical,
                       const std::set<std::int16_t>& disturbed) {
  if (logical != nullptr && !disturbed.empty()) {
    std::vector<JournalEntry> kept;
    for (JournalEntry& e : entries) {
      if (disturbed.contains(e.form))
        logical->entries.push_back(std::move(e));
      else
        kept.push_back(std::move(e));
    }
    logical->forms.assign(disturbed.begin(), disturbed.end());
    entries = std::move(kept);
  }
  QMI_debug("QMI_journal_end: undoing %d entries\n", static_cast<int>(entries.size()));
  std::vector<int> used;
  const platform::FileError failed = QMI_apply_journal(entries, handle_of, used);
  std::int32_t rc = 0;
  for (const int handle : used)
    if (std::int32_t c = QMI_commit_file(handle); c < 0 && rc == 0) rc = c;
  if (failed != platform::FileError::None) {
    QMI_debug("QMI_journal_end: %s\n", platform::file_error_name(failed));
    j.stranded = true;
    return QMI_error(kErrorFatalSystem, 23254);
  }
  return rc;
}

// The statement's images as journal entries, those the journal file holds
// read back from it. False when one cannot be read.
bool statement_entries(UndoJournal& j, std::vector<JournalEntry>& entries) {
  entries.reserve(j.statement.size());
  std::vector<std::uint8_t> head(kEntryHead);
  for (UndoJournal::StatementImage& s : j.statement) {
    JournalEntry e;
    e.kind = s.kind;
    e.form = s.form;
    e.path = j.files[s.file].path;
    e.offset = s.offset;
    if (s.journal_at < 0) {
      e.image = std::move(s.bytes);
    } else {
      const platform::FileResult<std::int64_t> got = platform::file_read(j.handle, s.journal_at, head);
      if (!got.ok() || got.value != static_cast<std::int64_t>(kEntryHead)) return false;
      const std::size_t length = kEntryHead + le16(head, 8) + le32(head, 10) + kEntryTail;
      std::vector<std::uint8_t> bytes(length);
      const platform::FileResult<std::int64_t> all = platform::file_read(j.handle, s.journal_at, bytes);
      if (!all.ok() || all.value != static_cast<std::int64_t>(length)) return false;
      std::vector<JournalEntry> one = QMI_parse_journal(bytes);
      if (one.size() != 1 || one[0].offset != s.offset) return false;
      e.image = std::move(one[0].image);
    }
    entries.push_back(std::move(e));
  }
  return true;
}

// The records a statement appended and its undo took away again (the data
// file cut back) are not the transaction's any more: another user may
// append at their places. A length entry of the file's length now, after
// its first one, tells giving records back one by one that the notes at
// and beyond it are void (giving the images back, it cuts the file to a
// length no shorter than the first one's, which is cut to in the end).
platform::FileError forget_taken_back(UndoJournal& j, const UndoJournal::Handle& h) {
  UndoJournal::File& f = j.files[h.file];
  if (f.appended.empty()) return platform::FileError::None;
  const platform::FileResult<std::int64_t> size = platform::file_size(h.handle);
  if (!size.ok()) return size.error;
  const auto gone = f.appended.lower_bound(size.value);
  if (gone == f.appended.end()) return platform::FileError::None;
  if (platform::FileError e = append(j, kJournalLength, f.path, size.value, {}, f.form);
      e != platform::FileError::None)
    return e;
  f.appended.erase(gone, f.appended.end());
  return platform::FileError::None;
}

}  // namespace

platform::FileError QMI_journal_cover(std::int32_t handle, std::int64_t offset,
                                      std::int64_t length) noexcept {
  return keep_range(handle, offset, length, true);
}

platform::FileError QMI_journal_keep(std::int32_t handle, std::int64_t offset, std::int64_t length) noexcept {
  return keep_range(handle, offset, length, false);
}

std::int32_t QMI_journal_end(bool undo, JournalHandOver* logical) noexcept {
  UndoJournal* jp = journal_of_current();
  if (jp == nullptr || jp->depth == 0) return 0;
  UndoJournal& j = *jp;
  --j.depth;
  try {
    if (!undo || (j.manual ? j.statement.empty() : j.size == 0)) {
      if (!undo) note_after(j);
      if (j.depth == 0 && !j.stranded) end_outermost(j);
      return 0;
    }
    auto by_handle = [&](const std::string& path) {
      for (const UndoJournal::Handle& h : j.handles)
        if (j.files[h.file].path == path) return h.handle;
      return 0;
    };
    look_at_all(j, by_handle);
    std::vector<JournalEntry> entries;
    if (j.manual) {
      if (!statement_entries(j, entries)) {
        j.stranded = true;
        return QMI_error(kErrorFatalSystem, 23253);
      }
      j.statement.clear();
      for (UndoJournal::Handle& h : j.handles) h.kept.clear();
    } else {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(j.size));
      const platform::FileResult<std::int64_t> got = platform::file_read(j.handle, 0, bytes);
      if (!got.ok() || got.value != j.size) {
        j.stranded = true;
        return QMI_error(kErrorFatalSystem, 23253);
      }
      entries = QMI_parse_journal(bytes);
    }
    // Inside a transaction the statement alone is given back: what matters
    // is who wrote since the statement wrote.
    const std::set<std::int16_t> disturbed = j.manual ? j.statement_disturbed : j.disturbed;
    const std::int32_t rc = give_back(j, entries, by_handle, logical, disturbed);
    if (j.stranded) return rc;
    if (!j.manual) {
      drop(j);
      return rc;
    }
    // The transaction goes on: what the statement gave back is what its
    // next record operation expects.
    for (const UndoJournal::Handle& h : j.handles)
      if (platform::FileError e = forget_taken_back(j, h); e != platform::FileError::None) {
        j.stranded = true;
        return QMI_error(kErrorFatalSystem, 23253);
      }
    j.touched.clear();
    for (UndoJournal::Handle& h : j.handles) {
      if (std::find(j.touched_files.begin(), j.touched_files.end(), h.file) == j.touched_files.end())
        j.touched_files.push_back(h.file);
      for (const auto& range : j.files[h.file].kept) j.touched.emplace_back(h.file, range.first);
    }
    note_after(j);
    j.given_back = true;
    if (j.depth == 0) end_outermost(j);
    return rc;
  } catch (...) {
    return QMI_error(kErrorMemoryAllocation, 23256);
  }
}

std::string QMI_journal_path() {
  const UndoJournal* j = journal_of_current();
  return j != nullptr && j->handle > 0 ? j->path : std::string();
}

bool QMI_journal_in_transaction() noexcept {
  const UndoJournal* j = journal_of_current();
  return j != nullptr && j->manual && j->handle > 0 && j->size > 0;
}

std::int32_t QMI_journal_transaction(std::vector<JournalEntry>& entries,
                                     const std::function<int(const std::string&)>& handle_of,
                                     std::vector<std::int16_t>& disturbed) noexcept {
  entries.clear();
  disturbed.clear();
  UndoJournal* jp = journal_of_current();
  if (jp == nullptr || jp->handle <= 0 || jp->size == 0) return 0;
  UndoJournal& j = *jp;
  try {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(j.size));
    const platform::FileResult<std::int64_t> got = platform::file_read(j.handle, 0, bytes);
    if (!got.ok() || got.value != j.size) return QMI_error(kErrorFatalSystem, 23253);
    entries = QMI_parse_journal(bytes);
    look_at_all(j, handle_of);
    disturbed.assign(j.disturbed.begin(), j.disturbed.end());
    return 0;
  } catch (...) {
    return QMI_error(kErrorMemoryAllocation, 23256);
  }
}

void QMI_journal_suspend(bool suspend) noexcept {
  UndoJournal* j = journal_of_current();
  if (j == nullptr) return;
  j->suspended += suspend ? 1 : -1;
  if (j->suspended < 0) j->suspended = 0;
}

std::int32_t QMI_journal_forget() noexcept {
  UndoJournal* j = journal_of_current();
  if (j == nullptr || j->depth > 0) return 0;
  if (j->stranded) return QMI_error(kErrorFatalSystem, 23253);
  drop(*j);
  return 0;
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
