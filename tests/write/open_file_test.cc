/*
 * Checks how the engine opens a database file that others may hold: what the share and access
 * letters allow, how long a held file is retried, and which lines reach the logs. Each test gets a
 * fresh directory with one small file, an open flight log and an open environment. Most tests
 * install a clock that advances only through sleeps, which makes attempt counts and elapsed
 * seconds exact; the one with a second process runs on the real clock. The fake clock's state is
 * global, so SetUp resets it for each test.
 */
#include "engine/open_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/debug_log.h"
#include "engine/engine.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/log.h"
#include "util/temp_dir.h"

namespace {

using platform::LogId;

// A clock that only moves when the code under test sleeps.
std::atomic<std::uint64_t> g_now{0};
std::atomic<int> g_sleeps{0};
// Called at the end of each fake sleep, after time and count have moved, so that a test can change
// something between two attempts. Null means no hook.
void (*g_on_sleep)() = nullptr;

std::uint64_t fake_tick() { return g_now; }
void fake_sleep(unsigned milliseconds) {
  g_now += milliseconds;
  ++g_sleeps;
  if (g_on_sleep != nullptr) g_on_sleep();
}

class OpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.made());
    platform::log_set_directory(directory_.string());
    ASSERT_TRUE(platform::log_open(LogId::Flight));
    ASSERT_EQ(QM_open_env(&env_), 0);
    path_ = (directory_ / "CUSTOMER.DBM").string();
    std::ofstream(path_) << "records";
    // Starting away from zero shows that the seconds in the log are a difference: a raw tick would
    // not print as 0.000.
    g_now = 1'000'000;
    g_sleeps = 0;
    g_on_sleep = nullptr;
  }

  // The environment closes while the flight log is still open, and the directory goes last, after
  // the log inside it is closed.
  void TearDown() override {
    platform::clock_set_for_testing(nullptr, nullptr);
    QM_close_env();
    platform::log_close(LogId::Flight);
    platform::log_set_directory("");
    temp_.remove();
  }

  void use_fake_clock() { platform::clock_set_for_testing(fake_tick, fake_sleep); }

  std::string flight_log() {
    std::ifstream in(directory_ / platform::log_file_name(LogId::Flight));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The expected flight log line, with the letters as the caller passed them and the seconds as
  // ready text. Seven attempts over six seconds end in `: 7 [6.000]`.
  std::string result_line(const std::string& path, char share, char access, int attempts,
                          const char* seconds) {
    char line[512];
    std::snprintf(line, sizeof line, "[%p] QMI_open_database_file (%s, %c, %c): %d [%s]\n",
                  static_cast<void*>(env_), path.c_str(), share, access, attempts, seconds);
    return line;
  }

  std::string deadlock_line() {
    char line[64];
    std::snprintf(line, sizeof line, "[%p] Potential Deadlock!\n", static_cast<void*>(env_));
    return line;
  }

  test_util::TempDir temp_{"varnholt-open"};
  // Initialized from temp_, so it must stay declared after it.
  std::filesystem::path directory_ = temp_.path();
  std::string path_;
  QM* env_ = nullptr;
};

TEST_F(OpenFileTest, AFreeFileOpensAtTheFirstAttempt) {
  use_fake_clock();
  QM_set_lock_timeout(5);
  std::int32_t handle = QMI_open_database_file(path_.c_str(), 'N', 'W');
  ASSERT_GT(handle, 0);
  EXPECT_EQ(g_sleeps, 0);
  EXPECT_EQ(flight_log(), result_line(path_, 'N', 'W', 1, "0.000"));
  platform::file_close(handle);
}

TEST_F(OpenFileTest, ShareAndAccessLettersChooseTheModes) {
  QM_set_lock_timeout(0);
  use_fake_clock();
  // Any share letter here other than 'S' lets others open the file, and under such a share only
  // 'W' gives a writable handle; the 'x' row pins down unknown letters.
  const struct {
    char share;
    char access;
    bool others_may_open;
    bool writable;
  } table[] = {
      {'S', 'W', false, true}, {'S', 'R', false, true},  // deny-all opens are always read-write
      {'N', 'W', true, true},  {'N', 'R', true, false}, {'x', 'x', true, false},
  };
  for (const auto& entry : table) {
    SCOPED_TRACE(std::string(1, entry.share) + entry.access);
    std::int32_t handle = QMI_open_database_file(path_.c_str(), entry.share, entry.access);
    ASSERT_GT(handle, 0);
    // The probe asks for the least, read-only and deny-none, so only the first handle's share mode
    // can turn it away. The conflict shows even within one process.
    int other = platform::file_open(path_, platform::ShareMode::DenyNone, platform::AccessMode::ReadOnly);
    EXPECT_EQ(other > 0, entry.others_may_open);
    if (other > 0) platform::file_close(other);
    const std::uint8_t byte[1] = {'R'};
    EXPECT_EQ(platform::file_write(handle, 0, byte) == 1, entry.writable);
    platform::file_close(handle);
  }
}

TEST_F(OpenFileTest, AHeldFileIsRetriedOnceASecondUntilMoreThanTheTimeoutHasPassed) {
  use_fake_clock();
  QM_set_lock_timeout(5);
  platform::ScopedFile holder(
      platform::file_open(path_, platform::ShareMode::DenyAll, platform::AccessMode::ReadWrite));
  ASSERT_GT(holder.get(), 0);
  // Kept as the whole result, since a plain integer would hold the -1 but lose the error behind
  // it.
  const platform::FileResult<std::int32_t> opened = QMI_open_database_file(path_.c_str(), 'N', 'W');
  EXPECT_EQ(opened.value, -1);
  EXPECT_EQ(opened.error, platform::FileError::SharingViolation);
  // Attempts at 0, 1, ... 6 s: the one at 5 s has not yet passed 5 s.
  EXPECT_EQ(g_sleeps, 6);
  // The deadlock line is expected once, ahead of the result, although there were six waits.
  EXPECT_EQ(flight_log(), deadlock_line() + result_line(path_, 'N', 'W', 7, "6.000"));
}

TEST_F(OpenFileTest, ATimeoutOfZeroStillMakesASecondAttemptWithinTheSameMillisecond) {
  use_fake_clock();
  QM_set_lock_timeout(0);
  platform::ScopedFile holder(
      platform::file_open(path_, platform::ShareMode::DenyAll, platform::AccessMode::ReadWrite));
  ASSERT_GT(holder.get(), 0);
  EXPECT_EQ(QMI_open_database_file(path_.c_str(), 'N', 'R'), -1);
  // At the first attempt 0 ms have passed, which is not more than 0, so one sleep of 1000 ms
  // follows. The second attempt is past the limit and ends the loop.
  EXPECT_EQ(g_sleeps, 1);
  EXPECT_NE(flight_log().find(": 2 [1.000]\n"), std::string::npos);
}

// Nothing that waiting can mend is waited for: a missing file, a FIFO in
// its place, a refused permission answer at the first attempt.
TEST_F(OpenFileTest, AMissingFileOrARefusedPermissionIsNotRetried) {
  use_fake_clock();
  QM_set_lock_timeout(5);
  const std::string missing = (directory_ / "MISSING.DBM").string();
  const std::string fifo = (directory_ / "FIFO.DBM").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(QMI_open_database_file(missing.c_str(), 'N', 'W').error, platform::FileError::NotFound);
  EXPECT_EQ(QMI_open_database_file(fifo.c_str(), 'N', 'W').error, platform::FileError::NotRegularFile);
  // Injected rather than made with permission bits, which would not stop a test run as root.
  platform::file_fail_nth(platform::FileFault::Open, 1, platform::FileError::AccessDenied);
  EXPECT_EQ(QMI_open_database_file(path_.c_str(), 'N', 'R').error, platform::FileError::AccessDenied);
  EXPECT_EQ(g_sleeps, 0);
  EXPECT_EQ(flight_log(), result_line(missing, 'N', 'W', 1, "0.000") +
                              result_line(fifo, 'N', 'W', 1, "0.000") +
                              result_line(path_, 'N', 'R', 1, "0.000"));
}

// Global because g_on_sleep is a plain function pointer, and a lambda that captures a local does
// not convert to one.
int g_holder = -1;

TEST_F(OpenFileTest, AFileHeldDenyAllIsRetriedUntilItIsFree) {
  use_fake_clock();
  QM_set_lock_timeout(10);
  g_holder = platform::file_open(path_, platform::ShareMode::DenyAll, platform::AccessMode::ReadWrite);
  ASSERT_GT(g_holder, 0);
  // The holder lets go during the third wait.
  g_on_sleep = [] {
    if (g_sleeps == 3) platform::file_close(g_holder);
  };
  std::int32_t handle = QMI_open_database_file(path_.c_str(), 'N', 'W');
  ASSERT_GT(handle, 0);
  // Attempts at 0, 1 and 2 s fail, the third sleep frees the file, and the fourth attempt at 3 s
  // opens it, well inside the 10 s timeout.
  EXPECT_EQ(g_sleeps, 3);
  EXPECT_EQ(flight_log(), deadlock_line() + result_line(path_, 'N', 'W', 4, "3.000"));
  platform::file_close(handle);
}

TEST_F(OpenFileTest, AFileHeldDenyAllByAnotherProcessFailsAfterTheTimeout) {
  // Real clock, timeout 1 s: attempts at 0 and about 1 s (a third only if
  // the second came within the same millisecond as the deadline).
  QM_set_lock_timeout(1);
  // `ready` carries the child's word that it holds the file; `done` tells the child it may let go.
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int held = platform::file_open(path_, platform::ShareMode::DenyAll, platform::AccessMode::ReadWrite);
    char status = held > 0 ? 'y' : 'n';
    (void)!write(ready[1], &status, 1);
    char ignored;
    (void)!read(done[0], &ignored, 1);  // hold until the parent has finished
    // Leaves without returning into gtest and without flushing stdio buffers copied from the
    // parent. The end of the process also closes the held file.
    _exit(0);
  }
  char status = 0;
  // Blocks until the child has tried its open; without this wait the parent could reach the file
  // first.
  ASSERT_EQ(read(ready[0], &status, 1), 1);
  ASSERT_EQ(status, 'y');

  std::int32_t handle = QMI_open_database_file(path_.c_str(), 'N', 'W');
  (void)!write(done[1], "x", 1);
  int child_status = 0;
  // The child is released and reaped before the checks on the result, so a failed assertion there
  // leaves no process behind.
  waitpid(child, &child_status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);

  EXPECT_EQ(handle, -1);
  std::string log = flight_log();
  EXPECT_NE(log.find(deadlock_line()), std::string::npos) << log;
  std::string result = "QMI_open_database_file (" + path_ + ", N, W): ";
  std::size_t at = log.find(result);
  ASSERT_NE(at, std::string::npos) << log;
  // The number starts right after the matched text, and atoi stops at the space before the
  // bracket: `2 [1.001]` gives 2.
  int attempts = std::atoi(log.c_str() + at + result.size());
  EXPECT_TRUE(attempts == 2 || attempts == 3) << attempts;
}

TEST_F(OpenFileTest, BothOperationsWriteTheirEntryLineToTheDebugLog) {
  ASSERT_EQ(QM_set_debug(QMI_debug_access_code_today()), 0);
  std::int32_t handle = QMI_open_database_file(path_.c_str(), 'N', 'W');
  ASSERT_GT(handle, 0);
  EXPECT_EQ(QMI_commit_file(handle), 0);
  QM_set_debug(0);
  platform::file_close(handle);

  std::ifstream in(directory_ / platform::log_file_name(LogId::Engine));
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The entry line ends at the parenthesis, with no attempts or seconds, unlike the flight log's
  // result line. Searching leaves room for whatever stands before it.
  EXPECT_NE(log.find("QMI_open_database_file (" + path_ + ", N, W)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("QMI_commit_file (" + std::to_string(handle) + ")\n"), std::string::npos) << log;
}

}  // namespace
