// A writer killed with SIGKILL inside a transaction: the next opening of
// the database gives the whole transaction back, and what it committed
// before stays.
//
// KilledInATransaction: each round, on a fresh copy of the database, a
// child process connects through the driver's entry points (linked
// directly) with autocommit off, runs a first transaction and commits it,
// and waits; the test takes the files as they are then. The child then
// starts a second transaction: a first INSERT, then statements drawn at
// random (seeded; INSERTs, UPDATEs that move unique keys and duplicates
// chains, DELETEs, statements refused as not unique) for as long as it
// lives, never committing; every other round it rolls back every few
// statements and begins again, so that a kill may come in a rollback.
// After its first statement the test waits a random few milliseconds and
// kills it. The next opening leaves every file of the database as it was
// after the commit (byte for byte; an index file may keep, unreachable,
// blocks its splits appended), no journal behind, and the check finds
// nothing. In mode ' ' and in mode 'S'.
//
// KilledInItsEnd: a transaction whose indexes split, killed under ptrace
// before each write of its ROLLBACK, of its COMMIT, of the next opening
// that gives it back after its process was killed, and of a statement of
// it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "transaction/transaction_fixture.h"
#include "util/syscall_stops.h"

namespace {

using namespace transaction_test;

constexpr int kRounds = 8;  // per network mode
constexpr int kLongestDelayMs = 40;

// The first transaction, committed.
const std::vector<std::string> kCommitted = {
    "INSERT INTO parts (id, grp, note) VALUES (500, 1, 'kept')",
    "UPDATE orders SET qty = 0, part = 31 WHERE qty > 100",
    "DELETE FROM parts WHERE id <= 5",
    "UPDATE parts SET id = id + 1000 WHERE id >= 140 AND id <= 150",
};

// One statement of the second transaction, drawn from `random`; `next`
// numbers the new keys.
std::string random_statement(std::mt19937& random, int& next) {
  const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  const std::string part = std::to_string(pick(1, kParts));
  const std::string order = "'o" + std::to_string(pick(1, kOrders)) + "'";
  switch (pick(0, 8)) {
    case 0:
      return "INSERT INTO parts (id, grp, note) VALUES (" + std::to_string(2000 + next++) + ", " +
             std::to_string(pick(0, 6)) + ", 'new')";
    case 1:
      return "UPDATE parts SET grp = grp + 1 WHERE id = " + part;
    case 2:
      return "UPDATE parts SET id = id + 5000 WHERE id = " + part;
    case 3:
      return "DELETE FROM parts WHERE id = " + part;
    case 4:
      return "INSERT INTO orders (code, part, qty) VALUES ('k" + std::to_string(next++) + "', " +
             std::to_string(pick(1, 30)) + ", 1)";
    case 5:
      return "UPDATE orders SET part = " + std::to_string(pick(1, 40)) + " WHERE code = " + order;
    case 6:
      return "DELETE FROM orders WHERE code = " + order;
    case 7:
      return "UPDATE parts SET note = 'm', grp = grp + 7 WHERE grp = " + std::to_string(pick(0, 6));
    default:  // a key another record holds, or one given up before
      return "INSERT INTO parts (id, grp, note) VALUES (" + part + ", 0, 'again')";
  }
}

void report(int fd, std::int32_t value) {
  if (write(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) _exit(4);
}

// The child: the committed transaction, 0 reported, a byte awaited on
// `go`, then the second transaction's statements, each reported (1, 2,
// ...) once it returned. With `roll_back`, every few statements the
// transaction is rolled back (reported as kRolledBack) and the next one
// begins. -1 and the end when something fails that must not.
constexpr std::int32_t kRolledBack = -2;
[[noreturn]] void write_in_transactions(const std::string& connect, unsigned seed, bool roll_back, int out,
                                        int go) {
  platform::message_sink_set_suppressed(true);
  Connection c;
  if (!c.open(connect, true)) {
    report(out, -1);
    _exit(2);
  }
  for (const std::string& text : kCommitted)
    if (c.run(text).rfind("ok", 0) != 0) {
      report(out, -1);
      _exit(3);
    }
  if (!c.end(SQL_COMMIT).empty()) {
    report(out, -1);
    _exit(3);
  }
  report(out, 0);
  char byte = 0;
  if (read(go, &byte, 1) != 1) _exit(4);
  std::mt19937 random(seed);
  int next = 0;
  if (c.run("INSERT INTO parts (id, grp, note) VALUES (9000, 3, 'first')") != "ok 1") {
    report(out, -1);
    _exit(3);
  }
  for (std::int32_t n = 1;; ++n) {
    report(out, n);
    if (roll_back && std::uniform_int_distribution<int>(0, 9)(random) == 0) {
      if (!c.end(SQL_ROLLBACK).empty()) {
        report(out, -1);
        _exit(3);
      }
      report(out, kRolledBack);
    }
    c.run(random_statement(random, next));
  }
}

class KilledInATransaction : public TransactionTest, public ::testing::WithParamInterface<std::uint8_t> {
 protected:
  KilledInATransaction() : TransactionTest(GetParam()) {}

  // Runs the child until its first statement of the second transaction
  // returned, then `delay` more, and kills it. The files after the commit
  // go to `committed`; the statements it reported, or -1; its rollbacks
  // are counted in `rollbacks`.
  std::int32_t write_and_kill(unsigned seed, bool roll_back, std::chrono::milliseconds delay,
                              Files& committed, int& rollbacks) {
    int out[2];
    int go[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(go), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      close(go[1]);
      write_in_transactions(connect(), seed, roll_back, out[1], go[0]);
    }
    close(out[1]);
    close(go[0]);
    std::int32_t last = -1;
    bool started = false;
    rollbacks = 0;
    auto read_report = [&](int timeout_ms) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return false;
      std::int32_t value = 0;
      if (read(out[0], &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return false;
      if (value == kRolledBack)
        ++rollbacks;
      else
        last = value;
      return true;
    };
    // The commit, then the first statement after it.
    if (read_report(30000) && last == 0) {
      committed = files_of(db_);
      const char byte = 1;
      EXPECT_EQ(write(go[1], &byte, 1), 1);
      started = read_report(30000) && last == 1;
    }
    EXPECT_TRUE(started) << "the child failed before its second transaction: " << last;
    if (started) {
      const auto until = std::chrono::steady_clock::now() + delay;
      while (std::chrono::steady_clock::now() < until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (!read_report(static_cast<int>(left.count()) + 1) && last < 0) break;
      }
    }
    kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended by itself: " << status;
    while (read_report(0)) {
    }
    close(out[0]);
    close(go[1]);
    return last;
  }
};

TEST_P(KilledInATransaction, TheNextOpeningGivesTheWholeTransactionBack) {
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_ms(0, kLongestDelayMs);
  std::printf("mode '%c', seed %u\n", network_type_ == 0 ? ' ' : 'S', seed);
  for (int round = 0; round < kRounds; ++round) {
    const std::chrono::milliseconds delay(delay_ms(random));
    const unsigned child_seed = static_cast<unsigned>(random());
    SCOPED_TRACE("round " + std::to_string(round) + ", killed " + std::to_string(delay.count()) +
                 " ms after the first statement, statements drawn with seed " + std::to_string(child_seed));
    fresh();
    Files committed;
    // Every other round the child rolls back every few statements and
    // goes on in a new transaction: a kill may come in a rollback.
    const bool roll_back = round % 2 == 1;
    int rollbacks = 0;
    const std::int32_t statements = write_and_kill(child_seed, roll_back, delay, committed, rollbacks);
    ASSERT_GT(statements, 0);
    if (!roll_back) {
      EXPECT_NE(changed(committed, files_of(db_)), "") << "the killed transaction had written nothing";
    }
    EXPECT_FALSE(journals_in(db_).empty()) << "the killed connection left no journal";

    open_as_is();  // gives the killed transaction back
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(journals_in(db_), std::vector<std::string>{});
    EXPECT_EQ(changed(committed, files_of(db_)), "") << "after the next opening";
    close_all();
    EXPECT_EQ(check(), "");
    // A driver connection reads the committed transaction's rows.
    Connection c;
    ASSERT_TRUE(c.open(connect(), false));
    EXPECT_EQ(c.run("SELECT COUNT(*) FROM parts WHERE id > 0"), std::to_string(kParts - 5 + 1));
    EXPECT_EQ(c.run("SELECT id FROM parts WHERE id >= 500"),
              "500,1140,1141,1142,1143,1144,1145,1146,1147,1148,1149,1150");
    EXPECT_EQ(c.run("SELECT COUNT(*) FROM orders WHERE part = 31"), "20");
    EXPECT_EQ(c.close(), "");
    std::printf("  killed %2lld ms after its first statement, %4d statements returned, %d rollbacks\n",
                static_cast<long long>(delay.count()), static_cast<int>(statements), rollbacks);
    if (HasFailure()) return;
  }
}

// A process that exits (std::exit: the static objects destroyed, the
// driver's included) with its transaction open leaves it to the journal:
// the next opening gives it back, as for a kill.
TEST_P(KilledInATransaction, AProcessThatExitsInItsTransactionLeavesItToTheNextOpening) {
  fresh();
  Connection reader;
  ASSERT_TRUE(reader.open(connect(), false));
  const std::vector<std::string> read_before = contents(reader);
  const Files before = files_of(db_);
  const pid_t pid = fork();
  if (pid == 0) {
    platform::message_sink_set_suppressed(true);
    Connection* c = new Connection;  // never closed
    if (!c->open(connect(), true)) std::_Exit(3);
    for (const std::string& text : kCommitted)
      if (c->run(text).rfind("ok", 0) != 0) std::_Exit(3);
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // A connection open meanwhile gives the transaction back when it next
  // writes (reads see the files as the process left them).
  EXPECT_EQ(reader.run("DELETE FROM orders WHERE qty < 0"), "ok 0");
  EXPECT_EQ(contents(reader), read_before);
  EXPECT_EQ(reader.close(), "");
  open_as_is();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(journals_in(db_), std::vector<std::string>{});
  EXPECT_EQ(changed(before, files_of(db_)), "");
  close_all();
  EXPECT_EQ(check(), "");
}

#if defined(__x86_64__)
// ---- Killed at each write of the end ------------------------------------------
// The writer under ptrace from its SQLTransact on, stopped (through a
// seccomp filter of its own) at the entry of each pwrite64 and ftruncate it
// makes: killing it there leaves every earlier write done and that one and
// all later ones undone, as SIGKILL arriving just before it would.

// In the writer, after its tracer has attached: pwrite64 and ftruncate stop
// for the tracer, every other call runs untraced.
void stop_at_writes() { test_util::stop_at_system_calls({SYS_pwrite64, SYS_ftruncate}); }

// The transaction of the child below: both forms' indexes split, keys
// moved, a duplicates chain removed, a refused statement in the middle.
const std::vector<std::string> kEnded = {
    "UPDATE parts SET id = id + 1000, grp = grp + 10 WHERE id <= 48",
    "DELETE FROM orders WHERE part = 4",
    "INSERT INTO parts (id, grp, note) VALUES (1001, 0, 'twice')",
    "UPDATE orders SET code = 'zz', qty = 0 WHERE qty > 90",
    "DELETE FROM parts WHERE id > 140",
};

// What a traced child does: untraced first, then `trace_me()`, then the
// work traced; it exits 0 when that work succeeded, 3 when something
// failed that must not.
using Child = std::function<void(void (*trace_me)())>;

void trace_me() {
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(5);
  raise(SIGSTOP);
  stop_at_writes();
}

// Connects with autocommit off and runs kEnded; dies there with `die`.
void run_ended(Connection& c, const std::string& connect, bool die) {
  platform::message_sink_set_suppressed(true);
  if (!c.open(connect, true)) _exit(3);
  for (const std::string& text : kEnded) c.run(text);
  if (die) raise(SIGKILL);
}

struct Traced {
  bool traced = false;     // ptrace and seccomp were allowed
  bool ended = false;      // the child's traced work succeeded
  std::size_t writes = 0;  // the writes it came to
};

// Runs `child`, killing it at the entry of its traced write `kill_write`
// (from 1); 0 kills nowhere.
Traced run_traced(const Child& child, std::size_t kill_write) {
  Traced t;
  const pid_t pid = fork();
  if (pid == 0) {
    child(trace_me);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  t.traced = WIFSTOPPED(status) &&
             ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL) == 0;
  int signal = 0;
  while (t.traced) {
    if (ptrace(PTRACE_CONT, pid, nullptr, signal) != 0) break;
    signal = 0;
    if (waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      t.traced = !(WIFEXITED(status) && WEXITSTATUS(status) == 5);
      t.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      return t;
    }
    if (!WIFSTOPPED(status)) continue;
    if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) {
      signal = WSTOPSIG(status) == SIGTRAP || WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
      continue;
    }
    if (++t.writes == kill_write) break;
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
  }
  return t;
}

// What a kill interrupts: a transaction's ROLLBACK, its COMMIT, the next
// opening's giving back of a transaction whose process was killed, or a
// statement of the transaction (an UPDATE that splits the id index once
// more, after kEnded), which is then its last.
enum class End { Rollback, Commit, Recovery, Statement };

class KilledInItsEnd : public TransactionTest, public ::testing::WithParamInterface<End> {
 protected:
  // The traced child of the case.
  Child child() const {
    const std::string text = connect();
    switch (GetParam()) {
      case End::Rollback:
      case End::Commit:
        return [text, type = GetParam() == End::Rollback ? SQL_ROLLBACK : SQL_COMMIT](void (*traced)()) {
          Connection c;
          run_ended(c, text, false);
          traced();
          _exit(c.end(static_cast<SQLUSMALLINT>(type)).empty() ? 0 : 3);
        };
      case End::Statement:
        return [text](void (*traced)()) {
          Connection c;
          run_ended(c, text, false);
          traced();
          // Exits without ending the transaction: the next opening gives
          // it back.
          _exit(c.run("UPDATE parts SET id = id + 2000, grp = grp + 20 WHERE id <= 100") == "ok 52" ? 0 : 3);
        };
      case End::Recovery:
        break;
    }
    return [text](void (*traced)()) {
      platform::message_sink_set_suppressed(true);
      traced();
      Connection c;
      _exit(c.open(text, false) ? 0 : 3);
    };
  }
  // The prepared files, and for the recovery a process killed in its
  // transaction.
  void prepare_case() {
    fresh();
    if (GetParam() != End::Recovery) return;
    const pid_t pid = fork();
    if (pid == 0) {
      Connection c;
      run_ended(c, connect(), true);
      _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_FALSE(journals_in(db_).empty());
  }
};

// Killed before each write of its ROLLBACK, of the next opening's giving
// back, or of a statement in it, the transaction is given back whole by the
// next opening; killed
// before each write of its COMMIT, it is either given back whole (the
// commit had not emptied the journal) or kept whole: every file as before
// it or as the commit left them.
TEST_P(KilledInItsEnd, BeforeEachWriteLeavesItWholeOrNotAtAll) {
  const bool commit = GetParam() == End::Commit;
  fresh();
  const Files before = files_of(db_);
  prepare_case();
  ASSERT_FALSE(HasFatalFailure());
  const Traced survey = run_traced(child(), 0);
  if (!survey.traced) GTEST_SKIP() << "ptrace is not allowed here";
  ASSERT_TRUE(survey.ended);
  const Files ended = files_of(db_);
  if (commit || GetParam() == End::Statement) {
    EXPECT_NE(changed(before, ended), "");
  } else {
    EXPECT_EQ(changed(before, ended), "");
  }
  EXPECT_EQ(check(), "");
  std::printf("%zu writes\n", survey.writes);
  ASSERT_GT(survey.writes, 0u);
  // At most 50 kill points, spread over every write.
  const std::size_t step = (survey.writes + 49) / 50;
  int given_back = 0;
  int kept = 0;
  for (std::size_t k = 1; k <= survey.writes; k += step) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(survey.writes));
    prepare_case();
    ASSERT_FALSE(HasFatalFailure());
    const Traced t = run_traced(child(), k);
    ASSERT_FALSE(t.ended);
    open_as_is();  // gives back what the kill left
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(journals_in(db_), std::vector<std::string>{});
    const Files after = files_of(db_);
    close_all();
    if (changed(before, after).empty()) {
      ++given_back;
    } else {
      EXPECT_TRUE(commit) << "killed part-way, the giving back left" << changed(before, after);
      EXPECT_EQ(changed(ended, after), "") << "neither before the transaction nor committed";
      ++kept;
    }
    EXPECT_EQ(check(), "");
    if (HasFailure()) return;
  }
  std::printf("  %d kills given back whole, %d kept whole\n", given_back, kept);
}

INSTANTIATE_TEST_SUITE_P(Ends, KilledInItsEnd,
                         ::testing::Values(End::Rollback, End::Commit, End::Recovery, End::Statement),
                         [](const auto& p) {
                           return p.param == End::Rollback   ? "Rollback"
                                  : p.param == End::Commit   ? "Commit"
                                  : p.param == End::Recovery ? "NextOpening"
                                                             : "AStatementOfIt";
                         });
#endif  // __x86_64__

INSTANTIATE_TEST_SUITE_P(Modes, KilledInATransaction, ::testing::Values(std::uint8_t{0}, std::uint8_t{3}),
                         [](const auto& p) { return p.param == 0 ? "Local" : "NetworkFile"; });

}  // namespace
