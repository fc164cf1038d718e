// Deleting records from long runs of equal keys, in both index schemes: in
// scheme 0 two keys share 400 records, each key's duplicates chain of 200
// records running through the same duplicates tables (its slots in every
// other place, over nine blocks); in scheme 1 each key has 200 entries in
// record order over several index tables. Records are deleted from the
// start, the middle and the end of a run and next to one another, in one
// statement: after each deletion the index holds exactly the live records
// (the one deleted gone, every other record of its key still there), and
// after the statement the counters equal the data file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "write/statement_journal.h"
#include "write_fixture.h"

namespace write_test {
namespace {

constexpr const char* kLots = "Lots";
constexpr int kRecords = 400;

Schema lots_schema(std::uint8_t scheme) {
  Schema s = built_test::base_schema(dbbuild::DictionaryVersion::V5, "LOTS", 'L');
  FormDef f;
  f.name = kLots;
  FieldDef lot = number_field("Lot", 0, 4, dbbuild::kIndexed);
  lot.index_scheme = scheme;
  f.fields = {text_field("Tag", 8), lot};
  for (int i = 0; i < kRecords; ++i)
    f.records.push_back(built_test::record(
        {built_test::text("Tag", "t" + std::to_string(i)), built_test::integer("Lot", 100 + i % 2)}));
  s.forms.push_back(f);
  return s;
}

class DuplicatesRemovalTest : public WriteTest, public testing::WithParamInterface<std::uint8_t> {};

TEST_P(DuplicatesRemovalTest, TheRecordsEntryGoesAndEveryOtherOfItsKeyStays) {
  prepare(lots_schema(GetParam()));
  restart();
  ASSERT_GE(QM_open_form(kLots, ""), 0);
  ASSERT_EQ(check_indexes(kLots), "");
  ASSERT_EQ(QM_begin_statement(), 0);
  for (const std::int32_t number : {0, 1, 200, 201, 203, 398, 399, 42, 43, 44}) {
    SCOPED_TRACE(number);
    ASSERT_EQ(QM_read_record(kLots, number), number);
    ASSERT_EQ(QM_delete_record(kLots), 0);
    EXPECT_EQ(check_indexes(kLots), "");
  }
  ASSERT_EQ(QM_end_statement(kLots, false), 0);
  expect_counters_match(kLots);
  std::size_t live = 0;
  for (const DataRecord& r : data_file(kLots)) live += r.deleted() ? 0u : 1u;
  EXPECT_EQ(live, static_cast<std::size_t>(kRecords - 10));
}

INSTANTIATE_TEST_SUITE_P(Schemes, DuplicatesRemovalTest, testing::Values(std::uint8_t{0}, std::uint8_t{1}));

}  // namespace
}  // namespace write_test
