/*
 * Walks one index file from its root in key order and reports where its control record, its tables
 * and the form's data records disagree. The entry point sets up one walk on the connection's
 * current index; the walk takes its limits from the control record, recurses through the tables,
 * follows chains of duplicates and ticks off the live records it is led to. Live records left
 * without a tick are reported last. Damage goes to the findings sink and the walk goes on around
 * it, while a failed read or key building stops the walk and becomes the return value.
 */
#include "maintain/index_check.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/compare.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "index/index_format.h"
#include "index/index_table_format.h"
#include "platform/file.h"

namespace {

using std::to_string;

// What the walk found a block to be.
enum BlockRole : std::uint8_t { kUnreached = 0, kTableBlock = 1, kDuplicatesBlock = 2 };

std::string at_slot(std::uint32_t block, int slot) { return to_string(block) + "/" + to_string(slot); }

// Serves for one run only: the tick list is set up by run, but the previous entry, the first
// leaf's depth and the failure code are not reset by it.
class Walk {
 public:
  Walk(const IndexDescriptor& index, IndexCheckRecords& records, FindingSink& out,
       const IndexCheckOptions& options)
      : index_(index),
        records_(records),
        out_(out),
        options_(options),
        entry_size_(index.key_length + kIndexEntryOverhead) {}

  // Returns 0 once the walk is complete, however many findings it added, so a caller must look at
  // the sink to learn whether the index is sound. A negative code means the walk was cut short.
  std::int32_t run() {
    const platform::FileResult<std::int64_t> size = platform::file_size(index_.findex);
    if (!size.ok()) return QMI_error(kErrorFatalSystem, 26131);
    const std::int64_t length = size.value;
    // Counts whole blocks, the control record as block 0 included, so a table or duplicates block
    // has a number from 1 to blocks_ - 1. A partial block at the end would have number blocks_,
    // which is the number its finding gives.
    blocks_ = length / static_cast<std::int64_t>(kIndexBlockSize);
    if (blocks_ == 0) {
      out_.add(0, -1, "index file of " + to_string(length) + " bytes has no control record");
      return 0;
    }
    // The control record borrows the duplicates buffer, which chain overwrites during the walk.
    // What is needed from it must therefore be copied out before table is called.
    duplicates_.assign(kMultipleBufferSize, 0);
    if (!read(0, duplicates_.data())) return failure_;
    const std::span<const std::uint8_t> control(duplicates_.data(), kIndexBlockSize);
    const std::uint32_t counted = le32(control, kControlBlockCount);
    if (counted != static_cast<std::uint64_t>(blocks_))
      out_.add(0, -1, "control block count " + to_string(counted) + " but file has " + to_string(blocks_));
    if (length % static_cast<std::int64_t>(kIndexBlockSize) != 0)
      out_.add(blocks_, -1,
               "index file ends with a partial block of " +
                   to_string(length % static_cast<std::int64_t>(kIndexBlockSize)) + " bytes");
    const std::uint16_t key_length = le16(control, kControlKeyLength);
    if (key_length != index_.key_length)
      out_.add(0, -1,
               "control record gives key length " + to_string(key_length) + ", the index has " +
                   to_string(index_.key_length));
    const std::uint16_t capacity = index_table_capacity(index_.key_length);
    const std::uint16_t max_entries = le16(control, kControlMaxEntries);
    if (max_entries != capacity)
      out_.add(0, -1,
               "control record gives " + to_string(max_entries) + " entries per table, a key of " +
                   to_string(index_.key_length) + " bytes gives " + to_string(capacity));
    // A stored limit outside 1 to the computed capacity is replaced by the capacity, so that the
    // tables can still be judged. A smaller stored limit is kept: with 10 stored and a capacity of
    // 17, a table of 12 entries is reported.
    max_entries_ = max_entries >= 1 && max_entries <= capacity ? max_entries : capacity;
    scheme1_ = (control[kControlFlags] & kIndexSchemeBit) != 0;
    const std::uint32_t last_multiple = le32(control, kControlLastMultipleTable);
    const auto root = static_cast<std::int32_t>(le32(control, kControlFirstUniqueTable));
    if (last_multiple != 0 && last_multiple >= blocks_)
      out_.add(0, -1, "last duplicates table " + to_string(last_multiple) + " lies beyond the file");

    role_.assign(static_cast<std::size_t>(blocks_), kUnreached);
    role_[0] = kTableBlock;  // the control record is no table to reach
    seen_.assign(records_.places(), 0);
    expected_.assign(index_.key_length, 0);
    previous_.assign(index_.key_length, 0);
    levels_.reserve(kMaxIndexDepth);

    // A root of -1 is an index without tables. The walk is then skipped, but the search for
    // missing records below still runs, so an empty index over live records gives a finding for
    // each of them.
    if (root != -1) {
      if (root <= 0 || root >= blocks_)
        out_.add(0, -1, "root table " + to_string(root) + " lies outside the file");
      else
        table(static_cast<std::uint32_t>(root), 0);
    }
    // This must come before the search for missing records: after a walk cut short, records it had
    // not come to yet would be reported as missing.
    if (failure_ < 0) return failure_;
    // Can only be judged after the walk, when role_ shows which blocks were reached as tables. A
    // block the walk never reached passes without a finding.
    if (last_multiple != 0 && last_multiple < blocks_ && role_[last_multiple] == kTableBlock)
      out_.add(0, -1, "last duplicates table " + to_string(last_multiple) + " is an index table");
    // Records below a pointer or chain that could not be followed also turn up here, so one
    // damaged block can bring many of these findings.
    for (std::uint32_t r = 0; r < records_.places(); ++r)
      if (seen_[r] == 0 && records_.live(r)) out_.add(-1, r, "live record missing from the index");
    return 0;
  }

 private:
  // Reads exactly one block; a short read counts as a failure like any other, since the callers go
  // on to interpret the whole block. On false from a read, failure_ is set, which ends the loops
  // of the callers.
  bool read(std::uint32_t block, std::uint8_t* buffer) {
    const platform::FileResult<std::int64_t> got =
        platform::file_read(index_.findex, std::int64_t{block} * static_cast<std::int64_t>(kIndexBlockSize),
                            std::span<std::uint8_t>(buffer, kIndexBlockSize));
    if (!got.ok() || got.value != static_cast<std::int64_t>(kIndexBlockSize)) {
      failure_ = QMI_error(kErrorFatalSystem, 26131);
      return false;
    }
    return true;
  }

  bool inside(std::uint32_t block) const { return block != 0 && block < blocks_; }

  // Claims `block` for `role`; false (reported) when the walk reached it in
  // the other role before, or as a table before.
  bool claim(std::uint32_t block, BlockRole role) {
    const BlockRole had = static_cast<BlockRole>(role_[block]);
    if (had == kUnreached) {
      role_[block] = role;
      return true;
    }
    if (had == role && role == kDuplicatesBlock) return true;  // many chains share a block
    if (had == role) {
      out_.add(block, -1, "table reached a second time");
    } else {
      out_.add(block, -1, "block serves as an index table and as a duplicates table");
    }
    // False here leaves failure_ at 0: the caller passes over this block and the walk continues
    // elsewhere. Refusing a table the second time also keeps pointers that form a circle from
    // being followed without end.
    return false;
  }

  // One record an entry or a duplicates slot names, with the entry's key.
  void name_record(std::uint32_t block, std::uint32_t record, const std::uint8_t* key) {
    if (record >= records_.places()) {
      out_.add(block, record, "entry for a record beyond the data file");
      return;
    }
    if (!records_.live(record)) {
      out_.add(block, record, "entry for a deleted record");
      return;
    }
    if (seen_[record] != 0) {
      out_.add(block, record, "record reached a second time");
      return;
    }
    // Ticked before the key is compared, so a record under a wrong key is not reported as missing
    // as well. Entries for deleted records return earlier and leave no tick.
    seen_[record] = 1;
    // Only a result of 1 leads to a comparison; 0 or another positive result leaves the key
    // unjudged, and a negative one ends the walk.
    const std::int32_t got = records_.key_of(record, expected_.data());
    if (got < 0) {
      failure_ = got;
      return;
    }
    // An entry's key is the spelling of the first record added under it;
    // another record whose key compares equal (text ignoring case, by the
    // sort table) shares the entry in scheme 0, so equality is the key
    // comparison's, not the bytes'.
    if (got == 1 && QMI_compare_index_keys(expected_.data(), key) != 0)
      out_.add(block, record, "record under a wrong key");
  }

  // The order of entry e of table `block` against the entry before it in
  // tree order.
  void order(std::uint32_t block, const IndexTable& t, int e) {
    const std::uint8_t kind = t.kind(e);
    const bool single = kind == kEntrySingle || kind == kEntryVacant;
    // The previous entry is carried across tables, so the last entry of a left subtree is compared
    // with the parent entry that follows it. In scheme 0 an equal key is a finding; in scheme 1
    // equal keys may follow each other, but between single or vacant entries the record number
    // must rise: 7 then 9 passes, 7 then 7 or 5 is reported.
    if (have_previous_) {
      const std::int32_t c = QMI_compare_index_keys(previous_.data(), t.key(e));
      const std::int64_t record = kind == kEntrySingle ? std::int64_t{t.record(e)} : -1;
      if (c > 0) {
        out_.add(block, record, "key out of order at entry " + to_string(e));
      } else if (c == 0 && !scheme1_) {
        out_.add(block, record, "key of entry " + to_string(e) + " repeats the key before it");
      } else if (c == 0 && single && previous_single_ && t.record(e) <= previous_record_) {
        out_.add(block, record, "equal keys out of record order at entry " + to_string(e));
      }
    }
    std::memcpy(previous_.data(), t.key(e), index_.key_length);
    previous_record_ = t.record(e);
    previous_single_ = single;
    have_previous_ = true;
  }

  // Follows the duplicates of entry e from their head slot through the data slots. The key points
  // into the table's own level buffer, so it stays valid while blocks of the chain replace each
  // other in duplicates_.
  void chain(std::uint32_t table_block, int e, std::uint32_t block, int slot, const std::uint8_t* key) {
    if (!inside(block)) {
      out_.add(table_block, -1,
               "duplicates head at entry " + to_string(e) + " points to block " + to_string(block) +
                   " outside the file");
      return;
    }
    if (!claim(block, kDuplicatesBlock) || !read(block, duplicates_.data())) return;
    const MultipleTable m{duplicates_.data()};
    if (m.count(slot) != kSlotHead) {
      out_.add(block, -1,
               "slot " + to_string(slot) + " is no duplicates head (count " + to_string(m.count(slot)) + ")");
      return;
    }
    // The head's claim about its last slot is copied now, because m is a view of duplicates_ and
    // shows another block as soon as the chain moves on.
    const std::uint32_t last_block = m.last_block(slot);
    const int last_slot = m.last_slot(slot);
    std::uint32_t here = block;
    int at = slot;
    int data_slots = 0;
    for (;;) {
      const int next = m.next_slot(at);
      if (next == 0) break;
      const std::uint32_t next_block = m.next_block(at);
      if (next > kHighestSlot) {
        out_.add(here, -1,
                 "duplicates slot " + to_string(at) + " names slot " + to_string(next) + " as its next");
        return;
      }
      if (!inside(next_block)) {
        out_.add(here, -1,
                 "duplicates slot " + to_string(at) + " points to block " + to_string(next_block) +
                     " outside the file");
        return;
      }
      // Each step must go to a higher slot of the same block or to a later block, which guarantees
      // that the loop ends. From 12/2 the chain may go to 12/3 or 13/1, but not to 12/2 or 11/3.
      if (next_block < here || (next_block == here && next <= at)) {
        out_.add(
            here, -1,
            "duplicates chain steps back from " + at_slot(here, at) + " to " + at_slot(next_block, next));
        return;
      }
      // The block is read again only when the chain leaves it; steps within a block use the buffer
      // as it is.
      if (next_block != here &&
          (!claim(next_block, kDuplicatesBlock) || !read(next_block, duplicates_.data())))
        return;
      here = next_block;
      at = next;
      ++data_slots;
      const int count = m.count(at);
      if (count < 1 || count > kSlotCapacity) {
        out_.add(here, -1, "duplicates slot " + to_string(at) + " holds count " + to_string(count));
        return;
      }
      for (int p = 0; p < count && failure_ == 0; ++p) {
        const std::uint32_t record = m.number(at, p);
        // A removed number keeps its place in the slot and is passed over; otherwise it would be
        // looked up as a record.
        if (record != kRemovedRecord) name_record(here, record, key);
      }
      if (failure_ < 0) return;
    }
    if (data_slots == 0) {
      out_.add(block, -1, "duplicates head " + to_string(slot) + " has no data slot");
    } else if (options_.head_names_last_slot && (last_block != here || last_slot != at)) {
      out_.add(block, -1,
               "duplicates head " + to_string(slot) + " names " + at_slot(last_block, last_slot) +
                   " as its last slot, the chain ends at " + at_slot(here, at));
    }
  }

  void entry(std::uint32_t block, const IndexTable& t, int e) {
    order(block, t, e);
    const std::uint8_t kind = t.kind(e);
    // The kind decides what the entry's record field means. For a single entry it is a record
    // number; for a kind from 1 to kHighestSlot it is the block of the duplicates head and the
    // kind is its slot, so kind 3 with 12 in the field leads to 12/3. A vacant entry names no
    // record, but its key has already taken part in the order check.
    if (kind == kEntrySingle) {
      name_record(block, t.record(e), t.key(e));
    } else if (kind == kEntryVacant) {
    } else if (kind >= 1 && kind <= kHighestSlot) {
      chain(block, e, t.record(e), kind, t.key(e));
    } else {
      out_.add(block, -1, "entry " + to_string(e) + " has kind " + to_string(kind));
    }
  }

  // A pointer of table `block` to a lower table: the left pointer of entry
  // `e`, or the right pointer when `e` is -1; reported when it cannot be
  // followed.
  bool follow(std::uint32_t block, std::uint32_t pointer, int e) {
    if (pointer != 0 && pointer < blocks_) return true;
    const std::string which = e < 0 ? std::string("right pointer") : "left pointer of entry " + to_string(e);
    if (pointer == 0) {
      out_.add(block, -1, which + " is missing in an inner table");
    } else {
      out_.add(block, -1, which + " points to block " + to_string(pointer) + " beyond the file");
    }
    return false;
  }

  // Visits a table in key order: the left subtree of an entry, the entry itself, and after the
  // last entry the right subtree. The order check depends on this sequence.
  void table(std::uint32_t block, int depth) {
    if (depth >= kMaxIndexDepth) {
      out_.add(block, -1, "table lies deeper than " + to_string(kMaxIndexDepth) + " levels");
      return;
    }
    if (!claim(block, kTableBlock)) return;
    // Each depth has a buffer of its own because a table is still being read through while its
    // subtrees are visited. Depth grows by one per call, so adding one buffer is enough.
    if (levels_.size() <= static_cast<std::size_t>(depth))
      levels_.emplace_back(kIndexBlockSize + entry_size_ + 1, std::uint8_t{0});
    std::uint8_t* bytes = levels_[static_cast<std::size_t>(depth)].data();
    if (!read(block, bytes)) return;
    const IndexTable t{bytes, entry_size_};
    const int count = t.count();
    if (count < 1 || count > max_entries_) {
      out_.add(block, -1,
               "table holds " + to_string(count) + " entries, 1 to " + to_string(max_entries_) + " fit");
      if (count < 1) return;
    }
    // A count above the stored limit was reported, yet the entries are still checked, up to what
    // the key length allows. The cap keeps a damaged count from leading the loop past the block's
    // entries.
    const int entries = std::min<int>(count, index_table_capacity(index_.key_length));
    // A table without a right pointer is taken as a leaf, and its left pointers are then not
    // followed, only reported at the first one found. In an inner table a zero left pointer is a
    // finding instead.
    const bool leaf = t.right() == 0;
    if (leaf) {
      // The first leaf in key order sets the depth that the later leaves are measured against, so
      // if that leaf is the odd one, the others are reported.
      if (leaf_depth_ == -1) leaf_depth_ = depth;
      if (leaf_depth_ != depth)
        out_.add(block, -1,
                 "leaf at depth " + to_string(depth) + ", the first leaf at depth " + to_string(leaf_depth_));
      for (int e = 0; e < entries; ++e) {
        if (t.left(e) != 0) {
          out_.add(block, -1,
                   "leaf entry " + to_string(e) + " has a left pointer to block " + to_string(t.left(e)));
          break;
        }
      }
    }
    for (int e = 0; e < entries && failure_ == 0; ++e) {
      if (!leaf && follow(block, t.left(e), e)) table(t.left(e), depth + 1);
      if (failure_ == 0) entry(block, t, e);
    }
    if (!leaf && failure_ == 0 && follow(block, t.right(), -1)) table(t.right(), depth + 1);
  }

  const IndexDescriptor& index_;
  IndexCheckRecords& records_;
  FindingSink& out_;
  const IndexCheckOptions& options_;
  std::size_t entry_size_;
  std::int64_t blocks_ = 0;
  int max_entries_ = 0;
  bool scheme1_ = false;
  std::vector<std::uint8_t> role_;                 // per block: BlockRole
  std::vector<std::uint8_t> seen_;                 // per record place: named by an entry
  std::vector<std::vector<std::uint8_t>> levels_;  // one table buffer per tree level
  std::vector<std::uint8_t> duplicates_;           // the duplicates block in hand
  std::vector<std::uint8_t> expected_;             // the key a record should have
  std::vector<std::uint8_t> previous_;             // key of the entry before in tree order
  // For a duplicates head this holds a block number, not a record, so it may be compared only
  // while previous_single_ is true.
  std::uint32_t previous_record_ = 0;
  // Also true after a vacant entry, whose record number still counts in the order of equal keys.
  bool previous_single_ = false;
  bool have_previous_ = false;
  int leaf_depth_ = -1;
  // 0 while the walk may go on, otherwise the negative code that run returns.
  std::int32_t failure_ = 0;
};

}  // namespace

std::int32_t QMI_check_index(IndexCheckRecords& records, FindingSink& findings,
                             const IndexCheckOptions& options) noexcept {
  // The walk allocates vectors and strings, which can throw, while this function is noexcept; for
  // that reason the whole of it runs inside the guard.
  return QMI_guarded(26133, [&]() -> std::int32_t {
    const DB* db = QMI_context().connection;
    // An index without an open file has a findex of 0 and is refused here with an error, not
    // reported as a finding.
    if (db == nullptr || db->index == nullptr || db->form == nullptr || db->index->findex <= 0)
      return QMI_error(kErrorFatalSystem, 26132);
    Walk walk(*db->index, records, findings, options);
    return walk.run();
  });
}
