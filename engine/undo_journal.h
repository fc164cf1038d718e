// The undo journal of a connection: what a writing statement overwrote, kept
// on the disk before it is overwritten, so that the statement is all or
// nothing even when its process dies between two of its writes.
//
// DataEase writes a record, its index entries and the form's counters one
// after the other; a process killed in between leaves a data record without
// its index entries, or index blocks half split. Every write of a statement
// (a data record, an index block or control record, a dictionary record, a
// file cut back) first asks QMI_journal_cover for its byte range: the first
// time a statement touches a file the journal notes the file's length, and
// for bytes below that length it keeps their image as the file holds them
// now. The journal is written before the write it covers, so whatever a
// kill leaves, the journal holds what is needed to go back (a killed
// process's writes stay in the operating system's cache, in order); with
// "Flush Writes" it also reaches the disk (fdatasync) first, so that a loss
// of power cannot leave a write without its image.
// Bytes a statement appends need no image: cutting the file back to its
// noted length takes them away. For giving a form's records back one by
// one instead (write/record_undo.h), when other users wrote the form
// meanwhile, a form's data file is kept more closely: a record the
// transaction appends is noted by an image entry of no bytes at its offset
// (which giving back skips), a record beyond the noted length that another
// user appended and the transaction overwrites is imaged as any other, and
// when a statement given back alone cut the data file back, a length entry
// of the file's length then (after its first one) voids the notes at and
// beyond it.
//
// The journal file lives in the database directory, named
// VHJ<letter><8 hex digits of the process><2 hex digits>.UND (the letter
// the database's dictionary has, RDRR<letter>AAA.DBM). It is made at the
// first write of the connection's first writing statement, 0600 and
// exclusively, under the name ending in "$" instead, held open deny-all
// (the share lock on it tells other processes that its owner is alive) and
// only then renamed, so that it is never found ownerless while its owner
// lives. It then stays, held, for the connection's life: a statement that
// ends well empties it (cut to length 0 and its entries forgotten; with
// "Flush Writes" the emptying is synced, so that a loss of power cannot
// bring back the entries of a statement that completed); a statement that
// fails is undone from it first. Between statements the directory changes
// only in the journal's length. The database's closing removes it. A
// statement that writes nothing leaves the directory as it was. A journal
// whose owner is gone belongs to a connection that died: empty, it is
// removed; holding entries, its statement died in its writes and the next
// opening of the database gives its images back
// (database/journal_recovery.h).
//
// With "Flush Writes", one sync for each statement where the statement
// knows ahead what it will overwrite: QMI_journal_keep appends the images without syncing, and the
// first cover syncs them all with its own; a later cover of a range kept
// already appends nothing and needs no sync. A save keeps the dictionary
// record of its counters and every index block its additions may rewrite
// before it writes the data record.
//
// Entries, little-endian, each complete only with its checksum (a kill in
// the middle of appending one leaves an incomplete last entry, whose write
// never happened, and reading stops there):
//
//   0  u32  0x4A554856 ("VHUJ")
//   4  u8   kind: 1 the image of bytes, 2 the length of the file before
//   5  u8   0
//   6  i16  dictionary number of the form written (0 the dictionary)
//   8  u16  path length p
//  10  u32  image length n (0 for kind 2)
//  14  i64  offset of the image; for kind 2 the file's length
//  22       the path (p bytes, as the system names the file), then the image
//  22+p+n u32 FNV-1a of the entry's bytes before it
//
// Writes outside a statement (a reorganisation with its own note, the
// counters a form's closing adds, an index built privately) are not
// journalled.
//
// Location numbers: 23252-23256.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"

struct DB;

// One entry of a journal as read back.
struct JournalEntry {
  std::uint8_t kind = 0;  // 1 image, 2 length before
  std::int16_t form = 0;
  std::string path;
  std::int64_t offset = 0;  // the image's offset, or the length before
  std::vector<std::uint8_t> image;
};
inline constexpr std::uint8_t kJournalImage = 1;
inline constexpr std::uint8_t kJournalLength = 2;

// What an undo hands to its caller instead of writing it back: the
// entries of the forms another writer changed since the statement or
// transaction wrote them (a DataEase user or another connection writing
// other records of the same form between two record operations), whose
// index and dictionary images would undo that writer's work too. The
// caller gives those forms' records back one by one through their indexes
// and counters.
struct JournalHandOver {
  std::vector<std::int16_t> forms;
  std::vector<JournalEntry> entries;
};

// The journal file name pattern of database `letter` ('?' for each digit),
// and whether a name is one of them.
std::string QMI_journal_pattern(char letter);

// Starts a writing statement on the current connection; statements nest
// (an engine write inside an SQL statement), and only the outermost one
// ends the journal. 0; -71 (23252); -99 (23253) while an undo that failed
// is left for the next opening (the connection writes no more).
// `single_operation`: the statement (in autocommit) makes at most one
// record operation and cannot fail after it, so that no undo ever has to
// tell what that operation left from another writer's work (a record
// operation's own failure is given back under its locks): nothing of what
// it leaves is read back.
std::int32_t QMI_journal_begin(bool single_operation = false) noexcept;

// Ends the statement begun last. With `undo` (at any depth: a record
// operation that fails inside an SQL statement gives the whole statement
// back at once, under the locks it holds) the statement is given back: with
// autocommit on, every image the journal holds, newest first, the files cut
// to their noted lengths and committed (QMI_commit_file), and the journal
// emptied; inside a transaction (DB::manual_commit when the outermost
// statement began) the statement alone, from the images it kept in memory,
// the transaction's entries staying. The entries of disturbed forms go to
// `logical` instead, when given. Without `undo` the record operation's
// ranges are noted as it left them; the outermost statement empties the
// journal unless it belongs to a transaction. 0, or the first failure of the
// undoing (23253 the journal cannot be read back, 23254 an image cannot be
// written; the journal then stays, for the next opening of the database to
// finish; -71 23256).
std::int32_t QMI_journal_end(bool undo, JournalHandOver* logical = nullptr) noexcept;

// True between the outermost begin and end of a statement on the current
// connection.
bool QMI_journal_active() noexcept;
// True while the journal holds something to undo.
bool QMI_journal_pending() noexcept;
// Statements begun and not ended on the current connection: 2 or more
// inside a record operation of an SQL statement.
int QMI_journal_depth() noexcept;

// Before `length` bytes at `offset` of the file of `handle` are written, or
// before the file is cut to `offset` (`length` the bytes beyond it): keeps
// what the journal needs, written first (and with "Flush Writes" synced).
// None outside a
// statement or when nothing is new; otherwise the error of reading the
// bytes or of the journal, its creation included (which the caller reports
// as it reports its own write's failure). Nothing may be written when this
// fails.
platform::FileError QMI_journal_cover(std::int32_t handle, std::int64_t offset, std::int64_t length) noexcept;

// The same without the sync, for a range a write to come may overwrite
// (the blocks an index addition may rewrite, the dictionary record whose
// counters a save changes): what is kept ahead reaches the disk with the
// next cover, in one sync, instead of one sync for each. A failure is met
// again by the cover of the write itself.
platform::FileError QMI_journal_keep(std::int32_t handle, std::int64_t offset, std::int64_t length) noexcept;

// The path of the current connection's journal file; empty while it has none.
std::string QMI_journal_path();

// True while a transaction of several statements has entries in the
// journal: something to commit or roll back.
bool QMI_journal_in_transaction() noexcept;

// The transaction's entries (in order) and the forms another writer changed
// since it wrote them, compared now through `handle_of` (each path the
// journal names, opened by the caller under the writers' locks). 0, or
// 23253 / -71 (23256).
std::int32_t QMI_journal_transaction(std::vector<JournalEntry>& entries,
                                     const std::function<int(const std::string&)>& handle_of,
                                     std::vector<std::int16_t>& disturbed) noexcept;

// While suspended (calls nest), writes are not covered: the record-by-record
// undo of a disturbed form writes what the journal's images would have
// given back, and its writes must not become entries of the journal being
// given back.
void QMI_journal_suspend(bool suspend) noexcept;

// Ends the transaction: the journal emptied (synced with "Flush Writes"),
// everything it knew forgotten. 0; -99 (23253) while an undo that failed is
// left for the next opening.
std::int32_t QMI_journal_forget() noexcept;

// Closes and removes the journal of `db` (the database closes).
void QMI_journal_close(DB& db) noexcept;

// The complete entries of the journal bytes, in order; reading stops at
// the first incomplete or damaged one.
std::vector<JournalEntry> QMI_parse_journal(std::span<const std::uint8_t> bytes);

// Applies `entries` backwards: each image written back, each file cut to
// its length before when it is longer. `handle_of` gives the handle a path
// is written through (0 or less: that file cannot be had). Every entry is
// applied even after a failure; the handles used are returned in `used`
// (each once). None or the first failure.
platform::FileError QMI_apply_journal(const std::vector<JournalEntry>& entries,
                                      const std::function<int(const std::string&)>& handle_of,
                                      std::vector<int>& used);
