// Reading data records by number and in record order, through forms opened
// with QM_open_form.
#include <cstring>

#include "database/open_form.h"
#include "engine/dictionary_format.h"
#include "engine/record_scramble.h"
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
std::int64_t g_unlock_offset = kLength;
std::int64_t g_unlock_length = kLength;
void fake_sleep(unsigned ms) {
  records_test::fake_now_ms += ms;
  ++g_sleeps;
  g_slept_ms += ms;
  if (g_sleeps == g_unlock_after) platform::file_unlock(g_lock_handle, g_unlock_offset, g_unlock_length);
}
std::uint64_t fake_tick() { return records_test::fake_now_ms; }

class ReadTest : public records_test::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    g_sleeps = 0;
    g_slept_ms = 0;
    g_unlock_after = -1;
    g_unlock_offset = g_unlock_length = kLength;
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

// Reading forward goes through a read-ahead chunk; these forms span several
// chunks, so that every way a chunk can begin, end or meet a lock is met.
constexpr std::uint16_t kLongLength = 40;
constexpr std::int32_t kLongRecords = 8000;  // about 2.4 chunks
const std::int64_t kPerChunk = static_cast<std::int64_t>(kReadChunkBytes / kLongLength);

// Record n holds its number in text; every seventh is deleted, every third
// scrambled (additively, or with the word rotation when also even).
Bytes long_record(std::int32_t n) {
  Bytes r(kLongLength, 0);
  r[0] = (n % 7 == 3) ? 0x09 : 0x0C;
  std::snprintf(reinterpret_cast<char*>(r.data() + 3), std::size_t{kLongLength} - 3, "record %d", n);
  if (n % 3 == 0) {
    scramble_record(r, kKey, n % 2 == 0 ? kFormTypeRotated : kFormTypeScrambled);
  }
  return r;
}

class ChunkedReadTest : public ReadTest {
 protected:
  void open_long(std::int32_t records, std::size_t trailing = 0) {
    Bytes data;
    for (std::int32_t n = 0; n < records; ++n) {
      Bytes r = long_record(n);
      data.insert(data.end(), r.begin(), r.end());
    }
    data.insert(data.end(), trailing, 0x0C);
    write_file("CUST.DBM", data);
    Form& f = add_loaded_form("CUST", "CUST.DAT", kLongLength, {{"Name", 1, 3, 30}});
    std::memcpy(f.key, kKey, sizeof f.key);
    f.type = kFormTypeScrambled;
    ASSERT_EQ(QM_open_form("CUST", ""), 0);
  }
  Bytes long_record_read() const { return Bytes(ds_->forms[0].record, ds_->forms[0].record + kLongLength); }

  // Every record that is not deleted, with its number, as reading by number
  // gives them one at a time.
  std::vector<std::pair<std::int32_t, Bytes>> by_number(std::int32_t records) {
    std::vector<std::pair<std::int32_t, Bytes>> all;
    for (std::int32_t n = 0; n < records; ++n) {
      std::int32_t got = QM_read_record("CUST", n);
      if (got == kErrorRecordDeleted) continue;
      EXPECT_EQ(got, n);
      all.emplace_back(n, long_record_read());
    }
    EXPECT_EQ(QM_read_record("CUST", records), kErrorEndOfFile);
    return all;
  }
  // The same through first/next, up to the end of the file or another code.
  std::vector<std::pair<std::int32_t, Bytes>> in_order(std::int32_t* last_result) {
    std::vector<std::pair<std::int32_t, Bytes>> all;
    std::int32_t got = QM_read_first_record("CUST");
    for (int bound = 0; got >= 0 && bound < 2 * kLongRecords; ++bound) {
      all.emplace_back(got, long_record_read());
      EXPECT_EQ(Bytes(ds_->forms[0].original, ds_->forms[0].original + kLongLength), all.back().second);
      got = QM_read_next_record("CUST");
    }
    *last_result = got;
    return all;
  }

  void expect_forward_reads_as_by_number(std::size_t trailing) {
    open_long(kLongRecords, trailing);
    const auto expected = by_number(kLongRecords);
    ASSERT_EQ(expected.size(), std::size_t{kLongRecords - (kLongRecords + 3) / 7});
    std::int32_t last = 0;
    EXPECT_EQ(in_order(&last), expected);
    EXPECT_EQ(last, kErrorEndOfFile);
    EXPECT_EQ(form().current_record, -1);
    EXPECT_EQ(QM_first_error(), 0);
    // A second pass from the start gives the same again.
    EXPECT_EQ(in_order(&last), expected);
  }
};

TEST_F(ChunkedReadTest, ForwardReadsGiveWhatReadingByNumberGives) { expect_forward_reads_as_by_number(0); }

TEST_F(ChunkedReadTest, ATrailingPartialRecordEndsTheLastChunk) {
  expect_forward_reads_as_by_number(kLongLength / 2);
}

TEST_F(ChunkedReadTest, OneFileReadServesAWholeChunk) {
  open_long(kLongRecords);
  // The second file read from here on fails: the records of the first chunk
  // are all served by the first.
  platform::file_fail_nth(platform::FileFault::Read, 2, platform::FileError::Other);
  ASSERT_GE(QM_read_first_record("CUST"), 0);
  while (form().current_record + 1 < kPerChunk) ASSERT_GE(QM_read_next_record("CUST"), 0);
  EXPECT_TRUE(platform::file_fault_pending(platform::FileFault::Read));
  // The next record needs a new chunk; its failed read falls back to the
  // record's own read, which answers the record all the same.
  const std::int32_t next = QM_read_next_record("CUST");
  EXPECT_FALSE(platform::file_fault_pending(platform::FileFault::Read));
  platform::file_fail_nth(platform::FileFault::Read, 0);
  ASSERT_GE(next, kPerChunk);
  const Bytes through_chunk = long_record_read();
  ASSERT_EQ(QM_read_record("CUST", next), next);
  EXPECT_EQ(long_record_read(), through_chunk);
}

TEST_F(ChunkedReadTest, ARecordLockedElsewhereInsideAChunkIsWaitedForAndReadAlone) {
  open_long(kLongRecords);
  const auto expected = by_number(kLongRecords);
  // A record in the middle of the second chunk.
  const std::int32_t locked = static_cast<std::int32_t>(kPerChunk + kPerChunk / 2);
  ASSERT_NE(locked % 7, 3);
  g_lock_handle = platform::file_open(path("CUST.DBM").string(), platform::ShareMode::DenyNone,
                                      platform::AccessMode::ReadWrite);
  ASSERT_GT(g_lock_handle, 0);
  const std::int64_t lock_at = std::int64_t{locked} * kLongLength;
  ASSERT_EQ(platform::file_lock(g_lock_handle, lock_at, kLongLength), 0);

  // Held for good: every record up to the locked one is read, then -62
  // after twenty tries; reading goes on after it.
  std::vector<std::pair<std::int32_t, Bytes>> got;
  std::int32_t result = QM_read_first_record("CUST");
  for (int bound = 0; result >= 0 && bound < kLongRecords; ++bound) {
    got.emplace_back(result, long_record_read());
    result = QM_read_next_record("CUST");
  }
  EXPECT_EQ(result, kErrorRecordLocked);
  EXPECT_EQ(QM_last_error_location(), 18172);
  EXPECT_EQ(g_sleeps, 19);
  EXPECT_EQ(form().current_record, locked);
  std::vector<std::pair<std::int32_t, Bytes>> before_lock;
  for (const auto& e : expected)
    if (e.first < locked) before_lock.push_back(e);
  EXPECT_EQ(got, before_lock);
  for (result = QM_read_next_record("CUST"); result >= 0; result = QM_read_next_record("CUST"))
    got.emplace_back(result, long_record_read());
  EXPECT_EQ(result, kErrorEndOfFile);
  std::vector<std::pair<std::int32_t, Bytes>> all_but_locked;
  for (const auto& e : expected)
    if (e.first != locked) all_but_locked.push_back(e);
  EXPECT_EQ(got, all_but_locked);

  // Given back after three tries: the pass reads every record.
  ASSERT_EQ(platform::file_unlock(g_lock_handle, lock_at, kLongLength), 0);
  ASSERT_EQ(platform::file_lock(g_lock_handle, lock_at, kLongLength), 0);
  g_sleeps = 0;
  g_unlock_after = 3;
  g_unlock_offset = lock_at;
  g_unlock_length = kLongLength;
  std::int32_t last = 0;
  EXPECT_EQ(in_order(&last), expected);
  EXPECT_EQ(last, kErrorEndOfFile);
  EXPECT_EQ(g_sleeps, 3);
  platform::file_close(g_lock_handle);
}

TEST_F(ChunkedReadTest, ANewPassOrAReadByNumberSeesChangesMadeSince) {
  open_long(kLongRecords);
  ASSERT_EQ(QM_read_first_record("CUST"), 0);
  // Another user changes records 1 and 2 after the first chunk was read.
  Bytes changed(kLongLength, 0);
  changed[0] = 0x0C;
  std::memcpy(changed.data() + 3, "changed", 7);
  const int other = platform::file_open(path("CUST.DBM").string(), platform::ShareMode::DenyNone,
                                        platform::AccessMode::ReadWrite);
  ASSERT_GT(other, 0);
  ASSERT_EQ(platform::file_write(other, 1 * kLongLength, changed), kLongLength);
  ASSERT_EQ(platform::file_write(other, 2 * kLongLength, changed), kLongLength);
  platform::file_close(other);
  // Reading record 0 by number drops the chunk: record 1 is read afresh.
  ASSERT_EQ(QM_read_record("CUST", 0), 0);
  ASSERT_EQ(QM_read_next_record("CUST"), 1);
  EXPECT_EQ(long_record_read(), changed);
  // A new pass reads again.
  ASSERT_EQ(QM_read_first_record("CUST"), 0);
  ASSERT_EQ(QM_read_next_record("CUST"), 1);
  ASSERT_EQ(QM_read_next_record("CUST"), 2);
  EXPECT_EQ(long_record_read(), changed);
}

}  // namespace
