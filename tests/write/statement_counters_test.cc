// The form's counters in the dictionary under a writing statement of many
// deletions: the statement's record operations count their deletions and
// the counters are written once, when the statement ends, so that after it
// every other user reads counts that equal the data file. Until then the
// dictionary holds the counts from before the statement (they lag, as they
// may while it runs). The statement ends well, is given back whole (ended
// as failed, or a deletion in it failing), or another user saves records of
// the form between its deletions (a statement given back then goes record by
// record, taking its deletions away from the stored count): every index
// holds exactly the live records, the counters equal the data file, no
// count stays waiting, and the form's check is clean.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "maintain/form_check.h"
#include "write/statement_journal.h"
#include "write_fixture.h"

namespace write_test {
namespace {

constexpr const char* kStock = "Stock";
constexpr int kRecords = 40;
// The records the statement deletes, in this order.
const std::vector<std::int32_t> kDeleted = {2, 5, 8, 11, 14, 17, 20, 23};

// Code unique, Qty indexed with long duplicates chains (three values).
Schema counters_schema() {
  Schema s = built_test::base_schema(dbbuild::DictionaryVersion::V5, "COUNTS", 'C');
  FormDef f;
  f.name = kStock;
  f.fields = {text_field("Code", 10, dbbuild::kIndexed | dbbuild::kUnique), text_field("Name", 20),
              number_field("Qty", 0, 4, dbbuild::kIndexed)};
  for (int i = 0; i < kRecords; ++i)
    f.records.push_back(built_test::record(
        {built_test::text("Code", "C" + std::to_string(i)), built_test::text("Name", "N" + std::to_string(i)),
         built_test::integer("Qty", i % 3)},
        i == 30));
  s.forms.push_back(f);
  return s;
}

enum class End { Well, Failed, DeletionFails };

struct Case {
  const char* name;
  End end;
  bool others;  // another user saves two records halfway through
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StatementCountersTest : public WriteTest, public testing::WithParamInterface<Case> {
 protected:
  Bytes dictionary_bytes() {
    char file[13];
    std::snprintf(file, sizeof file, "RDRR%cAAA.DBM", db().letter);
    return file_bytes(db_ / file);
  }
  std::size_t live_count() {
    std::size_t live = 0;
    for (const DataRecord& r : data_file(kStock)) live += r.deleted() ? 0u : 1u;
    return live;
  }
  // Another user on a session of its own saves two records.
  void other_user_saves(Session& theirs) {
    if (theirs.env == nullptr) {
      open_as_is();
      theirs = {QMI_context().env, QMI_context().connection, QMI_context().statement};
      ASSERT_GE(QM_open_form(kStock, ""), 0);
    }
    ASSERT_EQ(QM_set_statement(theirs.ds), 0);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(QM_clear_record(kStock), 0);
      ASSERT_EQ(put_text(kStock, "Code", "O" + std::to_string(i)), 0);
      ASSERT_EQ(put_int32(kStock, "Qty", 1), 0);
      ASSERT_GE(QM_save_record(kStock), 0);
    }
  }
};

TEST_P(StatementCountersTest, TheCountersAreWrittenOnceAndEqualTheDataFileAfterTheStatement) {
  const Case& c = GetParam();
  prepare(counters_schema());
  restart();
  const Session mine{QMI_context().env, QMI_context().connection, QMI_context().statement};
  Session theirs{nullptr, nullptr, nullptr};
  ASSERT_GE(QM_open_form(kStock, ""), 0);
  const Counters before = dictionary_counters(kStock);
  const std::size_t live_before = live_count();
  const Bytes data_before = file_bytes(file_of(form(kStock), ".DBM"));

  ASSERT_EQ(QM_begin_statement(), 0);
  std::int32_t failure = 0;
  for (std::size_t i = 0; i < kDeleted.size(); ++i) {
    if (c.others && i == kDeleted.size() / 2) {
      other_user_saves(theirs);
      ASSERT_EQ(QM_set_statement(mine.ds), 0);
    }
    ASSERT_EQ(QM_read_record(kStock, kDeleted[i]), kDeleted[i]);
    const bool last = i + 1 == kDeleted.size();
    if (last && c.end == End::DeletionFails) platform::file_fail_nth(platform::FileFault::Write, 2);
    failure = QM_delete_record(kStock);
    platform::file_fail_nth(platform::FileFault::Write, 0);
    if (last && c.end == End::DeletionFails) {
      EXPECT_LT(failure, 0);
      break;
    }
    ASSERT_EQ(failure, 0);
    // The stored counts wait for the statement's end; another user's
    // saves add theirs.
    const Counters now = dictionary_counters(kStock);
    EXPECT_EQ(now.deleted, before.deleted);
    EXPECT_EQ(form(kStock).deleted, i + 1);
  }
  const Bytes dictionary_before_end = dictionary_bytes();
  EXPECT_EQ(QM_end_statement(kStock, c.end != End::Well), 0);

  const Counters after = dictionary_counters(kStock);
  EXPECT_EQ(form(kStock).deleted, 0u);
  EXPECT_EQ(form(kStock).saved, 0u);
  expect_counters_match(kStock);
  EXPECT_EQ(check_indexes(kStock), "");
  const std::size_t theirs_saved = c.others ? 2 : 0;
  EXPECT_EQ(after.records, static_cast<std::uint32_t>(kRecords + theirs_saved));
  if (c.end == End::Well) {
    EXPECT_EQ(after.deleted, before.deleted + kDeleted.size());
    EXPECT_EQ(live_count(), live_before + theirs_saved - kDeleted.size());
    EXPECT_NE(dictionary_bytes(), dictionary_before_end) << "the counters were not written at the end";
  } else {
    EXPECT_EQ(after.deleted, before.deleted);
    EXPECT_EQ(live_count(), live_before + theirs_saved);
    if (!c.others) {
      EXPECT_EQ(file_bytes(file_of(form(kStock), ".DBM")), data_before);
    }
  }
  std::vector<CheckFinding> findings;
  EXPECT_EQ(QM_check_form(kStock, findings), 0);
  for (const CheckFinding& f : findings) ADD_FAILURE() << f.index << ": " << f.what;

  // The other user's view, on a session opened after the statement.
  open_as_is();
  ASSERT_GE(QM_open_form(kStock, ""), 0);
  expect_counters_match(kStock);
  EXPECT_EQ(form(kStock).deleted, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StatementCountersTest,
    testing::Values(Case{"ends_well", End::Well, false}, Case{"given_back", End::Failed, false},
                    Case{"a_deletion_fails", End::DeletionFails, false},
                    Case{"ends_well_with_another_user", End::Well, true},
                    Case{"given_back_with_another_user", End::Failed, true},
                    Case{"a_deletion_fails_with_another_user", End::DeletionFails, true}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace write_test
