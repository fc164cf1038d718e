// Mode ' ': this driver's own writers of a form exclude each other through
// the local writers' lock (the form control record lock at level 2) — two
// statements of one process, two connections in two threads, and two
// processes — while readers and DataEase, which never test that byte, are
// not held up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "database/database.h"
#include "database/open_form.h"
#include "engine/locks.h"
#include "engine/lookup.h"
#include "engine/records.h"
#include "locks/locks_fixture.h"
#include "platform/clock.h"

namespace locks_test {
namespace {

using Clock = std::chrono::steady_clock;

class LocalWritersTest : public LocksTest {
 protected:
  // A second connection with a statement of its own on the same database,
  // Stock open; the test's own objects are current again afterwards.
  struct Writer {
    DB* db = nullptr;
    DS* ds = nullptr;
  };
  Writer open_writer() {
    Writer w;
    w.db = open_connection();
    w.ds = open_statement();
    EXPECT_EQ(QM_set_DataEase_directory(de_.c_str()), 0);
    EXPECT_EQ(QM_open_database(db_.c_str(), 'L'), 0);
    w.db->security_level = 1;
    EXPECT_GE(QM_open_form("Stock", ""), 0);
    EXPECT_EQ(QM_set_statement(session_.ds), 0);
    return w;
  }
  void close_writer(const Writer& w) {
    ASSERT_EQ(QM_set_statement(w.ds), 0);
    EXPECT_GE(QM_close_form("Stock"), 0);
    EXPECT_EQ(QM_close_connection(), 0);
    ASSERT_EQ(QM_set_statement(session_.ds), 0);
  }
};

TEST_F(LocalWritersTest, TheLockLiesBeyondEveryRecordAndSegmentAndReadersPassIt) {
  open_stock(' ');
  const auto data = other(stock_data_file());
  ASSERT_EQ(QMI_lock_form_control_record(2), 0);
  EXPECT_EQ(stock().writers_locked, 1);
  EXPECT_TRUE(held(*data, kLocalWritersLockOffset, 1));
  EXPECT_FALSE(held(*data, 0, kLocalWritersLockOffset));
  // A reader of the form (here the same statement) still reads.
  EXPECT_EQ(QM_read_record("Stock", 1), 1);
  // DataEase's own record bytes stay free for another user.
  EXPECT_EQ(platform::file_lock(data->get(), kRecordLength, kRecordLength), 0);
  EXPECT_EQ(platform::file_unlock(data->get(), kRecordLength, kRecordLength), 0);
  ASSERT_EQ(QMI_lock_form_control_record(0), 0);
  EXPECT_EQ(stock().writers_locked, 0);
  EXPECT_FALSE(held(*data, kLocalWritersLockOffset, 1));
}

TEST_F(LocalWritersTest, TwoStatementsOfOneConnectionExcludeEachOther) {
  open_stock(' ');
  DS* second = open_statement();
  ASSERT_GE(QM_open_form("Stock", ""), 0);
  ASSERT_EQ(QM_set_lock_timeout(0), 0);
  ASSERT_EQ(QM_set_statement(session_.ds), 0);
  ASSERT_EQ(QMI_get_form_number("Stock"), 0);
  ASSERT_EQ(QMI_lock_form_control_record(2), 0);

  ASSERT_EQ(QM_set_statement(second), 0);
  ASSERT_EQ(QMI_get_form_number("Stock"), 0);
  EXPECT_EQ(QMI_lock_form_control_record(2), kErrorPossibleDeadlock);
  EXPECT_EQ(QM_last_error_location(), 23122);
  EXPECT_EQ(db()->form->writers_locked, 0);

  ASSERT_EQ(QM_set_statement(session_.ds), 0);
  ASSERT_EQ(QMI_get_form_number("Stock"), 0);
  ASSERT_EQ(QMI_lock_form_control_record(0), 0);
  ASSERT_EQ(QM_set_statement(second), 0);
  ASSERT_EQ(QMI_get_form_number("Stock"), 0);
  EXPECT_EQ(QMI_lock_form_control_record(2), 0);
  EXPECT_EQ(QMI_lock_form_control_record(0), 0);
  EXPECT_GE(QM_close_form("Stock"), 0);
  EXPECT_EQ(QM_close_statement(), 0);
  ASSERT_EQ(QM_set_statement(session_.ds), 0);
}

// Two connections of one process, each in a thread of its own: the second
// writer waits for the first and gets the lock once it is given back.
TEST_F(LocalWritersTest, AWriterInAnotherThreadWaitsForTheFirst) {
  platform::clock_set_for_testing(nullptr, nullptr);
  open_stock(' ');
  ASSERT_EQ(QM_set_lock_timeout(5), 0);
  const Writer first = open_writer(), second = open_writer();
  std::atomic<bool> taken{false};
  Clock::time_point released{}, acquired{};
  std::int32_t first_result = -1, second_result = -1;
  std::thread one([&] {
    QM_set_statement(first.ds);
    QMI_get_form_number("Stock");
    first_result = QMI_lock_form_control_record(2);
    taken = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    released = Clock::now();
    QMI_lock_form_control_record(0);
  });
  std::thread two([&] {
    while (!taken) std::this_thread::yield();
    QM_set_statement(second.ds);
    QMI_get_form_number("Stock");
    second_result = QMI_lock_form_control_record(2);
    acquired = Clock::now();
    QMI_lock_form_control_record(0);
  });
  one.join();
  two.join();
  EXPECT_EQ(first_result, 0);
  EXPECT_EQ(second_result, 0);
  EXPECT_GE(acquired, released);
  close_writer(first);
  close_writer(second);
}

// Another process of this driver: its writer holds the lock; ours fails
// after the lock timeout and succeeds once the other has finished.
TEST_F(LocalWritersTest, AWriterOfAnotherProcessHoldsOursBack) {
  platform::clock_set_for_testing(nullptr, nullptr);
  open_stock(' ');
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A writer of its own: its own engine objects, its own open files.
    QM* env = nullptr;
    DB* db = nullptr;
    DS* ds = nullptr;
    char go = 0;
    const bool ok = QM_open_env(&env) == 0 && QM_open_connection(&db) == 0 && QM_open_statement(&ds) == 0 &&
                    QM_set_DataEase_directory(de_.c_str()) == 0 && QM_open_database(db_.c_str(), 'L') == 0 &&
                    (db->security_level = 1, QM_open_form("Stock", "") >= 0) &&
                    QMI_lock_form_control_record(2) == 0;
    const char answer = ok ? 'y' : 'n';
    if (write(to_parent[1], &answer, 1) != 1 || read(to_child[0], &go, 1) != 1) _exit(3);
    _exit(ok && QMI_lock_form_control_record(0) == 0 ? 0 : 2);
  }
  char answer = 0;
  ASSERT_EQ(read(to_parent[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  ASSERT_EQ(QM_set_lock_timeout(0), 0);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(QMI_lock_form_control_record(2), kErrorPossibleDeadlock);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(stock().writers_locked, 0);
  EXPECT_EQ(db()->lock_state.control_record_lock_level, 0);
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(QMI_lock_form_control_record(2), 0);
  EXPECT_EQ(QMI_lock_form_control_record(0), 0);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
}

}  // namespace
}  // namespace locks_test
