// Giving a connection's changed records back one by one (write/record_undo.h)
// after other users wrote the same form: two statements of this connection
// save, modify (moving unique, duplicate and compound keys) and delete
// records; their journals are kept, as a transaction's journal holds both;
// then another user saves (splitting index tables), modifies and deletes
// other records; the records are given back from the journal's entries.
// Every record the statements changed is as before them (byte for byte),
// each record they appended is marked deleted, the other user's records are
// all as that user left them, every index holds exactly the live records,
// the counters equal the data file and the form's check is clean. Also
// with nobody else writing, in DataEase's network mode 'S', and with the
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
#include "write_fixture.h"

namespace write_test {
namespace {

constexpr const char* kStock = "Stock";
constexpr int kRecords = 21;  // record 13 deleted

// Code unique and indexed, Qty indexed with duplicates chains, Label
// indexed with 100-character keys (four entries a table, so that additions
// split tables), a unique compound index over Bin and Name; scrambled.
Schema undo_schema(std::uint8_t network_type) {
  Schema s = built_test::base_schema(dbbuild::DictionaryVersion::V5, "UNDO", 'U');
  s.network_type = network_type;
  FormDef f;
  f.name = kStock;
  f.fields = {text_field("Code", 10, dbbuild::kIndexed | dbbuild::kUnique), text_field("Bin", 6),
              text_field("Name", 20, dbbuild::kRequired), number_field("Qty", 0, 4, dbbuild::kIndexed),
              text_field("Label", 100, dbbuild::kIndexed)};
  dbbuild::CompoundIndexDef bin_name;
  bin_name.name = "BinName";
  bin_name.fields = {"Bin", "Name"};
  bin_name.unique = true;
  f.compound_indexes = {bin_name};
  for (int i = 0; i < kRecords; ++i) {
    char label[8];
    std::snprintf(label, sizeof label, "k%02d", 2 * i);
    f.records.push_back(built_test::record(
        {built_test::text("Code", "C" + std::to_string(i)), built_test::text("Bin", "B" + std::to_string(i)),
         built_test::text("Name", "N" + std::to_string(i)), built_test::integer("Qty", i % 4),
         built_test::text("Label", label)},
        i == 13));
  }
  f.type = 0x0004;
  s.forms.push_back(f);
  return s;
}

struct Variant {
  const char* name;
  std::uint8_t network_type;  // 0: mode ' ', 3: mode 'S'
  bool others;                // another user writes the form after the statements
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
  // The connection's undo journal file: its bytes (empty when it has none).
  Bytes journal_bytes() {
    for (const auto& entry : std::filesystem::directory_iterator(db_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("VHJ", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".UND")
        return file_bytes(entry.path());
    }
    return {};
  }
  // Runs `work` as one statement and appends its journal's entries.
  template <class Work>
  void statement(std::vector<JournalEntry>& entries, Work work) {
    ASSERT_EQ(QM_begin_statement(), 0);
    work();
    const Bytes journal = journal_bytes();
    ASSERT_FALSE(journal.empty());
    for (JournalEntry& e : QMI_parse_journal(journal)) entries.push_back(std::move(e));
    ASSERT_EQ(QM_end_statement(kStock, false), 0);
  }
  Bytes data_bytes() { return file_bytes(file_of(form(kStock), ".DBM")); }
};

Bytes slice(const Bytes& file, std::size_t number, std::size_t length) {
  return {file.begin() + static_cast<std::ptrdiff_t>(number * length),
          file.begin() + static_cast<std::ptrdiff_t>((number + 1) * length)};
}

TEST_P(RecordUndoTest, TheStatementsRecordsGoBackAndTheOtherUsersStay) {
  const Variant& v = GetParam();
  prepare(undo_schema(v.network_type));
  if (v.network_type != 0) {
    // DataEase's network file: 129 records of 33 bytes, all free.
    std::ofstream(pristine_de_ / "DENETWRK.OVL", std::ios::binary) << std::string(129 * 33, '\0');
  }
  restart();
  const EngineContext mine = QMI_context();
  ASSERT_GE(QM_open_form(kStock, ""), 0);
  const std::size_t length = form(kStock).record_length;
  const std::int16_t number = form(kStock).dictionary_number;
  const Bytes before = data_bytes();

  std::vector<JournalEntry> entries;
  std::int32_t added = -1;
  std::int32_t gone = -1;
  statement(entries, [&] {
    added = save({"NEW", "NB", "Newcomer", 2, "k03"});
    ASSERT_EQ(added, kRecords);
    modify(3, {"MOVED", "BM", "N3", 3, "zz"});
    remove(5);
  });
  // The second statement changes record 3 again (the first image is the
  // one given back), the record the first one appended, and saves and
  // deletes one more.
  statement(entries, [&] {
    modify(3, {"MOVED2", "BM", "N3", 1, "k41"});
    modify(added, {"NEW2", "NB", "Newcomer", 0, "k07"});
    gone = save({"GONE", "NG", "Gone", 1, "k05"});
    ASSERT_EQ(gone, kRecords + 1);
    remove(gone);
  });
  if (HasFatalFailure()) return;

  if (v.others) {
    open_as_is();
    ASSERT_GE(QM_open_form(kStock, ""), 0);
    for (int i = 0; i < 8; ++i) {
      char label[8];
      std::snprintf(label, sizeof label, "k%02d", 2 * i + 1);
      const std::string n = std::to_string(i);
      ASSERT_EQ(save({"O" + n, "OB" + n, "Other" + n, i % 3, label}), kRecords + 2 + i);
    }
    modify(7, {"C7X", "B7X", "N7", 9, "k99"});
    remove(9);
    ASSERT_EQ(QM_clear_record(kStock), 0);  // no record lock of theirs stays
    ASSERT_EQ(QM_set_statement(mine.statement), 0);
  }
  const Bytes theirs = data_bytes();

  // The caller's locks and current objects, to be found as they were.
  Form& f = form(kStock);
  const std::int16_t add_level = static_cast<std::int16_t>(f.add_locks);
  const std::int16_t record_level = static_cast<std::int16_t>(f.record_locks);
  const std::int32_t locked = f.locked_record;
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
    EXPECT_EQ(QMI_context().statement, mine.statement);
    EXPECT_EQ(db().form, &f);
    EXPECT_EQ(f.add_locks, add_level);
    EXPECT_EQ(f.record_locks, record_level);
    EXPECT_EQ(f.locked_record, locked);
    EXPECT_EQ(db().lock_state.control_record_lock_level, 0);
    for (int i = 0; i < f.field_indexes + f.compound_indexes; ++i) EXPECT_EQ(f.indexes[i].lock_level, 0) << i;
  }

  const Bytes after = data_bytes();
  ASSERT_EQ(after.size(), theirs.size()) << "the data file keeps every place";
  const std::vector<DataRecord> plain = data_file(kStock);
  for (std::size_t n = 0; n < after.size() / length; ++n) {
    SCOPED_TRACE("record " + std::to_string(n));
    if (n == 3 || n == 5) {
      EXPECT_EQ(slice(after, n, length), slice(before, n, length));
    } else if (n == static_cast<std::size_t>(added) || n == static_cast<std::size_t>(gone)) {
      EXPECT_TRUE(plain[n].deleted());
    } else {
      EXPECT_EQ(slice(after, n, length), slice(theirs, n, length));
    }
  }
  EXPECT_EQ(check_indexes(kStock), "");
  expect_counters_match(kStock);
  EXPECT_EQ(dictionary_counters(kStock).deleted, v.others ? 4u : 3u);
  // The check opens the form on an entry of its own, whose locks in mode
  // 'S' the open entry's would refuse.
  ASSERT_GE(QM_close_form(kStock), 0);
  std::vector<CheckFinding> findings;
  EXPECT_EQ(QM_check_form(kStock, findings), 0);
  for (const CheckFinding& c : findings) ADD_FAILURE() << c.index << " " << c.record << ": " << c.what;
  EXPECT_TRUE(journal_bytes().empty()) << "giving back wrote into the journal";
}

INSTANTIATE_TEST_SUITE_P(Variants, RecordUndoTest,
                         testing::Values(Variant{"alone", 0, false, false}, Variant{"others", 0, true, false},
                                         Variant{"others_private", 0, true, true},
                                         Variant{"alone_mode_S", 3, false, false},
                                         Variant{"others_mode_S", 3, true, false},
                                         Variant{"others_private_mode_S", 3, true, true}),
                         [](const testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace write_test
