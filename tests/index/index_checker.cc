/*
 * Walks an index file from its root table and compares what it reaches with the live records the
 * caller expects. check_index reads the control record and starts the walk; table descends the
 * tree in key order and hands each duplicates head to chain. Both gather records in found, and
 * table also lists its entries in order, from which the key sequence is checked afterwards. The
 * first error ends the check and is returned as text; an empty string means the index passed. The
 * engine's current connection must have the index selected, since descriptor, file and key
 * comparison come from there.
 */
#include "index_checker.h"

#include <set>
#include <span>

#include "engine/compare.h"
#include "engine/context.h"
#include "engine/engine.h"
#include "engine/form.h"
#include "engine/little_endian.h"
#include "index/index_format.h"
#include "index/index_table_format.h"
#include "platform/file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The state of one walk. check_index fills it by position, so members must not be reordered or
// inserted without changing that line.
struct Walk {
  const IndexDescriptor& index;
  std::int64_t blocks;
  std::set<std::uint32_t> seen;
  std::map<std::int32_t, Bytes> found;
  struct Entry {
    Bytes key;
    // For a duplicates head this is the block of the chain and not a record number.
    std::int32_t record;  // the entry's record field
    std::uint8_t kind;
  };
  std::vector<Entry> order;  // the entries in tree order
  int leaf_depth = -1;
  std::string error;

  // Keeps the first error, the one nearest the cause, and returns false so that callers can pass
  // it straight up.
  bool fail(const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }

  bool read(std::uint32_t block, Bytes& out) {
    // Block 0 is the control record and never a valid target: in a file of 10 blocks, 1 to 9 are
    // allowed.
    if (block == 0 || block >= blocks) return fail("block " + std::to_string(block) + " outside the file");
    // Larger than the 512 bytes read and filled with zeros, so that a field reaching beyond the
    // block still lies inside the buffer.
    out.assign(kMultipleBufferSize + index.key_length + 16, 0);
    if (platform::file_read(index.findex, std::int64_t{block} * 512,
                            std::span<std::uint8_t>(out.data(), 512)) != 512)
      return fail("short read of block " + std::to_string(block));
    return true;
  }

  // Follows the data slots behind a head and enters every number that is not removed under the
  // entry's key.
  bool chain(const Bytes& key, std::uint32_t block, int slot) {
    Bytes b;
    if (!read(block, b)) return false;
    MultipleTable m{b.data()};
    if (m.count(slot) != kSlotHead) return fail("duplicates head slot is not a head");
    std::uint32_t at_block = block;
    int at_slot = slot;
    for (;;) {
      const int next = m.next_slot(at_slot);
      if (next == 0) break;
      const std::uint32_t nb = m.next_block(at_slot);
      // Block and slot must rise strictly as a pair, which also guarantees an end. After block 5
      // slot 3, block 5 slot 4 or block 6 slot 1 may follow, but not block 5 slot 3 or block 4
      // slot 9.
      if (next > kHighestSlot || nb < at_block || (nb == at_block && next <= at_slot))
        return fail("duplicates chain does not ascend");
      if (nb != at_block && !read(nb, b)) return false;
      m = MultipleTable{b.data()};
      at_block = nb;
      at_slot = next;
      const int n = m.count(at_slot);
      // Removed numbers still count, so a slot may hold nothing but those, yet a count of 0 is an
      // error.
      if (n < 1 || n > kSlotCapacity) return fail("data slot count " + std::to_string(n));
      for (int p = 0; p < n; ++p) {
        const std::uint32_t r = m.number(at_slot, p);
        if (r == kRemovedRecord) continue;
        if (!found.emplace(static_cast<std::int32_t>(r), key).second)
          return fail("record " + std::to_string(r) + " reachable twice");
      }
    }
    return true;
  }

  bool table(std::uint32_t block, int depth) {
    // Stops a loop in the tree as well as a table with two parents.
    if (!seen.insert(block).second) return fail("table " + std::to_string(block) + " reached twice");
    Bytes b;
    if (!read(block, b)) return false;
    const IndexTable t{b.data(), index.key_length + kIndexEntryOverhead};
    const int count = t.count();
    if (count < 1 || count > index.max_entries)
      return fail("table " + std::to_string(block) + " count " + std::to_string(count));
    // A leaf has no child at all, an inner table has one before every entry and one at the right.
    // A mixture is damage.
    const bool leaf = t.right() == 0;
    for (int e = 0; e < count; ++e)
      if ((t.left(e) == 0) != leaf) return fail("table " + std::to_string(block) + " mixes leaf and inner");
    if (leaf) {
      if (leaf_depth == -1) leaf_depth = depth;
      if (leaf_depth != depth) return fail("leaves at different depths");
    }
    for (int e = 0; e < count; ++e) {
      // The subtree on the left holds the smaller keys, so it is visited before the entry itself.
      // Each level has its own buffer, which the recursion leaves untouched.
      if (!leaf && !table(t.left(e), depth + 1)) return false;
      Bytes key(t.key(e), t.key(e) + index.key_length);
      const std::uint8_t kind = t.kind(e);
      const auto record = static_cast<std::int32_t>(t.record(e));
      order.push_back({key, record, kind});
      // A vacant entry is listed in order, since its key still guides the search, but adds no
      // record to found.
      if (kind == kEntrySingle) {
        if (!found.emplace(record, key).second)
          return fail("record " + std::to_string(record) + " reachable twice");
      } else if (kind == kEntryVacant) {
      } else if (is_duplicates_head(kind)) {
        if (!chain(key, t.record(e), kind)) return false;
      } else {
        return fail("entry kind " + std::to_string(kind));
      }
    }
    if (!leaf && !table(t.right(), depth + 1)) return false;
    return true;
  }
};

}  // namespace

std::string check_index(const std::map<std::int32_t, std::vector<std::uint8_t>>& live) {
  DB* db = QMI_context().connection;
  const IndexDescriptor& index = *db->index;
  Bytes control(512);
  if (platform::file_read(index.findex, 0, control) != 512) return "no control record";
  const std::int64_t length = platform::file_size(index.findex);
  Walk walk{index, length / 512, {}, {}, {}, -1, {}};
  if (le32(control, kControlBlockCount) != static_cast<std::uint32_t>(length / 512))
    return "control block count " + std::to_string(le32(control, kControlBlockCount)) + " but file has " +
           std::to_string(length / 512);
  const auto root = static_cast<std::int32_t>(le32(control, kControlFirstUniqueTable));
  // A root of -1 is an index without tables. It passes only if no live records are expected.
  if (root != -1 && !walk.table(static_cast<std::uint32_t>(root), 0)) return walk.error;
  const bool scheme1 = (control[kControlFlags] & kIndexSchemeBit) != 0;
  for (std::size_t i = 1; i < walk.order.size(); ++i) {
    const auto& a = walk.order[i - 1];
    const auto& b = walk.order[i];
    const std::int32_t c = QMI_compare_index_keys(a.key.data(), b.key.data());
    if (c > 0) return "keys descend at entry " + std::to_string(i);
    // In scheme 0 equal keys must share one entry with a chain. In scheme 1 they may repeat, with
    // rising record numbers unless one of the two is a duplicates head.
    if (c == 0 && !scheme1) return "equal keys in two scheme 0 entries at " + std::to_string(i);
    if (c == 0 && scheme1 && !is_duplicates_head(a.kind) && !is_duplicates_head(b.kind) &&
        a.record >= b.record)
      return "scheme 1 records out of order at entry " + std::to_string(i);
  }
  // With equal sizes, finding each live record below also proves that the index holds no others.
  if (walk.found.size() != live.size())
    return "index holds " + std::to_string(walk.found.size()) + " live records, data file " +
           std::to_string(live.size());
  for (const auto& [record, key] : live) {
    auto it = walk.found.find(record);
    if (it == walk.found.end()) return "record " + std::to_string(record) + " missing";
    if (it->second != key) return "record " + std::to_string(record) + " under a wrong key";
  }
  return "";
}
