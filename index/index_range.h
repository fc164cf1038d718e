// Reading one range of a field's index as of a single moment.
//
// The indexed reads take no lock (index_read.h), so a walk through an index
// while other users save, modify and delete records of the form meets
// tables split under it and entries that move ahead of it or behind it: a
// record whose key changes is returned twice or not at all. A range read
// instead keeps the form's writers off while it walks the index. Every
// writer of a form holds each of the form's indexes exclusively while it
// writes the data record and the entries (record_write.h; DataEase does the
// same), so in modes 'S' and 'N' the index's shared lock (level 1) is
// enough; in mode ' ', where no lock is placed, this driver's writers
// exclude each other with the local writers' lock of the form entry
// (engine/locks.h), and the reader takes that lock for the moment.
//
// The walk reads index tables only. For each entry the parts of its key are
// put into the form's record buffer at their fields' places (a key part is
// the field's stored bytes), so that the caller can test the indexed field
// as it stood at that moment; only a fast-text key, a hash, cannot stand
// for its field, and there the entry's data record is read into the buffer.
// The caller reads the records it kept afterwards, by number, and tests
// them again: a record whose key stayed in the range throughout is met
// exactly once, and no record twice.
//
// A lock held by a writer is tried again every kRangeLockRetryMs up to the
// lock timeout; past it the hold fails with -63.
//
// Location numbers:
//   14311-14318 QM_read_index_range (14311-14316 the checks of the reads,
//               14317 no visitor, 14318 a key part outside the record or an
//               entry beyond the data file)
//   14321-14326 QM_hold_index        14331-14336 QM_release_index
#pragma once

#include <cstdint>

inline constexpr unsigned kRangeLockRetryMs = 2;

// Keeps the form's writers off the field's index (see above), until
// QM_release_index: 1 when this call took the hold, 0 when one stands
// already (nothing then to give back); the checks of the reads, or -63.
std::int32_t QM_hold_index(const char* form_name, const char* field_name) noexcept;
// Gives back a hold that QM_hold_index took: the index lock at the level it
// had before, or the local writers' lock given back. 0 (also without a
// hold) or the failure.
std::int32_t QM_release_index(const char* form_name, const char* field_name) noexcept;

// Called for each entry of a range read with the entry's record number,
// the record buffer holding the entry's key fields: 1 to go on, 0 to end
// the range, a negative answer ends the read with it.
using QM_range_visit = std::int32_t (*)(void* context, std::int32_t record) noexcept;

// Walks the field's index in key order from the first entry whose key is
// at or above `value` (laid out as for QM_read_indexed_record; null: from
// the first entry), vacant entries passed over, and visits each, under a
// hold of its own when none stands. Afterwards the record buffer is the
// saved copy again; the form's current_record is not changed. 0 at the end
// of the range or of the index; the visitor's negative answer; read and
// lock failures.
std::int32_t QM_read_index_range(const char* form_name, const char* field_name, const void* value,
                                 QM_range_visit visit, void* context) noexcept;
