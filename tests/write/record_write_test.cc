// Saving, modifying, deleting and clearing records through the engine, on
// databases written by the builder: what lands in the data file, the index
// files and the dictionary, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/debug_log.h"
#include "index/indexed_records.h"
#include "platform/log.h"
#include "write_fixture.h"

namespace write_test {
namespace {

constexpr const char* kStock = "Stock";

// "Stock": Code (unique, indexed), Bin (unique, not indexed), Name
// (required), Qty (indexed, duplicates), Label (indexed; 100 characters,
// so that four entries fill a table and splits come early).
FormDef stock_form() {
  FormDef f;
  f.name = kStock;
  // Code and Bin are both unique but only Code has an index, so a candidate found under Code's key
  // still has to be compared in Bin. Qty and Label are indexed without being unique and may hold
  // equal keys.
  f.fields = {text_field("Code", 10, dbbuild::kIndexed | dbbuild::kUnique),
              text_field("Bin", 6, dbbuild::kUnique), text_field("Name", 20, dbbuild::kRequired),
              number_field("Qty", 0, 4, dbbuild::kIndexed), text_field("Label", 100, dbbuild::kIndexed)};
  return f;
}

// The schema is returned by value, so a test can still change the form's levels, type or record
// length before start() builds the database from it.
Schema shop(dbbuild::DictionaryVersion version = dbbuild::DictionaryVersion::V5) {
  Schema s = built_test::base_schema(version, "SHOP", 'S');
  s.forms.push_back(stock_form());
  return s;
}

// The defaults let a test name just Code and Bin: Name is required and must not be blank, while
// the same Qty and Label in several records give equal keys in those two indexes.
struct StockValues {
  std::string code;
  std::string bin;
  std::string name = "Widget";
  std::int32_t qty = 1;
  std::string label = "L";
};

class RecordWriteTest : public WriteTest {
 protected:
  // Clearing first keeps values of an earlier record out of the buffer. A failed ASSERT returns
  // from this function alone, so a caller such as save() carries on after it; the failure is still
  // reported.
  void fill(const StockValues& v) {
    ASSERT_EQ(QM_clear_record(kStock), 0);
    ASSERT_EQ(put_text(kStock, "Code", v.code), 0);
    ASSERT_EQ(put_text(kStock, "Bin", v.bin), 0);
    ASSERT_EQ(put_text(kStock, "Name", v.name), 0);
    ASSERT_EQ(put_int32(kStock, "Qty", v.qty), 0);
    ASSERT_EQ(put_text(kStock, "Label", v.label), 0);
  }
  // The result is the new record's number, counted from 0, or a negative error code. Callers
  // compare it with the number they expect, which also shows that a refused save used up no place.
  std::int32_t save(const StockValues& v) {
    fill(v);
    return QM_save_record(kStock);
  }
  void open_stock() { ASSERT_GE(QM_open_form(kStock, ""), 0); }

  // The files of the form, for "nothing was written".
  struct Files {
    Bytes data;
    std::vector<Bytes> indexes;
    Counters counters;
    // Data and index files are compared by content, byte for byte, so even a change that leaves
    // the counters alone makes two snapshots differ.
    bool operator==(const Files& o) const {
      return data == o.data && indexes == o.indexes && counters.records == o.counters.records &&
             counters.deleted == o.counters.deleted;
    }
  };
  // The form must be open, since its data file's path is taken from the open form. A test takes
  // one snapshot before the refused action and one after it.
  Files files(const char* name) {
    return {file_bytes(file_of(form(name), ".DBM")), index_files(name), dictionary_counters(name)};
  }
};

TEST_F(RecordWriteTest, SavingIntoAnEmptyFormGivesRecordZeroThenOne) {
  start(shop());
  open_stock();
  EXPECT_EQ(save({"A1", "B1", "First", 5, "alpha"}), 0);
  EXPECT_EQ(form(kStock).current_record, 0);
  EXPECT_EQ(save({"A2", "B2", "Second", 5, "beta"}), 1);
  EXPECT_EQ(form(kStock).current_record, 1);
  // The saved copy is the record buffer.
  EXPECT_EQ(std::memcmp(form(kStock).original, form(kStock).record, form(kStock).record_length), 0);

  const std::vector<DataRecord> records = data_file(kStock);
  ASSERT_EQ(records.size(), 2u);
  for (const DataRecord& r : records) {
    // 0x0C is the status of a record saved and not touched since; the tests below expect 0x0E
    // after a modification and 0x0D after a deletion.
    EXPECT_EQ(r.image[0], 0x0C);
    EXPECT_EQ(r.image[1], 0);
    EXPECT_EQ(r.image[2], 0);  // five fields: one byte of field bits
  }
  EXPECT_EQ(get_text(kStock, "Name"), "Second");
  EXPECT_EQ(check_indexes(kStock), "");
  expect_counters_match(kStock);
  EXPECT_EQ(dictionary_counters(kStock).records, 2u);
  // No locked range may outlive the save, or other users of the file would be kept waiting.
  EXPECT_EQ(platform::file_locked_range_count(), 0u);

  // Read back through the reader.
  ASSERT_EQ(QM_read_record(kStock, 0), 0);
  EXPECT_EQ(get_text(kStock, "Code"), "A1");
  EXPECT_EQ(get_text(kStock, "Label"), "alpha");
}

TEST_F(RecordWriteTest, TheUniqueFieldsTogetherMakeTheKey) {
  // Code is unique and indexed, Bin unique without index: a record is a
  // duplicate only when both are equal (text ignoring case).
  struct Case {
    StockValues values;
    // A value of 0 or more says only that the save is accepted. The number expected is then 1,
    // because A/X already holds record 0.
    std::int32_t result;  // >= 0: saved
  };
  const Case cases[] = {
      {{"A", "Y"}, 0},                      // equal in Code only
      {{"B", "X"}, 0},                      // equal in Bin only
      {{"A", "X"}, kErrorRecordNotUnique},  // equal in both
      {{"a", "x"}, kErrorRecordNotUnique},  // texts compare ignoring case
      {{"A", "X2"}, 0},
  };
  for (const Case& c : cases) {
    // Each case gets a new database. Otherwise a record accepted by one case would still be there
    // for the next, and the expected number 1 would no longer hold.
    start(shop());
    open_stock();
    ASSERT_EQ(save({"A", "X"}), 0);
    const Files before = files(kStock);
    const std::int32_t rc = save(c.values);
    SCOPED_TRACE(c.values.code + "/" + c.values.bin);
    if (c.result < 0) {
      EXPECT_EQ(rc, c.result);
      EXPECT_TRUE(files(kStock) == before);
      EXPECT_EQ(QM_last_error(), kErrorRecordNotUnique);
    } else {
      EXPECT_EQ(rc, 1);
    }
    EXPECT_EQ(check_indexes(kStock), "");
    EXPECT_EQ(platform::file_locked_range_count(), 0u);
  }
}

TEST_F(RecordWriteTest, UniqueFieldWithoutIndexBeforeTheIndexedOneIsCheckedInTheData) {
  Schema s = built_test::base_schema(dbbuild::DictionaryVersion::V5, "SHOP", 'S');
  FormDef f;
  f.name = "Pairs";
  // First is unique without an index and stands before the indexed Second, so the check can't
  // simply begin with the first unique field's index.
  f.fields = {text_field("First", 6, dbbuild::kUnique),
              text_field("Second", 6, dbbuild::kUnique | dbbuild::kIndexed)};
  s.forms.push_back(f);
  start(s);
  ASSERT_GE(QM_open_form("Pairs", ""), 0);
  // EXPECT is used in the lambda because an ASSERT would need a function without a return value.
  auto save_pair = [&](const char* a, const char* b) {
    EXPECT_EQ(QM_clear_record("Pairs"), 0);
    EXPECT_EQ(put_text("Pairs", "First", a), 0);
    EXPECT_EQ(put_text("Pairs", "Second", b), 0);
    return QM_save_record("Pairs");
  };
  EXPECT_EQ(save_pair("a", "b"), 0);
  EXPECT_EQ(save_pair("a", "c"), 1);
  EXPECT_EQ(save_pair("d", "b"), 2);
  // Second's value b is held by records 0 (a/b) and 2 (d/b). Only record 0 is also equal in First,
  // ignoring case, so that one must be reported and not just any record with the same Second.
  EXPECT_EQ(save_pair("A", "B"), kErrorRecordNotUnique);
  EXPECT_EQ(db().duplicate, 0);  // the duplicate found
  EXPECT_EQ(check_indexes("Pairs"), "");
}

TEST_F(RecordWriteTest, ABlankRequiredFieldIsRefusedAndNothingWritten) {
  start(shop());
  open_stock();
  ASSERT_EQ(save({"A", "X"}), 0);
  const Files before = files(kStock);
  // Code and Bin are new values here, which leaves the blank Name as the one reason to refuse the
  // record.
  fill({"B", "Y", ""});
  EXPECT_EQ(QM_save_record(kStock), kErrorRequiredFieldBlank);
  EXPECT_EQ(QM_last_error_location(), 19161);
  EXPECT_TRUE(files(kStock) == before);
  // A modification that blanks it is refused the same way.
  ASSERT_EQ(QM_read_record(kStock, 0), 0);
  // The record was read with a valid Name, so the check must look at the buffer to be written and
  // not at the stored record.
  ASSERT_EQ(put_text(kStock, "Name", ""), 0);
  EXPECT_EQ(QM_modify_record(kStock), kErrorRequiredFieldBlank);
  EXPECT_TRUE(files(kStock) == before);
}

TEST_F(RecordWriteTest, ModifyingWithUnchangedKeysLeavesTheIndexFilesAsTheyWere) {
  start(shop());
  open_stock();
  ASSERT_EQ(save({"A", "X", "Old", 3, "lab"}), 0);
  ASSERT_EQ(save({"B", "Y", "Other", 3, "lab"}), 1);
  const std::vector<Bytes> indexes = index_files(kStock);
  const Bytes data = file_bytes(file_of(form(kStock), ".DBM"));
  ASSERT_EQ(QM_read_record(kStock, 0), 0);
  // Name is in no index, so neither a key nor an entry's record number changes and the index files
  // must stay equal byte for byte.
  ASSERT_EQ(put_text(kStock, "Name", "New"), 0);
  EXPECT_EQ(QM_modify_record(kStock), 0);
  EXPECT_EQ(index_files(kStock), indexes);
  const std::vector<DataRecord> records = data_file(kStock);
  EXPECT_EQ(records[0].image[0], 0x0E);  // 0x0C with the modification's 0x0A
  // The data file must differ, or the unchanged index files would also be explained by a
  // modification that wrote nothing.
  EXPECT_NE(file_bytes(file_of(form(kStock), ".DBM")), data);
  ASSERT_EQ(QM_read_record(kStock, 0), 0);
  EXPECT_EQ(get_text(kStock, "Name"), "New");
}

TEST_F(RecordWriteTest, AModificationKeepsItsOwnUniqueValuesButNotAnothersAndMovesItsEntries) {
  start(shop());
  open_stock();
  ASSERT_EQ(save({"A", "X", "One", 1, "first"}), 0);
  ASSERT_EQ(save({"B", "Y", "Two", 2, "second"}), 1);
  ASSERT_EQ(QM_read_record(kStock, 1), 1);
  ASSERT_EQ(put_int32(kStock, "Qty", 7), 0);
  EXPECT_EQ(QM_modify_record(kStock), 1);  // its own Code and Bin: not a duplicate of itself
  // The buffer is used on without reading the record again: a successful modification leaves
  // record 1 current and ready for the next one.
  ASSERT_EQ(put_text(kStock, "Code", "A"), 0);
  ASSERT_EQ(put_text(kStock, "Bin", "X"), 0);
  EXPECT_EQ(QM_modify_record(kStock), kErrorRecordNotUnique);
  EXPECT_EQ(db().duplicate, 0);
  // A refused modification keeps both the current record and the buffer. Bin therefore still holds
  // X below, and C/X is accepted because record 0 is A/X and differs in Code.
  EXPECT_EQ(form(kStock).current_record, 1);
  ASSERT_EQ(put_text(kStock, "Code", "C"), 0);
  ASSERT_EQ(put_text(kStock, "Label", "third"), 0);
  EXPECT_EQ(QM_modify_record(kStock), 1);
  EXPECT_EQ(check_indexes(kStock), "");
  // The moved entry is found under its new key.
  Bytes code(10, 0);
  code[0] = 'C';
  EXPECT_EQ(QM_read_indexed_record(kStock, "Code", code.data()), 1);
  code[0] = 'B';
  // The entry under the old key B must be gone as well; finding the record under C alone would not
  // show that.
  EXPECT_LT(QM_read_indexed_record(kStock, "Code", code.data()), 0);
}

TEST_F(RecordWriteTest, ARecordChangedOnDiskAfterTheReadIsRefusedWithNothingWritten) {
  start(shop());
  open_stock();
  ASSERT_EQ(save({"A", "X", "One"}), 0);
  ASSERT_EQ(QM_read_record(kStock, 0), 0);
  // Another user changes the record's Name in the file.
  const Field& name = field(kStock, "Name");
  {
    // DenyNone lets this second handle share the data file with the engine, which still has it
    // open. The inner block closes the handle before the engine is called again.
    platform::ScopedFile other(platform::file_open(file_of(form(kStock), ".DBM").string(),
                                                   platform::ShareMode::DenyNone,
                                                   platform::AccessMode::ReadWrite));
    const std::uint8_t z = 'Z';
    // Record 0 starts at offset 0, so the field's position in the record is also its offset in the
    // file. One byte is replaced: "One" becomes "Zne".
    ASSERT_EQ(platform::file_write(other.get(), name.position, std::span<const std::uint8_t>(&z, 1)), 1);
  }
  // The snapshot is taken after the other user's write, so the comparisons below show what the
  // engine itself writes.
  const Files before = files(kStock);
  ASSERT_EQ(put_int32(kStock, "Qty", 9), 0);
  EXPECT_EQ(QM_modify_record(kStock), kErrorRecordModified);
  EXPECT_TRUE(files(kStock) == before);
  // The refused modification must not have renewed the saved copy from the file, or this deletion
  // would take the other user's version for the one read.
  EXPECT_EQ(QM_delete_record(kStock), kErrorRecordModified);
  EXPECT_TRUE(files(kStock) == before);
  EXPECT_EQ(platform::file_locked_range_count(), 0u);
  // Read again, it can be changed.
  ASSERT_EQ(QM_read_record(kStock, 0), 0);
  EXPECT_EQ(get_text(kStock, "Name"), "Zne");
  EXPECT_EQ(QM_delete_record(kStock), 0);
}

TEST_F(RecordWriteTest, DeletingMarksTheRecordRemovesItsEntriesAndCountsIt) {
  start(shop());
  open_stock();
  // Qty is i % 3, so each of its three keys has four records, while the labels all differ. Entries
  // are thus removed both from shared keys and from keys with a single record.
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_EQ(save({"C" + n, "B" + n, "N" + n, i % 3, "label " + n}), i);
  }
  // The victims are records from the middle, the start and the end. 4 and 7 share Qty 1 with
  // records 1 and 10, whose entries must stay.
  for (const std::int32_t victim : {4, 0, 11, 7}) {
    ASSERT_EQ(QM_read_record(kStock, victim), victim);
    // The record was read just before: deletion works on the current record and compares it with
    // the copy from that read.
    EXPECT_EQ(QM_delete_record(kStock), 0);
    EXPECT_EQ(form(kStock).current_record, victim);
    EXPECT_EQ(check_indexes(kStock), "");
  }
  const std::vector<DataRecord> records = data_file(kStock);
  // This is 0x0C with the deleted bit 0x01 added; the other status bits stay.
  EXPECT_EQ(records[4].image[0], 0x0D);
  EXPECT_EQ(dictionary_counters(kStock).deleted, 4u);
  expect_counters_match(kStock);
  // A deleted record's unique values can be saved again.
  EXPECT_EQ(save({"C4", "B4"}), 12);
  EXPECT_EQ(check_indexes(kStock), "");
}

TEST_F(RecordWriteTest, ModifyAndDeleteNeedACurrentRecord) {
  start(shop());
  open_stock();
  EXPECT_EQ(QM_modify_record(kStock), kErrorNoCurrentRecord);
  EXPECT_EQ(QM_last_error_location(), 19137);
  EXPECT_EQ(QM_delete_record(kStock), kErrorNoCurrentRecord);
  EXPECT_EQ(QM_last_error_location(), 19147);
  ASSERT_EQ(save({"A", "X"}), 0);
  // A save makes its record the current one, and clearing gives that up. Without this line the two
  // calls below would work on record 0.
  ASSERT_EQ(QM_clear_record(kStock), 0);
  EXPECT_EQ(form(kStock).current_record, -1);
  EXPECT_EQ(QM_modify_record(kStock), kErrorNoCurrentRecord);
  EXPECT_EQ(QM_delete_record(kStock), kErrorNoCurrentRecord);
  EXPECT_EQ(QM_save_record("Nothing"), kErrorFormNotOpen);
  EXPECT_EQ(QM_last_error_location(), 19114);
}

TEST_F(RecordWriteTest, ClearingBlanksEveryStoredField) {
  start(shop());
  open_stock();
  // The save leaves real values in the buffer, so the blanks found below come from the clearing
  // and not from a buffer that was never filled.
  ASSERT_EQ(save({"A", "X", "One", 4, "lab"}), 0);
  ASSERT_EQ(QM_clear_record(kStock), 0);
  EXPECT_EQ(QM_field_blank(kStock, "Code"), kErrorFieldBlank);
  // A cleared number has to be blank, which is different from holding 0.
  EXPECT_EQ(QM_field_blank(kStock, "Qty"), kErrorFieldBlank);
  EXPECT_EQ(QM_field_blank(kStock, "Label"), kErrorFieldBlank);
  EXPECT_EQ(QM_clear_record("Nothing"), kErrorFormNotOpen);
  EXPECT_EQ(QM_last_error_location(), 19231);
}

TEST_F(RecordWriteTest, EachActionNeedsTheFormsLevelForIt) {
  // Levels 1 (highest) to 9: an action needs the form's level for it
  // numerically at least the user's.
  Schema s = shop();
  s.forms[0].enter_security = 2;
  s.forms[0].modify_security = 3;
  s.forms[0].delete_security = 4;
  struct Case {
    std::uint8_t user;
    // In save, 1 means allowed and is not a record number. In modify and del, 0 is the very result
    // the call returns for record 0. Negative values are the errors expected.
    std::int32_t save, modify, del;
  };
  // User 3 shows the rule: entering needs 2 and is refused as 2 is below 3, modifying needs 3 and
  // is allowed, deleting needs 4 and is allowed.
  const Case cases[] = {
      {1, 1, 0, 0},
      {2, 1, 0, 0},
      {3, kErrorSecurityAccessDenied, 0, 0},
      {4, kErrorSecurityAccessDenied, kErrorSecurityAccessDenied, 0},
      {5, kErrorSecurityAccessDenied, kErrorSecurityAccessDenied, kErrorSecurityAccessDenied}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.user));
    start(s);
    open_stock();
    ASSERT_EQ(save({"A", "X"}), 0);
    // The level is changed on the open database, so one connection can play each user without
    // building the database again.
    db().security_level = c.user;
    ASSERT_EQ(QM_clear_record(kStock), 0);
    const std::int32_t saved = QM_save_record(kStock);
    if (c.save < 0) {
      // The buffer also lacks the required Name, yet the refusal is about the level: the right to
      // enter is checked before the contents.
      EXPECT_EQ(saved, c.save);
      EXPECT_EQ(QM_last_error_location(), 19116);
    } else {
      // A cleared buffer lacks the required Name.
      EXPECT_EQ(saved, kErrorRequiredFieldBlank);
    }
    // The record is read at level 1, so that what follows depends on the user's right to modify
    // and delete and not on a right to read.
    db().security_level = 1;
    ASSERT_EQ(QM_read_record(kStock, 0), 0);
    db().security_level = c.user;
    const std::int32_t modified = QM_modify_record(kStock);
    EXPECT_EQ(modified, c.modify);
    if (c.modify < 0) {
      EXPECT_EQ(QM_last_error_location(), 19136);
    }
    const std::int32_t deleted = QM_delete_record(kStock);
    EXPECT_EQ(deleted, c.del);
    if (c.del < 0) {
      EXPECT_EQ(QM_last_error_location(), 19146);
    }
    // The file itself must agree with the result: the record is marked deleted exactly when the
    // user was allowed to delete it.
    EXPECT_EQ(data_file(kStock)[0].deleted(), c.del == 0);
  }
}

TEST_F(RecordWriteTest, LocksAreGivenBackAndTheSavedRecordKeepsTheRecordLockLevel) {
  for (const int record_lock : {0, 1, 2}) {
    Schema s = shop();
    s.record_lock = static_cast<std::uint8_t>(record_lock);
    start(s);
    open_stock();
    Form& f = form(kStock);
    ASSERT_EQ(save({"A", "X"}), 0);
    // The saved record stays locked at the database's record lock level, while the locks needed
    // during the save itself are back at 0 afterwards.
    EXPECT_EQ(f.record_locks, db().record_lock);
    EXPECT_EQ(f.add_locks, 0);
    EXPECT_EQ(db().lock_state.control_record_lock_level, 0);
    // Field indexes and compound indexes share one array, so the loop runs over the sum of both
    // counts.
    for (int i = 0; i < f.field_indexes + f.compound_indexes; ++i) EXPECT_EQ(f.indexes[i].lock_level, 0);
    ASSERT_EQ(QM_read_record(kStock, 0), 0);
    // The level is noted after the read, since the modification must leave the record lock as it
    // found it, whatever that level is.
    const std::uint16_t held = f.record_locks;
    ASSERT_EQ(put_text(kStock, "Name", "Changed"), 0);
    EXPECT_EQ(QM_modify_record(kStock), 0);
    EXPECT_EQ(f.record_locks, held);
    EXPECT_EQ(db().lock_state.control_record_lock_level, 0);
    for (int i = 0; i < f.field_indexes + f.compound_indexes; ++i) EXPECT_EQ(f.indexes[i].lock_level, 0);
    EXPECT_EQ(platform::file_locked_range_count(), 0u);
  }
}

TEST_F(RecordWriteTest, TheOperationsWriteTheirEntryLinesToTheDebugLog) {
  start(shop());
  open_stock();
  // Logging is switched on with the access code for the current day and off again with 0.
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  ASSERT_EQ(save({"A", "X", "Logged"}), 0);
  ASSERT_EQ(save({"a", "Y", "Logged"}), 1);  // a candidate under Code's key, compared
  ASSERT_EQ(QM_read_record(kStock, 0), 0);
  ASSERT_EQ(QM_modify_record(kStock), 0);
  ASSERT_EQ(QM_delete_record(kStock), 0);
  // The name of the last operation must still be there after it has ended.
  EXPECT_EQ(std::string(QM_operation_name()), "QM_delete_record");
  QM_set_debug(0);
  const std::string log = engine_test::read_file(platform::log_path(platform::LogId::Engine));
  // Each line is looked for anywhere in the log, so neither their order nor other lines between
  // them matter. In the last one the stored candidate's Code, A, stands before the new record's a.
  for (const char* line :
       {"QM_clear_record (Stock)\n", "QM_save_record (Stock)\n", "QM_modify_record (Stock)\n",
        "QM_delete_record (Stock)\n", "QMI_write_data_record (0)\n",
        "Record Length: ", "QMI_encrypt_record (): 0\n", "QMI_check_duplicate_field (): [A] [a]\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// A modification that leaves every unique value as it was cannot make a
// duplicate: it reads no candidate (the debug log shows each comparison);
// one that changes a unique value is checked as a save is.
TEST_F(RecordWriteTest, AModificationThatKeepsItsUniqueValuesReadsNoCandidate) {
  start(shop());
  open_stock();
  ASSERT_EQ(save({"A", "X", "First"}), 0);
  ASSERT_EQ(save({"a", "Y", "Second"}), 1);  // Code's key holds both
  const std::string path = platform::log_path(platform::LogId::Engine);
  // Logging is on just while the modification runs, after the read and the change of the buffer,
  // so the comparisons logged are its own.
  const auto modify_logged = [&](const char* field, const char* value) {
    EXPECT_EQ(QM_read_record(kStock, 1), 1);
    EXPECT_EQ(put_text(kStock, field, value), 0);
    EXPECT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
    EXPECT_EQ(QM_modify_record(kStock), 1);
    QM_set_debug(0);
    return engine_test::read_file(path);
  };
  const std::string kept = modify_logged("Name", "Renamed");
  EXPECT_EQ(kept.find("QMI_check_duplicate_field"), std::string::npos) << "a candidate read and compared";
  // Code stays as it was, but Bin goes from Y to Z. One changed unique value is enough for the
  // check to run, and record 0 is compared because its Code is equal ignoring case.
  const std::string changed = modify_logged("Bin", "Z");
  EXPECT_NE(changed.find("QMI_check_duplicate_field (): [A] [a]"), std::string::npos);
  ASSERT_EQ(QM_read_record(kStock, 1), 1);
  ASSERT_EQ(put_text(kStock, "Bin", "X"), 0);
  EXPECT_EQ(QM_modify_record(kStock), kErrorRecordNotUnique) << "A/X is the other record's";
}

// ---- Uniqueness of values that are not texts, compound and tolerant keys ----

struct ValueForm {
  // The name, fields and optional compound indexes of a form. The default for compounds lets most
  // tests leave them out.
  const char* name;
  std::vector<FieldDef> fields;
  std::vector<dbbuild::CompoundIndexDef> compounds = {};
};

class UniqueValuesTest : public WriteTest {
 protected:
  // Each call builds a new database holding this one form, so record numbers start at 0 again.
  // Tests rely on that when they call it in a loop.
  void open(const ValueForm& v) {
    Schema s = built_test::base_schema(dbbuild::DictionaryVersion::V5, "VALUES", 'V');
    FormDef f;
    f.name = v.name;
    f.fields = v.fields;
    f.compound_indexes = v.compounds;
    s.forms.push_back(f);
    start(s);
    ASSERT_GE(QM_open_form(v.name, ""), 0);
  }
  // Saves a record whose fields hold `values` (each the stored bytes).
  std::int32_t save(const char* name, const std::vector<std::pair<const char*, Bytes>>& values) {
    // Clearing first leaves each field that is not in values blank.
    EXPECT_EQ(QM_clear_record(name), 0);
    for (const auto& [field_name, bytes] : values) EXPECT_EQ(put_bytes(name, field_name, bytes), 0);
    return QM_save_record(name);
  }
  // The bytes are stored lowest first, so 256 becomes 0,1,0,0.
  static Bytes i32(std::int32_t v) {
    Bytes b(4);
    put_le32(b, 0, static_cast<std::uint32_t>(v));
    return b;
  }
  static Bytes f32(float v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  }
  // One byte more than the field's size is filled so that a text of full length still ends in a
  // NUL. The text must not be longer than size, as the copy does not cut it.
  static Bytes text(const std::string& t, std::size_t size) {
    Bytes b(size + 1, 0);
    std::memcpy(b.data(), t.data(), t.size());
    return b;
  }
  // As a signed number of 32 bits this is the smallest value there is, which is why a blank can be
  // told from 0.
  static Bytes blank_number() { return {0, 0, 0, 0x80}; }
  // Exactly eight characters are taken without a terminator, so the string must have at least that
  // many.
  static Bytes ddmmyyyy(const char* date) { return Bytes(date, date + 8); }
};

TEST_F(UniqueValuesTest, NumbersAreComparedOverAllTheirBytes) {
  // 256 and 512 both start with a zero byte; a blank number and 0 differ.
  struct Case {
    std::vector<Bytes> saved;
    Bytes next;
    bool accepted;
  };
  // In the fifth case the duplicate is record 1, so the check must go on past the 256 in record 0.
  // 65536 is stored as 0,0,1,0 and 1 as 1,0,0,0: the same bytes in another order are different
  // values.
  const Case cases[] = {
      {{i32(256)}, i32(512), true},
      {{i32(512)}, i32(256), true},
      {{blank_number()}, i32(0), true},
      {{i32(0)}, blank_number(), true},
      {{i32(256), i32(512)}, i32(512), false},
      {{i32(-1)}, i32(-1), false},
      {{i32(65536)}, i32(1), true},
  };
  for (const Case& c : cases) {
    open({"Amounts", {number_field("Amount", 0, 4, dbbuild::kUnique), text_field("Tag", 4)}});
    // n counts the records saved so far and is therefore also the number the next accepted record
    // must get.
    std::int32_t n = 0;
    for (const Bytes& v : c.saved) ASSERT_EQ(save("Amounts", {{"Amount", v}}), n++);
    EXPECT_EQ(save("Amounts", {{"Amount", c.next}}), c.accepted ? n : kErrorRecordNotUnique);
  }
}

TEST_F(UniqueValuesTest, ALongDateIsComparedOverItsFourStoredBytes) {
  // The field after the date differs; the dates are equal: a duplicate.
  const ValueForm dates{"Dates", {long_date_field("Day", dbbuild::kUnique), text_field("Tag", 4)}};
  open(dates);
  ASSERT_EQ(save("Dates", {{"Day", ddmmyyyy("01022000")}, {"Tag", text("a", 4)}}), 0);
  // If eight bytes were compared, those after the date would take in the differing Tag, and this
  // duplicate would be missed.
  EXPECT_EQ(save("Dates", {{"Day", ddmmyyyy("01022000")}, {"Tag", text("b", 4)}}), kErrorRecordNotUnique);
  // The reverse case: an equal Tag must not make two different dates count as the same.
  EXPECT_EQ(save("Dates", {{"Day", ddmmyyyy("02022000")}, {"Tag", text("a", 4)}}), 1);
  // The same through the index of an indexed unique date.
  open({"Dates", {long_date_field("Day", dbbuild::kUnique | dbbuild::kIndexed), text_field("Tag", 4)}});
  ASSERT_EQ(save("Dates", {{"Day", ddmmyyyy("01022000")}, {"Tag", text("a", 4)}}), 0);
  EXPECT_EQ(save("Dates", {{"Day", ddmmyyyy("01022000")}, {"Tag", text("b", 4)}}), kErrorRecordNotUnique);
  EXPECT_EQ(check_indexes("Dates"), "");
}

TEST_F(UniqueValuesTest, EveryCandidateWithAnEqualTolerantKeyIsCompared) {
  // Display 6 with 3 decimals: floats within 0.005 have equal keys. 1.0
  // and 1.004 are different values under one key; the second 1.004 is a
  // duplicate of the first although 1.0 comes before it.
  for (const int scheme : {0, 1}) {
    SCOPED_TRACE(scheme);
    FieldDef price = number_field("Price", 1, 4, dbbuild::kUnique | dbbuild::kIndexed, 6, 3);
    price.index_scheme = static_cast<std::uint8_t>(scheme);
    open({"Prices", {price}});
    ASSERT_EQ(save("Prices", {{"Price", f32(1.0f)}}), 0);
    ASSERT_EQ(save("Prices", {{"Price", f32(1.004f)}}), 1);
    EXPECT_EQ(save("Prices", {{"Price", f32(1.004f)}}), kErrorRecordNotUnique);
    // Record 0 with 1.0 comes first under the shared key and differs, so the search must go on to
    // record 1.
    EXPECT_EQ(db().duplicate, 1);
    EXPECT_EQ(save("Prices", {{"Price", f32(1.0f)}}), kErrorRecordNotUnique);
    EXPECT_EQ(db().duplicate, 0);
    // 1.01 is 0.01 away from 1.0 and 0.006 from 1.004, beyond the tolerance in both cases. It
    // becomes record 2, so the two refused saves took no place.
    EXPECT_EQ(save("Prices", {{"Price", f32(1.01f)}}), 2);
  }
}

TEST_F(UniqueValuesTest, AUniqueCompoundIndexRefusesEqualKeyFields) {
  dbbuild::CompoundIndexDef lot_seq;
  lot_seq.name = "LotSeq";
  lot_seq.fields = {"Lot", "Seq"};
  lot_seq.unique = true;
  dbbuild::CompoundIndexDef lot_only;  // not unique: equal lots are fine
  lot_only.name = "LotOnly";
  // This index is over Lot and Note, and records 0 and 1 agree in both (L1 and x). They are
  // accepted because the index is not unique.
  lot_only.fields = {"Lot", "Note"};
  open({"Lots",
        {text_field("Lot", 8), number_field("Seq", 0, 2), text_field("Note", 10)},
        {lot_seq, lot_only}});
  auto seq = [](std::int16_t v) {
    Bytes b(2);
    put_le16(b, 0, static_cast<std::uint16_t>(v));
    return b;
  };
  EXPECT_EQ(save("Lots", {{"Lot", text("L1", 8)}, {"Seq", seq(1)}, {"Note", text("x", 10)}}), 0);
  EXPECT_EQ(save("Lots", {{"Lot", text("L1", 8)}, {"Seq", seq(2)}, {"Note", text("x", 10)}}), 1);
  EXPECT_EQ(save("Lots", {{"Lot", text("L2", 8)}, {"Seq", seq(1)}, {"Note", text("x", 10)}}), 2);
  // Note differs, but it is no part of LotSeq: L1 with 1 is already the key of record 0, and that
  // alone refuses the record.
  EXPECT_EQ(save("Lots", {{"Lot", text("L1", 8)}, {"Seq", seq(1)}, {"Note", text("y", 10)}}),
            kErrorRecordNotUnique);
  EXPECT_EQ(db().duplicate, 0);
  EXPECT_EQ(check_indexes("Lots"), "");
  // A modification onto another record's key is refused; onto its own kept.
  ASSERT_EQ(QM_read_record("Lots", 1), 1);
  ASSERT_EQ(put_bytes("Lots", "Note", text("z", 10)), 0);
  // Lot and Seq are unchanged, so the record meets its own entry L1 with 2 in the unique index and
  // must not count as its own duplicate.
  EXPECT_EQ(QM_modify_record("Lots"), 1);
  // Seq 1 would give this record the key L1 with 1, which belongs to record 0.
  ASSERT_EQ(put_bytes("Lots", "Seq", seq(1)), 0);
  EXPECT_EQ(QM_modify_record("Lots"), kErrorRecordNotUnique);
  // The refusal must come before any entry is moved, or the index would no longer match the data
  // file.
  EXPECT_EQ(check_indexes("Lots"), "");
}

// ---- Scrambled forms and dictionary versions -------------------------------

struct Layout {
  std::uint16_t type;
  int record_length;  // even and odd lengths lose different bytes to the rotation
};

class ScrambledFormTest : public RecordWriteTest, public testing::WithParamInterface<Layout> {};

TEST_P(ScrambledFormTest, RecordsRoundTripAndCanBeModifiedAndDeleted) {
  Schema s = shop();
  s.forms[0].type = GetParam().type;
  // The length is set by hand so that both an even and an odd one are tried with the same fields.
  s.forms[0].record_length = GetParam().record_length;
  start(s);
  open_stock();
  ASSERT_EQ(save({"A", "X", "Alpha", 11, "one"}), 0);
  ASSERT_EQ(save({"B", "Y", "Beta", 22, "two"}), 1);
  // The file holds the scrambled image, the reader gives the values back.
  const Bytes raw = file_bytes(file_of(form(kStock), ".DBM"));
  const std::string plain = "Alpha";
  const bool scrambled = GetParam().type != 0;
  // The left side is true when "Alpha" does not occur in the raw file. That must hold for the
  // scrambled types and must not for type 0, which shows that the search itself works.
  EXPECT_EQ(std::search(raw.begin(), raw.end(), plain.begin(), plain.end()) == raw.end(), scrambled);
  // Each scrambled type is expected to leave its own mark in the first record: bit 0x40 of the
  // status byte here, bit 0x01 of the flag byte for type 0x0004.
  if (GetParam().type == 0x0400) {
    EXPECT_EQ(raw[0] & 0x40, 0x40);
  }
  if (GetParam().type == 0x0004) {
    EXPECT_EQ(raw[1] & 0x01, 0x01);
  }
  ASSERT_EQ(QM_read_record(kStock, 0), 0);
  EXPECT_EQ(get_text(kStock, "Name"), "Alpha");
  EXPECT_EQ(get_text(kStock, "Label"), "one");

  // Read back from the file, the record is still the one saved: it can be
  // modified and deleted.
  ASSERT_EQ(put_text(kStock, "Name", "Alpha2"), 0);
  ASSERT_EQ(put_text(kStock, "Code", "A2"), 0);
  EXPECT_EQ(QM_modify_record(kStock), 0);
  ASSERT_EQ(QM_read_record(kStock, 0), 0);
  EXPECT_EQ(get_text(kStock, "Name"), "Alpha2");
  // Nothing was changed in the buffer this time, so this tests the comparison alone: the rewritten
  // record, read back, must be recognised as the one in the file.
  EXPECT_EQ(QM_modify_record(kStock), 0);  // again, after a read of the rewritten record
  ASSERT_EQ(QM_read_record(kStock, 1), 1);
  EXPECT_EQ(QM_delete_record(kStock), 0);
  EXPECT_EQ(QM_read_record(kStock, 1), kErrorRecordDeleted);

  // Straight after a save or a modification the saved copy is the record
  // as written, not as read back: the bytes the rotation loses differ, the
  // record is still the same.
  ASSERT_EQ(save({"C", "Z", "Gamma", 33, "three"}), 2);
  // There is deliberately no read after the save. Adding one would replace the saved copy and skip
  // the case being tested.
  ASSERT_EQ(put_text(kStock, "Name", "Gamma2"), 0);
  EXPECT_EQ(QM_modify_record(kStock), 2);
  ASSERT_EQ(put_text(kStock, "Name", "Gamma3"), 0);
  EXPECT_EQ(QM_modify_record(kStock), 2);
  EXPECT_EQ(QM_delete_record(kStock), 0);
  ASSERT_EQ(save({"D", "W", "Delta", 44, "four"}), 3);
  // Deletion is tried straight after a save as well; the one above followed a modification.
  EXPECT_EQ(QM_delete_record(kStock), 0);
  EXPECT_EQ(check_indexes(kStock), "");
  expect_counters_match(kStock);
}

// Type 0 needs one length only, since its records are not rotated.
INSTANTIATE_TEST_SUITE_P(Types, ScrambledFormTest,
                         testing::Values(Layout{0, 150}, Layout{0x0004, 150}, Layout{0x0004, 151},
                                         Layout{0x0400, 150}, Layout{0x0400, 151}));

class DictionaryVersionTest : public RecordWriteTest,
                              public testing::WithParamInterface<dbbuild::DictionaryVersion> {};

TEST_P(DictionaryVersionTest, TheCountersFollowTheDataFile) {
  // The same steps run on a dictionary of each version, and the counters must come out the same.
  start(shop(GetParam()));
  open_stock();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(save({"C" + std::to_string(i), "B" + std::to_string(i)}), i);
  EXPECT_EQ(dictionary_counters(kStock).records, 5u);
  EXPECT_EQ(dictionary_counters(kStock).deleted, 0u);
  ASSERT_EQ(QM_read_record(kStock, 2), 2);
  ASSERT_EQ(QM_delete_record(kStock), 0);
  // The record count includes deleted records, so it stays at 5 and only the deleted count rises.
  EXPECT_EQ(dictionary_counters(kStock).records, 5u);
  EXPECT_EQ(dictionary_counters(kStock).deleted, 1u);
  // The form's own counts are back at 0 once the dictionary has been updated. Anything left in
  // them could be added a second time when the form closes.
  EXPECT_EQ(form(kStock).saved, 0u);
  EXPECT_EQ(form(kStock).deleted, 0u);
  expect_counters_match(kStock);
  // Closing adds nothing more.
  ASSERT_GE(QM_close_form(kStock), 0);
  // The name has 12 characters, four letters, the database letter, AAA and .DBM, and the buffer of
  // 13 leaves room for the NUL.
  char file[13];
  std::snprintf(file, sizeof file, "RDRR%cAAA.DBM", db().letter);
  const Bytes dictionary = file_bytes(db_ / file);
  open_stock();
  EXPECT_EQ(dictionary_counters(kStock).records, 5u);
  // The bytes were taken after the form was closed, so this also shows that opening it again
  // writes nothing to the dictionary.
  EXPECT_EQ(file_bytes(db_ / file), dictionary);
}

INSTANTIATE_TEST_SUITE_P(Versions, DictionaryVersionTest,
                         testing::Values(dbbuild::DictionaryVersion::V5, dbbuild::DictionaryVersion::V8,
                                         dbbuild::DictionaryVersion::Oldest));

}  // namespace
}  // namespace write_test
