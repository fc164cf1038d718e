// The index files the builder writes: built in memory as a rebuild builds
// them, so that no block is left that neither the tree nor a duplicates
// chain reaches, byte for byte what rebuilding each index from the data
// file gives, and holding exactly the live records of a linear read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/little_endian.h"
#include "index/index_format.h"
#include "index/index_maintenance.h"
#include "index/index_table_format.h"
#include "maintain/reorganize.h"
#include "write/write_fixture.h"

namespace write_test {
namespace {

constexpr const char* kItems = "Items";

struct Shape {
  const char* name;
  dbbuild::DictionaryVersion version;
  std::uint16_t type;   // 0, scrambled 0x0004, rotated 0x0400
  std::uint8_t scheme;  // of every index
  Schema::IndexRecords mode;
  int deleted_every;  // every n-th record deleted; 0: none
};

// "Items" of 3,000 records: Code (unique, ascending in record order), Qty
// (seven values, long duplicates chains in scheme 0), Label (100
// characters, four entries to a table, in no order: splits on every level),
// and in a version-5 database a compound index on Qty and Code.
Schema items(const Shape& shape) {
  Schema s = built_test::base_schema(shape.version, "STORE", 'T');
  s.index_records = shape.mode;
  FormDef f;
  f.name = kItems;
  f.type = shape.type;
  f.fields = {text_field("Code", 8, dbbuild::kIndexed | dbbuild::kUnique),
              number_field("Qty", 0, 4, dbbuild::kIndexed), text_field("Label", 100, dbbuild::kIndexed)};
  for (FieldDef& field : f.fields) field.index_scheme = shape.scheme;
  if (shape.version == dbbuild::DictionaryVersion::V5)
    f.compound_indexes.push_back({"QtyCode", -1, {"Qty", "Code"}, false, false, 0, shape.scheme});
  for (int i = 0; i < 3000; ++i) {
    const bool deleted = shape.deleted_every > 0 && i % shape.deleted_every == 0;
    f.records.push_back(built_test::record(
        {built_test::text("Code", "C" + std::to_string(10000 + i)), built_test::integer("Qty", i % 7),
         built_test::text("Label", "label " + std::to_string((i * 37) % 1009))},
        deleted));
  }
  s.forms.push_back(f);
  return s;
}

// Walks an index file from its root through every table and every
// duplicates chain; "" when every block but the control record is reached
// and the control record counts the file's blocks, else what is wrong.
std::string unreached_blocks(const Bytes& file) {
  if (file.size() < kIndexBlockSize || file.size() % kIndexBlockSize != 0) return "not whole blocks";
  const std::span<const std::uint8_t> bytes(file);
  const std::size_t blocks = file.size() / kIndexBlockSize;
  if (le32(bytes, kControlBlockCount) != blocks) return "block count is not the file's";
  const std::size_t entry = std::size_t{le16(bytes, kControlKeyLength)} + kIndexEntryOverhead;
  std::vector<bool> reached(blocks, false);
  reached[0] = true;
  std::string out;
  const auto block_at = [&](std::uint32_t b) {
    return bytes.subspan(std::size_t{b} * kIndexBlockSize, kIndexBlockSize);
  };
  const auto chain = [&](std::uint32_t b, std::uint8_t slot) {
    for (int steps = 0; slot != 0 && steps < 1000000; ++steps) {
      if (b == 0 || b >= blocks || slot > kHighestSlot) {
        out += "chain leaves the file; ";
        return;
      }
      reached[b] = true;
      const std::size_t at = kSlotsStart + kSlotSize * (slot - 1u);
      const std::span<const std::uint8_t> d = block_at(b);
      b = le32(d, at + kSlotNextBlock);
      slot = d[at + kSlotNextSlot];
    }
  };
  std::function<void(std::uint32_t, int)> table = [&](std::uint32_t b, int depth) {
    if (b == 0 || b >= blocks || reached[b] || depth > kMaxIndexDepth) {
      out += "table " + std::to_string(b) + " outside the file or reached twice; ";
      return;
    }
    reached[b] = true;
    const std::span<const std::uint8_t> t = block_at(b);
    const int count = static_cast<std::int16_t>(le16(t, kTableEntryCount));
    for (int i = 0; i < count; ++i) {
      const std::size_t at = kIndexTableHead + static_cast<std::size_t>(i) * entry;
      if (const std::uint32_t left = le32(t, at + kEntryLeftPointer); left != 0) table(left, depth + 1);
      if (is_duplicates_head(t[at + kEntryKind])) chain(le32(t, at + kEntryRecord), t[at + kEntryKind]);
    }
    if (const std::uint32_t right = le32(t, kTableRightPointer); right != 0) table(right, depth + 1);
  };
  if (const std::uint32_t root = le32(bytes, kControlFirstUniqueTable); root != 0xFFFFFFFFu) table(root, 0);
  std::size_t unreached = 0, first = 0;
  for (std::size_t b = blocks; b-- > 1;) {
    if (reached[b]) continue;
    ++unreached;
    first = b;
  }
  if (unreached != 0)
    out += std::to_string(unreached) + " of " + std::to_string(blocks) + " blocks unreached, from block " +
           std::to_string(first);
  return out;
}

// What a reader finds in an index file, whatever blocks it lies in: the
// tables in tree order (change count, entries: kind, record, key; the
// subtrees in their places) and each duplicates chain's record numbers.
std::string tree_dump(const Bytes& file) {
  const std::span<const std::uint8_t> bytes(file);
  const std::size_t blocks = file.size() / kIndexBlockSize;
  const std::size_t key = le16(bytes, kControlKeyLength);
  const std::size_t entry = key + kIndexEntryOverhead;
  const auto block_at = [&](std::uint32_t b) {
    return bytes.subspan(std::size_t{b} * kIndexBlockSize, kIndexBlockSize);
  };
  std::string out;
  const auto chain = [&](std::uint32_t b, std::uint8_t slot) {
    out += "[";
    for (int steps = 0; slot != 0 && b != 0 && b < blocks && slot <= kHighestSlot && steps < 1000000;
         ++steps) {
      const std::size_t at = kSlotsStart + kSlotSize * (slot - 1u);
      const std::span<const std::uint8_t> d = block_at(b);
      const std::uint8_t count = d[at + kSlotCount];
      for (std::uint8_t k = 0; count != kSlotFree && k < count && k < kSlotCapacity; ++k)
        out += std::to_string(le32(d, at + kSlotRecords + 4u * k)) + ",";
      out += "|";
      b = le32(d, at + kSlotNextBlock);
      slot = d[at + kSlotNextSlot];
    }
    out += "]";
  };
  std::function<void(std::uint32_t, int)> table = [&](std::uint32_t b, int depth) {
    if (b == 0 || b >= blocks || depth > kMaxIndexDepth) {
      out += "?";
      return;
    }
    const std::span<const std::uint8_t> t = block_at(b);
    const int count = static_cast<std::int16_t>(le16(t, kTableEntryCount));
    out += "(" + std::to_string(le16(t, kTableChangeCount)) + ":";
    for (int i = 0; i < count; ++i) {
      const std::size_t at = kIndexTableHead + static_cast<std::size_t>(i) * entry;
      if (const std::uint32_t left = le32(t, at + kEntryLeftPointer); left != 0) table(left, depth + 1);
      const std::uint8_t kind = t[at + kEntryKind];
      out += " " + std::to_string(kind) + "/";
      if (is_duplicates_head(kind))
        chain(le32(t, at + kEntryRecord), kind);
      else
        out += std::to_string(le32(t, at + kEntryRecord));
      for (std::size_t k = 0; k < key; ++k) out += std::to_string(t[at + kEntryKey + k]) + ".";
    }
    if (const std::uint32_t right = le32(t, kTableRightPointer); right != 0) table(right, depth + 1);
    out += ")";
  };
  if (const std::uint32_t root = le32(bytes, kControlFirstUniqueTable); root != 0xFFFFFFFFu) table(root, 0);
  return out;
}

class BuilderIndexBuild : public WriteTest, public testing::WithParamInterface<Shape> {};
// Shapes without deleted records in the index files: a rebuild leaves out
// the vacant entries a removal leaves.
class BuilderIndexRebuild : public BuilderIndexBuild {};

const Shape kShapes[] = {
    {"v5_scheme0", dbbuild::DictionaryVersion::V5, 0, 0, Schema::IndexRecords::Live, 0},
    {"v5_scheme0_deleted", dbbuild::DictionaryVersion::V5, 0, 0, Schema::IndexRecords::LiveAndDeleted, 3},
    {"v5_scheme1_scrambled", dbbuild::DictionaryVersion::V5, 0x0004, 1, Schema::IndexRecords::Live, 4},
    {"v5_scheme1_deleted", dbbuild::DictionaryVersion::V5, 0x0004, 1, Schema::IndexRecords::LiveAndDeleted,
     4},
    {"v8_rotated_scheme0", dbbuild::DictionaryVersion::V8, 0x0400, 0, Schema::IndexRecords::Live, 2},
    {"oldest_scheme1_deleted", dbbuild::DictionaryVersion::Oldest, 0, 1, Schema::IndexRecords::LiveAndDeleted,
     5},
};

TEST_P(BuilderIndexBuild, EveryBlockIsReachedAndTheIndexesHoldTheLinearRead) {
  start(items(GetParam()));
  ASSERT_GE(QM_open_form(kItems, ""), 0);
  const std::vector<Bytes> files = index_files(kItems);
  ASSERT_EQ(files.size(), GetParam().version == dbbuild::DictionaryVersion::V5 ? 4u : 3u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(unreached_blocks(files[i]), "") << i;
    EXPECT_GT(files[i].size(), 2 * kIndexBlockSize) << i;  // splits happened
  }
  EXPECT_EQ(check_indexes(kItems), "");
  expect_counters_match(kItems);
}

// Rebuilding each index from the data file (the ordinary addition of every
// live record, in record order, into a file nobody else reads) gives the
// very bytes the builder wrote.
TEST_P(BuilderIndexRebuild, ARebuildFromTheDataFileWritesTheSameBytes) {
  start(items(GetParam()));
  ASSERT_GE(QM_open_form(kItems, ""), 0);
  const std::vector<Bytes> built = index_files(kItems);
  for (const char* field : {"Code", "Qty", "Label"})
    ASSERT_EQ(QM_reorganize_index(kItems, field), 0) << field << " " << QM_last_error_location();
  if (GetParam().version == dbbuild::DictionaryVersion::V5) {
    ASSERT_EQ(QM_reorganize_compound_index(kItems, "QtyCode"), 0) << QM_last_error_location();
  }
  const std::vector<Bytes> rebuilt = index_files(kItems);
  ASSERT_EQ(rebuilt.size(), built.size());
  for (std::size_t i = 0; i < built.size(); ++i) EXPECT_TRUE(rebuilt[i] == built[i]) << i;
}

// Adding the records one by one in record order through the ordinary
// addition, into the shared index file a form's writers use, gives the same
// tree: the same tables in the same places, the same entries and chains.
// Only the blocks differ: there a split copies both halves to new blocks
// and leaves the old one behind, unreachable.
TEST_P(BuilderIndexRebuild, AddingTheRecordsOneByOneGivesTheSameTreeInOtherBlocks) {
  start(items(GetParam()));
  ASSERT_GE(QM_open_form(kItems, ""), 0);
  const std::vector<Bytes> built = index_files(kItems);
  close_all();

  Schema empty = items(GetParam());
  empty.index_records = Schema::IndexRecords::None;
  start(empty);
  ASSERT_GE(QM_open_form(kItems, ""), 0);
  const std::vector<DataRecord> records = data_file(kItems);
  Form& f = form(kItems);
  for (int i = 0; i < f.field_indexes + f.compound_indexes; ++i) {
    IndexDescriptor& index = f.indexes[i];
    db().index = &index;
    for (const DataRecord& r : records) {
      if (r.deleted()) continue;
      const Bytes key = key_of(f, index, r.image);
      std::memcpy(index.new_key, key.data(), key.size());
      f.current_record = r.number;
      ASSERT_EQ(QMI_add_index_entry(), 0) << i << " " << r.number;
    }
  }
  const std::vector<Bytes> added = index_files(kItems);
  ASSERT_EQ(added.size(), built.size());
  for (std::size_t i = 0; i < built.size(); ++i) {
    EXPECT_NE(tree_dump(built[i]), "") << i;
    EXPECT_EQ(tree_dump(added[i]), tree_dump(built[i])) << i;
    // Every index splits its tables but Qty in scheme 0, whose seven keys
    // fit one table: there the files are the same bytes.
    if (i == 1 && GetParam().scheme == 0) {
      EXPECT_TRUE(added[i] == built[i]) << i;
    } else {
      EXPECT_NE(unreached_blocks(added[i]), "") << i;  // the blocks the splits left
      EXPECT_LT(built[i].size(), added[i].size()) << i;
    }
  }
}

std::string shape_name(const testing::TestParamInfo<Shape>& shape) { return shape.param.name; }
INSTANTIATE_TEST_SUITE_P(Shapes, BuilderIndexBuild, testing::ValuesIn(kShapes), shape_name);
INSTANTIATE_TEST_SUITE_P(Shapes, BuilderIndexRebuild, testing::Values(kShapes[0], kShapes[2], kShapes[4]),
                         shape_name);

}  // namespace
}  // namespace write_test
