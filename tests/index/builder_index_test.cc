// The builder fills index files through the engine's index maintenance:
// the files it writes pass the index checker and read back in key order,
// with removed records left as vacant entries and removed duplicates.
#include <gtest/gtest.h>

#include <algorithm>

#include "index_fixture.h"
#include "tools/builder/builder.h"

namespace index_test {
namespace {

class BuilderIndexTest : public IndexTest, public testing::WithParamInterface<int> {};

// A form whose one field lies where the fixture's Name does (20 characters
// at 6, 64-byte records), indexed: its index is STOCK.I01.
dbbuild::Schema stock_schema(std::uint8_t scheme, dbbuild::Schema::IndexRecords mode, int records) {
  dbbuild::Schema s;
  s.database_name = "STOCKDB";
  s.letter = 'S';
  s.system_forms = false;
  s.index_records = mode;
  dbbuild::FormDef f;
  f.name = "Stock";
  f.data_file = "STOCK.DBM";
  f.record_length = kRecordLength;
  dbbuild::FieldDef name;
  name.name = "Name";
  name.type = dbbuild::kText;
  name.length = 20;
  name.position = 6;
  name.attributes = dbbuild::kIndexed;
  name.index_scheme = scheme;
  f.fields = {name};
  for (int i = 0; i < records; ++i) {
    dbbuild::Record r;
    char text[21];
    std::snprintf(text, sizeof text, "N%04d", (i * 7919) % (records / 3 + 1));
    r.values = {{"Name", dbbuild::Value::of_text(text)}};
    r.deleted = i % 5 == 3;
    f.records.push_back(r);
  }
  s.forms.push_back(f);
  return s;
}

TEST_P(BuilderIndexTest, FilledIndexPassesTheCheckerAndReadsInKeyOrder) {
  const std::uint8_t scheme = static_cast<std::uint8_t>(GetParam() & 1);
  const auto mode =
      GetParam() & 2 ? dbbuild::Schema::IndexRecords::LiveAndDeleted : dbbuild::Schema::IndexRecords::Live;
  const int count = 1500;
  std::vector<dbbuild::OutputFile> files;
  std::string error;
  ASSERT_EQ(dbbuild::build_files(stock_schema(scheme, mode, count), &files, &error), dbbuild::kBuildOk)
      << error;
  // The current engine objects are this test's again.
  ASSERT_EQ(QMI_context().connection, db_);

  make_indexes({shape({kName}, scheme == 1)});
  const auto file = [&](const std::string& name) {
    auto it = std::find_if(files.begin(), files.end(),
                           [&](const dbbuild::OutputFile& f) { return f.name == name; });
    EXPECT_NE(it, files.end()) << name;
    return it != files.end() ? it->bytes : Bytes{};
  };
  const Bytes data = file("STOCK.DBM");
  const Bytes index_bytes = file("STOCK.I01");
  ASSERT_GT(index_bytes.size(), 512u * 10);
  write_file("STOCK.I02", index_bytes);  // same file, the index's handle sees it
  write_file("STOCK.DBM", data);
  for (int n = 0; n < count; ++n)
    images_[n] = Bytes(data.begin() + n * kRecordLength, data.begin() + (n + 1) * kRecordLength);
  ASSERT_EQ(QMI_read_index_control_record(), 0);
  EXPECT_EQ(check(), "");

  // Key order: names ascending; equal names by record number in both
  // schemes (records were added in record order).
  std::vector<std::pair<std::string, std::int32_t>> want;
  for (auto& [n, r] : images_)
    if (!(r[0] & kRecordDeleted))
      want.emplace_back(std::string(reinterpret_cast<const char*>(r.data() + 6)), n);
  std::sort(want.begin(), want.end());
  std::vector<std::int32_t> order;
  for (auto& w : want) order.push_back(w.second);
  EXPECT_EQ(scan(), order);

  // Removal left its traces: vacant entries or removed duplicate numbers.
  bool traces = false;
  for (std::size_t b = 1; b < index_bytes.size() / 512; ++b) {
    const Bytes blk(index_bytes.begin() + static_cast<std::ptrdiff_t>(b * 512),
                    index_bytes.begin() + static_cast<std::ptrdiff_t>(b * 512 + 512));
    for (std::size_t i = 0; i + 4 <= blk.size(); ++i)
      if (le32(blk, i) == kRemovedRecord) traces = true;
    const IndexTable t{const_cast<std::uint8_t*>(blk.data()), 29};
    if (t.count() > 0 && t.count() <= 17)
      for (int e = 0; e < t.count(); ++e)
        if (t.kind(e) == kEntryVacant) traces = true;
  }
  EXPECT_EQ(traces, mode == dbbuild::Schema::IndexRecords::LiveAndDeleted);
}

INSTANTIATE_TEST_SUITE_P(Modes, BuilderIndexTest, testing::Values(0, 1, 2, 3));

}  // namespace
}  // namespace index_test
