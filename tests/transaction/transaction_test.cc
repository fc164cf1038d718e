// Transactions of INSERTs, UPDATEs and DELETEs across two forms, through
// the driver's entry points with autocommit off, each case of the table
// run three ways on the same builder-made files:
//
//  - rolled back: every file of the database is byte for byte as before
//    the transaction (an index file may keep, unreachable, the blocks its
//    splits appended), right after SQLTransact and again after the
//    disconnection; the connection reads what it read before; the check
//    finds nothing;
//  - committed: SQLDisconnect before the commit answers 25000 and the
//    connection goes on; after the commit every file is byte for byte what
//    the same statements write with autocommit on, a rollback afterwards
//    changes nothing, and the check finds nothing;
//  - a statement that fails (a duplicate unique key, part-way through a
//    many-row UPDATE or in an INSERT) leaves every file as it was before
//    it, and the transaction goes on with the statements after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "transaction/transaction_fixture.h"

namespace {

using namespace transaction_test;

struct Step {
  std::string text;
  std::string answer;  // "ok <rows>", or the diagnostic of a refusal
};
struct Case {
  const char* name;
  std::vector<Step> steps;
  bool splits;  // an index file grows: a table of it is split
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr const char* kNotUnique = "S1000 -42";

// INSERTs of parts ids `from` .. `to` in group `grp`.
std::vector<Step> part_inserts(int from, int to, int grp) {
  std::vector<Step> steps;
  for (int id = from; id <= to; ++id)
    steps.push_back({"INSERT INTO parts (id, grp, note) VALUES (" + std::to_string(id) + ", " +
                         std::to_string(grp) + ", 'n" + std::to_string(id) + "')",
                     "ok 1"});
  return steps;
}
// INSERTs of orders "<prefix><n>", n = 1 .. count, of part `part`.
std::vector<Step> order_inserts(const char* prefix, int count, int part) {
  std::vector<Step> steps;
  for (int n = 1; n <= count; ++n)
    steps.push_back({"INSERT INTO orders (code, part, qty) VALUES ('" + std::string(prefix) +
                         std::to_string(n) + "', " + std::to_string(part) + ", " + std::to_string(n) + ")",
                     "ok 1"});
  return steps;
}
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> kCases = {
      {"InsertsThatSplitBothForms",
       part_inserts(1001, 1060, 3) + order_inserts("x", 40, 7) +
           std::vector<Step>{{"INSERT INTO parts (id, grp, note) VALUES (0, 3, 'first')", "ok 1"}},
       true},
      {"UpdatesThatMoveKeysAndChains",
       {{"UPDATE parts SET id = id + 1000, grp = grp + 10 WHERE id <= 64", "ok 64"},
        {"UPDATE orders SET part = 99 WHERE part <= 10", "ok 40"},
        {"UPDATE orders SET qty = qty + 1", "ok 120"},
        {"UPDATE parts SET grp = 3 WHERE grp = 4", "ok 12"}},
       true},
      {"DeletesOfManyAndOfAChain",
       {{"DELETE FROM parts WHERE grp = 3", "ok 22"},
        {"DELETE FROM orders WHERE qty > 60", "ok 60"},
        {"DELETE FROM parts WHERE id = 149", "ok 1"},
        {"DELETE FROM orders WHERE code = 'o1'", "ok 1"}},
       false},
      {"DeletedKeysSavedAgainAndChangedAgain",
       std::vector<Step>{{"DELETE FROM parts WHERE id > 100", "ok 50"}} + part_inserts(101, 130, 5) +
           std::vector<Step>{{"UPDATE parts SET note = 'again' WHERE id > 120", "ok 10"},
                             {"UPDATE parts SET id = 2000 WHERE id = 1", "ok 1"},
                             {"INSERT INTO orders (code, part, qty) VALUES ('n1', 2000, 5)", "ok 1"},
                             {"UPDATE orders SET part = 2000 WHERE qty <= 20", "ok 21"},
                             {"DELETE FROM orders WHERE code = 'n1'", "ok 1"},
                             {"INSERT INTO parts (id, grp, note) VALUES (1, 0, 'back')", "ok 1"},
                             {"DELETE FROM parts WHERE id = 2000", "ok 1"}},
       false},
      {"EveryRecordDeletedAndOneSaved",
       {{"DELETE FROM parts", "ok 150"},
        {"DELETE FROM orders", "ok 120"},
        {"INSERT INTO parts (id, grp, note) VALUES (7, 0, 'alone')", "ok 1"}},
       false},
      // In record order ids 1 .. 39 become 1001 .. 1039 (the id index's last
      // table splits), then 40 would be 1040, which the first INSERT took.
      {"FailedStatementsAreGivenBackAlone",
       {{"INSERT INTO parts (id, grp, note) VALUES (1040, 1, 'late')", "ok 1"},
        {"UPDATE parts SET id = id + 1000, grp = 20 WHERE id <= 60", kNotUnique},
        {"INSERT INTO parts (id, grp, note) VALUES (5, 0, 'twice')", kNotUnique},
        {"UPDATE parts SET grp = 9 WHERE id >= 140", "ok 12"},
        {"INSERT INTO orders (code, part, qty) VALUES ('o1', 1, 1)", kNotUnique},
        {"UPDATE orders SET code = 'zz' WHERE qty > 100", kNotUnique},
        {"DELETE FROM parts WHERE id <= 10", "ok 10"},
        {"INSERT INTO orders (code, part, qty) VALUES ('new', 5, 5)", "ok 1"},
        {"UPDATE parts SET id = id + 1000 WHERE id <= 60", kNotUnique},
        {"UPDATE parts SET id = id + 2000 WHERE id <= 60", "ok 50"}},
       true},
  };
  return kCases;
}

// Each case in mode ' ' and in mode 'S'.
class Transactions : public TransactionTest,
                     public ::testing::WithParamInterface<std::tuple<Case, std::uint8_t>> {
 protected:
  Transactions() : TransactionTest(std::get<1>(GetParam())) {}
  static const Case& kase() { return std::get<0>(GetParam()); }

  // Runs the case's statements on `c`, each answer as the case says; a
  // refused statement leaves every file as it was before it.
  void run_steps(Connection& c) {
    for (const Step& step : kase().steps) {
      SCOPED_TRACE(step.text);
      const bool refused = step.answer.rfind("ok", 0) != 0;
      const Files before = refused ? files_of(db_) : Files{};
      EXPECT_EQ(c.run(step.text), step.answer);
      if (refused) {
        EXPECT_EQ(changed(before, files_of(db_)), "") << "the refused statement left these";
      }
      if (HasFailure()) return;
    }
  }
  // The files the case's statements leave with autocommit on (its
  // SELECTs' answers in `read`), from the prepared files; the check clean.
  Files autocommitted(std::vector<std::string>& read) {
    fresh();
    Connection a;
    if (!a.open(connect(), false)) ADD_FAILURE() << "no connection";
    run_steps(a);
    read = contents(a);
    EXPECT_EQ(a.close(), "");
    const Files files = files_of(db_);
    EXPECT_EQ(check(), "") << "autocommit";
    return files;
  }
  // The index files that are longer in `after` than in `before`.
  static int grown_indexes(const Files& before, const Files& after) {
    int grown = 0;
    for (const auto& [name, bytes] : after)
      if (is_index(name) && before.count(name) != 0 && bytes.size() > before.at(name).size()) ++grown;
    return grown;
  }
};

TEST_P(Transactions, RolledBackEveryFileIsAsBefore) {
  fresh();
  Connection c;
  ASSERT_TRUE(c.open(connect(), true));
  const Files before = files_of(db_);  // as the opening left them (mode 'S': the shadow dictionary made)
  const std::vector<std::string> read_before = contents(c);
  run_steps(c);
  if (HasFailure()) return;
  const Files during = files_of(db_);
  if (kase().splits) {
    EXPECT_GT(grown_indexes(before, during), 0) << "no index table was split";
  }
  EXPECT_NE(changed(before, during), "") << "the transaction wrote nothing";
  EXPECT_EQ(c.end(SQL_ROLLBACK), "");
  EXPECT_EQ(changed(before, files_of(db_)), "") << "after the rollback";
  EXPECT_EQ(contents(c), read_before);
  EXPECT_EQ(c.close(), "") << "nothing left to commit or roll back";
  EXPECT_EQ(journals_in(db_), std::vector<std::string>{});
  EXPECT_EQ(changed(before, files_of(db_)), "") << "after the disconnection";
  EXPECT_EQ(check(), "");
}

TEST_P(Transactions, CommittedTheFilesAreWhatAutocommitWrites) {
  std::vector<std::string> read_autocommitted;
  const Files expected = autocommitted(read_autocommitted);
  if (HasFailure()) return;

  fresh();
  Connection c;
  ASSERT_TRUE(c.open(connect(), true));
  run_steps(c);
  if (HasFailure()) return;
  // The application ends the transaction first; the connection goes on.
  EXPECT_EQ(c.close(), "25000 0");
  EXPECT_EQ(contents(c), read_autocommitted);
  EXPECT_EQ(c.end(SQL_COMMIT), "");
  EXPECT_EQ(c.end(SQL_ROLLBACK), "") << "nothing to roll back after the commit";
  EXPECT_EQ(contents(c), read_autocommitted);
  EXPECT_EQ(c.close(), "");
  EXPECT_EQ(journals_in(db_), std::vector<std::string>{});
  EXPECT_EQ(differ(expected, files_of(db_)), "") << "the commit wrote other bytes than autocommit";
  EXPECT_EQ(check(), "");
}

// The connection goes on after a rollback as if the transaction had never
// been: the same statements again, committed, write what autocommit
// writes.
TEST_P(Transactions, RolledBackThenDoneAgainAndCommitted) {
  std::vector<std::string> read_autocommitted;
  const Files expected = autocommitted(read_autocommitted);
  if (HasFailure()) return;

  fresh();
  Connection c;
  ASSERT_TRUE(c.open(connect(), true));
  const Files before = files_of(db_);  // as the opening left them (mode 'S': the shadow dictionary made)
  run_steps(c);
  EXPECT_EQ(c.end(SQL_ROLLBACK), "");
  EXPECT_EQ(changed(before, files_of(db_)), "") << "after the rollback";
  run_steps(c);
  if (HasFailure()) return;
  EXPECT_EQ(c.end(SQL_COMMIT), "");
  EXPECT_EQ(contents(c), read_autocommitted);
  EXPECT_EQ(c.close(), "");
  EXPECT_EQ(differ(expected, files_of(db_)), "") << "the second run wrote other bytes than autocommit";
  EXPECT_EQ(check(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Transactions,
                         ::testing::Combine(::testing::ValuesIn(cases()),
                                            ::testing::Values(std::uint8_t{0}, std::uint8_t{3})),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) == 0 ? "_Local" : "_NetworkFile");
                         });

// Two connections of one process, each writing a form of its own, their
// statements interleaved: the one's transaction rolled back gives back its
// form and leaves the other's changes, which autocommit wrote, byte for
// byte (the dictionary holds both forms' counters); committed, the files
// are what two autocommit connections write; the environment's end ends
// both.
class TwoConnections : public TransactionTest, public ::testing::WithParamInterface<std::uint8_t> {
 protected:
  TwoConnections() : TransactionTest(GetParam()) {}
  // Runs the statements of `a` (on parts) and `b` (on orders) in turn.
  void interleave(Connection& a, Connection& b) {
    const std::vector<Step> parts =
        part_inserts(1001, 1040, 2) + std::vector<Step>{{"UPDATE parts SET grp = 6 WHERE grp = 2", "ok 62"},
                                                        {"DELETE FROM parts WHERE id <= 20", "ok 20"}};
    const std::vector<Step> orders =
        order_inserts("y", 30, 3) + std::vector<Step>{{"UPDATE orders SET part = 1 WHERE part = 3", "ok 34"},
                                                      {"DELETE FROM orders WHERE qty > 100", "ok 20"}};
    for (std::size_t i = 0; i < std::max(parts.size(), orders.size()); ++i) {
      if (i < parts.size()) {
        EXPECT_EQ(a.run(parts[i].text), parts[i].answer) << parts[i].text;
      }
      if (i < orders.size()) {
        EXPECT_EQ(b.run(orders[i].text), orders[i].answer) << orders[i].text;
      }
    }
  }
  // The files when `a` (on parts) is as `a_manual` says and `b` writes
  // with autocommit on, `a` ending with `end`.
  Files run(bool a_manual, SQLUSMALLINT end) {
    fresh();
    Connection a;
    Connection b;
    if (!a.open(connect(), a_manual) || !b.open(connect(), false)) ADD_FAILURE() << "no connection";
    interleave(a, b);
    EXPECT_EQ(a.end(end), "");
    EXPECT_EQ(a.close(), "");
    EXPECT_EQ(b.close(), "");
    EXPECT_EQ(journals_in(db_), std::vector<std::string>{});
    return files_of(db_);
  }
};

TEST_P(TwoConnections, OneRollsBackItsFormTheOthersChangesStay) {
  // What the other connection writes alone.
  fresh();
  {
    Connection b;
    ASSERT_TRUE(b.open(connect(), false));
    for (const Step& step :
         order_inserts("y", 30, 3) + std::vector<Step>{{"UPDATE orders SET part = 1 WHERE part = 3", "ok 34"},
                                                       {"DELETE FROM orders WHERE qty > 100", "ok 20"}})
      EXPECT_EQ(b.run(step.text), step.answer) << step.text;
    EXPECT_EQ(b.close(), "");
  }
  const Files alone = files_of(db_);
  EXPECT_EQ(differ(alone, run(true, SQL_ROLLBACK)), "");
  EXPECT_EQ(check(), "");
}

TEST_P(TwoConnections, OneCommitsTheFilesAreWhatAutocommitWrites) {
  const Files expected = run(false, SQL_COMMIT);
  EXPECT_EQ(differ(expected, run(true, SQL_COMMIT)), "");
  EXPECT_EQ(check(), "");
}

// SQLTransact on the environment (no connection) ends the transaction of
// each of its connections.
TEST_P(TwoConnections, TheEnvironmentsEndEndsBoth) {
  const Files expected = run(false, SQL_COMMIT);
  fresh();
  SQLHENV env = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  {
    Connection a;
    Connection b;
    ASSERT_TRUE(a.open(connect(), true, env));
    ASSERT_TRUE(b.open(connect(), true, env));
    const Files before = files_of(db_);
    interleave(a, b);
    EXPECT_EQ(SQLTransact(env, SQL_NULL_HDBC, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(changed(before, files_of(db_)), "") << "after the environment's rollback";
    interleave(a, b);
    EXPECT_EQ(SQLTransact(env, SQL_NULL_HDBC, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(a.close(), "") << "nothing pending";
    EXPECT_EQ(b.close(), "") << "nothing pending";
  }
  EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
  EXPECT_EQ(differ(expected, files_of(db_)), "");
  EXPECT_EQ(check(), "");
}

// A connection of the environment that is not connected (allocated only,
// or disconnected again) has no transaction: the environment's end passes
// it by and ends the others'.
TEST_P(TwoConnections, TheEnvironmentsEndPassesConnectionsWithoutADatabase) {
  fresh();
  SQLHENV env = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  SQLHDBC idle = nullptr;
  ASSERT_EQ(SQLAllocConnect(env, &idle), SQL_SUCCESS);
  SQLHDBC gone = nullptr;
  ASSERT_EQ(SQLAllocConnect(env, &gone), SQL_SUCCESS);
  SQLCHAR out[512];
  SQLSMALLINT out_length = 0;
  ASSERT_EQ(SQLDriverConnect(gone, nullptr, sql(connect().c_str()), SQL_NTS, out, sizeof out, &out_length,
                             SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS);
  EXPECT_EQ(SQLSetConnectOption(gone, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(gone), SQL_SUCCESS);
  Connection a;
  ASSERT_TRUE(a.open(connect(), true, env));
  const Files before = files_of(db_);
  EXPECT_EQ(a.run("DELETE FROM parts WHERE grp = 2"), "ok 22");
  EXPECT_EQ(SQLTransact(env, SQL_NULL_HDBC, SQL_ROLLBACK), SQL_SUCCESS)
      << Connection::state(env, nullptr, nullptr);
  EXPECT_EQ(changed(before, files_of(db_)), "");
  EXPECT_EQ(a.run("DELETE FROM parts WHERE grp = 2"), "ok 22");
  EXPECT_EQ(SQLTransact(env, SQL_NULL_HDBC, SQL_COMMIT), SQL_SUCCESS)
      << Connection::state(env, nullptr, nullptr);
  EXPECT_EQ(a.close(), "");
  EXPECT_EQ(SQLFreeConnect(idle), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(gone), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
  EXPECT_EQ(check(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoConnections, ::testing::Values(std::uint8_t{0}, std::uint8_t{3}),
                         [](const auto& p) { return p.param == 0 ? "Local" : "NetworkFile"; });

}  // namespace
