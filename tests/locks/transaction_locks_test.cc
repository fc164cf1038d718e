// The record locks of a transaction (autocommit off): every record a save,
// modification or deletion changed stays locked against other users and
// other processes of this driver until the transaction's locks are
// released, on a handle of the connection's own, while the transaction's
// own statements pass them; past the set number of record locks in a form
// the form lock takes their place. With autocommit nothing stays locked.
//
// "Another user" is a handle of the test's own on the data file (another
// open file description: its locks meet the driver's as another process's
// would), taking the lock that changing a record needs: in mode 'S'
// DataEase's record lock at level 2, in mode ' ' the local record lock
// this driver's writers take. A second process of the driver is a child
// forked from the test.
#include "engine/transaction_locks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "engine/debug_log.h"
#include "engine/field_values.h"
#include "engine/locks.h"
#include "engine/lookup.h"
#include "engine/records.h"
#include "locks/locks_fixture.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "write/record_write.h"
#include "write/transaction.h"

namespace locks_test {
namespace {

enum class Change { Save, Modify, Delete };

// Record 1 is modified or deleted; a save adds record 3.
constexpr std::int32_t kChanged = 1;
constexpr std::int32_t kSaved = 3;

class TransactionLocksTest : public LocksTest {
 protected:
  void SetUp() override {
    LocksTest::SetUp();
    ASSERT_EQ(QM_set_lock_timeout(0), 0);
  }

  static std::int32_t put_code(const char* code) {
    char value[10];
    std::memset(value, ' ', sizeof value);
    std::memcpy(value, code, std::min(std::strlen(code), sizeof value));
    return QM_put_field(value, "Stock", "Code");
  }
  // Record `number` read and written again with another Code: the
  // modification's result.
  static std::int32_t modify(std::int32_t number, const char* code) {
    if (QM_read_record("Stock", number) != number) return -1000;
    if (put_code(code) != 0) return -1001;
    return QM_modify_record("Stock");
  }
  static std::int32_t remove(std::int32_t number) {
    if (QM_read_record("Stock", number) != number) return -1000;
    return QM_delete_record("Stock");
  }
  static std::int32_t save() {
    if (QM_clear_record("Stock") != 0 || put_code("new") != 0) return -1001;
    return QM_save_record("Stock");
  }
  // The changed record.
  static std::int32_t change(Change what) {
    switch (what) {
      case Change::Save:
        return save() == kSaved ? kSaved : -1;
      case Change::Modify:
        return modify(kChanged, "changed") == kChanged ? kChanged : -1;
      case Change::Delete:
        return remove(kChanged) == 0 ? kChanged : -1;
    }
    return -1;
  }

  // The ranges another user takes to change record `number` in the current
  // mode, in order.
  std::vector<std::pair<std::int64_t, std::int64_t>> record_lock_of(std::int64_t number) const {
    if (db()->network == ' ') return {{kLocalWritersLockOffset + 1 + number, 1}};
    return {{number * kRecordLength, kRecordLength}, {kHighest, 128}, {kRecordSegment + number * 128, 128}};
  }
  // Whether another user gets that lock now on `file` (given back at once).
  bool takes(const platform::ScopedFile& file,
             const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
    std::size_t taken = 0;
    while (taken < ranges.size() &&
           platform::file_lock(file.get(), ranges[taken].first, ranges[taken].second).ok())
      ++taken;
    for (std::size_t i = 0; i < taken; ++i)
      platform::file_unlock(file.get(), ranges[i].first, ranges[i].second);
    return taken == ranges.size();
  }
  bool other_locks_record(std::int64_t number) {
    return takes(*other(stock_data_file()), record_lock_of(number));
  }
  // DataEase's exclusive form lock ('S').
  bool other_locks_form() { return takes(*other(stock_data_file()), {{0, kHighest}}); }
};

struct ChangeCase {
  char mode;
  Change change;
  bool manual_commit;
};

std::string case_name(const ChangeCase& c) {
  const char* change[] = {"Save", "Modify", "Delete"};
  return std::string(c.mode == ' ' ? "Local" : "Network") + change[static_cast<int>(c.change)] +
         (c.manual_commit ? "InATransaction" : "WithAutocommit");
}
std::string change_name(const testing::TestParamInfo<ChangeCase>& info) { return case_name(info.param); }
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << case_name(c); }

class TransactionChangeTest : public TransactionLocksTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(TransactionChangeTest, TheChangedRecordStaysLockedUntilReleased) {
  const ChangeCase& c = GetParam();
  open_stock(c.mode);
  const std::size_t ranges_open = platform::file_locked_range_count();
  db()->manual_commit = c.manual_commit ? 1 : 0;
  const std::int32_t changed = change(c.change);
  ASSERT_GE(changed, 0);
  if (!c.manual_commit) {
    // Nothing is held after the operation.
    EXPECT_EQ(db()->transaction_locks, nullptr);
    EXPECT_EQ(platform::file_locked_range_count(), ranges_open);
    EXPECT_TRUE(other_locks_record(changed));
    return;
  }
  EXPECT_FALSE(other_locks_record(changed));
  EXPECT_TRUE(other_locks_record(0));
  // The statement's form entry goes, the connection's lock stays.
  ASSERT_GE(QM_close_form("Stock"), 0);
  ASSERT_GE(QM_open_form("Stock", ""), 0);
  EXPECT_FALSE(other_locks_record(changed));
  if (c.change != Change::Delete) {
    // The transaction's own statements pass its lock: this one and another.
    EXPECT_EQ(modify(changed, "again"), changed);
    // (Without a network file of its own the statement takes no slot: it
    // is opened and closed as in mode ' ', and given one.)
    db()->network = ' ';
    DS* second = open_statement();
    db()->network = c.mode;
    second->machine = kStatementSlot + 1;
    ASSERT_GE(QM_open_form("Stock", ""), 0);
    EXPECT_EQ(modify(changed, "third"), changed);
    EXPECT_GE(QM_close_form("Stock"), 0);
    db()->network = ' ';
    EXPECT_EQ(QM_close_statement(), 0);
    db()->network = c.mode;
    ASSERT_EQ(QM_set_statement(session_.ds), 0);
    ASSERT_EQ(QMI_get_form_number("Stock"), 0);
    EXPECT_FALSE(other_locks_record(changed));
  }
  QMI_release_transaction_locks();
  EXPECT_EQ(db()->transaction_locks, nullptr);
  EXPECT_EQ(platform::file_locked_range_count(), ranges_open);
  EXPECT_TRUE(other_locks_record(changed));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TransactionChangeTest,
    testing::Values(ChangeCase{'S', Change::Save, true}, ChangeCase{'S', Change::Modify, true},
                    ChangeCase{'S', Change::Delete, true}, ChangeCase{' ', Change::Save, true},
                    ChangeCase{' ', Change::Modify, true}, ChangeCase{' ', Change::Delete, true},
                    ChangeCase{'S', Change::Modify, false}, ChangeCase{'S', Change::Save, false},
                    ChangeCase{' ', Change::Modify, false}, ChangeCase{' ', Change::Delete, false}),
    change_name);

class TransactionModeTest : public TransactionLocksTest, public testing::WithParamInterface<char> {};

std::string mode_name(const testing::TestParamInfo<char>& info) {
  return info.param == ' ' ? "Local" : "Network";
}

// Another user holds the record: the modification fails with the lock
// code, and the transaction keeps what it held.
TEST_P(TransactionModeTest, ARecordAnotherUserHoldsFailsTheStatementAlone) {
  open_stock(GetParam());
  db()->manual_commit = 1;
  ASSERT_EQ(modify(0, "first"), 0);
  const auto holder = other(stock_data_file());
  const auto ranges = record_lock_of(kChanged);
  ASSERT_TRUE(platform::file_lock(holder->get(), ranges.back().first, ranges.back().second).ok());
  EXPECT_EQ(modify(kChanged, "refused"), kErrorPossibleDeadlock);
  EXPECT_FALSE(other_locks_record(0));
  ASSERT_TRUE(platform::file_unlock(holder->get(), ranges.back().first, ranges.back().second).ok());
  EXPECT_EQ(modify(kChanged, "passes"), kChanged);
  EXPECT_FALSE(other_locks_record(kChanged));
  QMI_release_transaction_locks();
  EXPECT_TRUE(other_locks_record(0));
  EXPECT_TRUE(other_locks_record(kChanged));
}

// Past the set number of record locks in the form the form lock takes
// their place: no record of the form (not even one that does not exist
// yet) can be locked by another user until it is released.
TEST_P(TransactionModeTest, ManyRecordLocksBecomeTheFormLock) {
  open_stock(GetParam());
  ASSERT_EQ(QM_set_transaction_record_locks(2), 0);
  db()->manual_commit = 1;
  const std::size_t ranges_open = platform::file_locked_range_count();
  ASSERT_EQ(modify(0, "a"), 0);
  ASSERT_EQ(modify(1, "b"), 1);
  EXPECT_TRUE(other_locks_record(5));
  ASSERT_EQ(modify(2, "c"), 2);
  for (std::int64_t number : {0, 1, 2, 5, 1000}) EXPECT_FALSE(other_locks_record(number)) << number;
  if (GetParam() == 'S') {
    EXPECT_FALSE(other_locks_form());
  }
  EXPECT_TRUE(QMI_transaction_holds(stock(), 1000));
  // The transaction's own statements still read and write the form.
  EXPECT_EQ(save(), kSaved);
  EXPECT_EQ(modify(kSaved, "d"), kSaved);
  QMI_release_transaction_locks();
  EXPECT_EQ(platform::file_locked_range_count(), ranges_open);
  for (std::int64_t number : {0, 1, 2, 5, 1000}) EXPECT_TRUE(other_locks_record(number)) << number;
  if (GetParam() == 'S') {
    EXPECT_TRUE(other_locks_form());
  }
}

// Another user holds a record of the form: the form lock cannot be had,
// and the transaction goes on taking record locks.
TEST_P(TransactionModeTest, WithoutTheFormLockRecordLocksGoOn) {
  open_stock(GetParam());
  ASSERT_EQ(QM_set_transaction_record_locks(1), 0);
  db()->manual_commit = 1;
  const auto holder = other(stock_data_file());
  const auto ranges = record_lock_of(2);
  ASSERT_TRUE(platform::file_lock(holder->get(), ranges.back().first, ranges.back().second).ok());
  ASSERT_EQ(modify(0, "a"), 0);
  ASSERT_EQ(modify(1, "b"), 1);
  EXPECT_EQ(save(), kSaved);
  EXPECT_FALSE(QMI_transaction_holds(stock(), 5));
  EXPECT_TRUE(other_locks_record(5));
  for (std::int64_t number : {0, 1, 3}) EXPECT_FALSE(other_locks_record(number)) << number;
  ASSERT_TRUE(platform::file_unlock(holder->get(), ranges.back().first, ranges.back().second).ok());
  QMI_release_transaction_locks();
  for (std::int64_t number : {0, 1, 3}) EXPECT_TRUE(other_locks_record(number)) << number;
}

// A save that fails after its new record was held (here another handle
// holds the bytes the record would be written to) takes the record back and
// lets its number go; what the transaction held before stays.
TEST_P(TransactionModeTest, AFailedSaveLetsItsNewRecordGo) {
  open_stock(GetParam());
  db()->manual_commit = 1;
  ASSERT_EQ(modify(0, "a"), 0);
  {
    const auto holder = other(stock_data_file());
    ASSERT_TRUE(platform::file_lock(holder->get(), kSaved * kRecordLength, kRecordLength).ok());
    EXPECT_EQ(save(), kErrorRecordLocked);
  }
  EXPECT_FALSE(QMI_transaction_holds(stock(), kSaved));
  EXPECT_TRUE(other_locks_record(kSaved));
  EXPECT_FALSE(other_locks_record(0));
  QMI_release_transaction_locks();
}

// Closing the database ends what the transaction held.
TEST_P(TransactionModeTest, ClosingTheDatabaseReleasesTheLocks) {
  open_stock(GetParam());
  db()->manual_commit = 1;
  ASSERT_EQ(modify(kChanged, "a"), kChanged);
  ASSERT_NE(db()->transaction_locks, nullptr);
  ASSERT_GE(QM_close_form("Stock"), 0);
  open_ = false;
  ASSERT_EQ(QMI_lock_database(0), 0);
  db()->network = ' ';
  platform::file_close(db()->frdrf);
  db()->frdrf = db()->hrdrf = 0;
  ASSERT_EQ(QM_close_database(), 0);
  EXPECT_EQ(db()->transaction_locks, nullptr);
  EXPECT_EQ(platform::file_locked_range_count(), ranges_before_);
}

// The transaction's end gives its locks back: a commit at once, a rollback
// once the records are as before; a rollback with nothing to give back too.
TEST_P(TransactionModeTest, CommitAndRollbackGiveTheLocksBack) {
  open_stock(GetParam());
  db()->manual_commit = 1;
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    ASSERT_EQ(modify(kChanged, commit ? "kept" : "gone"), kChanged);
    EXPECT_FALSE(other_locks_record(kChanged));
    EXPECT_EQ(commit ? QM_commit() : QM_rollback(), 0);
    EXPECT_EQ(db()->transaction_locks, nullptr);
    EXPECT_TRUE(other_locks_record(kChanged));
  }
  ASSERT_EQ(modify(kChanged, "x"), kChanged);
  EXPECT_EQ(QM_rollback(), 0);
  EXPECT_EQ(QM_rollback(), 0) << "nothing to give back";
  EXPECT_TRUE(other_locks_record(kChanged));
}

INSTANTIATE_TEST_SUITE_P(Modes, TransactionModeTest, testing::Values('S', ' '), mode_name);

// Mode 'S': a record another DataEase user holds is waited for, retried
// every few milliseconds up to the lock timeout (1 second here). The
// engine's debug log counts the attempts at the record's lock segment.
class TransactionWaitTest : public TransactionLocksTest {
 protected:
  void SetUp() override {
    TransactionLocksTest::SetUp();
    saved_log_directory_ = platform::log_directory();
    platform::log_set_directory(directory_.string());
    ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
    ASSERT_EQ(QM_set_lock_timeout(1), 0);
    open_stock('S');
    db()->manual_commit = 1;
  }
  void TearDown() override {
    QM_set_debug(0);
    platform::log_set_directory(saved_log_directory_);
    TransactionLocksTest::TearDown();
  }
  std::string debug_log() const {
    std::ifstream in(directory_ / platform::log_file_name(platform::LogId::Engine));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The attempts the log counts for the lock of record `number`'s segment;
  // 0 when it has none.
  int attempts_at(std::int64_t number) const {
    char key[32];
    std::snprintf(key, sizeof key, "\n%lXh: ", static_cast<unsigned long>(kRecordSegment + number * 128));
    const std::string log = debug_log();
    const std::size_t at = log.find(key);
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + std::strlen(key));
  }

  std::string saved_log_directory_;
};

// The other user keeps the record: the statement fails with the lock code
// once the (test's own) clock has passed the timeout, after many attempts,
// and the transaction keeps what it held.
TEST_F(TransactionWaitTest, ARecordHeldPastTheLockTimeoutFailsAfterWaiting) {
  ASSERT_EQ(modify(0, "first"), 0);
  const auto holder = other(stock_data_file());
  const auto ranges = record_lock_of(kChanged);
  ASSERT_TRUE(platform::file_lock(holder->get(), ranges.back().first, ranges.back().second).ok());
  const std::uint64_t started = database_test::g_now;
  EXPECT_EQ(modify(kChanged, "refused"), kErrorPossibleDeadlock);
  EXPECT_GT(database_test::g_now - started, 1000u);
  EXPECT_GT(attempts_at(kChanged), 100) << debug_log();
  EXPECT_NE(debug_log().find("transaction: record 1 of form 2 held by another user"), std::string::npos);
  EXPECT_FALSE(QMI_transaction_holds(stock(), kChanged));
  EXPECT_FALSE(other_locks_record(0));
  ASSERT_TRUE(platform::file_unlock(holder->get(), ranges.back().first, ranges.back().second).ok());
  QMI_release_transaction_locks();
}

// Another process holds the record and lets go once the statement has
// started waiting for it (it watches the debug log for the transaction's
// attempt to hold the record): the statement goes through. On the real
// clock, with a lock timeout the other process cannot outlast.
TEST_F(TransactionWaitTest, ARecordLetGoDuringTheWaitIsTaken) {
  platform::clock_set_for_testing(nullptr, nullptr);
  ASSERT_EQ(QM_set_lock_timeout(30), 0);
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const auto ranges = record_lock_of(kChanged);
  const std::filesystem::path log_path = directory_ / platform::log_file_name(platform::LogId::Engine);
  const std::string data_file = (db_ / stock_data_file()).string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const platform::FileResult<int> file =
        platform::file_open(data_file, platform::ShareMode::DenyNone, platform::AccessMode::ReadWrite);
    if (!file.ok() || !platform::file_lock(file.value, ranges.back().first, ranges.back().second).ok())
      _exit(3);
    if (write(held[1], "h", 1) != 1) _exit(4);
    // Until the transaction tries to hold the record (or 20 seconds).
    for (int i = 0; i < 2000; ++i) {
      std::ifstream in(log_path);
      const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (log.find("QMI_hold_current_record ()") != std::string::npos) break;
      usleep(10'000);
    }
    usleep(50'000);
    _exit(platform::file_unlock(file.value, ranges.back().first, ranges.back().second).ok() ? 0 : 5);
  }
  close(held[1]);
  char h = 0;
  const bool holds = read(held[0], &h, 1) == 1;
  close(held[0]);
  const std::int32_t modified = holds ? modify(kChanged, "waited") : -1;
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(holds) << status;
  EXPECT_EQ(modified, kChanged);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(attempts_at(kChanged), 1) << debug_log();
  EXPECT_TRUE(QMI_transaction_holds(stock(), kChanged));
  EXPECT_FALSE(other_locks_record(kChanged));
  QMI_release_transaction_locks();
  EXPECT_TRUE(other_locks_record(kChanged));
  platform::clock_set_for_testing(database_test::fake_tick, database_test::fake_sleep);
}

// Files this user may only read: the transaction's lock is still had, and
// the modification meets the refusal of its write as with autocommit.
TEST_F(TransactionLocksTest, AFileThisUserMayOnlyReadRefusesTheWriteNotTheLock) {
  platform::file_refuse_writing(platform::FileError::AccessDenied);
  open_stock(' ');
  db()->manual_commit = 1;
  EXPECT_EQ(modify(kChanged, "x"), kErrorSecurityAccessDenied);
  EXPECT_TRUE(QMI_transaction_holds(stock(), kChanged));
  platform::file_refuse_writing(platform::FileError::None);
  QMI_release_transaction_locks();
}

// Mode ' ': a second process of this driver modifying the record the
// transaction changed fails with the lock code, another record of the
// form goes through, and the same record does once the locks are released.
TEST_F(TransactionLocksTest, ASecondDriverProcessWaitsForTheTransaction) {
  open_stock(' ');
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  // Forked before the transaction opens its handle, which the child must
  // not inherit.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QM* env = nullptr;
    DB* other_db = nullptr;
    DS* ds = nullptr;
    char go = 0;
    const bool ok =
        QM_open_env(&env) == 0 && QM_open_connection(&other_db) == 0 && QM_open_statement(&ds) == 0 &&
        QM_set_DataEase_directory(de_.c_str()) == 0 && QM_open_database(db_.c_str(), 'L') == 0 &&
        (other_db->security_level = 1, QM_open_form("Stock", "") >= 0) && QM_set_lock_timeout(1) == 0;
    if (!ok || read(to_child[0], &go, 1) != 1) _exit(3);
    const std::int32_t first[2] = {modify(kChanged, "other"), modify(0, "other")};
    if (write(to_parent[1], first, sizeof first) != sizeof first || read(to_child[0], &go, 1) != 1) _exit(4);
    const std::int32_t later = modify(kChanged, "later");
    _exit(write(to_parent[1], &later, sizeof later) == sizeof later ? 0 : 4);
  }
  db()->manual_commit = 1;
  ASSERT_EQ(modify(kChanged, "ours"), kChanged);
  ASSERT_EQ(write(to_child[1], "a", 1), 1);
  std::int32_t results[3] = {};
  ASSERT_EQ(read(to_parent[0], results, 2 * sizeof results[0]), static_cast<ssize_t>(2 * sizeof results[0]));
  QMI_release_transaction_locks();
  ASSERT_EQ(write(to_child[1], "b", 1), 1);
  ASSERT_EQ(read(to_parent[0], &results[2], sizeof results[2]), static_cast<ssize_t>(sizeof results[2]));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
  EXPECT_EQ(results[0], kErrorPossibleDeadlock);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(results[2], kChanged);
}

}  // namespace
}  // namespace locks_test
