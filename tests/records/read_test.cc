// Reading data records by number and in record order, through forms opened
// with QM_open_form.
#include <cstring>

#include "database/open_form.h"
#include "engine/records.h"
#include "platform/clock.h"
#include "records_fixture.h"

namespace {

using records_test::Bytes;

constexpr std::uint16_t kLength = 8;
constexpr std::uint8_t kKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Record 0 scrambled with kKey (worked by hand, see the scramble tests),
// record 1 deleted, record 2 plain.
const Bytes kPlain0 = {0x0C, 0x00, 0x00, 'A', 'B', 'C', 'D', 'E'};
const Bytes kScrambled0 = {0x0C, 0x01, 0xA5, 0xA7, 0x33, 0xB4, 0xED, 0xAF};
const Bytes kDeleted1 = {0x09, 0x00, 0x00, 'x', 'x', 'x', 'x', 'x'};
const Bytes kPlain2 = {0x0C, 0x00, 0x00, 'Z', 'Y', 'X', 'W', 'V'};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The fake clock: sleeping only counts, and may give a lock back.
int g_sleeps = 0;
unsigned g_slept_ms = 0;
int g_unlock_after = -1;
int g_lock_handle = 0;
void fake_sleep(unsigned ms) {
  records_test::fake_now_ms += ms;
  ++g_sleeps;
  g_slept_ms += ms;
  if (g_sleeps == g_unlock_after) platform::file_unlock(g_lock_handle, kLength, kLength);
}
std::uint64_t fake_tick() { return records_test::fake_now_ms; }

class ReadTest : public records_test::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    g_sleeps = 0;
    g_slept_ms = 0;
    g_unlock_after = -1;
    platform::clock_set_for_testing(fake_tick, fake_sleep);
  }

  // CUST with the three records above, opened.
  void open_cust(const Bytes& data) {
    write_file("CUST.DBM", data);
    Form& form = add_loaded_form("CUST", "CUST.DAT", kLength, {{"Name", 1, 3, 5}});
    std::memcpy(form.key, kKey, sizeof form.key);
    form.type = 0x0004;
    ASSERT_EQ(QM_open_form("CUST", ""), 0);
  }
  Form& form() { return ds_->forms[0]; }
  Bytes record() const { return Bytes(ds_->forms[0].record, ds_->forms[0].record + kLength); }
  Bytes original() const { return Bytes(ds_->forms[0].original, ds_->forms[0].original + kLength); }
};

TEST_F(ReadTest, ForwardSkipsDeletedRecordsAndStartsAgainAfterTheEnd) {
  open_cust(concat({kScrambled0, kDeleted1, kPlain2}));
  EXPECT_EQ(QM_read_first_record("CUST"), 0);
  EXPECT_EQ(record(), kPlain0);
  EXPECT_EQ(original(), kPlain0);
  EXPECT_EQ(QM_read_next_record("CUST"), 2);
  EXPECT_EQ(record(), kPlain2);
  EXPECT_EQ(QM_read_next_record("CUST"), kErrorEndOfFile);
  EXPECT_EQ(form().current_record, -1);
  EXPECT_EQ(QM_read_next_record("CUST"), 0);
  EXPECT_EQ(QM_first_error(), 0);  // the end of the file is not posted
}

TEST_F(ReadTest, BackwardSkipsDeletedRecordsToo) {
  open_cust(concat({kScrambled0, kDeleted1, kPlain2}));
  EXPECT_EQ(QM_read_last_record("CUST"), 2);
  EXPECT_EQ(QM_read_previous_record("CUST"), 0);
  EXPECT_EQ(record(), kPlain0);
  EXPECT_EQ(QM_read_previous_record("CUST"), kErrorEndOfFile);
  EXPECT_EQ(form().current_record, -1);
  EXPECT_EQ(QM_read_previous_record("CUST"), 2);  // from the end again
}

TEST_F(ReadTest, ReadingByNumber) {
  open_cust(concat({kScrambled0, kDeleted1, kPlain2}));
  EXPECT_EQ(QM_read_record("CUST", 2), 2);
  EXPECT_EQ(QM_read_record("CUST", 1), kErrorRecordDeleted);
  EXPECT_EQ(form().current_record, 1);
  EXPECT_EQ(record(), kDeleted1);
  EXPECT_EQ(original(), kPlain2);  // unchanged by the deleted record
  EXPECT_EQ(QM_read_record("CUST", 3), kErrorEndOfFile);
  EXPECT_EQ(form().current_record, 1);
  EXPECT_EQ(QM_read_next_record("CUST"), 2);
  EXPECT_EQ(QM_first_error(), 0);
  EXPECT_EQ(QM_read_record("CUST", -1), kErrorReportedFatal);
  EXPECT_EQ(QM_first_error_location(), 18171);
}

TEST_F(ReadTest, AnEmptyFileEndsAtOnceBothWays) {
  open_cust({});
  EXPECT_EQ(QM_read_first_record("CUST"), kErrorEndOfFile);
  EXPECT_EQ(QM_read_last_record("CUST"), kErrorEndOfFile);
}

TEST_F(ReadTest, ATrailingPartialRecordIsTheEnd) {
  open_cust(concat({kPlain2, Bytes{0x0C, 0x00, 'p'}}));
  EXPECT_EQ(QM_read_first_record("CUST"), 0);
  EXPECT_EQ(QM_read_next_record("CUST"), kErrorEndOfFile);
  EXPECT_EQ(QM_read_last_record("CUST"), 0);
}

TEST_F(ReadTest, ALockedRecordIsTriedTwentyTimesASecondApart) {
  open_cust(concat({kScrambled0, kPlain2, kPlain2}));
  g_lock_handle = platform::file_open(path("CUST.DBM").string(), platform::ShareMode::DenyNone,
                                      platform::AccessMode::ReadWrite);
  ASSERT_GT(g_lock_handle, 0);
  ASSERT_EQ(platform::file_lock(g_lock_handle, kLength, kLength), 0);
  EXPECT_EQ(QM_read_record("CUST", 1), kErrorRecordLocked);
  EXPECT_EQ(QM_last_error_location(), 18172);
  EXPECT_EQ(g_sleeps, 19);
  EXPECT_EQ(g_slept_ms, 19000u);
  EXPECT_EQ(QM_read_record("CUST", 0), 0);  // other records stay readable

  g_sleeps = 0;
  g_unlock_after = 3;
  EXPECT_EQ(QM_read_record("CUST", 1), 1);
  EXPECT_EQ(g_sleeps, 3);
  EXPECT_EQ(record(), kPlain2);
  platform::file_close(g_lock_handle);
}

TEST_F(ReadTest, ReadsCheckTheFormAndTheUsersRight) {
  open_cust(concat({kPlain2}));
  db_->security_level = 5;
  form().view_security = 4;
  EXPECT_EQ(QM_read_first_record("CUST"), kErrorSecurityAccessDenied);
  EXPECT_EQ(QM_last_error_location(), 18154);
  EXPECT_EQ(QM_read_record("CUST", 0), kErrorSecurityAccessDenied);
  EXPECT_EQ(QM_last_error_location(), 18114);
  EXPECT_EQ(QM_read_last_record("NOFORM"), kErrorFormNotOpen);
  EXPECT_EQ(QM_last_error_location(), 18161);
  form().view_security = 5;
  EXPECT_EQ(QM_read_previous_record("CUST"), 0);
  ASSERT_EQ(QM_close_form("CUST"), 0);
  EXPECT_EQ(QM_read_next_record("CUST"), kErrorFormNotOpen);
}

}  // namespace
