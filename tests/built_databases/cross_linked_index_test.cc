// Cross-linked index tables on a built database: every level of the tree has
// two tables, and the entries of each table point alternately at the two
// tables of the next level. Every block lies inside the file, every count is
// within the entries per table and no block appears twice on one path, yet a
// walk that follows every pointer reads (entries + 1) ^ depth tables. The
// reads and the key search end with -99 (shown as -90) instead.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "built_databases/built_fixture.h"
#include "database/open_form.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/little_endian.h"
#include "index/index_format.h"
#include "index/index_table_format.h"
#include "index/indexed_records.h"

namespace {

using namespace built_test;
using dbbuild::DictionaryVersion;
using Bytes = std::vector<std::uint8_t>;

constexpr int kLevels = 6;  // below the root: 13 blocks after the control record

class CrossLinked : public BuiltTest {
 protected:
  // "Parts" with the indexed text field "Part" (9 characters, index file
  // PARTBAAA.I01) and three records.
  void open_parts() {
    Schema s = base_schema(DictionaryVersion::V5);
    FormDef f;
    f.name = "Parts";
    FieldDef key = field("Part", dbbuild::kText, 9);
    key.attributes = dbbuild::kIndexed;
    f.fields = {key};
    for (const char* part : {"P1", "P2", "P3"}) f.records.push_back(record({text("Part", part)}));
    s.forms.push_back(f);
    open_built(s);
  }

  // Replaces the tree of PARTBAAA.I01 by the cross-linked tables: the root
  // in block 1, level i in blocks 2i and 2i + 1. Every entry is vacant with
  // key "M", but when `live_first` the root's first entry is record 0 with
  // key "B" and nothing below it, so that only the read after it (or a
  // search above "B") walks the tables.
  void cross_link(bool live_first) {
    const auto path = data_file("PARTBAAA.I01");
    std::string control;
    {
      std::ifstream in(path, std::ios::binary);
      control.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GE(control.size(), kIndexBlockSize);
    Bytes file(control.begin(), control.begin() + static_cast<std::ptrdiff_t>(kIndexBlockSize));
    const std::uint16_t key_length = le16(file, kControlKeyLength);
    const std::uint16_t max_entries = le16(file, kControlMaxEntries);
    ASSERT_EQ(key_length, 9);
    ASSERT_GT(max_entries, 2);
    put_le32(file, kControlFirstUniqueTable, 1);
    const std::uint32_t blocks = 2 + 2 * kLevels;
    put_le32(file, kControlBlockCount, blocks);
    file.resize(std::size_t{blocks} * kIndexBlockSize, 0);
    for (std::uint32_t b = 1; b < blocks; ++b) {
      const int level = b == 1 ? 0 : static_cast<int>(b / 2);
      Bytes buffer(kIndexBlockSize + kCursorBufferExtra, 0);
      const IndexTable t{buffer.data(), key_length + kIndexEntryOverhead};
      t.set_count(max_entries);
      const bool leaf = level == kLevels;
      const std::uint32_t next = static_cast<std::uint32_t>(2 * (level + 1));
      for (int e = 0; e < max_entries; ++e) {
        t.set_left(e, leaf ? 0 : next + static_cast<std::uint32_t>(e % 2));
        t.set_kind(e, kEntryVacant);
        t.set_record(e, 1);
        t.key(e)[0] = 'M';
      }
      t.set_right(leaf ? 0 : next + static_cast<std::uint32_t>(max_entries % 2));
      if (live_first && b == 1) {
        t.set_left(0, 0);
        t.set_kind(0, kEntrySingle);
        t.set_record(0, 0);
        t.key(0)[0] = 'B';
      }
      std::memcpy(file.data() + std::size_t{b} * kIndexBlockSize, buffer.data(), kIndexBlockSize);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
};

enum class Read { First, Last, ByKey, NextAfterFirst };

struct CrossCase {
  const char* name;
  Read read;
  bool live_first;
  std::int32_t location;  // where the bound was reached
};
void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }

class CrossLinkedReads : public CrossLinked, public ::testing::WithParamInterface<CrossCase> {};

TEST_P(CrossLinkedReads, EndWithFatalErrorAtOnce) {
  const CrossCase& c = GetParam();
  open_parts();
  cross_link(c.live_first);
  ASSERT_GE(QM_open_form("Parts", ""), 0);
  std::int32_t rc = 0;
  switch (c.read) {
    case Read::First:
      rc = QM_read_first_indexed_record("Parts", "Part");
      break;
    case Read::Last:
      rc = QM_read_last_indexed_record("Parts", "Part");
      break;
    case Read::ByKey: {
      const char value[9] = {'C'};  // between "B" and "M": every table is searched
      rc = QM_read_indexed_record("Parts", "Part", value);
      break;
    }
    case Read::NextAfterFirst:
      ASSERT_EQ(QM_read_first_indexed_record("Parts", "Part"), 0);
      rc = QM_read_next_indexed_record("Parts", "Part");
      break;
  }
  EXPECT_EQ(rc, kErrorReportedFatal);
  EXPECT_EQ(QM_last_error_location(), c.location);
  // The form stays usable: its records read in data file order.
  EXPECT_EQ(QM_read_first_record("Parts"), 0);
  EXPECT_EQ(QM_close_form("Parts"), 0);
}

INSTANTIATE_TEST_SUITE_P(Reads, CrossLinkedReads,
                         ::testing::Values(CrossCase{"First", Read::First, false, 15113},
                                           CrossCase{"Last", Read::Last, false, 14185},
                                           CrossCase{"ByKey", Read::ByKey, true, 15113},
                                           CrossCase{"NextAfterFirst", Read::NextAfterFirst, true, 15113}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
