// Opening and closing forms, counters written back at close, default
// records and fields.
#include "database/open_form.h"

#include <cstring>

#include "engine/little_endian.h"
#include "engine/records.h"
#include "records_fixture.h"

namespace {

using records_test::Bytes;

// Three leading bytes, then Name (4 bytes at 3), Born (4 at 7) and Tail (1 at 11) make 12. A
// change to the fields in add_cust has to keep this sum.
constexpr std::uint16_t kLength = 12;
constexpr std::uint16_t kDictionaryLength = 177;  // version 8

// Runs each case against a version-8 database with a single form, CUST. Tests put the form in the
// table with add_cust, or describe it on disk with write_dictionary, and then judge the result
// codes, error locations and table state that opening and closing leave.
class OpenFormTest : public records_test::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    db_->DataEase_version = 8;
    // Must equal the stride write_dictionary uses, since record 1 is found at one record length
    // into the file.
    db_->rdrr_record_length = kDictionaryLength;
  }

  Form& add_cust(const char* data_file = "CUST.DAT") {
    return add_loaded_form("CUST", data_file, kLength,
                           {{"Name", 1, 3, 4}, {"Born", 4, 7, 4, 1}, {"Tail", 1, 11, 1}});
  }
  // Valid only while the table holds an entry. A refused open or a successful close drops it, so
  // tests check form_count or add the form again first.
  Form& form() { return ds_->forms[0]; }

  // A version-8 dictionary: record 0 for the database, record 1 for CUST
  // with `type`, existing and deleted counters; opened read-write when
  // `writable`.
  void write_dictionary(std::uint16_t type, std::uint32_t existing, std::uint32_t deleted, bool writable) {
    Bytes bytes(2 * kDictionaryLength, 0);
    bytes[2] = 8;
    // Offsets below count from the start of record 1, so the counter at 29 lies at file byte 177 +
    // 29 = 206.
    std::span<std::uint8_t> cust(bytes.data() + kDictionaryLength, kDictionaryLength);
    std::memcpy(cust.data() + 3, "CUST", 4);
    put_le32(cust, 29, existing);
    put_le32(cust, 33, deleted);
    put_le16(cust, 59, kLength);
    std::memcpy(cust.data() + 69, "CUST.DAT", 8);
    put_le16(cust, 173, type);
    write_file("RDRRAAAA.DBM", bytes);
    // The handle from before the rewrite is replaced, so that the access mode asked for here
    // governs later counter writes.
    platform::file_close(db_->frdrr);
    db_->frdrr =
        platform::file_open(path("RDRRAAAA.DBM").string(), platform::ShareMode::DenyNone,
                            writable ? platform::AccessMode::ReadWrite : platform::AccessMode::ReadOnly);
    ASSERT_GT(db_->frdrr, 0);
  }
  // Reads the file afresh from disk, so it shows what closing a form really wrote and not a value
  // held in memory.
  std::uint32_t dictionary_counter(std::size_t offset) {
    Bytes bytes = file_bytes("RDRRAAAA.DBM");
    return le32(bytes, kDictionaryLength + offset);
  }
};

// The read between the two opens moves the form off its starting position. Without it, the final
// check for -1 could not show that a repeated open resets the position while keeping the handle.
TEST_F(OpenFormTest, OpeningTwiceGivesTheSameEntryAndFiles) {
  write_file("CUST.DBM", Bytes(kLength, 0));
  add_cust();
  ASSERT_EQ(QM_open_form("CUST", ""), 0);
  const std::int32_t handle = form().fdata;
  EXPECT_GT(handle, 0);
  EXPECT_EQ(form().current_record, -1);
  ASSERT_EQ(QM_read_first_record("CUST"), 0);
  EXPECT_EQ(QM_open_form("CUST", ""), 0);
  EXPECT_EQ(form().fdata, handle);
  EXPECT_EQ(form().current_record, -1);  // the next read starts again
  EXPECT_EQ(ds_->form_count, 1);
}

TEST_F(OpenFormTest, TheDataFileIsTheBaseNameWithDbm) {
  write_file("CUST.DBM", Bytes(kLength, 0));
  add_cust("C:\\DATA\\CUST.DAT");
  ASSERT_EQ(QM_open_form("CUST", ""), 0);
  auto opened = platform::file_identity(form().fdata);
  int probe = platform::file_open(path("CUST.DBM").string(), platform::ShareMode::DenyNone,
                                  platform::AccessMode::ReadOnly);
  // Two opens of one file give different handles, so the inode is compared to prove it is the same
  // file.
  auto expected = platform::file_identity(probe);
  platform::file_close(probe);
  ASSERT_TRUE(opened && expected);
  EXPECT_EQ(opened->inode, expected->inode);
}

TEST_F(OpenFormTest, AMissingDataFileLeavesTheFormClosedAndUnloaded) {
  add_cust();
  EXPECT_EQ(QM_open_form("CUST", ""), kErrorReportedFatal);
  EXPECT_EQ(QM_first_error(), kErrorFormDataMissing);
  EXPECT_EQ(QM_first_error_location(), 13124);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_NE(boxes_.back().text.find("Form Data File is Missing"), std::string::npos);
  EXPECT_EQ(ds_->form_count, 0);
}

// A lower number is the stronger right. User 5 exceeds all four form levels (4, 4, 3, 3) and is
// refused; user 4 is reached by view and modify at 4, which is enough although enter and delete
// stay at 3.
TEST_F(OpenFormTest, SecurityNeedsOneLevelThatReachesTheUser) {
  write_file("CUST.DBM", {});
  for (std::uint8_t user : std::initializer_list<std::uint8_t>{5, 4}) {
    db_->security_level = user;
    // Added anew in each pass, because the refused open of the first pass removed the entry.
    Form& form = add_cust();
    form.view_security = form.modify_security = 4;
    form.enter_security = form.delete_security = 3;
    std::int32_t result = QM_open_form("CUST", "");
    if (user == 5) {
      EXPECT_EQ(result, kErrorSecurityAccessDenied);
      EXPECT_EQ(QM_last_error_location(), 13113);
      EXPECT_EQ(ds_->form_count, 0);  // attributes cleared, entry unloaded
    } else {
      EXPECT_EQ(result, 0);
    }
  }
}

TEST_F(OpenFormTest, ATableNameBecomesAnAlias) {
  write_file("CUST.DBM", Bytes(kLength, 0));
  add_cust();
  ASSERT_EQ(QM_open_form("CUST", "C1"), 0);
  ASSERT_NE(form().alias, nullptr);
  EXPECT_STREQ(form().alias, "C1");
  EXPECT_EQ(QM_read_first_record("C1"), 0);
  EXPECT_EQ(QM_close_form("C1"), 0);
  EXPECT_EQ(ds_->form_count, 0);
}

// No add_cust here: the form is found through the dictionary record. The error code is the same as
// for a missing data file, and only the location, 13112 against 13124, tells the two cases apart.
TEST_F(OpenFormTest, AFormWithoutDataFileIsRefusedAndUnloaded) {
  write_dictionary(0x0008, 0, 0, false);
  EXPECT_EQ(QM_open_form("CUST", ""), kErrorReportedFatal);
  EXPECT_EQ(QM_first_error(), kErrorFormDataMissing);
  EXPECT_EQ(QM_first_error_location(), 13112);
  EXPECT_EQ(ds_->form_count, 0);
}

TEST_F(OpenFormTest, WithoutDatabaseNothingOpens) {
  platform::file_close(db_->frdrr);
  db_->frdrr = 0;
  EXPECT_EQ(QM_open_form("CUST", ""), kErrorDatabaseNotOpen);
  EXPECT_EQ(QM_last_error_location(), 13111);
  EXPECT_EQ(QM_close_form("CUST"), kErrorDatabaseNotOpen);
  EXPECT_EQ(QM_last_error_location(), 13131);
}

// Both closes give the same code; the location separates a form absent from the table (13132) from
// one that is loaded but was never opened (13134).
TEST_F(OpenFormTest, ClosingChecksTheFormTableAndTheOpenState) {
  EXPECT_EQ(QM_close_form("CUST"), kErrorFormNotOpen);
  EXPECT_EQ(QM_last_error_location(), 13132);
  add_cust();
  EXPECT_EQ(QM_close_form("CUST"), kErrorFormNotOpen);
  EXPECT_EQ(QM_last_error_location(), 13134);
}

TEST_F(OpenFormTest, ClosingAddsSavedAndDeletedToTheDictionaryCounters) {
  write_dictionary(0, 10, 2, true);
  write_file("CUST.DBM", Bytes(kLength, 0));
  add_cust();
  ASSERT_EQ(QM_open_form("CUST", ""), 0);
  // Set after opening, as the session's own counts. Each is added to its own counter: 10 + 3 = 13
  // existing and 2 + 1 = 3 deleted, so deletions are not subtracted from the existing count.
  form().saved = 3;
  form().deleted = 1;
  ASSERT_EQ(QM_close_form("CUST"), 0);
  EXPECT_EQ(dictionary_counter(29), 13u);
  EXPECT_EQ(dictionary_counter(33), 3u);
  EXPECT_EQ(ds_->form_count, 0);
}

TEST_F(OpenFormTest, AFormWithoutWritesWritesNothing) {
  // Read-only: a write would fail the close.
  write_dictionary(0, 10, 2, false);
  write_file("CUST.DBM", Bytes(kLength, 0));
  add_cust();
  ASSERT_EQ(QM_open_form("CUST", ""), 0);
  EXPECT_EQ(QM_close_form("CUST"), 0);
  EXPECT_EQ(dictionary_counter(29), 10u);
}

// Same read-only dictionary as the test before, but one saved record forces a write. The entry,
// its handle and the count must survive the failure, or the pending count would be lost.
TEST_F(OpenFormTest, AFailedCounterWriteKeepsTheFormOpen) {
  write_dictionary(0, 10, 2, false);
  write_file("CUST.DBM", Bytes(kLength, 0));
  add_cust();
  ASSERT_EQ(QM_open_form("CUST", ""), 0);
  form().saved = 1;
  EXPECT_LT(QM_close_form("CUST"), 0);
  ASSERT_EQ(ds_->form_count, 1);
  EXPECT_GT(form().fdata, 0);
  EXPECT_EQ(form().saved, 1u);
}

// The fallback takes the file's last record even when it is marked deleted. An empty file has none
// and gives the end-of-file code.
TEST_F(OpenFormTest, WithoutDefaultsTheLastRecordIsTheDefaultRecord) {
  write_file("CUST.DBM", {});
  add_cust();
  ASSERT_EQ(QM_open_form("CUST", ""), 0);
  EXPECT_EQ(QM_retrieve_default_record("CUST"), kErrorEndOfFile);
  EXPECT_EQ(QM_retrieve_default_field("CUST", "Name"), kErrorEndOfFile);
  ASSERT_EQ(QM_close_form("CUST"), 0);

  const Bytes first = {0x0C, 0, 0, 'A', 'B', 'C', 'D', 1, 0, 0, 0, 'x'};
  const Bytes last = {0x09, 0, 0, 'W', 'X', 'Y', 'Z', 2, 0, 0, 0, 'y'};
  Bytes both = first;
  both.insert(both.end(), last.begin(), last.end());
  write_file("CUST.DBM", both);
  // The close above unloaded the entry, so the form has to be added again before it can be opened
  // on the new contents.
  add_cust();
  ASSERT_EQ(QM_open_form("CUST", ""), 0);
  // Moves the position to record 0, so that the -1 expected below proves the default lookup reset
  // it.
  ASSERT_EQ(QM_read_first_record("CUST"), 0);
  // The deleted code is returned, yet the buffer is still filled with the record. Fetching a
  // single field from the same record returns 0.
  EXPECT_EQ(QM_retrieve_default_record("CUST"), kErrorRecordDeleted);
  EXPECT_EQ(Bytes(form().record, form().record + kLength), last);
  EXPECT_EQ(form().current_record, -1);

  // Puts the other record in the buffer, so that bytes copied beyond the requested field would
  // show.
  std::memcpy(form().record, first.data(), kLength);
  ASSERT_EQ(QM_retrieve_default_field("CUST", "Name"), 0);
  Bytes expected = first;
  std::memcpy(expected.data() + 3, "WXYZ", 4);
  EXPECT_EQ(Bytes(form().record, form().record + kLength), expected);
  ASSERT_EQ(QM_retrieve_default_field("CUST", "Born"), 0);
  // Born differs between the records only in its first byte. A copy of 8 bytes would also reach
  // Tail at 11 and turn 'x' into 'y'.
  expected[7] = 2;
  EXPECT_EQ(Bytes(form().record, form().record + kLength), expected);  // 4 bytes, not 8
}

// The data file holds only a zeroed record, so any nonzero default bytes must come from the
// definition.
TEST_F(OpenFormTest, TheDefinitionsDefaultRecordComesFirst) {
  write_file("CUST.DBM", Bytes(kLength, 0));
  Form& entry = add_cust();
  const Bytes defaults = {0x0C, 0, 0, 'D', 'E', 'F', 'S', 0x10, 0x27, 0, 0, 'd'};
  entry.defaults = static_cast<std::uint8_t*>(platform::heap_alloc(kLength, "defaults"));
  std::memcpy(entry.defaults, defaults.data(), kLength);
  entry.defaults_length = kLength;
  ASSERT_EQ(QM_open_form("CUST", ""), 0);
  // The filler differs from every default byte, so the comparison shows that only bytes 7 to 10
  // were replaced.
  std::memset(form().record, 0x55, kLength);
  ASSERT_EQ(QM_retrieve_default_field("CUST", "Born"), 0);
  Bytes expected(kLength, 0x55);
  std::memcpy(expected.data() + 7, defaults.data() + 7, 4);
  EXPECT_EQ(Bytes(form().record, form().record + kLength), expected);
  ASSERT_EQ(QM_retrieve_default_record("CUST"), 0);
  EXPECT_EQ(Bytes(form().record, form().record + kLength), defaults);
}

TEST_F(OpenFormTest, DefaultFieldChecks) {
  write_file("CUST.DBM", Bytes(kLength, 0));
  add_cust();
  ASSERT_EQ(QM_open_form("CUST", ""), 0);
  form().fields[0].attributes = kFieldVirtual;
  EXPECT_EQ(QM_retrieve_default_field("CUST", "Name"), kErrorVirtualField);
  EXPECT_EQ(QM_last_error_location(), 18225);
  // Raised after the open, which checks rights itself and could refuse the form.
  db_->security_level = 8;
  EXPECT_EQ(QM_retrieve_default_field("CUST", "Born"), kErrorSecurityAccessDenied);
  EXPECT_EQ(QM_last_error_location(), 18224);
  // The level is still 8 here, so getting the unknown-field code shows that the name is looked up
  // before the user's right is checked.
  EXPECT_EQ(QM_retrieve_default_field("CUST", "None"), kErrorUnknownField);
  EXPECT_EQ(QM_last_error_location(), 18221);
}

}  // namespace
