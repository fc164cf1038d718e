// A writer killed with SIGKILL at a random moment inside a transaction: the
// next opening of the database gives the whole transaction back, and the
// transaction it committed before stays.
//
// Each round, on a fresh copy of the database, a child process connects
// through the driver's entry points (linked directly) with autocommit off,
// runs a first transaction and commits it, and waits; the test takes the
// files as they are then. The child then starts a second transaction: a
// first INSERT, then statements drawn at random (seeded; INSERTs, UPDATEs
// that move unique keys and duplicates chains, DELETEs, statements refused
// as not unique) for as long as it lives, never committing; every other
// round it rolls back every few statements and begins again, so that a
// kill may come in a rollback. After its first statement the test waits a
// random few milliseconds and kills it. The next
// opening leaves every file of the database as it was after the commit
// (byte for byte; an index file may keep, unreachable, blocks its splits
// appended), no journal behind, and the check finds nothing. In mode ' '
// and in mode 'S'.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "transaction/transaction_fixture.h"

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

INSTANTIATE_TEST_SUITE_P(Modes, KilledInATransaction, ::testing::Values(std::uint8_t{0}, std::uint8_t{3}),
                         [](const auto& p) { return p.param == 0 ? "Local" : "NetworkFile"; });

}  // namespace
