// Checking one index file against the records of its form, without changing
// either (layouts in index/index_format.h and index/index_table_format.h).
//
// What a sound index holds, and what is reported when it does not:
//  - block 0, the control record: its block count equals the file length /
//    512, the file is whole blocks, its key length is the index's, its
//    entries per table are 504 / (key length + 9), its root table and last
//    duplicates table lie inside the file;
//  - every index table is reached once from the root, holds 1 to
//    max_entries entries, is a leaf (every pointer 0) or an inner table
//    (every pointer set, each to a block inside the file), and all leaves
//    lie at one depth;
//  - keys ascend in tree order under the key comparison: strictly in scheme
//    0; in scheme 1 equal keys of single and vacant entries ascend by record
//    number;
//  - each entry is a single record, vacant, or the head of a duplicates
//    chain: a head slot (count 0), then data slots of 1 to 4 record numbers,
//    ascending in (block, slot) as slots are taken, the head naming the
//    chain's last data slot; no block serves both as a table and as a
//    duplicates table;
//  - every record an entry names lies inside the data file, is live, is
//    named once in the whole index, and carries the entry's key; every live
//    record is named.
// Vacant entries and removed duplicates numbers (0x7FFFFFFF) name nothing.
// Blocks that nothing reaches are no damage: a split leaves its old blocks
// behind until the index is rebuilt.
//
// Location numbers: 26131-26133 QMI_check_index.
#pragma once

#include <cstdint>

#include "maintain/check_finding.h"

// The records an index is checked against: the record places of the form's
// data file, which of them are live, and the key each live one should have.
class IndexCheckRecords {
 public:
  virtual ~IndexCheckRecords() = default;
  // Record places: entries naming a record at or beyond it lie beyond the
  // file.
  virtual std::uint32_t places() const = 0;
  // Whether record `record` (below places()) is live.
  virtual bool live(std::uint32_t record) const = 0;
  // Builds the key of live record `record` under the index into `key`
  // (key_length bytes): 1; 0 when the record gives no key (reported by the
  // caller's own check of the data); a negative engine code for a failure
  // that stops the check.
  virtual std::int32_t key_of(std::uint32_t record, std::uint8_t* key) = 0;
};

struct IndexCheckOptions {
  // Whether a duplicates head must name its chain's last data slot. A writer
  // stopped between linking a new data slot and updating the head leaves the
  // head behind: reads still find every record, but the next addition that
  // finds the named slot full links its new slot there and cuts the slots
  // after it off the chain.
  bool head_names_last_slot = true;
};

// Walks DB -> index (its file open; DB -> form its form, for the key
// comparison) and reports what is wrong into `findings`, each finding
// naming its block and record where one applies. Reads the index file
// only. Returns 0 when the walk could run to its end (findings or not); a
// negative engine code when it could not: -99 for a failed read of the
// index file (26131) or no current index (26132), -71 when memory ran out
// (26133), or the failure of records.key_of.
std::int32_t QMI_check_index(IndexCheckRecords& records, FindingSink& findings,
                             const IndexCheckOptions& options = {}) noexcept;
