// Giving a connection's changed records back one by one (write/record_undo.h)
// after other users wrote the same form. A transaction's statements save,
// modify (moving unique, duplicate and compound keys) and delete records,
// one of them modifying a record another user appended meanwhile, and one
// is given back alone (its appended record taken away again); around them
// another user saves (splitting index tables, and appending where the
// given-back record was), modifies and deletes other records. The records
// are given back from the journal's entries: every record the transaction
// changed is as before it (byte for byte), each record it appended is
// marked deleted, the other user's records are all as that user left them,
// every index holds exactly the live records, the counters equal the data
// file and the form's check is clean. Also with nobody else writing, for
// one statement in autocommit, in DataEase's network mode 'S', and with the
// form opened privately (no statement of the caller left).
#include "write/record_undo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/undo_journal.h"
#include "maintain/form_check.h"
#include "write/statement_journal.h"
#include "write/transaction.h"
#include "write_fixture.h"

namespace write_test {
namespace {

constexpr const char* kStock = "Stock";
constexpr int kRecords = kStockRecords;  // record 13 deleted

Schema undo_schema(std::uint8_t network_type) { return indexed_stock_schema("UNDO", 'U', network_type); }

struct Variant {
  const char* name;
  std::uint8_t network_type;  // 0: mode ' ', 3: mode 'S'
  bool transaction;           // autocommit off; else one statement in autocommit
  bool others;                // another user writes the form around the statements
  bool own_statement;         // the caller has no statement left: the form is opened privately
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

struct Values {
  std::string code;
  std::string bin;
  std::string name;
  std::int32_t qty;
  std::string label;
};

Bytes slice(const Bytes& file, std::size_t number, std::size_t length) {
  return {file.begin() + static_cast<std::ptrdiff_t>(number * length),
          file.begin() + static_cast<std::ptrdiff_t>((number + 1) * length)};
}

class RecordUndoTest : public WriteTest, public testing::WithParamInterface<Variant> {
 protected:
  void put(const Values& v) {
    ASSERT_EQ(put_text(kStock, "Code", v.code), 0);
    ASSERT_EQ(put_text(kStock, "Bin", v.bin), 0);
    ASSERT_EQ(put_text(kStock, "Name", v.name), 0);
    ASSERT_EQ(put_int32(kStock, "Qty", v.qty), 0);
    ASSERT_EQ(put_text(kStock, "Label", v.label), 0);
  }
  std::int32_t save(const Values& v) {
    EXPECT_EQ(QM_clear_record(kStock), 0);
    put(v);
    return QM_save_record(kStock);
  }
  void modify(std::int32_t number, const Values& v) {
    ASSERT_EQ(QM_read_record(kStock, number), number);
    put(v);
    ASSERT_EQ(QM_modify_record(kStock), number);
  }
  void remove(std::int32_t number) {
    ASSERT_EQ(QM_read_record(kStock, number), number);
    ASSERT_EQ(QM_delete_record(kStock), 0);
  }
  // The bytes of the undo journal that holds entries: this connection's
  // (the other user's journal is empty between its statements).
  Bytes journal_bytes() {
    Bytes found;
    for (const auto& entry : std::filesystem::directory_iterator(db_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("VHJ", 0) != 0 || name.size() <= 4 || name.substr(name.size() - 4) != ".UND") continue;
      Bytes bytes = file_bytes(entry.path());
      if (!bytes.empty()) {
        EXPECT_TRUE(found.empty()) << "two journals hold entries";
        found = std::move(bytes);
      }
    }
    return found;
  }
  // Runs `work` as one statement, ended as `failed` says; the journal's
  // entries when it ends well (in autocommit, the journal is emptied then).
  template <class Work>
  std::vector<JournalEntry> statement(Work work, bool failed = false) {
    EXPECT_EQ(QM_begin_statement(), 0);
    work();
    std::vector<JournalEntry> entries = QMI_parse_journal(journal_bytes());
    EXPECT_EQ(QM_end_statement(kStock, failed), 0);
    return entries;
  }
  // Another user, on a session of its own: `n` saves with odd labels from
  // `label` on (between the transaction's keys, splitting tables), then
  // `more`; no record lock of theirs stays.
  template <class More>
  void other_user(Session& session, std::int32_t first, int n, int label, More more) {
    if (session.env == nullptr) {
      open_as_is();
      session = {QMI_context().env, QMI_context().connection, QMI_context().statement};
      ASSERT_GE(QM_open_form(kStock, ""), 0);
    }
    ASSERT_EQ(QM_set_statement(session.ds), 0);
    for (int i = 0; i < n; ++i) {
      char text[8];
      std::snprintf(text, sizeof text, "k%02d", 2 * (label + i) + 1);
      const std::string k = std::to_string(label + i);
      ASSERT_EQ(save({"O" + k, "OB" + k, "Other" + k, i % 3, text}), first + i);
    }
    more();
    ASSERT_EQ(QM_clear_record(kStock), 0);
  }
  Bytes data_bytes() { return file_bytes(file_of(form(kStock), ".DBM")); }
  // What a run of the transaction's (or the autocommit statement's) writes
  // and the other user's around them leave.
  struct Scenario {
    Session mine{nullptr, nullptr, nullptr};
    std::size_t length = 0;
    std::int16_t number = 0;
    Bytes before;  // the data file before
    Bytes others;  // after the other user's last writes
    std::vector<JournalEntry> entries;
    std::int32_t added = -1;
    std::int32_t theirs_appended = -1;
    Bytes theirs_record;  // as the other user left it before the transaction overwrote it
    std::int32_t gone = -1;
  };
  // The transaction's records as before it, the ones it appended deleted,
  // every other record as the other user left it, the indexes and counters
  // in step.
  void expect_given_back(const Variant& v, const Scenario& sc) {
    const std::size_t length = sc.length;
    const Bytes& before = sc.before;
    const Bytes& others = sc.others;
    const std::int32_t added = sc.added;
    const std::int32_t theirs_appended = sc.theirs_appended;
    const Bytes& theirs_record = sc.theirs_record;
    const std::int32_t gone = sc.gone;
    const Bytes after = data_bytes();
    ASSERT_EQ(after.size(), others.size()) << "the data file keeps every place";
    const std::vector<DataRecord> plain = data_file(kStock);
    for (std::size_t n = 0; n < after.size() / length; ++n) {
      SCOPED_TRACE("record " + std::to_string(n));
      const auto is = [n](std::int32_t r) { return r >= 0 && n == static_cast<std::size_t>(r); };
      if (n == 3 || n == 5) {
        EXPECT_EQ(slice(after, n, length), slice(before, n, length));
      } else if (is(added) || is(gone)) {
        EXPECT_TRUE(plain[n].deleted());
      } else if (is(theirs_appended)) {
        EXPECT_EQ(slice(after, n, length), theirs_record);
      } else {
        EXPECT_EQ(slice(after, n, length), slice(others, n, length));
      }
    }
    EXPECT_EQ(check_indexes(kStock), "");
    expect_counters_match(kStock);
    EXPECT_EQ(dictionary_counters(kStock).deleted, 1u + (v.others ? 1u : 0u) + (v.transaction ? 2u : 1u));
    // The check opens the form on an entry of its own, whose locks in mode
    // 'S' the open entry's would refuse.
    ASSERT_GE(QM_close_form(kStock), 0);
    std::vector<CheckFinding> findings;
    EXPECT_EQ(QM_check_form(kStock, findings), 0);
    for (const CheckFinding& c : findings) ADD_FAILURE() << c.index << " " << c.record << ": " << c.what;
  }
  void run_scenario(const Variant& v, Scenario& sc) {
    prepare(undo_schema(v.network_type));
    if (v.network_type != 0) {
      // DataEase's network file: 129 records of 33 bytes, all free.
      std::ofstream(pristine_de_ / "DENETWRK.OVL", std::ios::binary) << std::string(129 * 33, '\0');
    }
    restart();
    sc.mine = {QMI_context().env, QMI_context().connection, QMI_context().statement};
    const Session& mine = sc.mine;
    Session theirs{nullptr, nullptr, nullptr};
    ASSERT_GE(QM_open_form(kStock, ""), 0);
    sc.length = form(kStock).record_length;
    sc.number = form(kStock).dictionary_number;
    sc.before = data_bytes();
    const std::size_t length = sc.length;
    db().manual_commit = v.transaction ? 1 : 0;

    const std::int32_t added = kRecords;
    sc.added = added;
    std::vector<JournalEntry> entries = statement([&] {
      ASSERT_EQ(save({"NEW", "NB", "Newcomer", 2, "k03"}), added);
      modify(3, {"MOVED", "BM", "N3", 3, "zz"});
      remove(5);
    });
    if (HasFatalFailure()) return;
    std::int32_t next = added + 1;  // the next record place
    std::int32_t theirs_appended = -1;
    Bytes theirs_record;  // as the other user left it before the transaction overwrote it
    std::int32_t gone = -1;
    if (v.transaction) {
      if (v.others) {
        theirs_appended = next;
        other_user(theirs, next, 4, 0, [] {});
        next += 4;
        theirs_record = slice(data_bytes(), static_cast<std::size_t>(theirs_appended), length);
        EXPECT_EQ(QM_set_statement(mine.ds), 0);
      }
      // Record 3 again (the first image is the one given back), the record
      // the first statement appended, the other user's record, and one saved
      // and deleted.
      gone = next++;
      statement([&] {
        modify(3, {"MOVED2", "BM", "N3", 1, "k41"});
        modify(added, {"NEW2", "NB", "Newcomer", 0, "k07"});
        if (theirs_appended >= 0) modify(theirs_appended, {"MINE", "OBM", "Mine", 5, "k77"});
        ASSERT_EQ(save({"GONE", "NG", "Gone", 1, "k05"}), gone);
        remove(gone);
      });
      // A statement given back alone: its record taken away again, its place
      // the other user's next. (Not in mode 'S': there the transaction keeps
      // the lock segment of the record it took back until it ends, and the
      // other user's save at that place waits for it.)
      if (v.network_type == 0)
        statement([&] { ASSERT_EQ(save({"TAKEN", "NT", "Taken", 1, "k09"}), next); }, true);
      if (HasFatalFailure()) return;
      EXPECT_EQ(data_bytes().size(), static_cast<std::size_t>(next) * length);
      entries = QMI_parse_journal(journal_bytes());
    }
    if (v.others) {
      other_user(theirs, next, v.transaction ? 4 : 8, 10, [&] {
        modify(7, {"C7X", "B7X", "N7", 9, "k99"});
        remove(9);
      });
      EXPECT_EQ(QM_set_statement(mine.ds), 0);
    }
    sc.others = data_bytes();
    sc.entries = std::move(entries);
    sc.theirs_appended = theirs_appended;
    sc.theirs_record = std::move(theirs_record);
    sc.gone = gone;
    return;
  }
};

TEST_P(RecordUndoTest, TheTransactionsRecordsGoBackAndTheOtherUsersStay) {
  const Variant& v = GetParam();
  Scenario sc;
  run_scenario(v, sc);
  if (HasFailure()) return;
  const Session& mine = sc.mine;
  const std::int16_t number = sc.number;
  const std::vector<JournalEntry>& entries = sc.entries;

  // The caller's locks and current objects, to be found as they were.
  Form& f = form(kStock);
  const auto add_level = static_cast<std::int16_t>(f.add_locks);
  const auto record_level = static_cast<std::int16_t>(f.record_locks);
  const std::int32_t locked = f.locked_record;
  const Bytes journal = journal_bytes();
  if (v.own_statement) {
    ASSERT_EQ(QM_close_statement(), 0);
  }
  ASSERT_EQ(QMI_undo_form_records(number, entries), 0);
  if (v.own_statement) {
    EXPECT_EQ(QMI_context().statement, nullptr);
    DS* ds = nullptr;
    ASSERT_EQ(QM_open_statement(&ds), 0);
    ASSERT_GE(QM_open_form(kStock, ""), 0);
  } else {
    EXPECT_EQ(QMI_context().statement, mine.ds);
    EXPECT_EQ(db().form, &f);
    EXPECT_EQ(f.add_locks, add_level);
    EXPECT_EQ(f.record_locks, record_level);
    EXPECT_EQ(f.locked_record, locked);
    EXPECT_EQ(db().lock_state.control_record_lock_level, 0);
    for (int i = 0; i < f.field_indexes + f.compound_indexes; ++i) EXPECT_EQ(f.indexes[i].lock_level, 0) << i;
  }
  EXPECT_EQ(journal_bytes(), journal) << "giving back wrote into the journal";
  if (v.transaction) {
    EXPECT_EQ(QMI_journal_forget(), 0);
  }

  expect_given_back(v, sc);
}

INSTANTIATE_TEST_SUITE_P(Variants, RecordUndoTest,
                         testing::Values(Variant{"alone", 0, true, false, false},
                                         Variant{"others", 0, true, true, false},
                                         Variant{"others_private", 0, true, true, true},
                                         Variant{"autocommit_others", 0, false, true, false},
                                         Variant{"alone_mode_S", 3, true, false, false},
                                         Variant{"others_mode_S", 3, true, true, false},
                                         Variant{"others_private_mode_S", 3, true, true, true}),
                         [](const testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

// ROLLBACK itself: the transaction's journal shows that another user wrote
// the form meanwhile, so the form is given back record by record, as above.
class RollbackTest : public RecordUndoTest {};

TEST_P(RollbackTest, GivesAFormAnotherUserWroteBackRecordByRecord) {
  const Variant& v = GetParam();
  Scenario sc;
  run_scenario(v, sc);
  if (HasFailure()) return;
  ASSERT_TRUE(QM_transaction_pending());
  ASSERT_EQ(QM_rollback(), 0);
  EXPECT_FALSE(QM_transaction_pending());
  expect_given_back(v, sc);
}

INSTANTIATE_TEST_SUITE_P(Variants, RollbackTest,
                         testing::Values(Variant{"others", 0, true, true, false},
                                         Variant{"others_mode_S", 3, true, true, false}),
                         [](const testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace write_test
