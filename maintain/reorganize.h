// Rebuilding a form's storage from scratch: compacting its data file and
// rebuilding its indexes (reorganisation), rebuilding one index, and
// emptying a form (purge). DataEase files only grow while they are used —
// a deleted record keeps its place, an index keeps vacant entries and the
// blocks its splits left behind — and these operations give the room back.
// The SQL layer does not call them; the maintenance tool does.
//
// Every new data or index file is written beside the old one under the old
// name plus kReplacementSuffix, made to reach the disk and then renamed over
// the old file, so that an interruption never loses or doubles a record and
// never leaves a half-built index: before the renames nothing has changed;
// once every new file has reached the disk, a note of the renames still to
// come is written beside the data file (database/rebuild_journal.h), and
// removed after the last one: an interruption between the renames leaves
// the note, and the next opening of the form finishes them. A failure before
// the renames (a failed read anywhere in the data file, a full disk, a key
// that cannot be built) changes nothing at all.
//
// While one of them works, the form's data file is held deny-all (on top of
// DataEase's exclusive reorganisation lock, which keeps other DataEase users
// away in network mode): that proves that no other statement or process has
// the form open — a reader or writer holding the old files would go on
// using them after the renames — and keeps everyone out until the new files
// are in place. Another opening of the form makes the operation -63
// Possible Deadlock with nothing changed.
//
// Each records its operation name, writes its entry line to the engine
// debug log and returns 0 (the purge: what closing the form returns) or a
// negative engine code. The signed-on user must have security level 1.
//
// Location numbers:
//   25123-25124 QM_reorganize_form            25131-25139 QMI_reorganize_form
//   25142-25147 QM_reorganize_index           25151-25153 QM_reorganize_compound_index
//   25161-25163 QMI_reorganize_index          25171 QM_purge_form
//   25181-25185 QMI_purge_form                25191-25192 QMI_purge_index
#pragma once

#include <cstdint>

#include "database/rebuild_journal.h"  // kReplacementSuffix

// The form (looked up in the current statement; it must be open) compacted:
// its data file keeps exactly the records that are not deleted, in their
// order, byte for byte (scrambled or not); the dictionary counts them with
// no deleted records; every index is rebuilt from the new data file (an
// index file that was missing when the form was opened, which a form with
// type bits 0x01 and 0x20 tolerates, is passed over). A partial record at
// the end of the data file is dropped.
std::int32_t QM_reorganize_form(const char* form_name) noexcept;

// The field's index rebuilt from the data file. The form must be open, the
// field indexed and not virtual. An index file that is missing is created.
std::int32_t QM_reorganize_index(const char* form_name, const char* field_name) noexcept;

// The compound index rebuilt from the data file.
std::int32_t QM_reorganize_compound_index(const char* form_name, const char* index_name) noexcept;

// Opens the form (or takes the statement's opening of it), empties its data
// file and every index, sets both dictionary counts to 0, and closes the
// form on every path: success or failure, the caller opens it again to go on
// using it.
std::int32_t QM_purge_form(const char* form_name) noexcept;

// The same on DB -> form (and DB -> index), without the lookups and checks;
// the caller holds the form alone (maintain/form_alone.h) and the
// reorganisation lock where the public operation takes it.
std::int32_t QMI_reorganize_form() noexcept;
std::int32_t QMI_reorganize_index() noexcept;
std::int32_t QMI_purge_form() noexcept;
std::int32_t QMI_purge_index() noexcept;

// Progress of a long operation, for a display: `done` of `total` units of
// the step named by `what` ("compacting", an index name). Called from the
// calling thread only, at most every few thousand records; null switches it
// off.
using MaintenanceProgress = void (*)(void* context, const char* what, std::int64_t done, std::int64_t total);
void QM_set_maintenance_progress(MaintenanceProgress progress, void* context) noexcept;
