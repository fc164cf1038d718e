// Giving a form's changed records back one by one, through its indexes and
// counters, when writing the journal's images back would be wrong.
//
// The undo journal (engine/undo_journal.h) keeps the before-image of every
// byte range a statement or transaction overwrites: data records, index
// blocks and control records, the form's dictionary record. Writing those
// images back is right only while nobody else wrote the same files; a
// DataEase user or another connection that saved, modified or deleted
// other records of the form meanwhile rewrote the same index blocks and
// counters, and the old images written over them would lose those entries
// and counts. The records themselves are safe: every record a statement or
// transaction changed stays locked against other writers.
//
// So for such a form only the entries of its data file are used (the
// journal keeps that file closely for this, engine/undo_journal.h). Each
// record they name is put back as it was, its first entry telling how, and
// its index entries and the counters are moved as the record operations
// move them:
//  - a record with an image (one that existed before the transaction, or
//    one another user appended since that the transaction overwrote): the
//    first image is the oldest, and its bytes (the record as the file held
//    it, scrambled as it was) are written back; in every index the entry
//    of the record's present keys is removed when it is live now, and the
//    entry of its keys before is added when it was live then;
//  - a record the journal notes as appended (an image entry of no bytes at
//    the record's offset): marked deleted (status 0x09, as a deletion
//    writes it) and its index entries removed when it is live now. The
//    data file is not cut: other users may have appended after it. A
//    length entry after the file's first one voids the notes at and beyond
//    it (a statement given back alone cut those records away again), and
//    a record the journal does not name is someone else's and is left
//    alone.
// The images of index files and of the dictionary are not used. The form's
// deleted count moves with the records (a deletion given back is one
// deletion less, an appended record marked deleted one more) and the record
// count stays the data file's places; both are written with
// QMI_write_form_control_record.
//
// Locks, as the record operations take them: the add-record lock, the form
// control record lock and every index at level 2, and the record lock at
// level 2 on each record while it is given back; each goes back to the
// level it had (a level the caller already holds is kept). The writes go
// through the internal operations with the journal suspended
// (QMI_journal_suspend), so that nothing of this goes into the journal
// being given back.
//
// Location numbers: 19251-19257.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/undo_journal.h"

// Gives back the records of the form with dictionary number `form` that
// `entries` (a journal's complete entries in order, QMI_parse_journal; of
// any forms) changed in its data file. The form is the current form
// (DB -> form) when that is an open entry of it, whose locks the caller may
// hold already; otherwise (no statement current, or another form current)
// it is opened on a statement of its own, closed again afterwards. The
// caller's current statement, form, field and index are as they were
// afterwards.
//
// 0, or the first failure; every other record is still given back after
// one failed. -99 without an open database or for a number that names no
// form of the dictionary (19251), a data file whose path or length cannot
// be had (19253), a form found under the name of `form` that is another
// dictionary record (19257); -71 (19252); writing an image back: -62
// refused by another user's lock (19254), -99 (19255), -39 a data file
// that refuses writing (19256); and the failures of the opening, locks,
// reads, index changes and counter update as those operations post them.
std::int32_t QMI_undo_form_records(std::int16_t form, const std::vector<JournalEntry>& entries) noexcept;
